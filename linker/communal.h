// Communal variables (COMDEF): the communal table of the first pass and the
// allocation into the communal module after it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "linker/records.h"

namespace zollink {

struct Linker;

struct CommState {
    // comm_hash: entries per hash chain in the order of their first declaration.
    std::array<std::vector<pub_entry*>, kHashChains> comm_hash;
    std::deque<pub_entry> store;                        // the entries
    std::unordered_map<std::string, pub_entry*> index;  // name key -> entry
    // Allocation state.
    module_rec* comm_module = nullptr;
    std::uint16_t seg_count = 0;      // segments of the communal module
    std::uint32_t near_size = 0;
    std::uint32_t far_size = 0;
    std::uint16_t c_common_seg = 0;   // segment number of C_COMMON (0: none)
    std::uint16_t far_seg = 0;        // current FAR_BSS_n segment (0: none)
    std::uint16_t bss_name = 0, c_common_name = 0, dgroup_name = 0;
    std::uint16_t far_bss_class = 0, huge_bss_class = 0;
    std::string far_seg_name = "FAR_BSS_0";
    std::string huge_seg_name = "HUGE_BSS_0";
};

// ---------------------------------------------------------------- icomdef.cpp
void i_comdef(Linker& L);

// ---------------------------------------------------------------- communal.cpp
// A public of any module whose name equals L.syms.cur_ext's, or null.
pub_entry* m_cextpub(Linker& L, int h);
// The communal entry of L.syms.cur_ext's name, or null.
pub_entry* find_comm(Linker& L, int h);
void comm_seg(Linker& L, std::uint8_t acbp, std::uint16_t seg_name, std::uint16_t cls_name);
void comm_seg_len(Linker& L, std::uint16_t seg, std::uint32_t length);
void comm_grp(Linker& L);
void c_pubdef(Linker& L, std::uint16_t grp, std::uint16_t seg, std::uint32_t offset, pub_entry& e);
// A public of that name exists: the communal of the name (if any) is not allocated.
void supersede_comm(Linker& L, std::string_view name);

// ---------------------------------------------------------------- comproc.cpp
// Allocation of the communals into the communal module (called once by transition).
void comproc(Linker& L);

}  // namespace zollink

// Segment and group combination: the global segments, groups and
// unresolved externals of the linked module, built once between the passes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "linker/records.h"

namespace zollink {

struct Linker;

// One global segment: the piece that made it and its combined length.  The
// length is kept wide (it may pass 65536 after an overflow warning); the
// first piece's ACBP carries the B bit the combination leaves.
struct glb_seg {
    seg_entry* first = nullptr;
    std::uint32_t length = 0;
};

// One global group: its first definition and its component descriptor list
// (kind byte and fields per entry, ended by a 0 byte).
struct glb_grp {
    grp_entry* first = nullptr;
    std::vector<std::uint8_t> desc{0};
};

struct CombineState {
    std::vector<glb_seg> glb_seg_tab;   // global segment k is glb_seg_tab[k-1]
    std::vector<glb_grp> glb_grp_tab;   // global group k is glb_grp_tab[k-1]
    std::vector<ext_node*> glb_ext_tab; // global external k is glb_ext_tab[k-1]
    std::uint16_t ovl_count = 0;        // modules with an overlay definition
};

void up_ext(Linker& L);
void bld_seg_tab(Linker& L);
void combine_in(Linker& L, glb_seg& g, seg_entry& p);
std::uint32_t align_len(const seg_entry& p, std::uint32_t v);
void comb_grp_seg(Linker& L);
void bld_grp_tab(Linker& L);
void upd_pub_bas(Linker& L);
void cln_grp_cmpt(Linker& L);
void up_nm_control(Linker& L);

// Finders; each returns a 1-based index, 0 when there is none.
std::uint16_t find_seg_exact(Linker& L, const seg_entry& p);
std::uint16_t find_grp(Linker& L, std::uint16_t name);
std::uint16_t get_grp_entry(Linker& L, std::string_view name);
std::uint16_t find_ext(Linker& L, std::string_view name);

}  // namespace zollink

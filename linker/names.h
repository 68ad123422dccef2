// The global name pool, the per-module name maps, and the first-pass
// handlers of LNAMES, SEGDEF and GRPDEF records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "linker/records.h"

namespace zollink {

struct Linker;

// Global name numbers by name, compared as the CASE setting says: open
// addressing over (hash, number) slots kept at most half full; a number k
// stands for name_table[k-1], the text the lookups compare.
class NameIndex {
public:
    // The number of the name (h: its sym_hash), or 0.
    std::uint16_t find(const std::vector<std::string>& table, std::string_view name, std::uint64_t h,
                       bool case_on) const;
    // Enters number k (whose name has hash h) for a name not yet entered.
    void insert(std::uint16_t k, std::uint64_t h);
    void clear();

private:
    struct Slot {
        std::uint32_t hash = 0;     // the low half of the name's hash
        std::uint32_t number = 0;   // 0: the slot is free
    };
    std::size_t home(std::uint32_t h) const { return static_cast<std::size_t>((h * 0x9E3779B1u) >> shift_); }
    void grow();

    std::vector<Slot> slots_;   // a power of two in size
    unsigned shift_ = 32;
    std::size_t count_ = 0;
};

struct NameState {
    // name_table[k-1] is the name with global name number k (numbers in
    // order of first appearance).
    std::vector<std::string> name_table;
    // Name (compared as the CASE setting says) -> global number.
    NameIndex name_index;
    // Names counted in the linked module's LNAMES record without a table
    // entry (the start-up code segment name).
    std::uint16_t extra_names = 0;
    // The OVERLAY control's name as a global name number (set by ctl_names).
    std::uint16_t ovl_number = 0;
    // Every SEGDEF / GRPDEF record of the first pass, plus what the
    // communal allocation makes.
    std::uint32_t segdef_count = 0;
    std::uint32_t grpdef_count = 0;
};

// ---------------------------------------------------------------- names.cpp
// Symbol hash (0-29): 16-bit byte sum modulo 30, a-z upper-cased under
// NOCASE.  A local symbol hashes as if its first byte had bit 7 set.
int hash_name(const Linker& L, std::string_view name, bool local = false);
void init_names(Linker& L);
std::uint16_t intern_name(Linker& L, std::string_view name);
std::uint16_t lookup_name(const Linker& L, std::string_view name);
std::uint16_t lookup_name_h(const Linker& L, std::string_view name, int h);
const std::string& global_name(const Linker& L, std::uint16_t number);

// Names of the linked module's LNAMES record (table entries plus extra_names).
std::uint16_t name_count(const Linker& L);
std::uint16_t add_lname(Linker& L, std::string_view name);
void end_lnames(Linker& L);
void ctl_names(Linker& L);

// Module-local index of the current module -> global index; error 23 when
// the module defines no such segment / group / name.
std::uint16_t seg_loc_glbl(Linker& L, std::uint16_t index);
std::uint16_t grp_loc_glbl(Linker& L, std::uint16_t index);

// Name index 0 ("no name") gives 0.
std::uint16_t name_loc_glbl(Linker& L, std::uint16_t index);

// ---------------------------------------------------------------- lnames.cpp
void i_lnames(Linker& L);

// ---------------------------------------------------------------- names_cfg.cpp
// The OVERLAY control's name as given, else the first module's name.
std::string ovl_control_name(const Linker& L);

// ---------------------------------------------------------------- isegdef.cpp
void i_segdef(Linker& L);

// One descriptor of a group definition's stored descriptors.
struct grp_desc {
    std::uint8_t kind = 0;        // FFh, FEh, FDh, FBh, FAh, or another byte
    std::uint16_t idx[3] = {};    // FFh / FEh: idx[0]; FDh: the three name indexes
    std::size_t pos = 0;          // the descriptor's bytes in desc, kind byte included
    std::size_t len = 0;
};

// ---------------------------------------------------------------- igrpdef.cpp
void i_grpdef(Linker& L);
// Decodes the descriptor at `pos` and advances `pos` past it; false at the
// 0 byte that ends the descriptors.  A byte of another kind is a
// descriptor of one byte.  i_grpdef has checked the structure, so the walk
// never leaves the stored bytes.
bool next_grp_desc(const grp_entry& g, std::size_t& pos, grp_desc& d);

}  // namespace zollink

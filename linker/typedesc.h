// Type descriptions of the input modules, the linker's own descriptions for
// predefined type indexes, and the type check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "linker/records.h"

namespace zollink {

struct Linker;

struct TypeState {
    std::uint16_t glb_type_count = 0;  // global type numbers handed out by the merge
};

void i_typdef(Linker& L);
std::uint16_t dflt_type(Linker& L);
std::uint16_t cvt_ms_type(Linker& L, std::uint16_t t);
std::uint16_t ref_type(Linker& L, std::uint16_t i);
bool same_typ(const typ_entry& a, const typ_entry& b);
bool cmp_typ(Linker& L, module_rec* ma, const typ_entry& a, module_rec* mb, const typ_entry& b);
bool m_type(Linker& L, module_rec* a, std::uint16_t ta, module_rec* b, std::uint16_t tb);

// Module-local type index of the current module -> global type number
// (index 0, or every index with the TYPE setting off, gives 1).
std::uint16_t typ_loc_glbl(Linker& L, std::uint16_t index);

// One leaf of a description.
struct type_leaf {
    std::size_t pos = 0;      // offset of the leaf's first byte in desc
    std::size_t len = 0;      // bytes of the leaf
    std::uint8_t code = 0;    // its first byte
    bool is_index = false;    // 83h index leaf
    std::uint16_t index = 0;  // the type index of an index leaf
    std::size_t index_pos = 0, index_len = 0;  // where that index sits
};

// Walks the leaves of a description after its EN byte: `pos` starts at 1;
// each call decodes the leaf at `pos`, advances `pos` past it and returns
// true, or returns false at the end.  A leaf that runs past the end is
// error 23.
bool next_leaf(Linker& L, const typ_entry& t, std::size_t& pos, type_leaf& leaf);

}  // namespace zollink

// Type descriptions of the input modules, the linker's own descriptions for
// predefined type indexes, and the type check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "linker/records.h"

namespace zollink {

struct Linker;

struct TypeState {
    std::uint16_t glb_type_count = 0;  // global type numbers handed out by the merge

    // Per module: its descriptions by a hash of what same_typ compares,
    // built as far as `indexed` entries of its list.
    struct finder {
        std::unordered_multimap<std::size_t, std::uint16_t> by_hash;
        std::size_t indexed = 0;
    };
    std::unordered_map<const module_rec*, finder> finders;
};

// ---------------------------------------------------------------- itypdef.cpp
void i_typdef(Linker& L);

// ---------------------------------------------------------------- typedesc.cpp
std::uint16_t dflt_type(Linker& L);
std::uint16_t cvt_ms_type(Linker& L, std::uint16_t t);
std::uint16_t ref_type(Linker& L, std::uint16_t i);
bool same_typ(const typ_entry& a, const typ_entry& b);
bool cmp_typ(Linker& L, module_rec* ma, const typ_entry& a, module_rec* mb, const typ_entry& b);
bool m_type(Linker& L, module_rec* a, std::uint16_t ta, module_rec* b, std::uint16_t tb);

// One unit of a description: an EN byte (one before every eight leaves,
// the first at position 0) or a leaf.
struct type_leaf {
    enum Kind { En, Index, Other } kind = Other;
    std::size_t pos = 0;        // offset of the unit's first byte in desc
    std::size_t len = 0;        // bytes of the unit
    std::uint16_t index = 0;    // Index: the type index it names
    std::size_t index_pos = 0;  // Index: where that index sits (1 or 2 bytes)
    std::size_t index_len = 0;
};

// Walks a description unit by unit, from its first EN byte.  Leaves: 00h
// to 7Fh and 80h (nil) one byte; 81h, 84h, 88h numbers of 2, 3 and 4
// bytes; 82h a counted string; 83h an index leaf; any other code one byte.
// A leaf that runs past the end of the description is error 23.
class leaf_walk {
public:
    leaf_walk(Linker& L, const typ_entry& t) : L_(L), d_(t.desc) {}
    leaf_walk(Linker& L, const std::vector<std::uint8_t>& desc) : L_(L), d_(desc) {}
    bool next(type_leaf& leaf);
    std::size_t pos() const { return pos_; }
    bool at_end() const { return pos_ >= d_.size(); }

private:
    Linker& L_;
    const std::vector<std::uint8_t>& d_;
    std::size_t pos_ = 0;
    int left_in_group_ = 0;  // leaves before the next EN byte
};

// The bytes of a type index in index form (one byte below 80h, else two,
// high byte first with bit 7 set).
void push_type_index(std::vector<std::uint8_t>& out, std::uint16_t index);

}  // namespace zollink

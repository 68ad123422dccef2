// Header records of the linked module and the step between the passes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "linker/records.h"

namespace zollink {

struct Linker;

struct HeaderState {
    std::uint16_t empty_name = 0;       // LNAMES index of the empty name; 0 = none
    std::uint16_t init_name = 0;        // LNAMES index of "??INITCODE" when appended
    bool init_made = false;             // the start-up code segment was added
    std::unique_ptr<seg_entry> init_seg;  // its segment piece (no module)
    std::uint32_t rheadr_attr_pos = 0;  // file offset of the RHEADR attribute byte
    std::vector<typ_entry*> merged_types;  // representatives, in global number order
    // SORT: the publics to write, in order, with their modules (built by
    // bld_sort_pub).
    std::vector<std::pair<pub_entry*, module_rec*>> pub_sort_tab;
};

// ---------------------------------------------------------------- lnkp11.cpp
// Everything between the first and the second pass: communal allocation,
// combination, output and print file creation, header records, link map.
void transition(Linker& L);

// ---------------------------------------------------------------- header.cpp
void o_rheadr(Linker& L);
void o_lheadr(Linker& L);
void o_lnames(Linker& L);
void add_initcode(Linker& L);
void o_extdef(Linker& L);
void o_grpdef(Linker& L);
void o_pubdef(Linker& L);
// Whether the PUBDEF records carry public p (SELECT aside): a global
// public with a base, not superseded.
inline bool in_pubdefs(const pub_entry& p) { return !p.superseded && !p.local && p.base != nullptr; }
bool pub_sel(const Linker& L, std::string_view name);
// Name of the linked module: the NAME control's, else the first module's.
std::string module_name(const Linker& L);
// Size of the start-up code for a register-initialization kind (0 for a
// kind that has none).
std::uint16_t init_code_len(std::uint16_t init_kind);

// ---------------------------------------------------------------- oseg.cpp
void o_segdef(Linker& L);

// ---------------------------------------------------------------- typmerge.cpp
void o_typdef(Linker& L);
void o_typmrg(Linker& L);
void typ_renum(Linker& L);

// ---------------------------------------------------------------- sortpub.cpp
void bld_sort_pub(Linker& L);
void sort_pub(std::vector<std::pair<pub_entry*, module_rec*>>& tab, std::size_t n);
bool pub_less(const pub_entry& a, const pub_entry& b);

}  // namespace zollink

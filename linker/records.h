// Records the linker's first pass builds, one set per module, and that the
// combination, the header writers, the second pass and the link map read.
//
// Lists that are appended at the tail and never freed are stable_vec
// (stable addresses, so records may point at each other; see stable_vec.h)
// or vectors of pointers into such storage.  The marks of a name (local,
// communal, defined in the root file) are plain fields beside it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linker/ptr_list.h"
#include "linker/stable_vec.h"

namespace zollink {

constexpr int kHashChains = 30;

struct module_rec;

// One SEGDEF record of a module.
struct seg_entry {
    module_rec* module = nullptr;  // owning module
    std::uint16_t gseg = 0;        // global segment number, set by the combination
    std::uint32_t length = 0;      // segment length as read (65536 when B set and length 0)
    std::uint32_t piece_base = 0;  // offset of the piece in its combined segment
    std::uint16_t seg_name = 0;    // name indexes: module-local in the first pass,
    std::uint16_t cls_name = 0;    // global after the combination
    std::uint16_t ovl_name = 0;
    std::uint8_t acbp = 0;
    std::array<std::uint8_t, 5> frame_data{};  // A=0/5: frame word, offset byte; A=6: LTL data
    seg_entry* next_piece = nullptr;  // pieces of one global segment (combination order)
    bool refused = false;             // piece refused by the combination (warning 8 etc.)
};

// One GRPDEF record of a module.
struct grp_entry {
    module_rec* module = nullptr;
    std::uint16_t ggrp = 0;          // global group number, set by the combination
    std::uint32_t name_idx = 0;      // module-local name index (global in the first definition after combine)
    std::vector<std::uint8_t> desc;  // descriptors as read, followed by one 0 byte
    grp_entry* next_def = nullptr;   // definitions of one global group
};

// Base of one PUBDEF / LPUBDEF record.
struct pub_base {
    std::uint16_t grp = 0;    // module-local group index (global after the combination)
    std::uint16_t seg = 0;    // module-local segment index (global after the combination)
    std::uint16_t frame = 0;  // only when grp == 0 && seg == 0
};

// One public symbol; a communal entry has the same shape so the communal
// allocation can turn it into a public in place.
struct pub_entry {
    module_rec* module = nullptr;
    pub_base* base = nullptr;
    std::uint32_t offset = 0;  // offset (relative to the combined segment after combine)
    std::uint16_t type = 0;    // module-local type index; global after renumbering
    std::string name;          // the name's characters
    bool local = false;        // from LPUBDEF
    // Communal bookkeeping (only for entries of the communal table).
    bool is_comm = false;
    bool superseded = false;   // a public of that name exists
    std::uint32_t comm_size = 0;
    std::uint8_t comm_kind = 0;  // 0x61 FAR, 0x62 NEAR
};

// One external symbol (EXTDEF, LEXTDEF or COMDEF name).
struct ext_node {
    module_rec* module = nullptr;
    pub_entry* pub = nullptr;  // the public that satisfies it, once resolved
    ext_node* next_wait = nullptr;  // the next external waiting for the same name (WaitIndex)
    std::string name;
    std::uint16_t type = 0;    // module-local type index
    std::uint16_t gext = 0;    // global external index when unresolved (combination)
    bool local = false;      // from LEXTDEF
    bool resolved = false;
    bool in_root = false;    // defined in the ASSUMEROOT root file
    bool is_comdef = false;  // declared by COMDEF
};

// One type description.
struct typ_entry {
    module_rec* module = nullptr;
    typ_entry* merge_link = nullptr;  // used by the type merge
    std::uint16_t gtype = 0;          // global type number, set by the merge
    std::vector<std::uint8_t> desc;   // leaves, beginning with the EN byte
};

// The overlay definition of a module.
struct ovl_entry {
    std::uint32_t location = 0;  // output position of the module's header record (second pass)
    std::uint16_t sa_index = 0;
    std::uint16_t adj_index = 0;
    std::uint8_t attr = 0;
    std::string name;
};

// One module that enters the link.
struct module_rec {
    std::string file;                 // input file name as the command gave it ("" for the communal module)
    std::optional<std::string> name;  // module name from THEADR / LHEADR / RHEADR
    std::vector<std::uint16_t> name_map;  // local name index i -> global name number (entry i-1)
    stable_vec<seg_entry, 4> segs;    // SEGDEF order: local segment index k is segs[k-1]
    stable_vec<grp_entry, 2> grps;    // GRPDEF order
    std::array<ptr_list<pub_entry*>, kHashChains> pubs;  // public hash chains, definition order
    stable_vec<pub_base, 4> bases;    // one per PUBDEF / LPUBDEF record
    stable_vec<pub_entry> pub_store;  // storage of this module's publics
    stable_vec<typ_entry, 2> types;   // local type index k is types[k-1]
    stable_vec<ext_node> exts;        // local external index k is exts[k-1]
    std::array<ptr_list<ext_node*>, kHashChains> pending;  // unresolved externals per chain
    std::unique_ptr<ovl_entry> ovl;
    std::uint32_t position = 0;       // file offset of the module's first record
    bool is_pubonly = false;          // module record of a publics-only file
    bool is_comm_module = false;      // the communal module
    bool dflt_made = false;           // the default type description exists
    std::uint16_t dflt_index = 0;
    bool has_fixup = false;           // the second pass met a FIXUPP in this module
};

// Calls fn(p) for every public of module m that its chains hold, for a
// step that treats each public alone: a module's own publics in the order
// they were defined, read from their store (the communal module's, which
// live in the communal table, through its chains).
template <class Fn>
void for_each_public(module_rec& m, Fn fn) {
    if (m.is_comm_module) {
        for (auto& chain : m.pubs)
            for (pub_entry* p : chain) fn(*p);
        return;
    }
    for (pub_entry& p : m.pub_store) fn(p);
}

}  // namespace zollink

// Segment and group combination: the global segments, groups and
// unresolved externals of the linked module, built once between the passes.
//
// After the combination every segment piece carries its global segment
// number and its base within the combined segment (seg_entry::piece_base),
// every group definition its global group number, every unresolved
// external its global external index (ext_node::gext), the public bases
// hold global indexes and the public offsets are relative to their combined
// segment.  A module's segs / grps lists are its segment and group maps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "linker/records.h"

namespace zollink {

struct Linker;

// One global segment: the piece that made it (its ACBP, frame data and
// names stand for the whole segment) and its combined length.  The length
// is kept wide: it is 65536 for a full segment and stays above that after
// an overflow warning, so no later piece is placed over an earlier one; the
// first piece's B bit is set whenever the length reaches 65536.
struct glb_seg {
    seg_entry* first = nullptr;
    std::uint32_t length = 0;
    std::uint32_t first_len = 0;  // the first piece's own length
};

// One global group: its first definition (whose name_idx is the group's
// global name index) and its component descriptor list: entries of a kind
// byte and its fields (FFh, FEh: one 16-bit index; FDh: three 16-bit name
// indexes; FBh: 5 bytes; FAh: 3 bytes as read; 16-bit values low byte
// first), ended by a 0 byte.
struct glb_grp {
    grp_entry* first = nullptr;
    std::vector<std::uint8_t> desc{0};
};

struct CombineState {
    std::vector<glb_seg> glb_seg_tab;    // global segment k is glb_seg_tab[k-1]
    std::vector<glb_grp> glb_grp_tab;    // global group k is glb_grp_tab[k-1]
    std::vector<ext_node*> glb_ext_tab;  // global external k is glb_ext_tab[k-1]
    // Per module (L.modules order): it still waits for a public.  Found by
    // up_ext, read again by the link map.
    std::vector<char> waiting;
    std::uint16_t ovl_count = 0;         // modules with an overlay definition

    // Lookups of the finders.
    std::unordered_map<std::uint64_t, std::uint16_t> seg_by_names;  // name triple -> first segment
    std::unordered_map<std::uint16_t, std::uint16_t> grp_by_name;   // global name -> group
    std::unordered_map<std::string, std::uint16_t> ext_by_name;     // name key -> external
};

// The steps, in the order transition runs them: up_ext, bld_seg_tab,
// comb_grp_seg (bld_grp_tab, upd_pub_bas), cln_grp_cmpt, up_nm_control.

// ---------------------------------------------------------------- upext.cpp
void up_ext(Linker& L);
// Global external index of an unresolved external's name, 0 when none.
std::uint16_t find_ext(Linker& L, std::string_view name, bool local);

// ---------------------------------------------------------------- combine.cpp
void bld_seg_tab(Linker& L);
// Length of a piece or a global segment as the combination counts it.
std::uint32_t seg_len(const seg_entry& p);
// Finders return a 1-based index, 0 when there is none.
std::uint16_t find_seg_exact(Linker& L, const seg_entry& p);
// Text of a global name index of the linked module ("" for 0 and for the
// names the header writers append).
const std::string& glb_name_text(const Linker& L, std::uint16_t idx);

// ---------------------------------------------------------------- combinein.cpp
// Combines piece p (of module p.module) into global segment g.
void combine_in(Linker& L, glb_seg& g, seg_entry& p);
// Gives the pieces of the segments whose pieces align at their ends
// (stack and combination 7) their final bases; run once after the last
// combine_in.
void place_end_aligned(Linker& L);
// v rounded up to the alignment of piece p.
std::uint32_t align_len(const seg_entry& p, std::uint32_t v);

// ---------------------------------------------------------------- comlnk.cpp
void comb_grp_seg(Linker& L);
void bld_grp_tab(Linker& L);
void upd_pub_bas(Linker& L);

// ---------------------------------------------------------------- getentry.cpp
std::uint16_t find_grp(Linker& L, std::uint16_t name);
std::uint16_t get_grp_entry(Linker& L, std::string_view name);  // error 39 when none

// ---------------------------------------------------------------- clncmpt.cpp
void cln_grp_cmpt(Linker& L);
// Size of a component-list entry (kind byte and its 16-bit words) by its
// kind byte.
std::size_t cmpt_entry_size(std::uint8_t kind);

// ---------------------------------------------------------------- upnmctl.cpp
void up_nm_control(Linker& L);

}  // namespace zollink

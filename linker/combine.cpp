// Global segments: every segment piece of every module enters the table of
// global segments, either as a segment of its own or combined into the
// first earlier segment of the same name, class and overlay name.
#include "linker/combine.h"

#include "linker/linker.h"
#include "common/omf/omf.h"

namespace zollink {

namespace {

// Each number has 16 bits of its own in the key, so names can't run into each other. The order
// segment, class, overlay must be the same where keys are stored and looked up.
std::uint64_t triple_key(std::uint16_t seg, std::uint16_t cls, std::uint16_t ovl) {
    return (std::uint64_t{seg} << 32) | (std::uint64_t{cls} << 16) | ovl;
}

// A module-local name index of m as a global name number (0 stays 0).
std::uint16_t name_glbl(Linker& L, module_rec& m, std::uint16_t idx) {
    if (idx == 0) return 0;
    // Local indexes count from 1, so the last valid one equals the size of the map.
    if (idx > m.name_map.size()) bad_module(L, m);
    return m.name_map[idx - 1];
}

}  // namespace

std::uint32_t seg_len(const seg_entry& p) {
    // A full 64K segment is marked by the B bit, and its length field isn't used: the result is
    // 0x10000 whatever the field holds.
    return omf::acbp_big(p.acbp) ? 0x10000u : p.length;
}

const std::string& glb_name_text(const Linker& L, std::uint16_t idx) {
    // The function returns a reference, so the fixed texts must outlive the call.
    static const std::string empty;
    static const std::string initcode = "??INITCODE";
    if (idx == 0) return empty;
    if (idx <= L.names.name_table.size()) return L.names.name_table[idx - 1];
    if (idx == L.hdr.init_name) return initcode;
    return empty;
}

std::uint16_t find_seg_exact(Linker& L, const seg_entry& p) {
    // The names of p must already be global numbers. A 0 here is compared like any other number
    // and isn't a wildcard.
    auto it = L.comb.seg_by_names.find(triple_key(p.seg_name, p.cls_name, p.ovl_name));
    return it == L.comb.seg_by_names.end() ? 0 : it->second;
}

// Modules are taken in list order, and the first piece of a name triple makes the global segment.
// Name indexes are replaced in place, so a second run over the same modules would translate them
// twice, although the tables are cleared.
void bld_seg_tab(Linker& L) {
    CombineState& C = L.comb;
    C.glb_seg_tab.clear();
    C.seg_by_names.clear();
    C.glb_seg_tab.reserve(L.names.segdef_count + 1);
    for (module_rec& m : L.modules) {
        L.cur_module = &m;
        for (seg_entry& p : m.segs) {
            p.module = &m;
            p.piece_base = 0;
            p.next_piece = nullptr;
            p.refused = false;
            unsigned a = omf::acbp_align(p.acbp);
            if (a != omf::kAlignAbsNoNames) {
                p.seg_name = name_glbl(L, m, p.seg_name);
                p.cls_name = name_glbl(L, m, p.cls_name);
                p.ovl_name = name_glbl(L, m, p.ovl_name);
                // A private piece skips the lookup and gets a segment of its own. It is still
                // entered by name below if it is the first with those names.
                if (omf::acbp_combine(p.acbp) != omf::kCombPrivate) {
                    if (std::uint16_t g = find_seg_exact(L, p)) {
                        glb_seg& gs = C.glb_seg_tab[g - 1];
                        p.gseg = g;
                        combine_in(L, gs, p);
                        // Linked right behind the first piece, so the head stays fixed: pieces A,
                        // B, C chain as A, C, B. A piece that combine_in refuses is chained too.
                        p.next_piece = gs.first->next_piece;
                        gs.first->next_piece = &p;
                        continue;
                    }
                }
            }
            if (C.glb_seg_tab.size() >= 0x7FFF) {
                L.msg.fatal_text("\n ERROR : MORE THAN 32767 SEGMENTS IN THE LINKED MODULE \n", 2);
            }
            // first_len is kept apart because combine_in may later set the first piece's B bit,
            // after which seg_len would give 64K for that piece alone.
            C.glb_seg_tab.push_back(glb_seg{&p, seg_len(p), seg_len(p)});
            p.gseg = static_cast<std::uint16_t>(C.glb_seg_tab.size());
            // emplace leaves an existing key alone, so the names keep pointing to the first
            // segment that had them.
            C.seg_by_names.emplace(triple_key(p.seg_name, p.cls_name, p.ovl_name), p.gseg);
        }
    }
    // Must wait for the final lengths. Stack pieces of 100h and 40h make 140h, so their bases
    // become 40h and 100h.
    place_end_aligned(L);
}

}  // namespace zollink

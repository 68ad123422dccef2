// Global groups and the public bases: the group definitions of all modules
// joined by name, the publics moved into their combined segments.
#include "linker/combine.h"

#include "linker/linker.h"

namespace zollink {

void bld_grp_tab(Linker& L) {
    CombineState& C = L.comb;
    // Clearing the tables doesn't undo the work on the definitions: name_idx is overwritten with
    // the global number below, so the step is meant for definitions still holding local indexes.
    C.glb_grp_tab.clear();
    C.grp_by_name.clear();
    C.glb_grp_tab.reserve(L.names.grpdef_count);
    for (module_rec& m : L.modules) {
        L.cur_module = &m;
        for (grp_entry& d : m.grps) {
            d.module = &m;
            d.next_def = nullptr;
            if (d.name_idx == 0 || d.name_idx > m.name_map.size()) bad_module(L, m);
            d.name_idx = m.name_map[d.name_idx - 1];
            std::uint16_t name = static_cast<std::uint16_t>(d.name_idx);
            if (std::uint16_t g = find_grp(L, name)) {
                grp_entry* first = C.glb_grp_tab[g - 1].first;
                d.ggrp = g;
                // The new definition goes right behind the first, which remains the head that
                // glb_grp points to.
                d.next_def = first->next_def;
                first->next_def = &d;
                continue;
            }
            if (C.glb_grp_tab.size() >= 0x7FFF) {
                L.msg.fatal_text("\n ERROR : MORE THAN 32767 GROUPS IN THE LINKED MODULE \n", 2);
            }
            // The list is just the closing 0 until cln_grp_cmpt replaces it.
            C.glb_grp_tab.push_back(glb_grp{&d, {0}});
            d.ggrp = static_cast<std::uint16_t>(C.glb_grp_tab.size());
            C.grp_by_name.emplace(name, d.ggrp);
        }
    }
}

void upd_pub_bas(Linker& L) {
    // Each module's publics and bases; the first module that names a
    // segment or group it lacks ends the run.
    for (module_rec& m : L.modules) {
        L.cur_module = &m;
        // Offsets go first, while base->seg is still the module's own segment index. The loop over
        // the bases turns it into a global number, which would pick the wrong piece here.
        for_each_public(m, [&L, &m](pub_entry& p) {
            if (p.superseded || p.base == nullptr) return;
            std::uint16_t s = p.base->seg;
            if (s == 0) return;
            if (s > m.segs.size()) bad_module(L, m);
            // Offsets wrap at 64K: 0010h in a piece based at 0120h becomes 0130h.
            p.offset = (p.offset + m.segs[s - 1].piece_base) & 0xFFFF;
        });
        // Bases are translated in a loop of their own, once each, not through the publics that
        // point to them. A base without a segment is left as it is.
        for (pub_base& b : m.bases) {
            if (b.seg == 0) continue;
            if (b.seg > m.segs.size() || b.grp > m.grps.size()) bad_module(L, m);
            if (b.grp != 0) b.grp = m.grps[b.grp - 1].ggrp;
            b.seg = m.segs[b.seg - 1].gseg;
        }
    }
}

void comb_grp_seg(Linker& L) {
    // The order matters: upd_pub_bas needs the group numbers set here, and cln_grp_cmpt takes the
    // segments of resolved externals from the public bases, which must be global by then.
    bld_grp_tab(L);
    upd_pub_bas(L);
    cln_grp_cmpt(L);
    up_nm_control(L);
    L.comb.ovl_count = 0;
    // Overlays are counted only if the first module has an overlay definition; otherwise the count
    // stays 0.
    if (!L.modules.empty() && L.modules.front().ovl) {
        for (const module_rec& m : L.modules) {
            if (m.ovl) ++L.comb.ovl_count;
        }
    }
}

}  // namespace zollink

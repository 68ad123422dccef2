// The RENAMEGROUPS and OVERLAY controls, applied to the global groups and
// segments.
#include "linker/combine.h"

#include "linker/linker.h"
#include "linker/names.h"
#include "common/omf/omf.h"

namespace zollink {

// Gives global groups their new names, then puts one overlay name on the global segments; both
// steps edit the first entry behind each global one in place.
void up_nm_control(Linker& L) {
    CombineState& C = L.comb;
    for (const auto& [old_name, new_name] : L.set.rename_list) {
        std::uint16_t g = get_grp_entry(L, old_name);
        std::uint16_t to = lookup_name(L, new_name);
        if (to == 0 || find_grp(L, to) != 0) {
            L.msg.report(lm::kRenameError, {zc::MsgArg::nm(new_name)});
            continue;
        }
        grp_entry& first = *C.glb_grp_tab[g - 1].first;
        // The old key is read from name_idx, so it has to be erased before that field changes; the
        // group keeps its number g under the new name.
        C.grp_by_name.erase(static_cast<std::uint16_t>(first.name_idx));
        first.name_idx = to;
        C.grp_by_name[to] = g;
    }
    if (L.set.ovl_name.on) {
        std::uint16_t ovl = L.names.ovl_number ? L.names.ovl_number : lookup_name(L, ovl_control_name(L));
        for (glb_seg& s : C.glb_seg_tab) {
            // Memory, sum and stack segments keep the overlay name they have.
            unsigned comb = omf::acbp_combine(s.first->acbp);
            if (comb != omf::kCombMemory && comb != omf::kCombSum && comb != omf::kCombStack) s.first->ovl_name = ovl;
        }
    }
}

}  // namespace zollink

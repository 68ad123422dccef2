// The names the controls bring into the pool: the OVERLAY name and the new
// names of RENAMEGROUPS.
#include "linker/linker.h"
#include "linker/names.h"
#include "linker/names_impl.h"

namespace zollink {

std::string ovl_control_name(const Linker& L) {
    // OVERLAY without a name takes the first module's name.
    if (L.set.ovl_name.named()) return L.set.ovl_name.name;
    if (!L.modules.empty() && L.modules.front().name) return *L.modules.front().name;
    return {};
}

void ctl_names_settings(Linker& L) {
    if (L.set.ovl_name.on) L.names.ovl_number = intern_name(L, ovl_control_name(L));
    for (const auto& pair : L.set.rename_list) intern_name(L, pair.second);
}

}  // namespace zollink

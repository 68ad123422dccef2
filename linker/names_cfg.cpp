// The settings the name pool and the type descriptions consult, and the
// names the controls bring into the pool.
#include "linker/linker.h"
#include "linker/names.h"
#include "linker/names_impl.h"

namespace zollink {

bool case_on(const Linker& L) { return L.set.case_flag; }
bool obj_type_on(const Linker& L) { return L.set.obj_type; }

void ctl_names_settings(Linker& L) {
    const ovl_setting& ovl = L.set.ovl_name;
    if (ovl.on) {
        // OVERLAY without a name takes the first module's name.
        std::string name = ovl.named() ? ovl.name
                           : L.modules.empty() ? std::string()
                                               : L.modules.front().name.value_or(std::string());
        L.names.ovl_number = intern_name(L, name);
    }
    for (const auto& pair : L.set.rename_list) intern_name(L, pair.second);
}

}  // namespace zollink

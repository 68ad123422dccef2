// The settings the name pool and the type descriptions consult.
#include "linker/linker.h"
#include "linker/names.h"
#include "linker/names_impl.h"

namespace zollink {

bool case_on(const Linker&) { return true; }
bool obj_type_on(const Linker&) { return true; }
void ctl_names_settings(Linker&) {}

// Until the first pass's reporter is in place.
[[gnu::weak]] void rec_err(Linker& L, int n) {
    std::vector<zc::MsgArg> args;
    if (L.cur_module) {
        args.push_back(zc::MsgArg::nm(L.cur_module->file));
        args.push_back(zc::MsgArg::nm(L.cur_module->name.value_or("")));
    }
    L.msg.error(n, std::move(args));
}

}  // namespace zollink

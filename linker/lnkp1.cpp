#include "linker/firstpass.h"
#include "linker/linker.h"

namespace zollink {

void rec_err(Linker& L, int n) {
    std::vector<zc::MsgArg> args;
    if (L.cur_module) {
        args.push_back(zc::MsgArg::nm(L.cur_module->file));
        if (L.cur_module->name) args.push_back(zc::MsgArg::nm(*L.cur_module->name));
    } else {
        args.push_back(zc::MsgArg::nm(L.fp.cur_input));
    }
    L.msg.error(n, std::move(args));
}

void lnk_p1(Linker&) {}

}  // namespace zollink

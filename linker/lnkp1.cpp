// First pass over one input file, and the message with the current file
// and module that every record handler of the first pass uses.
#include "linker/firstpass.h"
#include "linker/library.h"
#include "linker/linker.h"
#include "common/omf/omf.h"

namespace zollink {

void rec_err(Linker& L, int n) {
    std::vector<zc::MsgArg> args;
    if (L.cur_module) {
        args.push_back(zc::MsgArg::nm(L.cur_module->file));
        if (L.cur_module->name) args.push_back(zc::MsgArg::nm(*L.cur_module->name));
    } else if (!L.fp.cur_input.empty()) {
        // Before the file's first module: the file alone.
        args.push_back(zc::MsgArg::nm(L.fp.cur_input));
    }
    L.msg.error(n, std::move(args));
}

void lnk_p1(Linker& L) {
    if (L.set.ovl_name.on && L.set.initcode_flag) {
        // INITCODE stays off, so this is said once.
        L.set.initcode_flag = false;
        L.msg.report(lm::kInitcodeWithOverlays);
    }
    // A fault before the first module of this file names this file.
    L.cur_module = nullptr;
    const std::uint8_t type = L.in.readtyp();
    if (type == omf::LIBHED) {
        lib_rtn(L);
        return;
    }
    if (L.fp.cur_input_pubonly) {
        po_rtn(L);
        return;
    }
    // Only the file's first module; what follows its MODEND is not read.
    bld_proc(L, 0);
    if (L.fp.module_count == 1 && !L.set.assign_list.empty()) i_pubasn(L);
}

}  // namespace zollink

// First pass over one input file, and the message with the current file
// and module that every record handler of the first pass uses.
#include "linker/firstpass.h"
#include "linker/library.h"
#include "linker/linker.h"
#include "common/omf/omf.h"

namespace zollink {

std::vector<zc::MsgArg> file_module(const module_rec& m) {
    return {zc::MsgArg::nm(m.file), m.name ? zc::MsgArg::nm(*m.name) : zc::MsgArg::none()};
}

std::vector<zc::MsgArg> file_module(const Linker& L) {
    if (L.cur_module) return file_module(*L.cur_module);
    if (L.fp.cur_input.empty()) return {};
    return {zc::MsgArg::nm(L.fp.cur_input)};
}

void rec_err(Linker& L, int n) { L.msg.error(n, file_module(L)); }

void bad_module(Linker& L, const module_rec& m) { L.msg.error(lm::kBadObject, file_module(m)); }

void lnk_p1(Linker& L) {
    if (L.set.ovl_name.on) initcode_off_with_overlays(L);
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

void initcode_off_with_overlays(Linker& L) {
    if (!L.set.initcode_flag) return;
    L.set.initcode_flag = false;
    L.msg.report(lm::kInitcodeWithOverlays);
}

}  // namespace zollink

// What the second pass reads from the other parts of the linker: the
// settings, the first pass's register bookkeeping, the combination's
// tables.  Kept in one place so the translators read them one way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/omf/messages.h"
#include "linker/eview.h"
#include "linker/linker.h"
#include "linker/names.h"

namespace zollink::p2env {

inline bool comments(const Linker& L) { return L.set.obj_comments; }
inline bool lines(const Linker& L) { return L.set.obj_lines; }
inline bool symbols(const Linker& L) { return L.set.obj_symbols; }
inline bool srcheader(const Linker& L) { return L.set.srcheader_flag; }
inline bool initcode(const Linker& L) { return L.set.initcode_flag; }
// OVERLAY control in force.
inline bool ovl_control(const Linker& L) { return L.set.ovl_name.on; }
// The OVERLAY control's name as the name pool holds it (the spelling its
// SEGDEFs refer to; at most 127 characters); before the pool has it, as
// given, else the first module's name.
inline std::string ovl_control_name(const Linker& L) {
    if (L.names.ovl_number != 0) return global_name(L, L.names.ovl_number).substr(0, 127);
    return ev::overlay_name(L);
}
inline std::uint16_t init_kind(const Linker& L) { return L.fp.init_kind; }
// Register k named by a REGINT of the first pass.
inline bool reg_seen_p1(const Linker& L, int k) { return L.fp.reg_init_tab[static_cast<std::size_t>(k)].seen; }

// FILE and MODULE values of the current module.
inline std::vector<zc::MsgArg> file_module(const Linker& L) {
    std::vector<zc::MsgArg> a;
    if (!L.cur_module) return a;
    a.push_back(zc::MsgArg::nm(L.cur_module->file));
    if (L.cur_module->name) a.push_back(zc::MsgArg::nm(*L.cur_module->name));
    return a;
}

// Error n with the current file and module; never returns.
[[noreturn]] inline void bad(Linker& L, int n = 23) { rec_err(L, n); }

}  // namespace zollink::p2env

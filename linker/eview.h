// What the combination, the header writers and the link map read from the
// rest of the linker, gathered in one place: the settings of the command,
// the first-pass bookkeeping, and the message values of a module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/omf/messages.h"
#include "linker/linker.h"

namespace zollink::ev {

// ---------------------------------------------------------------- settings

inline bool case_on(const Linker& L) { return L.set.case_flag; }
inline bool obj_type_on(const Linker& L) { return L.set.obj_type; }
inline bool map_on(const Linker& L) { return L.set.map_flag; }
inline bool sort_on(const Linker& L) { return L.set.sort_flag; }
inline bool initcode_on(const Linker& L) { return L.set.initcode_flag; }
// NAME control.
inline std::optional<std::string> out_mod_name(const Linker& L) {
    if (!L.set.has_out_mod_name) return std::nullopt;
    return L.set.out_mod_name;
}
// OVERLAY control in force.
inline bool overlay_ctl(const Linker& L) { return L.set.ovl_name.on; }
// The overlay name as ctl_names entered it (the control's name, or the
// first module's name when the control gave none).
inline std::string overlay_name(const Linker& L) {
    if (L.set.ovl_name.named()) return L.set.ovl_name.name;
    if (!L.modules.empty() && L.modules.front().name) return *L.modules.front().name;
    return {};
}
// RENAMEGROUPS pairs (old, new) in order.
inline const std::vector<std::pair<std::string, std::string>>& rename_pairs(const Linker& L) {
    return L.set.rename_list;
}
// PUBLICS / NOPUBLICS setting of the linked module.
inline bool obj_publics_on(const Linker& L) { return L.set.obj_publics.publics_on; }
inline const std::vector<std::string>* obj_publics_except(const Linker& L) {
    return L.set.obj_publics.has_except ? &L.set.obj_publics.except : nullptr;
}
// Files of the command.
inline std::vector<std::string> input_names(const Linker& L) {
    std::vector<std::string> v;
    v.reserve(L.cmd.input_list.size());
    for (const zc::InputEntry& e : L.cmd.input_list) v.push_back(e.name);
    return v;
}
inline std::string output_name(const Linker& L) { return L.cmd.out_name.value_or(std::string()); }
inline std::optional<std::string> print_name(const Linker& L) {
    if (L.cmd.print_name.is_none()) return std::nullopt;
    return L.cmd.print_name.name;
}
inline const std::vector<std::string>& ctl_texts(const Linker& L) { return L.cmd.ctl_text_list; }
// ASSUMEROOT root file ("" when none).
inline std::string root_file(const Linker& L) { return L.set.assumeroot_flag ? L.set.root_file : std::string(); }

// ---------------------------------------------------------------- first pass

inline std::uint16_t init_kind(const Linker& L) { return L.fp.init_kind; }
inline bool no_init_seg(const Linker& L) { return L.fp.no_init_seg; }
inline void set_no_init_seg(Linker& L) { L.fp.no_init_seg = true; }

// ---------------------------------------------------------------- symbols

// Whether an external of a pending chain still waits (the chains may keep
// entries that were resolved after they were chained).
inline bool ext_pending(const ext_node& e) { return !e.resolved; }
inline bool has_pending(const module_rec& m) {
    for (const auto& chain : m.pending) {
        for (const ext_node* e : chain) {
            if (ext_pending(*e)) return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- messages

inline zc::MsgArg file_arg(const module_rec& m) { return zc::MsgArg::nm(m.file); }
inline zc::MsgArg mod_arg(const module_rec& m) {
    return m.name ? zc::MsgArg::nm(*m.name) : zc::MsgArg::none();
}

// Error 23 "Bad object file" for a fault found in module m after the first
// pass (an index its own records do not define).
[[noreturn]] inline void bad_module(Linker& L, const module_rec& m) {
    L.msg.error(lm::kBadObject, {file_arg(m), mod_arg(m)});
}

}  // namespace zollink::ev

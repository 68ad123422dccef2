// The step between the two passes: the output file is created, the
// communals are allocated, segments and groups are combined, the header
// records of the linked module are written, and the print file with the
// link map.
#include "linker/combine.h"
#include "linker/communal.h"
#include "linker/header.h"
#include "linker/linker.h"
#include "linker/names.h"
#include "linker/printmap.h"

namespace zollink {

namespace {

// Whether the file of identity `id` is one the link reads (an input or the
// root file), whatever its spelling.  The inputs carry the identity the
// command's test took, so no input is looked at again.
bool is_read_file(const Linker& L, const zsys::FileId& id) {
    for (const zc::InputEntry& e : L.cmd.input_list) {
        const std::optional<zsys::FileId> in = e.id ? e.id : zsys::file_id(e.name);
        if (in && *in == id) return true;
    }
    if (L.set.assumeroot_flag && !L.set.root_file.empty()) {
        const std::optional<zsys::FileId> r = zsys::file_id(L.set.root_file);
        if (r && *r == id) return true;
    }
    return false;
}

void create_output(Linker& L) {
    std::string out = L.cmd.out_name.value_or(std::string());
    const std::optional<zsys::FileId> out_id = zsys::file_id(out);
    if (out_id && is_read_file(L, *out_id)) L.msg.error(lm::kOutputIsInput, {zc::MsgArg::nm(out)});
    if (!L.out.of_create(out)) L.msg.io_fatal(zc::Messages::kIoOutput, out);
    // Only a regular file is ever removed again: a device named as the
    // output stays whatever happens.
    const std::optional<zsys::FileId> id = L.out.file_id();
    if (id && L.out.created_regular()) L.made_output = Linker::MadeOutput{out, *id};
}

void create_print(Linker& L, const std::string& name) {
    const std::optional<zsys::FileId> id = zsys::file_id(name);
    if (id && is_read_file(L, *id)) L.msg.error(lm::kPrintIsInput, {zc::MsgArg::nm(name)});
    // The output is written beside its name until it is complete: the
    // names are compared as the command's test compares them.
    if (zc::CmdReader::same_target(L.out.file_name(), name, id)) L.msg.error(lm::kPrintIsOutput);
    if (!L.prn.open(name)) L.msg.io_fatal(zc::Messages::kIoPrint, name);
}

}  // namespace

void transition(Linker& L) {
    create_output(L);
    comproc(L);
    if (L.set.sort_flag) bld_sort_pub(L);
    up_ext(L);
    ctl_names(L);
    bld_seg_tab(L);
    comb_grp_seg(L);

    if ((!L.modules.empty() && L.modules.front().ovl) || L.set.ovl_name.on)
        o_rheadr(L);
    else
        o_lheadr(L);
    o_lnames(L);
    add_initcode(L);
    if (!L.comb.glb_seg_tab.empty()) o_segdef(L);
    o_typdef(L);
    typ_renum(L);
    if (!L.comb.glb_ext_tab.empty()) o_extdef(L);
    if (!L.comb.glb_grp_tab.empty()) o_grpdef(L);
    o_pubdef(L);

    if (!L.cmd.print_name.is_none()) {
        create_print(L, L.cmd.print_name.name);
        prt_print_file(L);
    }
}

}  // namespace zollink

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
    // Reads the output name and the identities of the inputs; creates the
    // linked module in L.out.
    create_output(L);
    // Reads the communal table (L.comm); appends the communal module to
    // L.modules with the segments, group and publics of the communals it
    // allocates, resolves the externals that wait for them, and drops the
    // resolved externals from every module's pending chains.
    comproc(L);
    // Reads every module's publics; writes SORT's table, L.hdr.pub_sort_tab.
    if (L.set.sort_flag) bld_sort_pub(L);
    // Reads every module's pending chains; writes L.comb.glb_ext_tab, the
    // global index of each unresolved external (ext_node::gext) and
    // L.comb.waiting, and warns for each module that still waits.
    up_ext(L);
    // Reads the OVERLAY and RENAMEGROUPS controls; enters their names in
    // the name pool (L.names).
    ctl_names(L);
    // Reads every module's segment pieces; writes L.comb.glb_seg_tab and
    // each piece's global number and base (seg_entry::gseg, piece_base).
    bld_seg_tab(L);
    // Reads every module's group definitions, publics and bases; writes
    // L.comb.glb_grp_tab with its descriptor lists, the publics' offsets
    // within their combined segments, the bases' global indexes, the
    // names of the renamed groups and of the overlaid segments, and
    // L.comb.ovl_count.
    comb_grp_seg(L);

    // Reads the module name and the global tables; writes RHEADR (noting
    // L.hdr.rheadr_attr_pos for the tail) or LHEADR into L.out.
    if ((!L.modules.empty() && L.modules.front().ovl) || L.set.ovl_name.on)
        o_rheadr(L);
    else
        o_lheadr(L);
    // Reads the name pool; writes LNAMES, L.hdr.empty_name and
    // L.hdr.init_name, and L.fp.no_init_seg when a module names
    // "??INITCODE".
    o_lnames(L);
    // Reads L.fp.init_kind; appends the start-up code segment to
    // L.comb.glb_seg_tab (L.hdr.init_seg, init_made).
    add_initcode(L);
    // Reads L.comb.glb_seg_tab; writes one SEGDEF per global segment.
    if (!L.comb.glb_seg_tab.empty()) o_segdef(L);
    // Reads every module's type descriptions; writes the TYPDEF records,
    // each description's global number (typ_entry::gtype) and
    // L.hdr.merged_types.
    o_typdef(L);
    // Reads the global type numbers; rewrites the type index of every
    // public and external.
    typ_renum(L);
    // Reads L.comb.glb_ext_tab; writes the one EXTDEF.
    if (!L.comb.glb_ext_tab.empty()) o_extdef(L);
    // Reads L.comb.glb_grp_tab; writes one GRPDEF per global group.
    if (!L.comb.glb_grp_tab.empty()) o_grpdef(L);
    // Reads SORT's table, or every module's public chains without SORT;
    // writes the PUBDEF records.
    o_pubdef(L);

    // Reads the print name and everything the link has built; creates the
    // print file (L.prn) and writes its heading and link map.
    if (!L.cmd.print_name.is_none()) {
        create_print(L, L.cmd.print_name.name);
        prt_print_file(L);
    }
}

}  // namespace zollink

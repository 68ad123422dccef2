// The record loop of one module in the first pass.
#include "linker/communal.h"
#include "linker/firstpass.h"
#include "linker/linker.h"
#include "linker/names.h"
#include "linker/symbols.h"
#include "linker/typedesc.h"
#include "common/omf/omf.h"

namespace zollink {

namespace {

// LEDATA bytes past the end of their segment piece would land on the next
// module's piece of the combined segment: error 56.  The data of a stack
// segment may run on (the locator allows it too); a segment index not
// defined yet is left to the second pass.
void check_ledata(Linker& L) {
    const module_rec& m = *L.cur_module;
    const std::uint16_t idx = L.in.readidx();
    const std::uint32_t offset = L.in.readw();
    if (idx == 0 || idx > m.segs.size() || L.in.rec_left == 0) return;
    const seg_entry& s = m.segs[idx - 1u];
    if (omf::acbp_combine(s.acbp) == omf::kCombStack || offset + (L.in.rec_left - 1) <= s.length) return;
    std::vector<zc::MsgArg> args = file_module(m);
    args.push_back(s.seg_name != 0 ? zc::MsgArg::nm(global_name(L, name_loc_glbl(L, s.seg_name))) : zc::MsgArg::none());
    L.msg.error(lm::kDataOutsideSegment, std::move(args));
}

}  // namespace

void bld_proc(Linker& L, std::uint32_t position) {
    module_rec& m = L.modules.emplace_back();
    m.file = L.fp.cur_input;
    m.position = position;
    m.is_pubonly = false;
    m.dflt_made = false;
    L.cur_module = &m;
    L.fp.typdef_count = 0;
    // The second pass copies a module's body from its THEADR on; a record
    // it would copy that comes before the THEADR would stand outside every
    // module body of the linked module.
    bool theadr_seen = false;

    for (;;) {
        L.in.readlen();
        switch (L.in.rec_type) {
        case omf::RHEADR: i_rheadr(L); break;
        case omf::REGINT: i_regint(L); break;
        case omf::OVLDEF:
            initcode_off_with_overlays(L);
            i_ovldef(L);
            break;
        case omf::THEADR:
            theadr_seen = true;
            i_theadr(L);
            break;
        case omf::LHEADR: i_lheadr(L); break;
        case omf::EXTDEF: i_extdef(L); break;
        case omf::TYPDEF:
            ++L.fp.typdef_count;
            i_typdef(L);
            break;
        case omf::PUBDEF: i_pubdef(L); break;
        case omf::LNAMES: i_lnames(L); break;
        case omf::SEGDEF: i_segdef(L); break;
        case omf::GRPDEF: i_grpdef(L); break;
        case omf::COMDEF: i_comdef(L); break;
        case omf::LEXTDEF: i_lextdef(L); break;
        case omf::LPUBDEF: i_lpubdef(L); break;
        case omf::MODEND:
            end_lnames(L);
            L.in.skip_rec();
            ++L.fp.module_count;
            return;
        // Read by the second pass.
        case omf::REDATA: case omf::RIDATA: case omf::ENDREC: case omf::BLKDEF:
        case omf::BLKEND: case omf::DEBSYM: case omf::PEDATA:
        case omf::PIDATA: case omf::COMENT: case omf::LOCSYM: case omf::LINNUM:
        case omf::FIXUPP: case omf::LIDATA:
            if (!theadr_seen) rec_err(L, lm::kBadObject);
            L.in.skip_body();
            break;
        case omf::LEDATA:
            if (!theadr_seen) rec_err(L, lm::kBadObject);
            check_ledata(L);
            L.in.skip_body();
            break;
        case omf::LCOMDEF:
            // Three lines of its own, then refused as any other type.
            L.con.write("\nWARNING !!!\n");
            L.con.write(" MicroSoft Special Record Detected \n");
            L.con.write(" LCOMDEF(0B8h) is not supportted now \n");
            [[fallthrough]];
        default:
            rec_err(L, lm::kBadObject);
        }
        L.in.chksum();
        L.in.readtyp();
    }
}

}  // namespace zollink

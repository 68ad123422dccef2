// The second pass: every module read again from its file and position and
// translated into the linked module, then the tail and the closing of the
// files.
#include "linker/linker.h"
#include "linker/pass2.h"
#include "common/omf/omf.h"

namespace zollink {

void dsph_rec(Linker& L) {
    auto& p2 = L.p2;
    p2.fix_thread_tab = {};
    p2.typdef_count = 0;
    p2.data_seen = false;
    for (;;) {
        std::uint8_t type = L.in.readtyp();
        L.in.readlen();
        switch (type) {
        // A FIXUP refers to the last data record of its module body, which
        // a THEADR begins (a linked module read again holds several).
        case omf::REDATA: case omf::RIDATA: case omf::PEDATA: case omf::PIDATA:
        case omf::LEDATA: case omf::LIDATA: p2.data_seen = true; break;
        case omf::THEADR: p2.data_seen = false; break;
        default: break;
        }
        switch (type) {
        case omf::REGINT: oregint(L); break;
        case omf::REDATA: case omf::RIDATA: o_rdata(L, type); break;
        case omf::ENDREC: o_endrec(L); break;
        case omf::BLKDEF: o_blkdef(L); break;
        case omf::BLKEND: o_blkend(L); break;
        case omf::DEBSYM: o_debsym(L); break;
        case omf::THEADR: o_theadr(L); break;
        case omf::PEDATA: case omf::PIDATA: o_phdata(L, type); break;
        case omf::COMENT: o_coment(L); break;
        case omf::MODEND: o_modend(L); return;
        case omf::TYPDEF:
            ++p2.typdef_count;
            L.in.skip_rec();
            break;
        case omf::PUBDEF: o_pubtyp(L); break;
        case omf::LOCSYM: o_locsym(L); break;
        case omf::LINNUM: o_linnum(L); break;
        case omf::FIXUPP: o_fixupp(L); break;
        case omf::LEDATA: case omf::LIDATA: o_ldata(L, type); break;
        case omf::RHEADR: case omf::OVLDEF: case omf::LHEADR: case omf::EXTDEF:
        case omf::LNAMES: case omf::SEGDEF: case omf::GRPDEF:
        case omf::COMDEF: case omf::LEXTDEF: case omf::LPUBDEF: case omf::LCOMDEF:
            L.in.skip_rec();
            break;
        default:
            rec_err(L, lm::kBadObject);
        }
    }
}

void blnkp2(Linker& L) {
    auto& p2 = L.p2;
    const bool ovl_ctl = L.set.ovl_name.on;
    bool first = true;
    const std::string* last = nullptr;   // the file of the module before
    for (module_rec& m : L.modules) {
        // The communal module and the publics-only files have no records
        // to translate.
        if (m.file.empty() || m.is_pubonly || m.is_comm_module) continue;
        L.cur_module = &m;
        // Reads m.file: opened when it is not the input already open (the
        // modules of one file follow each other); the file cache serves a
        // file kept by the first pass.
        if (!last || *last != m.file || !L.in.is_open()) {
            if (L.in.is_open()) L.in.bf_close();
            if (!L.in.bf_open(m.file)) L.msg.io_fatal(zc::Messages::kIoInput, m.file);
            last = &m.file;
        }
        // Moves the input to m.position unless it stands there (the next
        // module of an object file starts where the last one ended).
        if (L.in.position() != m.position && !L.in.bf_seek(m.position, false))
            L.msg.report(lm::kIoErrorInput, {zc::MsgArg::nm("SEEK ERROR"), zc::MsgArg::nm(m.file)});
        // Writes the output position of the module's first record into
        // p2.ovl_location (OVERLAY control, first module) or into the
        // module's overlay definition, for the tail's OVLDEF records.
        const std::uint32_t here = L.out.position();
        if (ovl_ctl && first) p2.ovl_location = here;
        else if (m.ovl) m.ovl->location = here;
        first = false;
        // Reads the module's records up to its MODEND and writes their
        // translations into L.out; the REGINT values and the start address
        // go into L.p2 for the tail.
        dsph_rec(L);
    }
    // Writes the overlay definitions, the start-up code or the merged
    // REGINT and MODEND into L.out, and the queued warnings into the print
    // file (omodtail.cpp); then the files are closed.
    o_modtail(L);
    if (L.prn.is_open()) L.prn.close();
    if (L.out.is_open() && !L.out.close())
        L.msg.fatal_text(" ERROR : WRITE ERROR OR MEMORY OVERFLOW \n", 2);
    if (L.in.is_open()) L.in.bf_close();
    L.cur_module = nullptr;
}

}  // namespace zollink

// The second pass: every module read again from its file and position and
// translated into the linked module, then the tail and the closing of the
// files.
#include "linker/linker.h"
#include "linker/pass2.h"
#include "linker/pass2_env.h"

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
        case 0x72: case 0x74: case 0x84: case 0x86: case 0xA0: case 0xA2: p2.data_seen = true; break;
        case 0x80: p2.data_seen = false; break;
        default: break;
        }
        switch (type) {
        case 0x70: oregint(L); break;
        case 0x72: case 0x74: o_rdata(L, type); break;
        case 0x78: o_endrec(L); break;
        case 0x7A: o_blkdef(L); break;
        case 0x7C: o_blkend(L); break;
        case 0x7E: o_debsym(L); break;
        case 0x80: o_theadr(L); break;
        case 0x84: case 0x86: o_phdata(L, type); break;
        case 0x88: o_coment(L); break;
        case 0x8A: o_modend(L); return;
        case 0x8E:
            ++p2.typdef_count;
            L.in.skip_rec();
            break;
        case 0x90: o_pubtyp(L); break;
        case 0x92: o_locsym(L); break;
        case 0x94: o_linnum(L); break;
        case 0x9C: o_fixupp(L); break;
        case 0xA0: case 0xA2: o_ldata(L, type); break;
        case 0x6E: case 0x76: case 0x82: case 0x8C: case 0x96: case 0x98: case 0x9A:
        case 0xB0: case 0xB4: case 0xB6: case 0xB8:
            L.in.skip_rec();
            break;
        default:
            p2env::bad(L);
        }
    }
}

void blnkp2(Linker& L) {
    auto& p2 = L.p2;
    std::string last;
    bool have_last = false;
    bool first = true;
    bool ovl_ctl = p2env::ovl_control(L);
    for (auto& m : L.modules) {
        if (m.file.empty() || m.is_pubonly || m.is_comm_module) continue;
        L.cur_module = &m;
        if (!have_last || last != m.file || !L.in.is_open()) {
            if (L.in.is_open()) L.in.bf_close();
            if (!L.in.bf_open(m.file)) L.msg.io_fatal(1, m.file);
            last = m.file;
            have_last = true;
        }
        // Modules of one file follow each other; seek only when the next
        // one does not start where the last one ended.
        if (L.in.position() != m.position && !L.in.bf_seek(m.position, false))
            L.msg.report(1, {zc::MsgArg::nm("SEEK ERROR"), zc::MsgArg::nm(m.file)});
        std::uint32_t here = L.out.position();
        if (ovl_ctl && first) p2.ovl_location = here;
        else if (m.ovl) m.ovl->location = here;
        first = false;
        dsph_rec(L);
    }
    o_modtail(L);
    if (L.prn.is_open()) L.prn.close();
    if (L.out.is_open() && !L.out.close())
        L.msg.fatal_text(" ERROR : WRITE ERROR OR MEMORY OVERFLOW \n", 2);
    if (L.in.is_open()) L.in.bf_close();
    L.cur_module = nullptr;
}

}  // namespace zollink

// DEBSYM and BLKDEF: debug symbols and blocks, rebased, with their
// external bases resolved and global type indexes.
#include "linker/linker.h"
#include "linker/pass2.h"
#include "linker/typedesc.h"
#include "common/omf/omf.h"

namespace zollink {

ext_res chg_ext_bas(P2& C, std::uint16_t ext) {
    // The DEBSYM base takes the public's own base: a group with its
    // segment, or the segment alone.
    ext_res r = gt_g_ext(C, ext, 1);
    return r;
}

void o_debsym(P2& C) {
    if (!C.L.set.obj_symbols) {
        C.in.skip_rec();
        return;
    }
    std::uint8_t f = C.in.readb();
    std::uint16_t add = 0;
    begin_rec(C, omf::DEBSYM);
    switch (f & 7) {
    case 0:
        C.out.put_byte(f);
        add = m_base(C, true);
        break;
    case 1: {
        ext_res r = chg_ext_bas(C, C.in.readidx());
        switch (r.kind) {
        case 2:
            C.out.put_byte(f);
            C.out.put_index(r.datum);
            break;
        case 3:
            C.out.put_byte(f & 0xF8);
            C.out.put_index(0);
            C.out.put_index(0);
            C.out.put_word(r.datum);
            add = r.offset;
            break;
        default:
            C.out.put_byte(f & 0xF8);
            C.out.put_index(r.kind == 1 ? r.group : 0);
            C.out.put_index(r.datum);
            add = r.offset;
            break;
        }
        break;
    }
    case 2:
        C.out.put_byte(f);
        C.out.put_index(C.in.readidx());
        break;
    default:
        C.rec_err(lm::kBadObject);
    }
    while (C.in.rec_left > 1) {
        C.out.put_name(C.in.readname());
        C.out.put_word(static_cast<std::uint16_t>(C.in.readw() + add));
        C.out.put_index(typ_loc_glbl(C, C.in.readidx()));
    }
    C.in.chksum();
    C.out.end_record();
}

void o_blkdef(P2& C) {
    begin_rec(C, omf::BLKDEF);
    std::uint16_t piece = m_base(C, true);
    std::string name = C.in.readname();
    C.out.put_name(name);
    C.out.put_word(static_cast<std::uint16_t>(C.in.readw() + piece));
    C.out.put_word(C.in.readw());
    std::uint8_t proc = C.in.readb();
    C.out.put_byte(proc);
    if (proc & 0x80) C.out.put_word(C.in.readw());
    if (!name.empty()) C.out.put_index(typ_loc_glbl(C, C.in.readidx()));
    C.in.chksum();
    C.out.end_record();
}

}  // namespace zollink

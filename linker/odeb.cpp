// DEBSYM and BLKDEF: debug symbols and blocks, rebased, with their
// external bases resolved and global type indexes.
#include "linker/linker.h"
#include "linker/pass2.h"
#include "linker/typedesc.h"
#include "common/omf/omf.h"

namespace zollink {

ext_res chg_ext_bas(Linker& L, std::uint16_t ext) {
    // The DEBSYM base takes the public's own base: a group with its
    // segment, or the segment alone.
    ext_res r = gt_g_ext(L, ext, 1);
    return r;
}

void o_debsym(Linker& L) {
    if (!L.set.obj_symbols) {
        L.in.skip_rec();
        return;
    }
    std::uint8_t f = L.in.readb();
    std::uint16_t add = 0;
    begin_rec(L, omf::DEBSYM);
    switch (f & 7) {
    case 0:
        L.out.put_byte(f);
        add = m_base(L, true);
        break;
    case 1: {
        ext_res r = chg_ext_bas(L, L.in.readidx());
        switch (r.kind) {
        case 2:
            L.out.put_byte(f);
            L.out.put_index(r.datum);
            break;
        case 3:
            L.out.put_byte(f & 0xF8);
            L.out.put_index(0);
            L.out.put_index(0);
            L.out.put_word(r.datum);
            add = r.offset;
            break;
        default:
            L.out.put_byte(f & 0xF8);
            L.out.put_index(r.kind == 1 ? r.group : 0);
            L.out.put_index(r.datum);
            add = r.offset;
            break;
        }
        break;
    }
    case 2:
        L.out.put_byte(f);
        L.out.put_index(L.in.readidx());
        break;
    default:
        rec_err(L, lm::kBadObject);
    }
    while (L.in.rec_left > 1) {
        L.out.put_name(L.in.readname());
        L.out.put_word(static_cast<std::uint16_t>(L.in.readw() + add));
        L.out.put_index(typ_loc_glbl(L, L.in.readidx()));
    }
    L.in.chksum();
    L.out.end_record();
}

void o_blkdef(Linker& L) {
    begin_rec(L, omf::BLKDEF);
    std::uint16_t piece = m_base(L, true);
    std::string name = L.in.readname();
    L.out.put_name(name);
    L.out.put_word(static_cast<std::uint16_t>(L.in.readw() + piece));
    L.out.put_word(L.in.readw());
    std::uint8_t proc = L.in.readb();
    L.out.put_byte(proc);
    if (proc & 0x80) L.out.put_word(L.in.readw());
    if (!name.empty()) L.out.put_index(typ_loc_glbl(L, L.in.readidx()));
    L.in.chksum();
    L.out.end_record();
}

}  // namespace zollink

// LOCSYM: local symbols, rebased and with global type indexes.
#include "linker/linker.h"
#include "linker/pass2.h"
#include "linker/typedesc.h"
#include "common/omf/omf.h"

namespace zollink {

void o_locsym(P2& C) {
    if (!C.L.set.obj_symbols) {
        C.in.skip_rec();
        return;
    }
    begin_rec(C, omf::LOCSYM);
    std::uint16_t piece = m_base(C, true);
    while (C.in.rec_left > 1) {
        // Names of any length pass through as read.
        std::string name = C.in.readname();
        C.out.put_name(name);
        C.out.put_word(static_cast<std::uint16_t>(C.in.readw() + piece));
        C.out.put_index(typ_loc_glbl(C, C.in.readidx()));
    }
    C.in.chksum();
    C.out.end_record();
}

}  // namespace zollink

// LOCSYM: local symbols, rebased and with global type indexes.
#include "linker/linker.h"
#include "linker/pass2.h"
#include "linker/typedesc.h"
#include "common/omf/omf.h"

namespace zollink {

void o_locsym(Linker& L) {
    if (!L.set.obj_symbols) {
        L.in.skip_rec();
        return;
    }
    begin_rec(L, omf::LOCSYM);
    std::uint16_t piece = m_base(L, true);
    while (L.in.rec_left > 1) {
        // Names of any length pass through as read.
        std::string name = L.in.readname();
        L.out.put_name(name);
        L.out.put_word(static_cast<std::uint16_t>(L.in.readw() + piece));
        L.out.put_index(typ_loc_glbl(L, L.in.readidx()));
    }
    L.in.chksum();
    L.out.end_record();
}

}  // namespace zollink

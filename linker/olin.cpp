// LINNUM: line numbers with rebased offsets.
#include "linker/linker.h"
#include "linker/pass2.h"
#include "common/omf/omf.h"

namespace zollink {

void o_linnum(Linker& L) {
    if (!L.set.obj_lines) {
        L.in.skip_rec();
        return;
    }
    begin_rec(L, omf::LINNUM);
    std::uint16_t piece = m_base(L, true);
    while (L.in.rec_left > 1) {
        std::uint16_t line = L.in.readw();
        if (line == 0 || line >= 0x8000) rec_err(L, lm::kBadObject);
        L.out.put_word(line);
        L.out.put_word(static_cast<std::uint16_t>(L.in.readw() + piece));
    }
    L.in.chksum();
    L.out.end_record();
}

}  // namespace zollink

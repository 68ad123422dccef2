// LINNUM: line numbers with rebased offsets.
#include "linker/linker.h"
#include "linker/pass2.h"
#include "common/omf/omf.h"

namespace zollink {

void o_linnum(P2& C) {
    if (!C.L.set.obj_lines) {
        C.in.skip_rec();
        return;
    }
    begin_rec(C, omf::LINNUM);
    std::uint16_t piece = m_base(C, true);
    while (C.in.rec_left > 1) {
        std::uint16_t line = C.in.readw();
        if (line == 0 || line >= 0x8000) C.rec_err(lm::kBadObject);
        C.out.put_word(line);
        C.out.put_word(static_cast<std::uint16_t>(C.in.readw() + piece));
    }
    C.in.chksum();
    C.out.end_record();
}

}  // namespace zollink

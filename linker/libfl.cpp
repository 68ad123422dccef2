#include "linker/library.h"

#include "linker/linker.h"

namespace zollink {

void po_rtn(Linker&) {}
void po_i_pubdef(Linker& L) {
    while (L.in.rec_left > 1) L.in.readb();
}

}  // namespace zollink

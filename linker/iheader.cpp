#include "linker/firstpass.h"
#include "linker/linker.h"

namespace zollink {

namespace {
void skip_body(Linker& L) {
    while (L.in.rec_left > 1) L.in.readb();
}
}  // namespace

void i_theadr(Linker& L) { skip_body(L); }
void i_lheadr(Linker& L) { skip_body(L); }
void i_rheadr(Linker& L) { skip_body(L); }

}  // namespace zollink

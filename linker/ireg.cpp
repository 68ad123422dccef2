#include "linker/firstpass.h"
#include "linker/linker.h"

namespace zollink {

void i_regint(Linker& L) {
    while (L.in.rec_left > 1) L.in.readb();
}

}  // namespace zollink

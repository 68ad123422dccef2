#include "linker/linker.h"

namespace zollink {

void i_extdef(Linker& L) {
    while (L.in.rec_left > 1) L.in.readb();
}

}  // namespace zollink

#include "linker/linker.h"
#include "linker/pass2.h"

namespace zollink {

void blnkp2(Linker&) {}

}  // namespace zollink

#include "linker/header.h"
#include "linker/linker.h"

namespace zollink {

void transition(Linker&) {}

}  // namespace zollink

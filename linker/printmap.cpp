#include "linker/printmap.h"
#include "linker/linker.h"

namespace zollink {

void prt_print_file(Linker&) {}

}  // namespace zollink

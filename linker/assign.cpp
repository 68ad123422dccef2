#include "linker/firstpass.h"
#include "linker/linker.h"
#include "linker/settings.h"

namespace zollink {

void assign_c(Linker&) {}
void asm_rt_c(Linker&) {}
void i_pubasn(Linker&) {}

}  // namespace zollink

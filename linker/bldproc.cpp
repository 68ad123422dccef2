#include "linker/firstpass.h"
#include "linker/linker.h"

namespace zollink {

void bld_proc(Linker&, std::uint32_t) {}

}  // namespace zollink

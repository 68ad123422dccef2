#include "linker/library.h"

#include "linker/linker.h"

namespace zollink {

void lib_rtn(Linker&) {}
void in_module(Linker&, std::uint16_t) {}
void lib_name_waits(Linker&, const std::string&, bool) {}

}  // namespace zollink

#include "linker/communal.h"

#include "linker/linker.h"

namespace zollink {

void comproc(Linker&) {}

}  // namespace zollink

// First-pass handler of LEXTDEF records (local externals).
#include "linker/linker.h"
#include "linker/symbols.h"

namespace zollink {

void i_lextdef(Linker& L) { ext_record(L, true); }

}  // namespace zollink

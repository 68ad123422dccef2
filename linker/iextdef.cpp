// First-pass handler of EXTDEF records.
#include "linker/linker.h"
#include "linker/symbols.h"

namespace zollink {

void i_extdef(Linker& L) { ext_record(L, false); }

}  // namespace zollink

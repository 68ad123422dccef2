// First-pass handler of PUBDEF records.
#include "linker/linker.h"
#include "linker/symbols.h"

namespace zollink {

void i_pubdef(Linker& L) { pub_record(L, false); }

}  // namespace zollink

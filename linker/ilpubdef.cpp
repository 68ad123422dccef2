// First-pass handler of LPUBDEF records (local publics).
#include "linker/linker.h"
#include "linker/symbols.h"

namespace zollink {

void i_lpubdef(Linker& L) { pub_record(L, true); }

}  // namespace zollink

#include "linker/linker.h"
#include "linker/settings.h"

namespace zollink {

bool chk_name(std::string&) { return true; }
bool warn_on(const Linker&, int) { return true; }
void name_c(Linker&) {}
void obj_prn_c(Linker&, bool) {}
void ovl_c(Linker&) {}
void print_c(Linker&) {}
void pub_c(Linker&, bool, bool, publics_ctl*) {}
void pubonly_c(Linker&) {}
void rename_c(Linker&) {}
void symclmn_c(Linker&) {}
void nowarn_l(Linker&) {}

}  // namespace zollink

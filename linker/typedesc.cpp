#include "linker/typedesc.h"

#include "linker/linker.h"

namespace zollink {

std::uint16_t dflt_type(Linker&) { return 1; }
std::uint16_t cvt_ms_type(Linker&, std::uint16_t) { return 0; }
std::uint16_t ref_type(Linker&, std::uint16_t) { return 1; }
bool same_typ(const typ_entry& a, const typ_entry& b) { return a.desc == b.desc; }
bool cmp_typ(Linker&, module_rec*, const typ_entry&, module_rec*, const typ_entry&) { return true; }
bool m_type(Linker&, module_rec*, std::uint16_t, module_rec*, std::uint16_t) { return true; }
std::uint16_t typ_loc_glbl(Linker&, std::uint16_t) { return 1; }
bool next_leaf(Linker&, const typ_entry&, std::size_t&, type_leaf&) { return false; }

}  // namespace zollink

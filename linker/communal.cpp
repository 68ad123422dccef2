#include "linker/communal.h"

#include "linker/linker.h"

namespace zollink {

pub_entry* m_cextpub(Linker&, int) { return nullptr; }
pub_entry* find_comm(Linker&, int) { return nullptr; }
void comm_seg(Linker&, std::uint8_t, std::uint16_t, std::uint16_t) {}
void comm_seg_len(Linker&, std::uint16_t, std::uint32_t) {}
void comm_grp(Linker&) {}
void c_pubdef(Linker&, std::uint16_t, std::uint16_t, std::uint32_t, pub_entry&) {}
void supersede_comm(Linker&, std::string_view) {}

}  // namespace zollink

#include "linker/symbols.h"

#include "linker/linker.h"

namespace zollink {

pub_entry* m_extpub(Linker&, int) { return nullptr; }
pub_entry* m_lextpub(Linker&, int) { return nullptr; }
bool pub_dup(Linker&, int, std::string_view) { return false; }
void m_pubext(Linker&, int) {}
void m_lpubext(Linker&, int) {}

pub_base* new_pub_base(module_rec& m, std::uint16_t grp, std::uint16_t seg, std::uint16_t frame) {
    m.bases.push_back(pub_base{grp, seg, frame});
    return &m.bases.back();
}

pub_entry* enter_public(Linker&, module_rec& m, pub_base* base, std::uint32_t offset,
                        std::uint16_t type, std::string_view name) {
    pub_entry& p = m.pub_store.emplace_back();
    p.module = &m;
    p.base = base;
    p.offset = offset;
    p.type = type;
    p.name = std::string(name);
    return &p;
}

std::string sym_key(const Linker&, std::string_view name) { return std::string(name); }

}  // namespace zollink

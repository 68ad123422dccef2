#include "linker/library.h"
#include "linker/linker.h"
#include "linker/symbols.h"
#include "linker/symutil.h"
#include "linker/typedesc.h"

namespace zollink {

// Only publics with an absolute base are taken from a publics-only file.
void po_i_pubdef(Linker& L) {
    module_rec& m = *L.cur_module;
    if (L.in.readidx() != 0 || L.in.readidx() != 0) {
        symd::skip_body(L);
        return;
    }
    pub_base* base = new_pub_base(m, 0, 0, L.in.readw());
    while (L.in.rec_left > 1) {
        std::string name = symd::read_sym_name(L);
        if (pub_dup(L, hash_name(L, name), name)) {
            L.in.readw();
            L.in.readidx();
            symd::warn(L, 10, &name);
            continue;
        }
        const std::uint16_t offset = L.in.readw();
        const std::uint16_t type = symd::adjust_type(L, symd::TypeUse::PubOnly, L.in.readidx());
        enter_public(L, m, base, offset, type, name);
    }
}

void po_rtn(Linker& L) {
    module_rec& m = L.modules.emplace_back();
    m.file = symd::cur_input_name(L);
    m.position = 0;
    m.is_pubonly = true;
    L.cur_module = &m;
    for (;;) {
        L.in.readlen();
        const std::uint8_t t = L.in.rec_type;
        switch (t) {
        case 0x80: case 0x82: case 0x6E:
            symd::header_record(L, t);
            break;
        case 0x8E:
            i_typdef(L);
            break;
        case 0x90:
            po_i_pubdef(L);
            break;
        case 0x8A:
            L.in.skip_rec();
            return;
        case 0x70: case 0x72: case 0x74: case 0x76: case 0x78: case 0x7A: case 0x7C: case 0x7E:
        case 0x84: case 0x86: case 0x88: case 0x8C: case 0x92: case 0x94: case 0x96: case 0x98:
        case 0x9A: case 0x9C: case 0xA0: case 0xA2: case 0xB0: case 0xB4: case 0xB6: case 0xB8:
            symd::skip_body(L);
            break;
        default:
            symd::bad_object(L);
        }
        L.in.chksum();
        L.in.readtyp();
    }
}

}  // namespace zollink

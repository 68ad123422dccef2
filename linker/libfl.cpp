// Publics-only files: the absolute publics of an object file taken as publics of the link.
#include "linker/library.h"
#include "linker/linker.h"
#include "linker/symbols.h"
#include "linker/symutil.h"
#include "linker/typedesc.h"
#include "common/omf/omf.h"

namespace zollink {

// Only publics with an absolute base are taken from a publics-only file.
void po_i_pubdef(Linker& L) {
    module_rec& m = *L.cur_module;
    // The second index is read only if the first is 0. When either is set the rest is skipped, as
    // the frame word exists only when both are 0.
    if (L.in.readidx() != 0 || L.in.readidx() != 0) {
        L.in.skip_body();
        return;
    }
    pub_base* base = new_pub_base(m, 0, 0, L.in.readw());
    while (L.in.rec_left > 1) {
        std::string name = read_sym_name(L);
        // A duplicate is still read to its end, offset and type index, or the next turn would take
        // those bytes for a name.
        if (pub_dup(L, hash_name(L, name), name)) {
            L.in.readw();
            L.in.readidx();
            sym_warn(L, lm::kDifferentValue, &name);
            continue;
        }
        const std::uint16_t offset = L.in.readw();
        const std::uint16_t type = adjust_type(L, TypeUse::PubOnly, L.in.readidx());
        enter_public(L, m, base, offset, type, name);
    }
}

void po_rtn(Linker& L) {
    module_rec& m = L.modules.emplace_back();
    m.file = L.fp.cur_input;
    m.position = 0;
    m.is_pubonly = true;
    // Set before the first record is handled, as the handlers take their module from it.
    L.cur_module = &m;
    // The first record's type must already be in rec_type on entry: each turn starts with the
    // length, and the next type is fetched at the end.
    for (;;) {
        L.in.readlen();
        const std::uint8_t t = L.in.rec_type;
        switch (t) {
        case omf::THEADR: i_theadr(L); break;
        case omf::LHEADR: i_lheadr(L); break;
        case omf::RHEADR: i_rheadr(L); break;
        case omf::TYPDEF:
            i_typdef(L);
            break;
        case omf::PUBDEF:
            po_i_pubdef(L);
            break;
        case omf::MODEND:
            // Returns from here, so no further type byte is looked for after the module's end.
            L.in.skip_rec();
            return;
        // Known records of no use here are stepped over; a type not listed is an error.
        case omf::REGINT: case omf::REDATA: case omf::RIDATA: case omf::OVLDEF:
        case omf::ENDREC: case omf::BLKDEF: case omf::BLKEND: case omf::DEBSYM:
        case omf::PEDATA: case omf::PIDATA: case omf::COMENT: case omf::EXTDEF:
        case omf::LOCSYM: case omf::LINNUM: case omf::LNAMES: case omf::SEGDEF:
        case omf::GRPDEF: case omf::FIXUPP: case omf::LEDATA: case omf::LIDATA:
        case omf::COMDEF: case omf::LEXTDEF: case omf::LPUBDEF: case omf::LCOMDEF:
            L.in.skip_body();
            break;
        default:
            rec_err(L, lm::kBadObject);
        }
        L.in.chksum();
        L.in.readtyp();
    }
}

}  // namespace zollink

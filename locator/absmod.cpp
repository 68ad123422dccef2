// Absolute-module output: the second pass's driver and the header writers.
#include "locator/absmod.h"

#include "common/omf/omf.h"
#include "locator/locator.h"
#include "locator/outrec.h"

namespace vorne {

// Turns the located tables and the rest of the input into the absolute module. out_module writes
// the header records from the tables in Locator, then translates one input record at a time until
// t_body_record returns true at MODEND. The translators start with the record type already read
// and, except at MODEND, leave the following type read. Some fields are known only later, so their
// output positions are kept in L.out.
std::uint32_t seg_addr(const Locator& L, std::uint32_t n) { return L.seg_tbl[n - 1]->addr(); }

std::uint32_t grp_addr(const Locator& L, std::uint32_t n) {
    const grp_desc& g = *L.grp_tbl[n - 1];
    // Frame 1234h with offset 5 gives 12340h + 5 = 12345h.
    return g.frame * 16 + g.offset;
}

// ---------------------------------------------------------------- header

void w_header(Locator& L) {
    std::string_view name = L.set.out_mod_name ? std::string_view(*L.set.out_mod_name) : std::string_view(L.cur_mod_name);
    if (L.ovl_count != 0) {
        begin_rec(L, omf::RHEADR);
        L.obj.put_name(name);
        L.obj.put_byte(0);
        L.obj.put_word(static_cast<std::uint16_t>(L.seg_tbl_count));
        L.obj.put_word(static_cast<std::uint16_t>(L.grp_count));
        L.obj.put_word(static_cast<std::uint16_t>(L.ovl_count));
        // Marks the first of the five zero dwords, which w_ovldef later overwrites with the place
        // of the overlay definitions. Without overlays the mark is not set here, so w_ovldef
        // depends on this branch having run.
        L.out.rhdr_ovl_pos = L.obj.position();
        for (int i = 0; i < 5; ++i) L.obj.put_dword(0);
    } else {
        begin_rec(L, omf::LHEADR);
        L.obj.put_name(name);
    }
    L.obj.end_record();
}

void w_lnames(Locator& L) {
    begin_rec(L, omf::LNAMES);
    // Slot 0 of the table is not written: name indexes count from 1, and index 0 stands for no
    // name.
    for (std::uint32_t i = 1; i <= L.lname_count; ++i) L.obj.put_name(L.lname_tab[i]);
    L.obj.end_record();
}

// Relocatable segments keep only the big bit; the bit follows the length
// (after SEGSIZE) for every segment: exactly 64K sets it with a zero word.
void w_segdef(Locator& L) {
    for (std::uint32_t i = 0; i < L.seg_tbl_count; ++i) {
        const seg_desc& s = *L.seg_tbl[i];
        unsigned align = s.align();
        bool absolute = align == omf::kAlignAbs || align == omf::kAlignAbsNoNames;
        // The big bit read from the input is dropped and derived again from the length: an
        // attribute byte of 02h with length 200h goes out as 0.
        std::uint8_t acbp = absolute ? static_cast<std::uint8_t>(s.acbp & ~2u) : 0;
        if (s.length >= 0x10000) acbp |= 2;
        begin_rec(L, omf::SEGDEF);
        L.obj.put_byte(acbp);
        L.obj.put_word(static_cast<std::uint16_t>(s.frame));
        L.obj.put_byte(s.offset);
        // Must stay directly before the length word, since the position kept is that of the word
        // written next.
        if (L.set.initcode_addr != kNoInit && i == L.initcode_pos) L.out.initcode_len_pos = L.obj.position();
        L.obj.put_word(static_cast<std::uint16_t>(s.length & 0xFFFF));
        // An absolute segment of the unnamed kind ends after its length; the three name indexes
        // are left out.
        if (align != omf::kAlignAbsNoNames) {
            L.obj.put_index(static_cast<std::uint16_t>(s.name_idx));
            L.obj.put_index(static_cast<std::uint16_t>(s.class_idx));
            L.obj.put_index(static_cast<std::uint16_t>(s.ovl_idx));
        }
        L.obj.end_record();
    }
}

void w_typdef(Locator& L) {
    for (const typ_rec& t : L.typ_list) {
        begin_rec(L, omf::TYPDEF);
        L.obj.put_bytes(t.body.data(), t.body.size());
        L.obj.end_record();
    }
}

void w_extdef(Locator& L) {
    // No externals means no record at all, not an empty one; otherwise one record holds them all.
    if (L.ext_count == 0) return;
    begin_rec(L, omf::EXTDEF);
    for (const ext_rec& e : L.ext_list) {
        L.obj.put_name(e.name);
        L.obj.put_index(static_cast<std::uint16_t>(e.type_idx));
    }
    L.obj.end_record();
}

void w_grpdef(Locator& L) {
    for (std::uint32_t i = 0; i < L.grp_count; ++i) {
        const grp_desc& g = *L.grp_tbl[i];
        begin_rec(L, omf::GRPDEF);
        L.obj.put_index(static_cast<std::uint16_t>(g.name_idx));
        L.obj.put_byte(omf::kGrpAbsolute);
        L.obj.put_word(static_cast<std::uint16_t>(g.frame));
        L.obj.put_byte(g.offset);
        for (std::uint32_t m : g.members) {
            // A zero member ends the list, even when further slots follow it.
            if (m == 0) break;
            L.obj.put_byte(omf::kGrpSegIndex);
            L.obj.put_index(static_cast<std::uint16_t>(m));
        }
        L.obj.end_record();
    }
}

void w_ovldef(Locator& L) {
    // Only the first call writes. Another one would append the definitions again and point the
    // header at the second copy.
    if (L.out.ovldef_written) return;
    L.out.ovldef_written = true;
    // The position is taken before begin_rec, so the header field leads to the start of the first
    // OVLDEF record.
    L.obj.patch_dword(L.out.rhdr_ovl_pos, L.obj.position());
    for (const ovl_rec& o : L.ovl_tbl) {
        begin_rec(L, omf::OVLDEF);
        L.obj.put_name(lname(L, o.name_idx));
        L.obj.put_dword(o.location);
        L.obj.put_byte(o.ovl_attr);
        // Attribute 3 writes both indexes, the shared one first; attribute 0 writes neither.
        if (o.ovl_attr & 2) L.obj.put_index(static_cast<std::uint16_t>(o.shared_ovl));
        if (o.ovl_attr & 1) L.obj.put_index(static_cast<std::uint16_t>(o.adjacent_ovl));
        L.obj.end_record();
    }
}

// ---------------------------------------------------------------- the pass

bool body_record(std::uint8_t t) {
    // REGINT, OVLDEF, ENDREC and MODEND are not in the list, so t_body_record accepts them before
    // a THEADR has been seen.
    switch (t) {
    case omf::REDATA: case omf::RIDATA: case omf::LEDATA: case omf::LIDATA: case omf::PEDATA: case omf::PIDATA:
    case omf::FIXUPP: case omf::COMENT: case omf::LOCSYM: case omf::DEBSYM: case omf::LINNUM:
    case omf::BLKDEF: case omf::BLKEND:
        return true;
    default:
        return false;
    }
}

void next_type(Locator& L) {
    L.in.readtyp();
    // The type byte is already consumed: for a record starting at offset 100 the position is now
    // 101, and 100 is kept.
    L.out.rec_pos = L.in.position() - 1;
}

void t_pub_record(Locator& L) {
    L.in.readlen();
    t_pubdef(L);
    L.in.chksum();
    next_type(L);
}

bool t_body_record(Locator& L) {
    L.in.readlen();
    // Records of a module body stand after its THEADR.
    if (!L.out.theadr_seen && body_record(L.in.rec_type)) mod_error(L, vm::kBadInputModule);
    switch (L.in.rec_type) {
    case omf::REGINT: t_regint(L); break;
    case omf::REDATA:
    case omf::RIDATA:
    case omf::LEDATA:
    case omf::LIDATA:
    case omf::PEDATA:
    case omf::PIDATA:
        // Has its own return because t_data also takes the FIXUPP records that follow; going on to
        // the common tail would check a sum and read a type twice.
        t_data(L);
        return false;   // checksum verified, next type read
    case omf::OVLDEF:
        // Not translated from the input: w_ovldef writes the overlay definitions from ovl_tbl.
        L.in.skip_body();
        break;
    case omf::ENDREC: t_endrec(L); break;
    case omf::BLKDEF: t_blkdef(L); break;
    case omf::BLKEND: t_blkend(L); break;
    case omf::DEBSYM: t_debsym(L); break;
    case omf::THEADR: t_theadr(L); break;
    case omf::COMENT: t_coment(L); break;
    case omf::MODEND:
        t_modend(L);
        // The checksum is still verified, but no further type is read, as MODEND is the last
        // record of the pass.
        L.in.chksum();
        return true;
    case omf::LOCSYM: t_locsym(L); break;
    case omf::LINNUM: t_linnum(L); break;
    case omf::FIXUPP: t_fixupp(L); break;
    // A PUBDEF also ends here once another record type has ended the loop in out_module that takes
    // the publics.
    default: mod_error(L, vm::kBadInputModule);
    }
    L.in.chksum();
    next_type(L);
    return false;
}

void out_module(Locator& L) {
    OutState& O = L.out;
    // A start given by name stays pending until that public is met; with an empty name, frame and
    // offset already hold the address.
    if (L.set.start_rec) {
        ProgStart s;
        s.name = L.set.start_rec->name;
        s.frame = L.set.start_rec->frame;
        s.offset = L.set.start_rec->offset;
        O.start_rec = s;
    }
    O.ovl_matched.assign(L.ovl_count, false);
    // The first record's type is read before this function is entered, so its position is noted
    // here; next_type does so for the later ones.
    O.rec_pos = L.in.position() - 1;

    // The order matters: segments and groups refer to LNAMES by index, externals to TYPDEF
    // records, and groups to SEGDEF records.
    w_header(L);
    w_lnames(L);
    w_segdef(L);
    w_typdef(L);
    w_extdef(L);
    w_grpdef(L);

    if (L.set.prt_publics) prt_sym_head(L);
    while (L.in.rec_type == omf::PUBDEF) t_pub_record(L);
    if (L.set.prt_publics && L.prt.sym_col != 0) prt_sym_cont(L);

    // The module bodies, up to MODEND.
    while (!t_body_record(L)) {
    }
    if ((L.set.prt_lines || L.set.prt_symbols) && L.prt.sym_col != 0) prt_sym_cont(L);
    prt_maps(L);
}

}  // namespace vorne

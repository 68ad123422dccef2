// Second pass: translation of the base, symbol, line-number, block,
// module-header, end, comment and loose FIXUPP records.
#include <algorithm>

#include "common/omf/omf.h"
#include "locator/absmod.h"
#include "locator/locator.h"
#include "locator/outrec.h"

namespace vorne {

using zc::MsgArg;

namespace {

constexpr std::uint32_t kMaxOffset = 0xFFFF;
constexpr std::uint32_t kMaxLine = 0x7FFF;

// An offset that does not fit its frame: warning 55 when the base named a
// group, else the record's own warning with the symbol or line, which
// `what()` makes only when that warning is given.
template <class What>
void check_offset(Locator& L, std::uint32_t off, int own_warning, What what) {
    // Offsets are 32-bit sums, so one below its frame wraps to a huge number and is caught here
    // too.
    if (off <= kMaxOffset) return;
    if (L.out.base_grp != 0) {
        // A nonzero base_grp implies a nonzero base_seg, which rd_base enforces, so the
        // subtraction is in range.
        L.msg.report(vm::kUndefinableAddress, {MsgArg::nm(seg_name(L, *L.seg_tbl[L.out.base_seg - 1])), MsgArg::nm(L.cur_mod_name)});
        return;
    }
    L.msg.report(own_warning, {what()});
}

// Writes the base as group 0, segment 0 and a frame number. rd_base must have run for this record,
// and offsets written after it need base_delta added.
void put_abs_base(Locator& L) {
    L.obj.put_index(0);
    L.obj.put_index(0);
    L.obj.put_word(static_cast<std::uint16_t>(L.out.base_frame));
}

// PUBDEF and LOCSYM: the same shape, their own switches and warnings.
void t_symrec(Locator& L, std::uint8_t out_type, bool obj_on, bool prt_on, int warning, std::uint8_t kind,
              bool start_match) {
    OutState& O = L.out;
    // Read even when neither output is wanted: the names and offsets follow the base in the input,
    // and the listing needs its frame.
    rd_base(L);
    if (obj_on) {
        begin_rec(L, out_type);
        put_abs_base(L);
    }
    // The last byte left is the record's checksum, so the entries end when one byte remains.
    while (L.in.rec_left > 1) {
        std::string name = L.in.readname();
        if (obj_on) L.obj.put_name(name);
        std::uint32_t off = L.in.readw() + O.base_delta;
        if (start_match && O.start_rec && O.start_rec->pending() &&
            zc::name_eq(O.start_rec->name, name, L.set.case_flag)) {
            // Only a start still pending is filled in, so the first public of that name gives the
            // entry address.
            O.start_rec->name.clear();
            O.start_rec->frame = O.base_frame;
            O.start_rec->offset = off;
        }
        check_offset(L, off, warning, [&name] { return MsgArg::nm(name); });
        std::uint16_t type = L.in.readidx();
        check_type_idx(L, type);
        if (obj_on) {
            L.obj.put_word(static_cast<std::uint16_t>(off));
            L.obj.put_index(type);
        }
        if (prt_on) {
            sym_entry e;
            e.kind = kind;
            e.frame = O.base_frame;
            e.offset = off & 0xFFFF;
            e.name = name;
            prt_sym_ent(L, e);
        }
    }
    if (obj_on) L.obj.end_record();
}

}  // namespace

// Copies the body up to its checksum into the output record already begun. With 2501 bytes left it
// moves blocks of 1024, 1024 and 452.
void copy_rest(Locator& L) {
    std::uint8_t block[1024];
    while (L.in.rec_left > 1) {
        const std::size_t n = std::min<std::size_t>(L.in.rec_left - 1, sizeof block);
        L.in.readn(block, n);
        L.obj.put_bytes(block, n);
    }
}

// Index 0 passes, as it stands for no type. Only the size of typ_list matters here, which is all
// that share_tables gives a worker's run.
void check_type_idx(Locator& L, std::uint32_t t) {
    if (t > L.typ_list.size()) mod_error(L, vm::kBadInputModule);
}

// Reads a record's base and sets base_grp, base_seg, base_frame and base_delta, which stay in
// force until the next base is read. Adding base_delta to an input offset makes it relative to
// base_frame.
void rd_base(Locator& L) {
    OutState& O = L.out;
    O.base_grp = L.in.readidx();
    if (O.base_grp > L.grp_count) mod_error(L, vm::kBadInputModule);
    O.base_seg = L.in.readidx();
    if (O.base_seg > L.seg_count) mod_error(L, vm::kBadInputModule);
    if (O.base_grp != 0) {
        // A group alone gives no address to measure from, so a segment must come with it.
        if (O.base_seg == 0) mod_error(L, vm::kBadInputModule);
        O.base_frame = L.grp_tbl[O.base_grp - 1]->frame;
        // A segment at 0x12340 in a group with frame 0x1200 gives 0x340. The arithmetic is
        // unsigned: a segment 0x10 below the group's base gives 0xFFFFFFF0, and an offset of 0x20
        // still comes out as 0x10.
        O.base_delta = seg_addr(L, O.base_seg) - O.base_frame * 16;
    } else if (O.base_seg != 0) {
        const seg_desc& s = *L.seg_tbl[O.base_seg - 1];
        O.base_frame = s.frame;
        O.base_delta = s.offset;
    } else {
        // The frame word is in the record only when both indexes are 0.
        O.base_frame = L.in.readw();
        O.base_delta = 0;
    }
}

// The caller must have begun the output record, since the base is written straight into it.
void w_abs_base(Locator& L) {
    rd_base(L);
    put_abs_base(L);
}

// Publics alone are matched against the START name; t_locsym passes false for that.
void t_pubdef(Locator& L) {
    t_symrec(L, omf::PUBDEF, L.set.obj_publics, L.set.prt_publics, 15, kSymPub, true);
}

void t_locsym(Locator& L) {
    t_symrec(L, omf::LOCSYM, L.set.obj_symbols, L.set.prt_symbols, 16, kSymSym, false);
}

// Each entry is a line number followed by an offset. Both are read whether or not they are
// written, so the input stays in step when only the listing is wanted.
void t_linnum(Locator& L) {
    OutState& O = L.out;
    rd_base(L);
    bool obj_on = L.set.obj_lines;
    if (obj_on) {
        begin_rec(L, omf::LINNUM);
        put_abs_base(L);
    }
    while (L.in.rec_left > 1) {
        std::uint16_t line = L.in.readw();
        if (line > kMaxLine) mod_error(L, vm::kBadInputModule);
        if (obj_on) L.obj.put_word(line);
        std::uint32_t off = L.in.readw() + O.base_delta;
        check_offset(L, off, 17, [line] { return MsgArg::num(line); });
        if (obj_on) L.obj.put_word(static_cast<std::uint16_t>(off));
        if (L.set.prt_lines) {
            sym_entry e;
            e.kind = kSymLin;
            e.frame = O.base_frame;
            e.offset = off & 0xFFFF;
            e.line = line;
            prt_sym_ent(L, e);
        }
    }
    if (obj_on) L.obj.end_record();
}

// The low three bits of the first byte choose the base: 0 is an ordinary base turned absolute, 1
// an external index, 2 a base listed as kBaseStack. Other values are refused.
void t_debsym(Locator& L) {
    OutState& O = L.out;
    bool obj_on = L.set.obj_symbols;
    std::uint8_t info = L.in.readb();
    std::uint8_t kind = (info & 0x80) ? kSymBas : kSymSym;
    std::uint8_t base_kind = kBaseFrame;
    if (obj_on) {
        begin_rec(L, omf::DEBSYM);
        L.obj.put_byte(info);
    }
    unsigned method = info & 7;
    switch (method) {
    case 0:
        rd_base(L);
        if (obj_on) put_abs_base(L);
        break;
    case 1:
    case 2: {
        std::uint16_t idx = L.in.readidx();
        // Only an external index can be checked against a table here; that of method 2 is copied
        // as read.
        if (method == 1 && (idx == 0 || idx > L.ext_count)) mod_error(L, vm::kBadInputModule);
        if (obj_on) L.obj.put_index(idx);
        if (method == 2) {
            base_kind = kBaseStack;
            // rd_base is not called for this method, so the values left by an earlier record must
            // be cleared. Otherwise its delta would shift these offsets and its group would choose
            // the wrong warning.
            O.base_delta = 0;
            O.base_grp = 0;
        }
        break;
    }
    default: mod_error(L, vm::kBadInputModule);
    }
    while (L.in.rec_left > 1) {
        if (method == 1) {
            // Symbols relative to an external: copied, not listed.
            std::uint8_t n = L.in.readb();
            if (obj_on) L.obj.put_byte(n);
            for (unsigned i = 0; i < n; ++i) {
                std::uint8_t c = L.in.readb();
                if (obj_on) L.obj.put_byte(c);
            }
            // The offset is relative to the external, whose address is unknown, so it goes out
            // without base_delta and without a range check.
            std::uint16_t off = L.in.readw();
            std::uint16_t type = L.in.readidx();
            check_type_idx(L, type);
            if (obj_on) {
                L.obj.put_word(off);
                L.obj.put_index(type);
            }
            continue;
        }
        std::string name = L.in.readname();
        if (obj_on) L.obj.put_name(name);
        std::uint32_t off = L.in.readw() + O.base_delta;
        check_offset(L, off, 16, [&name] { return MsgArg::nm(name); });
        std::uint16_t type = L.in.readidx();
        check_type_idx(L, type);
        if (obj_on) {
            L.obj.put_word(static_cast<std::uint16_t>(off));
            L.obj.put_index(type);
        }
        if (L.set.prt_symbols) {
            sym_entry e;
            e.kind = kind;
            e.base_kind = base_kind;
            // base_frame belongs to this record only with method 0.
            e.frame = method == 0 ? O.base_frame : 0;
            e.offset = off & 0xFFFF;
            e.name = name;
            prt_sym_ent(L, e);
        }
    }
    if (obj_on) L.obj.end_record();
}

// Unlike the symbol and line records, a block is written whatever the settings. begin_rec has to
// come first because w_abs_base already writes.
void t_blkdef(Locator& L) {
    begin_rec(L, omf::BLKDEF);
    w_abs_base(L);
    std::uint8_t n = L.in.readb();
    L.obj.put_byte(n);
    for (unsigned i = 0; i < n; ++i) L.obj.put_byte(L.in.readb());
    // Only this offset is moved to the new base; the word after it is copied unchanged.
    L.obj.put_word(static_cast<std::uint16_t>(L.in.readw() + L.out.base_delta));
    L.obj.put_word(L.in.readw());
    std::uint8_t proc = L.in.readb();
    L.obj.put_byte(proc);
    // Bit 7 says that one more word follows; it is copied as it stands.
    if (proc & 0x80) L.obj.put_word(L.in.readw());
    // A type index is present only for a block with a name.
    if (n != 0) {
        std::uint16_t type = L.in.readidx();
        check_type_idx(L, type);
        L.obj.put_index(type);
    }
    L.obj.end_record();
}

void t_blkend(Locator& L) {
    begin_rec(L, omf::BLKEND);
    copy_rest(L);
    L.obj.end_record();
}

void t_theadr(Locator& L) {
    OutState& O = L.out;
    // Replaces the overlay's input position with its output position, taken before begin_rec so
    // that it points at the start of the THEADR. The matched flag keeps the new value from being
    // compared with a later input position. The range test must stand before the table accesses.
    if (L.ovl_count != 0 && O.cur_ovl < L.ovl_count && !O.ovl_matched[O.cur_ovl] &&
        L.ovl_tbl[O.cur_ovl].location == O.rec_pos) {
        L.ovl_tbl[O.cur_ovl].location = L.obj.position();
        O.ovl_matched[O.cur_ovl] = true;
    }
    std::string name = L.in.readname();
    begin_rec(L, omf::THEADR);
    L.obj.put_name(name);
    L.obj.end_record();
    // The name is moved from only after it has been written. Messages and the listing use the new
    // module name from here on.
    L.cur_mod_name = std::move(name);
    L.prt.mod_pending = true;
    O.theadr_seen = true;
}

void t_endrec(Locator& L) {
    OutState& O = L.out;
    std::uint8_t type = L.in.readb();
    if (type > 1) mod_error(L, vm::kBadInputModule);
    if (type == 0) {
        // With two overlays, type 0 is accepted while cur_ovl is 0, 1 or 2, so it can end up past
        // the table; t_theadr tests the range for that reason.
        if (L.ovl_count == 0 || O.cur_ovl > L.ovl_count) mod_error(L, vm::kBadInputModule);
        ++O.cur_ovl;
    }
    begin_rec(L, omf::ENDREC);
    L.obj.put_byte(type);
    L.obj.end_record();
}

void t_coment(Locator& L) {
    std::uint8_t type = L.in.readb();
    // A comment with bit 7 set is kept even when comments are switched off.
    if ((type & 0x80) || L.set.obj_comments) {
        begin_rec(L, omf::COMENT);
        L.obj.put_byte(type);
        copy_rest(L);
        L.obj.end_record();
    } else {
        // A dropped comment must still be consumed to reach the next record.
        L.in.skip_body();
    }
}

// Takes THREAD subrecords only. A set bit 7 marks a FIXUP, which would need a data record to apply
// to. The threads stay in thread_tab for later calls of fix_eval.
void t_fixupp(Locator& L) {
    while (L.in.rec_left > 1) {
        std::uint8_t b = L.in.readb();
        if (b & 0x80) mod_error(L, vm::kBadInputModule);
        fix_thread(L, b);
    }
}

}  // namespace vorne

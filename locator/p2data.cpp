// Second pass: data records become physical data at their address, with
// the fixups of the FIXUPP records after them applied in place.
#include "common/omf/omf.h"
#include "locator/absmod.h"
#include "locator/locator.h"
#include "locator/outrec.h"

namespace vorne {

using zc::MsgArg;

namespace {

constexpr std::uint32_t kMaxDataRec = 1028;   // data bytes and checksum byte
constexpr std::uint64_t kSpaceSize = 0x100000;   // the 1-MB physical space

[[noreturn]] void data_outside(Locator& L, const seg_desc& s) {
    L.msg.error(vm::kDataOutsideSegment, {MsgArg::nm(seg_name(L, s)), MsgArg::nm(L.cur_mod_name)});
}

bool is_iterated(std::uint8_t t) { return t == omf::LIDATA || t == omf::RIDATA || t == omf::PIDATA; }

// Iterated data must be well formed and expand to something that ends
// within the 1-MB space.
void check_iterated(Locator& L, const DataRec& d) {
    std::uint32_t cur = 0;
    const std::uint32_t limit = static_cast<std::uint32_t>(d.data.size());
    if (limit == 0) mod_error(L, vm::kBadInputModule);
    std::uint64_t end = std::uint64_t{d.frame} * 16 + d.offset;
    while (cur < limit) {
        const std::uint32_t size = lidata_size(cur, d.data.data(), limit);
        if (size == 0) mod_error(L, vm::kBadInputModule);
        end += size;
    }
    if (end > kSpaceSize) {
        if (d.seg == 0) mod_error(L, vm::kBadInputModule);
        data_outside(L, *L.seg_tbl[d.seg - 1]);
    }
}

}  // namespace

void t_data(Locator& L) {
    OutState& O = L.out;
    DataRec& d = O.data_rec;
    d.type = L.in.rec_type;
    d.grp = 0;
    d.seg = 0;
    d.frame = 0;

    // Base.
    switch (d.type) {
    case omf::REDATA:
    case omf::RIDATA:
        d.grp = L.in.readidx();
        if (d.grp > L.grp_count) mod_error(L, vm::kBadInputModule);
        d.seg = L.in.readidx();
        if (d.seg > L.seg_count) mod_error(L, vm::kBadInputModule);
        if (d.seg == 0) {
            if (d.grp != 0) mod_error(L, vm::kBadRecord);
            d.frame = L.in.readw();
        }
        break;
    case omf::LEDATA:
    case omf::LIDATA:
        d.seg = L.in.readidx();
        if (d.seg == 0 || d.seg > L.seg_count) mod_error(L, vm::kBadInputModule);
        break;
    default:   // PEDATA, PIDATA
        d.frame = L.in.readw();
        break;
    }
    bool physical = d.type == omf::PEDATA || d.type == omf::PIDATA;
    d.offset = physical ? L.in.readb() : L.in.readw();

    // Rebase onto the group's or the segment's frame.
    if (d.grp != 0) {
        const seg_desc& s = *L.seg_tbl[d.seg - 1];
        d.frame = L.grp_tbl[d.grp - 1]->frame;
        d.offset = seg_addr(L, d.seg) - d.frame * 16 + d.offset;
        if (d.offset > 0xFFFF) data_outside(L, s);
    } else if (d.seg != 0) {
        const seg_desc& s = *L.seg_tbl[d.seg - 1];
        d.frame = s.frame;
        d.offset = s.offset + d.offset;
        if (d.offset > 0xFFFF) data_outside(L, s);
    }

    if (L.in.rec_left > kMaxDataRec || L.in.rec_left < 1) mod_error(L, vm::kBadInputModule);
    d.data.resize(L.in.rec_left - 1);
    if (!d.data.empty()) L.in.readn(d.data.data(), d.data.size());

    // Iterated data must be well formed; enumerated data of a segment
    // (stack segments excepted) must end within it.
    if (is_iterated(d.type)) {
        check_iterated(L, d);
    } else if (d.type == omf::LEDATA) {
        const seg_desc& s = *L.seg_tbl[d.seg - 1];
        if ((d.offset - s.offset) + d.data.size() > s.length && s.combine() != omf::kCombStack)
            data_outside(L, s);
    }
    L.in.chksum();
    L.in.readtyp();
    O.rec_pos = L.in.position() - 1;

    while (L.in.rec_type == omf::FIXUPP) {
        L.in.readlen();
        while (L.in.rec_left > 1) {
            std::uint8_t b = L.in.readb();
            if (b & 0x80) {
                std::uint16_t locat = static_cast<std::uint16_t>((b << 8) | L.in.readb());
                fix_eval(L, locat, nullptr);
            } else {
                fix_thread(L, b);
            }
        }
        L.in.chksum();
        L.in.readtyp();
        O.rec_pos = L.in.position() - 1;
    }

    // A fixup may have landed on a repeat or block count.
    if (is_iterated(d.type)) check_iterated(L, d);

    w_pdata(L);
    if (!O.fixup_out_buf.empty()) {
        begin_rec(L, omf::FIXUPP);
        L.obj.put_bytes(O.fixup_out_buf.data(), O.fixup_out_buf.size());
        L.obj.end_record();
        O.fixup_out_buf.clear();
    }
}

void w_pdata(Locator& L) {
    const DataRec& d = L.out.data_rec;
    bool enumerated = d.type == omf::LEDATA || d.type == omf::REDATA || d.type == omf::PEDATA;
    begin_rec(L, enumerated ? omf::PEDATA : omf::PIDATA);
    L.obj.put_word(static_cast<std::uint16_t>(d.frame + (d.offset >> 4)));
    L.obj.put_byte(static_cast<std::uint8_t>(d.offset & 0xF));
    L.obj.put_bytes(d.data.data(), d.data.size());
    L.obj.end_record();
}

}  // namespace vorne

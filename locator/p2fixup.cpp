// Fixup evaluation: THREAD subrecords, FIXUP subrecords applied to the data
// record or returned as a register value, and the external references
// passed on into the absolute module.
#include <cstdint>

#include "common/omf/omf.h"
#include "locator/absmod.h"
#include "locator/locator.h"
#include "locator/outrec.h"

namespace vorne {

using zc::MsgArg;

namespace {

// Largest offset a 16-bit field can hold. The range tests below are done on signed 64-bit values,
// so a target below its frame shows up as negative.
constexpr std::uint32_t kMaxOffset = 0xFFFF;

// Width in bytes of the field to patch. Kinds 5 to 7 fall into the default, so callers pass the
// kind through reduce_loc first: 7 becomes 3, a pointer of 4 bytes, where the default would give
// 2.
unsigned loc_size(unsigned loc) {
    switch (loc) {
    case omf::kLocLowByte:
    case omf::kLocHighByte: return 1;
    case omf::kLocPointer: return 4;
    default: return 2;
    }
}

// Location kinds 5, 6 and 7 are taken as 1, 2 and 3.
unsigned reduce_loc(unsigned loc) { return loc >= 5 ? loc - 4 : loc; }

void put_index(std::vector<std::uint8_t>& b, std::uint32_t v) {
    std::uint8_t tmp[2];
    std::size_t n = omf::encode_index(static_cast<std::uint16_t>(v), tmp);
    b.insert(b.end(), tmp, tmp + n);
}

// Indexes count from 1, and 0 is refused because the tables are read at index - 1.
bool valid_index(std::uint32_t v, std::uint32_t count) { return v >= 1 && v <= count; }

}  // namespace

// The index must have passed valid_index already; nothing is checked here.
const std::string& ext_name(const Locator& L, std::uint32_t n) { return L.ext_list[n - 1].name; }

// Stores one THREAD subrecord for later fixups. Slots 0 to 3 hold target threads and 4 to 7 frame
// threads: byte 0x45 has bit 6 set, thread number 1 and method 1, so it fills slot 5 with a group
// frame. The datum is stored unchecked; fix_eval checks it when a fixup uses the slot. A later
// THREAD for the same slot replaces it.
void fix_thread(Locator& L, std::uint8_t b) {
    unsigned d = (b >> 6) & 1;
    ThreadSlot& t = L.out.thread_tab[d * 4 + (b & 3)];
    t.defined = true;
    unsigned method = (b >> 2) & 7;
    // A target thread has two method bits only; the third comes from each fixup that uses the
    // thread.
    if (d == 0) method &= 3;
    t.method = static_cast<std::uint8_t>(method);
    // Methods 4 to 6 have no datum in the record, so reading one would put the input out of step.
    // Method 7 does consume an index and is refused only when a fixup uses it.
    if (method == omf::kFrameAbs)
        t.datum = L.in.readw();
    else if (method <= omf::kFrameExt || method == omf::kFrameInvalid)
        t.datum = L.in.readidx();
    else
        t.datum = 0;
}

// Evaluates one FIXUP whose locat word has already been read. The input is consumed strictly in
// order: fix data byte, frame datum, target datum, displacement. With a null result the value is
// added into O.data_rec; otherwise the data stays untouched and the frame and offset go to result.
void fix_eval(Locator& L, std::uint16_t locat, RegValue* result) {
    OutState& O = L.out;
    std::uint8_t f = L.in.readb();

    // Frame.
    unsigned frame_method;
    std::uint32_t frame_datum = 0;
    // Bit 7 set means the frame comes from a thread, and then no frame datum follows in the input.
    if (f & 0x80) {
        const ThreadSlot& t = O.thread_tab[4 + ((f >> 4) & 3)];
        if (!t.defined) mod_error(L, vm::kBadInputModule);
        frame_method = t.method;
        frame_datum = t.datum;
    } else {
        frame_method = (f >> 4) & 7;
        if (frame_method == omf::kFrameAbs)
            frame_datum = L.in.readw();
        else if (frame_method <= omf::kFrameExt)
            frame_datum = L.in.readidx();
    }
    // These checks cover explicit and thread datums alike. The table lookups further down use
    // datum - 1 and rely on them.
    if (frame_method == omf::kFrameSeg && !valid_index(frame_datum, L.seg_count)) mod_error(L, vm::kBadInputModule);
    if (frame_method == omf::kFrameGrp && !valid_index(frame_datum, L.grp_count)) mod_error(L, vm::kBadInputModule);
    if (frame_method == omf::kFrameExt && !valid_index(frame_datum, L.ext_count)) mod_error(L, vm::kBadInputModule);
    // Method 7 is no frame at all.
    if (frame_method == omf::kFrameInvalid) mod_error(L, vm::kBadInputModule);

    // Target.
    unsigned p = (f >> 2) & 1;
    unsigned target_method;
    std::uint32_t target_datum;
    if (f & 0x08) {
        const ThreadSlot& t = O.thread_tab[f & 3];
        if (!t.defined) mod_error(L, vm::kBadInputModule);
        // The thread gives the kind and the fixup gives bit P: thread method 1 with P set makes 5,
        // a group target without displacement.
        target_method = t.method + 4 * p;
        target_datum = t.datum;
    } else {
        target_method = p * 4 + (f & 3);
        target_datum = (target_method & 3) == omf::kTargetAbs ? L.in.readw() : L.in.readidx();
    }
    unsigned tbase = target_method & 3;
    if (tbase == omf::kTargetSeg && !valid_index(target_datum, L.seg_count)) mod_error(L, vm::kBadInputModule);
    if (tbase == omf::kTargetGrp && !valid_index(target_datum, L.grp_count)) mod_error(L, vm::kBadInputModule);
    if (tbase == omf::kTargetExt && !valid_index(target_datum, L.ext_count)) mod_error(L, vm::kBadInputModule);

    // The location and its width lie within the data record.
    unsigned loc = (locat >> 10) & 7;
    std::uint32_t loc_off = locat & 0x3FF;
    // In a record of 1024 bytes a pointer may start at 1020 at the latest, as 1020 + 4 = 1024. A
    // register value patches no data, so the test is left out for it.
    if (!result && loc_off + loc_size(reduce_loc(loc)) > O.data_rec.data.size()) mod_error(L, vm::kBadInputModule);

    // External reference: passed on, or no register value at all.
    if (frame_method == omf::kFrameExt || tbase == omf::kTargetExt) {
        if (result)
            L.msg.error(vm::kSegRegByExternal, {MsgArg::nm(ext_name(L, frame_method == omf::kFrameExt ? frame_datum : target_datum))});
        // Kinds 6 and 7 mean 2 and 3 here as in an evaluated fixup; the
        // fixup passed on says so (5 is a kind of its own in an absolute
        // module and stays).
        if (loc >= 6) locat = static_cast<std::uint16_t>((locat & ~0x1C00u) | (reduce_loc(loc) << 10));
        // Must come before the displacement is read, since fix_extern takes that word from the
        // input itself.
        fix_extern(L, locat, frame_method, frame_datum, target_method, target_datum);
        return;
    }

    // Frame F.
    std::uint32_t F = 0;
    switch (frame_method) {
    case omf::kFrameSeg: F = L.seg_tbl[frame_datum - 1]->frame; break;
    case omf::kFrameGrp: F = L.grp_tbl[frame_datum - 1]->frame; break;
    case omf::kFrameAbs: F = frame_datum; break;
    // The frame of the location is that of the data record, which a register value does not have.
    case omf::kFrameLocation:
        if (result) mod_error(L, vm::kBadInputModule);
        F = O.data_rec.frame;
        break;
    case omf::kFrameTarget:
        if (tbase == omf::kTargetSeg) F = L.seg_tbl[target_datum - 1]->frame;
        else if (tbase == omf::kTargetGrp) F = L.grp_tbl[target_datum - 1]->frame;
        else F = target_datum;
        break;
    default:   // method 6
        L.msg.fatal_text("*** the 8089 isn't processed ***\n", 1);
    }

    // Target address T.
    std::uint32_t T;
    if (tbase == omf::kTargetSeg) T = seg_addr(L, target_datum);
    else if (tbase == omf::kTargetGrp) T = grp_addr(L, target_datum);
    else T = target_datum * 16;
    // Methods 0 to 3 are followed by a displacement word. An absolute target 0x1234 with
    // displacement 0x10 gives 0x12340 + 0x10 = 0x12350.
    if (target_method < 4) T += L.in.readw();

    // Value.
    std::int64_t v;
    const std::int64_t fbase = static_cast<std::int64_t>(F) * 16;
    // Bit 14 set means relative to the frame: T 0x12350 with frame 0x1200 gives 0x12350 - 0x12000
    // = 0x350.
    if (locat & 0x4000) {
        v = static_cast<std::int64_t>(T) - fbase;
        if (v < 0 || v > kMaxOffset) {
            int w = (loc == omf::kLocLowByte || loc == omf::kLocHighByte) ? vm::kLowByteOverflow : vm::kOffsetFixupOverflow;
            L.msg.report(w, {MsgArg::nm(L.cur_mod_name), MsgArg::addr(T), MsgArg::addr(static_cast<std::uint32_t>(fbase))});
        }
    } else {
        // Self-relative: both the location and the target must lie within 64K of the frame's base,
        // though the value itself does not depend on the frame.
        std::uint32_t at = O.data_rec.frame * 16 + O.data_rec.offset + loc_off;
        std::int64_t lrel = static_cast<std::int64_t>(at) - fbase;
        if (lrel < 0 || lrel > kMaxOffset)
            L.msg.report(vm::kReferencingOutside64K, {MsgArg::nm(L.cur_mod_name), MsgArg::addr(at), MsgArg::addr(static_cast<std::uint32_t>(fbase))});
        std::int64_t trel = static_cast<std::int64_t>(T) - fbase;
        if (trel < 0 || trel > kMaxOffset)
            L.msg.report(vm::kReferencedOutside64K, {MsgArg::nm(L.cur_mod_name), MsgArg::addr(T), MsgArg::addr(static_cast<std::uint32_t>(fbase))});
        v = static_cast<std::int64_t>(T) - at;
        loc = reduce_loc(loc);
        // The distance counts from the end of the field, so its width comes off: target 0x10110
        // from a word at 0x10100 gives 0x10 - 2 = 0x0E.
        v -= loc_size(loc);
    }

    // Growth of a stack segment that SEGSIZE enlarged.
    std::uint32_t growth = 0;
    if (tbase == omf::kTargetSeg) {
        const seg_desc& ts = *L.seg_tbl[target_datum - 1];
        // A stack grown from 0x100 to 0x200 bytes has growth 0x100, which is added to a register's
        // offset and to a plain offset location so that they follow the moved top.
        if (ts.combine() == omf::kCombStack) growth = ts.length - ts.orig_length;
    }

    if (result) {
        result->frame = F & 0xFFFF;
        result->offset = static_cast<std::uint32_t>(v + growth) & 0xFFFF;
        return;
    }

    loc = reduce_loc(loc);
    std::uint8_t* p8 = O.data_rec.data.data() + loc_off;
    // Adds to the little-endian word already in the data, dropping any carry: bytes 34 12 plus
    // 0x10 become 44 12.
    auto add_word = [](std::uint8_t* q, std::uint32_t add) {
        std::uint32_t w = (q[0] | (q[1] << 8)) + add;
        q[0] = static_cast<std::uint8_t>(w & 0xFF);
        q[1] = static_cast<std::uint8_t>((w >> 8) & 0xFF);
    };
    // A negative value wraps, and the additions still come out right in the low bits: -2 added to
    // a zero word gives 0xFFFE.
    const std::uint32_t uv = static_cast<std::uint32_t>(v);
    switch (loc) {
    case omf::kLocLowByte: p8[0] = static_cast<std::uint8_t>(p8[0] + uv); break;
    case omf::kLocOffset: add_word(p8, uv + growth); break;
    case omf::kLocBase: add_word(p8, F); break;
    case omf::kLocPointer:
        // Offset and frame are added as separate words; no carry passes from the first to the
        // second.
        add_word(p8, uv);
        add_word(p8 + 2, F);
        break;
    default:   // high byte: the value's high byte, its sign kept
        p8[0] = static_cast<std::uint8_t>(p8[0] + static_cast<std::uint32_t>(v >> 8));
        break;
    }
}

// Reports the unresolved reference, then appends an equivalent FIXUP to O.fixup_out_buf.
void fix_extern(Locator& L, std::uint16_t locat, unsigned frame_method, std::uint32_t frame_datum,
                unsigned target_method, std::uint32_t target_datum) {
    OutState& O = L.out;
    const DataRec& d = O.data_rec;
    // When both frame and target are external, the frame's name is the one reported.
    const std::string& name = ext_name(L, frame_method == omf::kFrameExt ? frame_datum : target_datum);
    std::string segname = d.seg != 0 ? std::string(seg_name(L, *L.seg_tbl[d.seg - 1])) : std::string("(ABSOLUTE)");
    std::uint32_t at = d.frame * 16 + d.offset + (locat & 0x3FF);
    L.msg.report(vm::kUnsolvedAt, {MsgArg::nm(name), MsgArg::nm(segname), MsgArg::addr(at)});

    std::vector<std::uint8_t>& b = O.fixup_out_buf;
    // The locat word goes out high byte first, keeping its set top bit in front to tell a FIXUP
    // from a THREAD.
    b.push_back(static_cast<std::uint8_t>(locat >> 8));
    b.push_back(static_cast<std::uint8_t>(locat & 0xFF));
    bool no_disp = target_method >= 4;
    // Both thread bits stay clear because the methods and datums are written out in full, so the
    // output needs no THREAD records. Frame method 2 with target method 6 gives 0x20 | 4 | 2 =
    // 0x26.
    b.push_back(static_cast<std::uint8_t>((frame_method << 4) | (no_disp ? 4 : 0) | (target_method & 3)));
    if (frame_method == omf::kFrameAbs) push_word(b, frame_datum);
    else if (frame_method <= omf::kFrameExt) put_index(b, frame_datum);
    if ((target_method & 3) == omf::kTargetAbs) push_word(b, target_datum);
    else put_index(b, target_datum);
    // Copies the displacement and leaves the input at the next subrecord.
    if (!no_disp) push_word(b, L.in.readw());
}

}  // namespace vorne

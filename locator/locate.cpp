// Address assignment under the user's controls: RESERVE, ADDRESSES,
// absolute segments, a fixed or automatic INITCODE, ORDER, then default
// placement; group bases once the output file exists.
#include <algorithm>
#include <optional>

#include "common/omf/omf.h"
#include "locator/locator.h"

namespace vorne {

using zc::MsgArg;
using SD = seg_desc;

std::string_view seg_name(const Locator& L, const seg_desc& s) { return lname(L, s.name_idx); }
std::string_view cls_name(const Locator& L, const seg_desc& s) { return lname(L, s.class_idx); }

// Splits a 20-bit address into paragraph and remainder, so 0x12345 gives frame 0x1234 and offset
// 5. It checks neither alignment nor overlap and does not touch the memory map; callers go through
// insert_range or alloc_range first.
void set_seg_addr(Locator& L, seg_desc& s, std::uint32_t a) {
    s.frame = a >> 4;
    s.offset = static_cast<std::uint8_t>(a & 15);
    s.located = true;
    // Overlay placement asks which segment ends at an address.
    if (L.ovl_count == 0) return;
    auto [it, fresh] = L.look.seg_end.try_emplace(a + s.length, s.pos);
    // When several segments end at one address, the lowest table position wins whatever order they
    // were placed in: positions 5 and then 2 leave 2 stored.
    if (!fresh && s.pos < it->second) it->second = s.pos;
}

namespace {

std::vector<MsgArg> seg_cls_args(const Locator& L, const seg_desc& s) {
    return {MsgArg::nm(seg_name(L, s)), MsgArg::nm(cls_name(L, s))};
}

// The segment named by a control's triple; error 35 when a name is not
// among the LNAMES or no segment has them.
seg_desc& find_triple(Locator& L, const SegTriple& t) {
    auto not_found = [&]() { L.msg.error(vm::kSegNotInInput, {MsgArg::nm(t.seg), MsgArg::nm(t.cls)}); };
    std::uint32_t n = find_lname(L, t.seg);
    if (n == 0) not_found();
    std::uint32_t c = 0, o = 0;
    // An empty class or overlay leaves its index 0, which find_seg takes as "any". A name that was
    // given but is unknown must stop here, or its 0 would silently match every class or overlay.
    if (!t.cls.empty() && (c = find_lname(L, t.cls)) == 0) not_found();
    if (!t.ovl.empty() && (o = find_lname(L, t.ovl)) == 0) not_found();
    std::uint32_t no = find_seg(L, n, c, o);
    if (no == 0) not_found();
    return *L.seg_tbl[no - 1];
}

const std::vector<std::uint32_t>& class_members(const Locator& L, std::uint32_t cls) {
    // A shared empty list lets a class without segments be returned by reference too, so callers
    // can loop without a test.
    static const std::vector<std::uint32_t> kNone;
    auto it = L.look.class_segs.find(cls);
    return it == L.look.class_segs.end() ? kNone : it->second;
}

// First fit from `a`, then from 0; error 37 naming the segment.
std::uint32_t place_first_fit(Locator& L, seg_desc& s, std::uint32_t a) {
    std::uint32_t p = alloc_range(L, a, s.length, &s);
    if (p == kNoRange) p = alloc_range(L, 0, s.length, &s);
    // The code relies on error not coming back: otherwise kNoRange would be stored as the
    // segment's address.
    if (p == kNoRange) L.msg.error(vm::kOver8086Memory, {MsgArg::nm(seg_name(L, s))});
    set_seg_addr(L, s, p);
    return p;
}

}  // namespace

std::uint32_t place_seg_first_fit(Locator& L, seg_desc& s, std::uint32_t a) { return place_first_fit(L, s, a); }

void apply_reserve(Locator& L) {
    // Both ends of a reserved pair are inclusive, hence the + 1: 0x200 to 0x2FF reserves 0x100
    // bytes.
    for (const auto& [start, end] : L.set.reserve_list) add_reserve(L, start, end - start + 1);
}

void apply_seg_addr(Locator& L) {
    for (const SegAddrItem& item : L.set.segaddr_list) {
        seg_desc& s = find_triple(L, item.names);
        const std::uint32_t a = item.addr;
        bool fits = true;
        // Checks the address against the segment's alignment: 0x1008 suits a word segment but not
        // a paragraph one, since 0x1008 & 15 is 8. Alignments without a case of their own take any
        // address.
        switch (s.align()) {
        case omf::kAlignAbs:
        case omf::kAlignAbsNoNames:
            L.msg.error(vm::kSegIsAbsolute, {MsgArg::nm(seg_name(L, s))});
        case 7:
            mod_error(L, vm::kBadRecord);
        case omf::kAlignWord: fits = (a & 1) == 0; break;
        case omf::kAlignPara: fits = (a & 15) == 0; break;
        case omf::kAlignPage: fits = (a & 255) == 0; break;
        default: break;
        }
        // A misfit is only reported and the item dropped. The segment stays without address or
        // seg_addr mark, so the later steps of locate still place it.
        if (!fits) {
            L.msg.report(vm::kAlignVsAddress, {MsgArg::nm(seg_name(L, s))});
            continue;
        }
        // Another spelling of an item already placed: one address only.
        if (s.flags & SD::seg_addr) L.msg.error(vm::kSegAddressTwice, seg_cls_args(L, s));
        // An overlap does not move the segment: it is marked and still gets the address that was
        // asked for.
        if (!insert_range(L, a, s.length, &s)) s.flags |= SD::seg_overlap;
        set_seg_addr(L, s, a);
        s.flags |= SD::seg_addr;
    }
}

// Enters the segments whose address came with the input into the memory map, so that later
// searches take account of them. The seg_fixed mark also lets them serve as the anchor in
// place_order.
void reg_abs_segs(Locator& L) {
    const bool has_init = L.set.initcode_addr != kNoInit;
    for (std::uint32_t i = 0; i < L.seg_tbl_count; ++i) {
        // locate places the INITCODE entry itself. The has_init test matters because initcode_pos
        // starts as 0, and without start-up code that would skip the first segment.
        if (has_init && i == L.initcode_pos) continue;
        seg_desc& s = *L.seg_tbl[i];
        if (!s.is_absolute()) continue;
        if (!insert_range(L, s.addr(), s.length, &s)) s.flags |= SD::seg_overlap;
        set_seg_addr(L, s, s.addr());
        s.flags |= SD::seg_fixed;
    }
}

// Picks the member of class `cls` that is to start at `a` and returns its position in seg_tbl;
// nothing is placed yet. Absolute segments and those with an address of their own are not
// candidates. Only the first range ending at or above `a` is compared, since that is the one a
// segment starting there would run into.
std::uint32_t find_class_seg(Locator& L, std::uint32_t a, std::uint32_t cls) {
    auto& r = L.map.ranges;
    const auto it = first_ending_at_or_above(r, a);
    const mem_range* rng = it != r.end() ? &it->second : nullptr;
    enum { None, Conflict, Entry } kind = None;
    std::uint32_t result = 0;
    // A member whose alignment `a` does not fit is passed over; the first
    // one passed over starts the class when no member is taken.
    std::optional<std::uint32_t> passed;
    for (std::uint32_t pos : class_members(L, cls)) {
        seg_desc& s = *L.seg_tbl[pos];
        if (s.is_absolute() || (s.flags & SD::seg_addr)) continue;
        // An address of 0x208 suits word alignment but not paragraph alignment, as 0x208 % 16 is
        // 8.
        const bool aligned = a % acbp_align(s) == 0;
        // Nothing from a on: the first member that a fits.
        if (!rng) {
            if (aligned) return pos;
            if (!passed) passed = pos;
            continue;
        }
        if (s.flags & SD::seg_clsaddr) L.msg.error(vm::kSegAddressTwice, seg_cls_args(L, s));
        // With `a` 0x1000 and the range starting at 0x1800, a member of 0x900 bytes would end at
        // 0x1900 and is refused, while a later one of 0x600 ends at 0x1600 and is taken. The sum
        // is made in 64 bits so that it cannot wrap.
        if (std::uint64_t{a} + s.length <= rng->start) {
            if (aligned) return pos;
            if (!passed) passed = pos;
            continue;
        }
        // It does not fit before the range: a conflict with a segment's
        // range; reserved space or an overlay area is left to alloc_range.
        kind = rng->kind == kRangeSegment || rng->kind == kRangeResSeg ? Conflict : Entry;
        // The loop goes on, as a later member may be short enough. If none is, the last one that
        // did not fit is the result.
        result = pos;
    }
    if (kind == None) {
        // Every member passed over: the first starts at the next address
        // its alignment allows.
        if (passed) return *passed;
        L.msg.error(vm::kClassNotInInput, {MsgArg::nm(lname(L, cls))});
    }
    if (kind == Conflict) L.msg.error(vm::kSegAddressTwice, seg_cls_args(L, *L.seg_tbl[result]));
    return result;
}

// Places the chosen member first and the others in table order, each searched for from the address
// of the one before. The class therefore need not be contiguous, and a member that finds no room
// upward may land lower, because place_first_fit retries from 0.
void place_class_at(Locator& L, std::uint32_t a, std::uint32_t cls) {
    const std::uint32_t first = find_class_seg(L, a, cls);
    seg_desc& f = *L.seg_tbl[first];
    std::uint32_t prev = place_first_fit(L, f, a);
    f.flags |= SD::seg_clsaddr;
    for (std::uint32_t pos : class_members(L, cls)) {
        seg_desc& s = *L.seg_tbl[pos];
        if (pos != first && !s.is_absolute() && !(s.flags & (SD::seg_addr | SD::seg_clsaddr)))
            prev = place_first_fit(L, s, prev);
        // Members skipped above are marked as well, which makes them fixing entries for
        // place_order.
        s.flags |= SD::seg_clsaddr;
    }
}

void apply_cls_addr(Locator& L) {
    for (const NameAddrItem& item : L.set.clsaddr_list) {
        std::uint32_t k = find_lname(L, item.name);
        if (k == 0) L.msg.error(vm::kClassNotInInput, {MsgArg::nm(item.name)});
        std::uint32_t a = item.addr;
        // A class address below 0x200 is raised to it after a report that shows the address as
        // written: 0x100 becomes 0x200.
        if (a < kLowPlace) {
            L.msg.report(vm::kCannotPlaceClass, {MsgArg::addr(a), MsgArg::nm(item.name)});
            a = kLowPlace;
        }
        place_class_at(L, a, k);
    }
}

// Only records the base; no member segment moves. set_grp_bases later checks whether the members
// can be reached from it.
void apply_grp_addr(Locator& L) {
    for (const NameAddrItem& item : L.set.grpaddr_list) {
        std::uint32_t n = find_lname(L, item.name);
        std::uint32_t g = n ? find_grp(L, n) : 0;
        if (g == 0) L.msg.error(vm::kGroupNotInInput, {MsgArg::nm(item.name)});
        grp_desc& gd = *L.grp_tbl[g - 1];
        gd.frame = item.addr >> 4;
        gd.offset = static_cast<std::uint8_t>(item.addr & 15);
        gd.flags |= grp_desc::grp_addr;
    }
}

// Builds one flat list from all ORDER sub-lists before placing anything, because place_order needs
// the whole sequence to find its anchor.
void apply_order(Locator& L) {
    L.order_array.clear();
    std::uint32_t number = 0;
    auto add_order_entry = [&](seg_desc& s) {
        L.order_array.push_back(&s);
        s.order_pos = ++number;
        s.flags |= SD::seg_ordered;
    };
    for (const OrderSub& sub : L.set.order_list) {
        if (!sub.is_classes) {
            for (const SegTriple& t : sub.segs) {
                seg_desc& s = find_triple(L, t);
                if (s.is_ltl_member()) L.msg.error(vm::kSegAddressTwice, seg_cls_args(L, s));
                add_order_entry(s);
            }
            continue;
        }
        for (const OrderClass& c : sub.classes) {
            std::uint32_t k = find_lname(L, c.cls);
            if (k == 0) L.msg.error(vm::kClassNotInInput, {MsgArg::nm(c.cls)});
            for (const std::string& sn : c.segs) {
                std::uint32_t n = find_lname(L, sn);
                if (n == 0) L.msg.error(vm::kSegNotInInput, {MsgArg::nm(sn), MsgArg::nm(c.cls)});
                // Overlay 0 matches any overlay, since a class item has no place for an overlay
                // name.
                std::uint32_t no = find_seg(L, n, k, 0);
                if (no == 0) L.msg.error(vm::kSegNotInClass, {MsgArg::nm(sn), MsgArg::nm(c.cls)});
                seg_desc& s = *L.seg_tbl[no - 1];
                if (s.is_ltl_member()) L.msg.error(vm::kSegAddressTwice, seg_cls_args(L, s));
                if (!(s.flags & SD::seg_ordered)) add_order_entry(s);
            }
            // The rest of the class follows the segments listed with it, in table order: for a
            // class of A, B and C with C listed, the order is C, A, B. Unlisted segments with a
            // fixed or given address stay out of the list.
            for (std::uint32_t pos : class_members(L, k)) {
                seg_desc& s = *L.seg_tbl[pos];
                if (!(s.flags & (SD::seg_fixed | SD::seg_addr | SD::seg_ordered))) add_order_entry(s);
            }
        }
    }
    if (!L.order_array.empty()) place_order(L);
}

// Places the ORDER list around its first entry with a fixing mark: entries before that anchor go
// downward from it, those after it upward. Without an anchor everything goes upward from
// kLowPlace.
void place_order(Locator& L) {
    auto& arr = L.order_array;
    std::uint32_t cursor = kLowPlace;
    std::size_t next = 0;
    auto anchor = std::find_if(arr.begin(), arr.end(), [](const seg_desc* s) { return (s->flags & SD::kFixing) != 0; });
    if (anchor != arr.end()) {
        const std::size_t ai = static_cast<std::size_t>(anchor - arr.begin());
        const seg_desc& an = **anchor;
        cursor = an.addr() + an.length;
        // Downward from the anchor, nearest first; an entry that already
        // has an address keeps it.
        std::uint32_t top = an.addr();
        // Testing before decrementing keeps the unsigned index from wrapping: an anchor at 2
        // visits 1 and then 0, one at 0 visits nothing. It also keeps arr[i + 1] in the message
        // below within the list.
        for (std::size_t i = ai; i-- > 0;) {
            seg_desc& s = *arr[i];
            if (s.located) continue;
            std::uint32_t p = alloc_range_top(L, top, s.length, &s);
            if (p == kNoRange) L.msg.error(vm::kNoMemoryBelow, {MsgArg::nm(seg_name(L, s)), MsgArg::nm(seg_name(L, *arr[i + 1]))});
            set_seg_addr(L, s, p);
            top = p;
        }
        next = ai + 1;
    }
    for (std::size_t i = next; i < arr.size(); ++i) {
        seg_desc& s = *arr[i];
        if ((s.flags & SD::kFixing) || s.located) {
            const std::uint32_t x = s.addr();
            // An entry that already has an address is never moved. At or above the cursor it
            // pushes the cursor to its end; below it, the order is broken. That is only reported
            // for a fixed segment but is an error for an address given by ADDRESSES. seg_fixed is
            // tested first because an absolute member of an addressed class carries both marks.
            if (x >= cursor) {
                cursor = x + s.length;
            } else if (s.flags & SD::seg_fixed) {
                L.msg.report(vm::kCannotKeepOrder, {MsgArg::nm(seg_name(L, s))});
            } else if (s.flags & SD::seg_clsaddr) {
                L.msg.error(vm::kClassOutOfOrder, {MsgArg::nm(cls_name(L, s))});
            } else if (s.flags & SD::seg_addr) {
                L.msg.error(vm::kSegOutOfOrder, {MsgArg::nm(seg_name(L, s))});
            }
            continue;
        }
        std::uint32_t p = alloc_range(L, cursor, s.length, &s);
        if (p == kNoRange) L.msg.error(vm::kOver8086Memory, {MsgArg::nm(seg_name(L, s))});
        set_seg_addr(L, s, p);
        // The cursor moves to the start of this segment, not its end, so the next search depends
        // on alloc_range not giving out the same range again.
        cursor = p;
    }
}

// Runs from the most to the least binding control. Reservations and given addresses must be in the
// memory map before any search for free space, or a movable segment could take their place.
void locate(Locator& L) {
    if (!L.set.reserve_list.empty()) apply_reserve(L);
    if (!L.set.segaddr_list.empty()) apply_seg_addr(L);
    reg_abs_segs(L);
    const std::uint32_t ic = L.set.initcode_addr;
    if (ic != kNoInit && ic != kInitAuto) {
        seg_desc& s = *L.seg_tbl[L.initcode_pos];
        s.flags |= SD::seg_fixed;
        if (!insert_range(L, ic, s.length, &s)) s.flags |= SD::seg_overlap;
        set_seg_addr(L, s, ic);
    }
    if (!L.set.clsaddr_list.empty()) apply_cls_addr(L);
    if (!L.set.grpaddr_list.empty()) apply_grp_addr(L);
    if (!L.set.order_list.empty()) apply_order(L);
    // Automatic start-up code is placed after the user's controls, so they have first choice of
    // memory, but before default placement. The chosen address replaces kInitAuto in the settings.
    if (ic == kInitAuto) {
        seg_desc& s = *L.seg_tbl[L.initcode_pos];
        s.flags |= SD::seg_placed;
        std::uint32_t p = alloc_range(L, kLowPlace, s.length, &s);
        // No room for the start-up code: it has no name of its own.
        if (p == kNoRange) L.msg.error(vm::kOver8086Memory, {MsgArg::nm(lname(L, 0))});
        set_seg_addr(L, s, p);
        L.set.initcode_addr = p;
    }
    std::uint32_t cursor = L.ovl_count != 0 ? place_ovl(L) : place_default(L);
    place_mem_segs(L, cursor);
}

// ---------------------------------------------------------------- group bases

namespace {

// Lowest and highest member by start address; the earlier member wins a tie.
const seg_desc& grp_low_seg(const Locator& L, const grp_desc& g) {
    // Needs a group with at least one member; set_grp_bases sorts out empty groups first. Members
    // are segment numbers from 1, hence the - 1.
    const seg_desc* best = L.seg_tbl[g.members.front() - 1];
    for (std::uint32_t m : g.members)
        if (L.seg_tbl[m - 1]->addr() < best->addr()) best = L.seg_tbl[m - 1];
    return *best;
}
const seg_desc& grp_high_seg(const Locator& L, const grp_desc& g) {
    const seg_desc* best = L.seg_tbl[g.members.front() - 1];
    for (std::uint32_t m : g.members)
        if (L.seg_tbl[m - 1]->addr() > best->addr()) best = L.seg_tbl[m - 1];
    return *best;
}

}  // namespace

// Runs once every segment has its address, as the bases are derived from those of the members.
void set_grp_bases(Locator& L) {
    for (grp_desc* gp : L.grp_tbl) {
        grp_desc& g = *gp;
        const MsgArg gname = MsgArg::nm(lname(L, g.name_idx));
        if (g.members.empty()) {
            L.msg.report(vm::kGroupNoSegments, {gname});
            continue;
        }
        const seg_desc& lo = grp_low_seg(L, g);
        const seg_desc& hi = grp_high_seg(L, g);
        const std::uint64_t sl = lo.addr(), sh = hi.addr();
        // An LTL group without a given address takes its base from its first member in descriptor
        // order, not from the lowest one, and has no span check here.
        if (g.kind() == kGrpLtlKind && !(g.flags & grp_desc::grp_addr)) {
            const seg_desc& first = *L.seg_tbl[g.members.front() - 1];
            g.frame = first.frame;
            g.offset = first.offset;
        } else if (g.kind() == kGrpAbsoluteKind || (g.flags & grp_desc::grp_addr)) {
            // The base may have been given by the user or the input, so the members' reach is
            // measured from it. With a base of 0x10000 and the highest member at 0x1F800, 0x1000
            // bytes long, the span is 0x10800 and is reported.
            const std::uint64_t b = std::uint64_t{g.frame} * 16 + g.offset;
            const std::uint64_t span = b <= sl ? sh + hi.length - b : sl + 0x100000 - b + lo.length;
            if (span >= 0x10000) L.msg.report(vm::kGroupOver64K, {gname});
        } else {
            g.frame = lo.frame;
            g.offset = lo.offset;
            if (sh + hi.length - sl >= 0x10000) L.msg.report(vm::kGroupOver64K, {gname});
        }
        // Cleared only now because the span above is still measured with the offset. What remains
        // is a paragraph base: a group given 0x12345 ends up at frame 0x1234.
        g.offset = 0;
    }
}

}  // namespace vorne

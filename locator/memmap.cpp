// Memory map of the 1-MB space: registration of fixed ranges with the
// overlap and reserve warnings, first fit upward, highest fit downward.
#include "locator/memmap.h"

#include <algorithm>
#include <iterator>

#include "common/omf/omf.h"
#include "locator/locator.h"

namespace vorne {

using zc::MsgArg;
using Ranges = std::map<std::uint32_t, mem_range>;

// Because ranges never overlap, only the last one starting at or below `a` can reach `a`. With a
// range 0x100..0x1FF and a = 0x180, upper_bound steps past it and the look back returns it. The
// result is end() when every range ends below `a`.
Ranges::iterator first_ending_at_or_above(Ranges& r, std::uint32_t a) {
    auto it = r.upper_bound(a);
    if (it != r.begin()) {
        auto prev = std::prev(it);
        if (prev->second.end >= a) return prev;
    }
    return it;
}

std::uint32_t acbp_align(const seg_desc& s) {
    switch (omf::acbp_align(s.acbp)) {
    case omf::kAlignWord: return 2;
    case omf::kAlignPara: return 16;
    case omf::kAlignPage: return 256;
    case omf::kAlignLtl: return 16;
    default: return 1;
    }
}

// The length must be above 0, or `end` would fall before `start`. emplace leaves an existing entry
// with the same start untouched, so code that replaces a range has to erase the old one first.
void add_range(Locator& L, std::uint32_t start, std::uint32_t length, std::uint8_t kind, seg_desc* owner) {
    mem_range m;
    m.owner = owner;
    m.start = start;
    m.length = length;
    m.end = start + length - 1;
    m.kind = kind;
    L.map.ranges.emplace(start, m);
    if (kind == kRangeOverlay) L.map.ovl_starts.push_back(start);
}

namespace {

void clear_fit_floors(Locator& L) {
    for (auto& f : L.map.fit_floor) f.clear();
}

std::map<std::uint32_t, std::uint32_t>& floors_of(Locator& L, std::uint32_t align) {
    switch (align) {
    case 1: return L.map.fit_floor[0];
    case 2: return L.map.fit_floor[1];
    case 16: return L.map.fit_floor[2];
    default: return L.map.fit_floor[3];
    }
}

// The highest bound known for a length: that of the longest length not
// above it.
std::uint32_t fit_floor(std::map<std::uint32_t, std::uint32_t>& f, std::uint32_t length) {
    auto it = f.upper_bound(length);
    return it == f.begin() ? 0 : std::prev(it)->second;
}

// Records that no gap below `at` holds `length`. With {10: 100, 20: 300}, noting length 15 at 300
// inserts 15: 300 and erases 20: 300, since a look-up for 20 now finds the same bound under 15.
void note_fit_floor(std::map<std::uint32_t, std::uint32_t>& f, std::uint32_t length, std::uint32_t at) {
    if (fit_floor(f, length) >= at) return;
    auto it = f.insert_or_assign(length, at).first;
    // Longer lengths whose bound is not higher add nothing.
    for (auto n = std::next(it); n != f.end() && n->second <= at;) n = f.erase(n);
}

}  // namespace


// Against 10..20: 0..5 gives 1, 0..15 gives 2, 12..15 gives 3, 12..25 gives 4, 25..30 gives 5 and
// 0..25 gives 6. Both ends are inclusive, so sharing one byte already counts as overlap.
int range_overlap(std::uint32_t s, std::uint32_t e, std::uint32_t ns, std::uint32_t ne) {
    if (s > ne) return 5;
    if (s < ns) {
        if (e < ns) return 1;
        return e <= ne ? 2 : 6;
    }
    return e <= ne ? 3 : 4;
}

// Only the last range is compared, so reserves have to come in ascending start order. After
// 0x100..0x1FF, a reserve at 0x180 of length 0x100 extends it to 0x27F; one at 0x200 merely
// touches it and becomes a separate entry.
void add_reserve(Locator& L, std::uint32_t start, std::uint32_t length) {
    if (length == 0) return;
    auto& r = L.map.ranges;
    const std::uint32_t end = start + length - 1;
    if (!r.empty()) {
        mem_range& last = std::prev(r.end())->second;
        if (start <= last.end) {
            last.end = std::max(last.end, end);
            last.length = last.end - last.start + 1;
            return;
        }
    }
    add_range(L, start, length, kRangeReserved, nullptr);
}

namespace {

// Gives a..b of the reserved range at `it` to g; the parts before and
// after stay reserved.
void split_range(Locator& L, Ranges::iterator it, std::uint32_t a, std::uint32_t b, seg_desc* g) {
    // Copied because the erase invalidates `it`. The new parts cover exactly the bytes of the old
    // range, so no gap opens and the first-fit bounds stay true.
    const mem_range node = it->second;
    L.map.ranges.erase(it);
    if (a > node.start) add_range(L, node.start, a - node.start, kRangeReserved, nullptr);
    add_range(L, a, b - a + 1, kRangeResSeg, g);
    if (b < node.end) add_range(L, b + 1, node.end - b, kRangeReserved, nullptr);
}

}  // namespace

bool insert_range(Locator& L, std::uint32_t s, std::uint32_t length, seg_desc* g) {
    // An empty range holds no byte: it meets nothing.
    if (length == 0) return true;
    if (!range_fits(s, length)) L.msg.error(vm::kOver8086Memory, {MsgArg::nm(seg_name(L, *g))});
    const std::uint32_t e = s + length - 1;
    bool ok = true;
    bool warned56 = false;
    // Reported at most once per call, however many reserved ranges the segment meets; the overlap
    // warning below is repeated for each occupied range.
    auto warn56 = [&]() {
        if (!warned56) L.msg.report(vm::kSegInReserve, {MsgArg::nm(seg_name(L, *g))});
        warned56 = true;
    };
    auto warn36 = [&](const mem_range& n, std::uint32_t lo, std::uint32_t hi) {
        L.msg.report(vm::kSegOverlap, {MsgArg::nm(seg_name(L, *g)), MsgArg::nm(n.owner ? seg_name(L, *n.owner) : lname(L, 0)),
                          MsgArg::addr(lo), MsgArg::addr(hi)});
    };
    auto& r = L.map.ranges;
    // `cur` is the first byte not yet dealt with. Placing 0x100..0x3FF over a reserve at
    // 0x200..0x2FF gives code 6: 0x100..0x1FF is added, the reserve changes kind, `cur` becomes
    // 0x300, and the rest is added after the loop.
    std::uint32_t cur = s;
    auto it = first_ending_at_or_above(r, cur);
    while (it != r.end()) {
        // A copy, since split_range may erase the node while its bounds are still needed.
        const mem_range n = it->second;
        const std::uint32_t ns = n.start, ne = n.end;
        switch (range_overlap(cur, e, ns, ne)) {
        case 5:
            ++it;
            continue;
        case 1:
            // The remainder fits in the gap before n. `ok` may already be false from an occupied
            // range met lower down.
            add_range(L, cur, e - cur + 1, kRangeSegment, g);
            return ok;
        case 2:
            add_range(L, cur, ns - cur, kRangeSegment, g);
            if (n.kind == kRangeReserved) {
                warn56();
                split_range(L, r.find(ns), ns, e, g);
                return ok;
            }
            if (n.kind == kRangeResSeg) warn56();
            warn36(n, ns, e);
            return false;
        case 3:
            if (n.kind == kRangeReserved) {
                warn56();
                split_range(L, it, cur, e, g);
                return ok;
            }
            if (n.kind == kRangeResSeg) warn56();
            warn36(n, cur, e);
            return false;
        case 4:
            if (n.kind == kRangeReserved) {
                warn56();
                split_range(L, it, cur, ne, g);
            } else {
                if (n.kind == kRangeResSeg) warn56();
                warn36(n, cur, ne);
                ok = false;
            }
            cur = ne + 1;
            // Looked up afresh because split_range may have erased the node at `it`. Codes 4 and 6
            // mean e > ne, so at least one byte is left from the new `cur`.
            it = r.upper_bound(ne);
            continue;
        case 6:
            add_range(L, cur, ns - cur, kRangeSegment, g);
            it = r.find(ns);
            if (n.kind == kRangeReserved) {
                warn56();
                // The segment covers the whole reserved range, so the entry changes kind and owner
                // in place, with no split.
                it->second.kind = kRangeResSeg;
                it->second.owner = g;
            } else {
                if (n.kind == kRangeResSeg) warn56();
                warn36(n, ns, ne);
                ok = false;
            }
            cur = ne + 1;
            it = r.upper_bound(ne);
            continue;
        }
    }
    add_range(L, cur, e - cur + 1, kRangeSegment, g);
    return ok;
}

std::uint32_t find_fit(Locator& L, std::uint32_t a0, std::uint32_t length, const seg_desc* g) {
    const std::uint32_t al = acbp_align(*g);
    auto& floors = floors_of(L, al);
    // No fit lies below the bound: a search from below it starts there and
    // finds the lowest fit of the whole space.
    const std::uint32_t floor = fit_floor(floors, length);
    const bool from_bottom = a0 <= floor;
    // 64 bits keep the rounding and the sum a + length from wrapping near the top of the 32-bit
    // range.
    std::uint64_t a = align_up(from_bottom ? floor : a0, al);
    auto& r = L.map.ranges;
    if (a > kTopAddr) return kNoRange;
    auto succ = first_ending_at_or_above(r, static_cast<std::uint32_t>(a));
    for (;;) {
        if (a > kTopAddr || !range_fits(static_cast<std::uint32_t>(a), length)) return kNoRange;
        if (succ == r.end() || a + length <= succ->second.start) {
            // Only a search that began at or below the known bound shows that nothing lower fits;
            // one started higher has skipped gaps and must not raise the bound.
            if (from_bottom) note_fit_floor(floors, length, static_cast<std::uint32_t>(a));
            return static_cast<std::uint32_t>(a);
        }
        // Rounding can carry `a` past several small ranges. With alignment 256 and ranges ending
        // at 0x110 and 0x12F, both steps give 0x200, so `a` never moves back.
        a = align_up(std::uint64_t{succ->second.end} + 1, al);
        ++succ;
    }
}

std::uint32_t alloc_range(Locator& L, std::uint32_t a, std::uint32_t length, seg_desc* g, std::uint8_t kind) {
    const std::uint32_t p = find_fit(L, a, length, g);
    // An empty range is handed out without taking a node.
    if (p != kNoRange && length > 0) add_range(L, p, length, kind, g);
    return p;
}

// Walks the gaps downward; `t` is the exclusive end of the gap being tried. Only ranges ending
// below `t` are examined, so `top` must not fall strictly inside a range.
std::uint32_t alloc_range_top(Locator& L, std::uint32_t top, std::uint32_t length, seg_desc* g) {
    const std::uint32_t al = acbp_align(*g);
    auto& r = L.map.ranges;
    std::uint32_t t = top;
    for (;;) {
        // p: the last range that ends below t; none stands for the head
        // entry, whose end counts as 0.
        auto it = first_ending_at_or_above(r, t);
        const bool head = it == r.begin();
        const mem_range* p = head ? nullptr : &std::prev(it)->second;
        if (t < length) return kNoRange;
        const std::uint32_t c = (t - length) / al * al;
        const std::uint32_t p_end = p ? p->end : 0;
        // The strict comparison with an end of 0 for the head means that address 0 is never handed
        // out here.
        if (p_end < c) {
            // The range runs up to `t`, taking in the bytes lost to alignment. With t = 0x1005,
            // length 0x10 and alignment 16, c is 0xFF0 and the entry is 0x15 bytes long.
            if (length > 0) add_range(L, c, t - c, kRangeSegment, g);
            return c;
        }
        if (head) return kNoRange;
        // The next gap down ends where p begins; `t` falls on each round, so the loop ends.
        t = p->start;
    }
}

void drop_ovl_ranges(Locator& L) {
    for (std::uint32_t s : L.map.ovl_starts) {
        // The kind is checked because a recorded start may have no entry any more, or one of
        // another kind.
        auto it = L.map.ranges.find(s);
        if (it != L.map.ranges.end() && it->second.kind == kRangeOverlay) L.map.ranges.erase(it);
    }
    L.map.ovl_starts.clear();
    // Removal opens gaps below the recorded bounds; keeping them would make find_fit skip the
    // freed space.
    clear_fit_floors(L);
}

}  // namespace vorne

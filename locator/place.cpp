// Default placement: LTL groups, then each segment pulling the rest of its
// class, from 0x200 upward; with overlays, class by class with every
// overlay from one common base; last the memory-combination segments on
// top.
#include <algorithm>

#include "common/omf/omf.h"
#include "locator/locator.h"

namespace vorne {

using zc::MsgArg;
using SD = seg_desc;

namespace {

bool unmarked(const seg_desc& s) { return (s.flags & SD::kAnyMark) == 0; }
bool is_memory(const seg_desc& s) { return s.combine() == omf::kCombMemory; }

void seg_error(Locator& L, int n, const seg_desc& s) { L.msg.error(n, {MsgArg::nm(seg_name(L, s))}); }

// Places the whole LTL group of member m; returns the group's address.
std::uint32_t place_ltl_grp(Locator& L, seg_desc& m) {
    grp_desc& g = *L.grp_tbl[m.ltl_group - 1];
    const std::uint32_t base = (g.flags & grp_desc::grp_addr) ? g.frame * 16 + g.offset : kLowPlace;
    // The range covers the group's length and every member's extent.
    std::uint64_t span = g.length;
    for (std::uint32_t no : g.members) {
        const seg_desc& s = *L.seg_tbl[no - 1];
        span = std::max<std::uint64_t>(span, std::uint64_t{s.group_offset} + s.length);
    }
    std::uint32_t p = span > kTopAddr + 1 ? kNoRange : alloc_range(L, base, static_cast<std::uint32_t>(span), &m);
    if (p == kNoRange && span <= kTopAddr + 1) p = alloc_range(L, 0, static_cast<std::uint32_t>(span), &m);
    if (p == kNoRange) seg_error(L, vm::kOver8086Memory, m);
    g.frame = p >> 4;
    g.offset = static_cast<std::uint8_t>(p & 15);
    for (std::uint32_t no : g.members) {
        seg_desc& s = *L.seg_tbl[no - 1];
        // A member with an address of its own keeps it.
        if (!unmarked(s)) continue;
        set_seg_addr(L, s, p + s.group_offset);
        s.flags |= SD::seg_placed;
    }
    return p;
}

std::uint32_t place_class_rest(Locator& L, std::uint32_t c, std::uint32_t k) {
    auto it = L.look.class_segs.find(k);
    if (it == L.look.class_segs.end()) return c;
    for (std::uint32_t pos : it->second) {
        seg_desc& s = *L.seg_tbl[pos];
        if (!unmarked(s) || is_memory(s)) continue;
        c = place_seg_first_fit(L, s, c);
        s.flags |= SD::seg_placed;
    }
    return c;
}

// Places s right after the highest range; false when it was not placed.
bool place_on_top(Locator& L, seg_desc& s, std::uint32_t& addr) {
    if (is_memory(s) && !unmarked(s)) {
        L.msg.report(vm::kMemoryNotHighest, {MsgArg::nm(seg_name(L, s))});
        return false;
    }
    const auto& r = L.map.ranges;
    const std::uint64_t top = r.empty() ? 0 : r.rbegin()->second.end;
    const std::uint32_t al = acbp_align(s);
    const std::uint64_t a = (top + 1 + al - 1) / al * al;
    if (a <= kTopAddr && range_fits(static_cast<std::uint32_t>(a), s.length)) {
        if (s.length > 0) add_range(L, static_cast<std::uint32_t>(a), s.length, kRangeSegment, &s);
        addr = static_cast<std::uint32_t>(a);
        set_seg_addr(L, s, addr);
        return true;
    }
    if (is_memory(s)) L.msg.report(vm::kMemoryNotHighest, {MsgArg::nm(seg_name(L, s))});
    addr = alloc_range(L, 0, s.length, &s);
    if (addr == kNoRange) seg_error(L, vm::kOver8086Memory, s);
    set_seg_addr(L, s, addr);
    return true;
}

// ---------------------------------------------------------------- overlays

std::uint64_t chain_key(std::uint32_t cls, std::uint32_t ovl) { return (std::uint64_t{cls} << 32) | ovl; }

bool chain_member(const seg_desc& s) {
    const unsigned c = s.combine();
    return c != omf::kCombMemory && c != 4 && c != omf::kCombStack;
}

void build_chains(Locator& L) {
    L.chains.clear();
    L.class_ovls.clear();
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> ovl_pos;   // name -> overlays
    for (std::uint32_t i = 1; i < L.ovl_tbl.size(); ++i) ovl_pos[L.ovl_tbl[i].name_idx].push_back(i);
    for (std::uint32_t i = 0; i < L.seg_count; ++i) {
        const seg_desc& s = *L.seg_tbl[i];
        if (!chain_member(s)) continue;
        L.chains[chain_key(0, s.ovl_idx)].segs.push_back(i);
        Locator::Chain& ch = L.chains[chain_key(s.class_idx, s.ovl_idx)];
        if (ch.segs.empty()) {
            auto it = ovl_pos.find(s.ovl_idx);
            if (it != ovl_pos.end()) {
                auto& v = L.class_ovls[s.class_idx];
                v.insert(v.end(), it->second.begin(), it->second.end());
            }
        }
        ch.segs.push_back(i);
    }
    for (auto& [cls, v] : L.class_ovls) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    }
}

// First placeable segment of overlay v (and class k when not 0), or null.
// Marks are only ever added, so each list is passed over once.
seg_desc* find_chain_seg(Locator& L, std::uint32_t k, std::uint32_t v) {
    auto it = L.chains.find(chain_key(k, v));
    if (it == L.chains.end()) return nullptr;
    Locator::Chain& ch = it->second;
    while (ch.next < ch.segs.size() && !unmarked(*L.seg_tbl[ch.segs[ch.next]])) ++ch.next;
    return ch.next < ch.segs.size() ? L.seg_tbl[ch.segs[ch.next]] : nullptr;
}

// Places s and the rest of its class and overlay one after the other;
// returns the address after the last.
std::uint32_t place_chain_kind(Locator& L, std::uint32_t c, seg_desc* s, std::uint8_t kind) {
    while (s) {
        std::uint32_t p = alloc_range(L, c, s->length, s, kind);
        if (p == kNoRange) seg_error(L, vm::kOver8086Memory, *s);
        set_seg_addr(L, *s, p);
        s->flags |= SD::seg_placed;
        ++L.placed_count;
        c = p + s->length;
        s = find_chain_seg(L, s->class_idx, s->ovl_idx);
    }
    return c;
}

std::uint32_t place_chain(Locator& L, std::uint32_t c, seg_desc* s, std::uint32_t& cls) {
    cls = s->class_idx;
    return place_chain_kind(L, c, s, kRangeSegment);
}

std::uint32_t place_ovl_chain(Locator& L, std::uint32_t c, seg_desc* s) {
    return place_chain_kind(L, c, s, kRangeOverlay);
}

// Registers again, as a segment range, the placed segment that ends at t.
void mark_ovl_end(Locator& L, std::uint32_t t) {
    auto it = L.look.seg_end.find(t);
    if (it == L.look.seg_end.end()) return;
    seg_desc& s = *L.seg_tbl[it->second];
    if (s.length == 0) return;
    const std::uint32_t a = s.addr();
    if (find_fit(L, a, s.length, &s) == a) add_range(L, a, s.length, kRangeSegment, &s);
}

std::uint32_t place_last_segs(Locator& L, std::uint32_t c) {
    for (std::uint32_t i = 0; i < L.seg_count; ++i) {
        seg_desc& s = *L.seg_tbl[i];
        const unsigned comb = s.combine();
        if (!unmarked(s) || (comb != 4 && comb != omf::kCombStack)) continue;
        std::uint32_t a = 0;
        place_on_top(L, s, a);
        s.flags |= SD::seg_placed;
        ++L.placed_count;
        c = a + s.length;
    }
    return c;
}

}  // namespace

std::uint32_t place_default(Locator& L) {
    std::uint32_t cursor = kLowPlace;
    for (std::uint32_t i = 0; i < L.seg_count; ++i) {
        seg_desc& s = *L.seg_tbl[i];
        if (is_memory(s) || !s.is_ltl_member()) continue;
        if (s.flags & (SD::seg_fixed | SD::seg_addr | SD::seg_clsaddr | SD::seg_ordered))
            L.msg.error(vm::kSegAddressTwice, {MsgArg::nm(seg_name(L, s)), MsgArg::nm(cls_name(L, s))});
        if (!(s.flags & SD::seg_placed)) cursor = place_ltl_grp(L, s);
    }
    for (std::uint32_t i = 0; i < L.seg_count; ++i) {
        seg_desc& s = *L.seg_tbl[i];
        if (is_memory(s) || !unmarked(s)) continue;
        cursor = place_seg_first_fit(L, s, cursor);
        s.flags |= SD::seg_placed;
        if (s.class_idx) cursor = place_class_rest(L, cursor, s.class_idx);
    }
    return cursor;
}

std::uint32_t place_ovl(Locator& L) {
    std::uint32_t cursor = kLowPlace;
    build_chains(L);
    const std::uint32_t root = L.ovl_tbl.empty() ? 0 : L.ovl_tbl[0].name_idx;
    const std::size_t novl = L.ovl_tbl.size();
    for (;;) {
        std::uint32_t t = 0;
        std::uint32_t k = 0;
        if (seg_desc* s = find_chain_seg(L, k, root)) cursor = place_chain(L, cursor, s, k);
        // Every overlay's part of class k from the same cursor; only the
        // overlays that have segments of the class are asked.
        auto each_ovl = [&](std::uint32_t i) {
            if (seg_desc* s = find_chain_seg(L, k, L.ovl_tbl[i].name_idx)) t = std::max(t, place_ovl_chain(L, cursor, s));
            drop_ovl_ranges(L);
        };
        if (k == 0) {
            for (std::uint32_t i = 1; i < novl; ++i) each_ovl(i);
        } else if (auto it = L.class_ovls.find(k); it != L.class_ovls.end()) {
            for (std::uint32_t i : it->second) each_ovl(i);
        }
        if (t != 0) {
            mark_ovl_end(L, t);
            cursor = t;
        }
        if (L.placed_count < L.seg_count && !find_chain_seg(L, 0, root)) {
            bool raised = false;
            for (std::uint32_t i = 1; i < novl; ++i) {
                while (seg_desc* s = find_chain_seg(L, 0, L.ovl_tbl[i].name_idx)) {
                    std::uint32_t e = place_ovl_chain(L, cursor, s);
                    if (e > t) {
                        t = e;
                        raised = true;
                    }
                }
                drop_ovl_ranges(L);
            }
            if (raised) {
                mark_ovl_end(L, t);
                cursor = t;
            }
            cursor = place_last_segs(L, cursor);
            break;
        }
        if (L.placed_count >= L.seg_count) break;
    }
    // A segment that no step placed (its overlay is none of the module's)
    // has no address to give.
    for (std::uint32_t i = 0; i < L.seg_count; ++i) {
        const seg_desc& s = *L.seg_tbl[i];
        if (!is_memory(s) && !s.located) L.msg.error(vm::kOverlayError);
    }
    return cursor;
}

void place_mem_segs(Locator& L, std::uint32_t c) {
    std::uint32_t limit = 0x100000;
    bool first = true;
    for (std::uint32_t i = 0; i < L.seg_count; ++i) {
        seg_desc& s = *L.seg_tbl[i];
        if (!is_memory(s)) continue;
        if (first) {
            first = false;
            std::uint32_t a = 0;
            if (place_on_top(L, s, a)) {
                c = a;
                limit = a;
            }
            continue;
        }
        L.msg.report(vm::kTwoMemorySegs, {MsgArg::nm(seg_name(L, s))});
        if (!unmarked(s)) continue;
        // A trial from the cursor, kept only when it is not above the first.
        std::uint32_t p = find_fit(L, c, s.length, &s);
        if (p == kNoRange || p > limit) {
            p = alloc_range(L, 0, s.length, &s);
            if (p == kNoRange) seg_error(L, vm::kOver8086Memory, s);
        } else if (s.length > 0) {
            add_range(L, p, s.length, kRangeSegment, &s);
        }
        set_seg_addr(L, s, p);
        c = p;
    }
}

}  // namespace vorne

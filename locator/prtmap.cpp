// The print file's memory map (start address lines and segment map) and
// group map.
#include <algorithm>

#include "common/omf/omf.h"
#include "locator/locator.h"
#include "locator/printfile.h"

namespace vorne {

namespace {

constexpr std::size_t kNameShown = 16;

void start_line(Locator& L, std::uint32_t frame, std::uint32_t offset) {
    zc::PrintLine& P = L.prn;
    P.prn_text(1, "MODULE START ADDRESS PARAGRAPH = ");
    prt_hex(L, 34, frame, 4);
    P.prn_text(41, "OFFSET = ");
    prt_hex(L, 50, offset, 4);
    P.prn_line();
    P.prn_line();
}

char align_letter(const seg_desc& s) {
    switch (s.align()) {
    case omf::kAlignAbs: return 'A';
    case omf::kAlignByte: return 'B';
    case omf::kAlignWord: return 'W';
    case omf::kAlignPara: return 'G';
    case omf::kAlignPage: return 'P';
    case omf::kAlignAbsNoNames: return 'A';
    case omf::kAlignLtl: return (s.ltl_data & 0x80) ? 'M' : 'G';
    default: return '\0';   // alignment 7 has no letter
    }
}

}  // namespace

void prt_memory_map(Locator& L) {
    zc::PrintLine& P = L.prn;
    for (int i = 0; i < 3; ++i) P.prn_line();
    P.prn_text(1, "MEMORY MAP OF MODULE");
    P.prn_text(22, prt_title_name(L));
    P.prn_line();
    P.prn_line();
    if (L.set.initcode_addr != kNoInit && L.out.init_code_written) {
        std::uint32_t entry = L.seg_tbl[L.initcode_pos]->addr() + 6;
        start_line(L, entry >> 4, entry & 0xF);
    }
    if (L.out.start_frame != 0 || L.out.start_offset != 0) start_line(L, L.out.start_frame, L.out.start_offset);
    prt_segment_map(L);
    for (int i = 0; i < 3; ++i) P.prn_line();
}

// The map's order is that of a Shell sort with the gaps count/2, count/4,
// ..., 1.  At one gap the insertion passes sort each chain of entries a gap
// apart on their own, never exchanging equal addresses: a stable sort of
// the chain gives the same order, in n log n per gap.  The ORDER pass at
// one gap exchanges only neighbours in a chain that are both ordered and
// goes on over the whole chain: each run of ordered entries in the chain
// ends sorted by its ORDER positions, and the others stay where they are.
void sort_segs(Locator& L, std::vector<seg_desc*>& segs) {
    const std::size_t n = segs.size();
    std::vector<seg_desc*> chain;
    auto by_addr = [](const seg_desc* a, const seg_desc* b) { return a->addr() < b->addr(); };
    auto by_order = [](const seg_desc* a, const seg_desc* b) { return a->order_pos < b->order_pos; };
    // The last gap (1) sorts the whole list by address, so with no two
    // entries at one address the outcome is the list sorted by address,
    // whatever the gaps before it did.
    std::vector<seg_desc*> sorted(segs);
    std::sort(sorted.begin(), sorted.end(), by_addr);
    bool ties = false;
    for (std::size_t i = 1; i < n && !ties; ++i) ties = sorted[i - 1]->addr() == sorted[i]->addr();
    if (!ties) segs.swap(sorted);
    for (std::size_t gap = ties ? n / 2 : 0; gap > 0; gap /= 2) {
        for (std::size_t r = 0; r < gap; ++r) {
            chain.clear();
            for (std::size_t i = r; i < n; i += gap) chain.push_back(segs[i]);
            std::stable_sort(chain.begin(), chain.end(), by_addr);
            for (std::size_t k = 0, i = r; i < n; i += gap, ++k) segs[i] = chain[k];
        }
    }
    if (L.set.order_list.empty()) return;
    for (std::size_t gap = n / 2; gap > 0; gap /= 2) {
        for (std::size_t r = 0; r < gap; ++r) {
            chain.clear();
            for (std::size_t i = r; i < n; i += gap) chain.push_back(segs[i]);
            for (std::size_t a = 0; a < chain.size();) {
                if (chain[a]->order_pos == 0) {
                    ++a;
                    continue;
                }
                std::size_t b = a;
                while (b < chain.size() && chain[b]->order_pos != 0) ++b;
                std::stable_sort(chain.begin() + static_cast<long>(a), chain.begin() + static_cast<long>(b), by_order);
                a = b;
            }
            for (std::size_t k = 0, i = r; i < n; i += gap, ++k) segs[i] = chain[k];
        }
    }
}

void prt_segment_map(Locator& L) {
    zc::PrintLine& P = L.prn;
    P.prn_text(1, "SEGMENT MAP");
    P.prn_line();
    P.prn_line();
    P.prn_text(1, "START     STOP     LENGTH ALIGN NAME");
    P.prn_text(50, "CLASS");
    P.prn_text(67, "OVERLAY");
    P.prn_line();
    P.prn_line();
    if (L.out.init_code_written) {
        std::uint32_t len = init_code_len(L.out.init_kind);
        if (len != 0) L.seg_tbl[L.initcode_pos]->length = len;
    }
    std::vector<seg_desc*> segs(L.seg_tbl.begin(), L.seg_tbl.begin() + L.seg_tbl_count);
    sort_segs(L, segs);
    for (const seg_desc* s : segs) {
        std::uint32_t start = s->addr();
        prt_hex(L, 1, start, 5);
        prt_hex(L, 10, s->length ? start + s->length - 1 : start, 5);
        if (s->flags & seg_desc::seg_overlap) P.prn_chr(18, 'C');
        if (s->length == 0x10000) prt_hex(L, 20, s->length, 5);
        else prt_hex(L, 21, s->length, 4);
        if (char a = align_letter(*s)) P.prn_chr(29, a);
        if (s->acbp & 1) P.prn_chr(30, 'R');
        if (s->name_idx == 0) {
            P.prn_text(33, "(UNNAME)");
            P.prn_line();
            continue;
        }
        const std::uint32_t idx[3] = {s->name_idx, s->class_idx, s->ovl_idx};
        std::string rest[3];
        bool any = false;
        for (int k = 0; k < 3; ++k) {
            std::string_view n = lname(L, idx[k]);
            P.prn_text(33 + 17 * k, n.substr(0, kNameShown));
            if (n.size() > kNameShown) {
                rest[k] = std::string(n.substr(kNameShown));
                any = true;
            }
        }
        P.prn_line();
        if (!any) continue;
        for (int k = 0; k < 3; ++k) {
            if (rest[k].empty()) continue;
            P.prn_chr(32 + 17 * k, '-');
            P.prn_text(33 + 17 * k, rest[k]);
        }
        P.prn_line();
    }
}

void prt_group_map(Locator& L) {
    zc::PrintLine& P = L.prn;
    for (int i = 0; i < 4; ++i) P.prn_line();
    P.prn_text(1, "GROUP MAP");
    P.prn_line();
    P.prn_line();
    P.prn_text(1, "ADDRESS  GROUP OR SEGMENT NAME");
    P.prn_line();
    for (std::uint32_t i = 0; i < L.grp_count; ++i) {
        const grp_desc& g = *L.grp_tbl[i];
        prt_hex(L, 1, g.frame * 16 + g.offset, 5);
        P.prn_text(10, lname(L, g.name_idx));
        P.prn_line();
        for (std::uint32_t m : g.members) {
            if (m == 0) break;
            const seg_desc& s = *L.seg_tbl[m - 1];
            std::string text(lname(L, s.name_idx));
            std::string_view cls = lname(L, s.class_idx), ovl = lname(L, s.ovl_idx);
            if (!cls.empty() || !ovl.empty()) {
                text += '\\';
                text += cls;
                text += '\\';
                text += ovl;
            }
            P.prn_text(11, text);
            P.prn_line();
        }
        P.prn_line();
    }
}

}  // namespace vorne

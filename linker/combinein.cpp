// Combination of one segment piece into a global segment, by the piece's
// combination type.
#include <algorithm>

#include "linker/combine.h"

#include "linker/linker.h"
#include "common/omf/omf.h"

namespace zollink {

namespace {

constexpr std::uint32_t k64K = 0x10000;

void set_big(seg_entry& s) { s.acbp |= omf::kAcbpBig; }

void seg_warning(Linker& L, int n, const seg_entry& p) {
    std::vector<zc::MsgArg> args;
    if (n == lm::kSegCombination) args = file_module(*p.module);
    args.push_back(zc::MsgArg::nm(glb_name_text(L, p.seg_name)));
    args.push_back(zc::MsgArg::nm(glb_name_text(L, p.cls_name)));
    L.msg.report(n, std::move(args));
}

}  // namespace

std::uint32_t align_len(const seg_entry& p, std::uint32_t v) {
    switch (omf::acbp_align(p.acbp)) {
    case omf::kAlignWord: return (v + 1) & ~std::uint32_t{1};
    case omf::kAlignPara: return (v + 15) & ~std::uint32_t{15};
    case omf::kAlignPage: return (v + 255) & ~std::uint32_t{255};
    default: return v;  // byte; an absolute piece is not rounded
    }
}

void combine_in(Linker& L, glb_seg& g, seg_entry& p) {
    seg_entry& f = *g.first;
    const std::uint32_t lg = g.length;
    const std::uint32_t lp = seg_len(p);
    const unsigned comb = omf::acbp_combine(p.acbp);
    if (omf::acbp_combine(f.acbp) != comb || omf::acbp_align(f.acbp) == omf::kAlignLtl || omf::acbp_align(p.acbp) == omf::kAlignLtl) {
        // The piece stays in the segment's chain but gets no place in it.
        seg_warning(L, lm::kSegCombination, p);
        p.refused = true;
    } else {
        switch (comb) {
        case omf::kCombPublic: {  // public: concatenated, each piece at its own alignment
            std::uint32_t base = align_len(p, lg);
            std::uint32_t total = base + lp;
            p.piece_base = base;
            g.length = total;
            if (total >= k64K) set_big(f);
            if (total > k64K) seg_warning(L, lm::kSegOverflow, p);
            break;
        }
        case omf::kCombSum: {  // all pieces at offset 0, the length is their sum
            std::uint32_t total = lg + lp;
            p.piece_base = 0;
            if (total > k64K) {
                seg_warning(L, lm::kSegOverflow, p);
            } else {
                if (total == k64K) set_big(f);
                g.length = total;
            }
            break;
        }
        case omf::kCombStack: {  // stack: every piece ends at the top of the segment
            std::uint32_t total = lg + lp;
            if (total > k64K) {
                seg_warning(L, lm::kSegOverflow, p);
                p.refused = true;
            } else {
                if (total == k64K) set_big(f);
                g.length = total;  // the bases are given by place_end_aligned
            }
            break;
        }
        case omf::kCombMemory:
        case omf::kCombCommon:  // memory, common: overlaid at offset 0
            if (omf::acbp_big(p.acbp)) set_big(f);
            g.length = omf::acbp_big(f.acbp) ? k64K : std::max(lg, p.length);
            p.piece_base = 0;
            break;
        case omf::kCombEndAligned:  // aligned at their ends; bases given by place_end_aligned
            if (omf::acbp_big(p.acbp)) set_big(f);
            g.length = std::max(lg, lp);
            if (g.length >= k64K) set_big(f);
            break;
        default:  // omf::kCombReserved
            L.msg.error(lm::kNotObject, {zc::MsgArg::nm(p.module->file)});
        }
    }
    f.acbp |= p.acbp & omf::kAcbpPage;  // page resident when any piece is
}

void place_end_aligned(Linker& L) {
    for (glb_seg& g : L.comb.glb_seg_tab) {
        unsigned comb = omf::acbp_combine(g.first->acbp);
        if ((comb != omf::kCombStack && comb != omf::kCombEndAligned) || g.first->next_piece == nullptr) continue;
        for (seg_entry* p = g.first; p != nullptr; p = p->next_piece) {
            if (p->refused) continue;
            std::uint32_t lp = p == g.first ? g.first_len : seg_len(*p);
            p->piece_base = g.length >= lp ? g.length - lp : 0;
        }
    }
}

}  // namespace zollink

// Combination of one segment piece into a global segment, by the piece's
// combination type.
#include <algorithm>

#include "linker/combine.h"

#include "linker/eview.h"
#include "linker/linker.h"

namespace zollink {

namespace {

constexpr std::uint32_t k64K = 0x10000;

void set_big(seg_entry& s) { s.acbp |= 2; }

void seg_warning(Linker& L, int n, const seg_entry& p) {
    std::vector<zc::MsgArg> args;
    if (n == 8) {
        args.push_back(ev::file_arg(*p.module));
        args.push_back(ev::mod_arg(*p.module));
    }
    args.push_back(zc::MsgArg::nm(glb_name_text(L, p.seg_name)));
    args.push_back(zc::MsgArg::nm(glb_name_text(L, p.cls_name)));
    L.msg.report(n, std::move(args));
}

}  // namespace

std::uint32_t align_len(const seg_entry& p, std::uint32_t v) {
    switch (acbp_align(p.acbp)) {
    case 2: return (v + 1) & ~std::uint32_t{1};
    case 3: return (v + 15) & ~std::uint32_t{15};
    case 4: return (v + 255) & ~std::uint32_t{255};
    default: return v;  // byte; an absolute piece is not rounded
    }
}

void combine_in(Linker& L, glb_seg& g, seg_entry& p) {
    seg_entry& f = *g.first;
    const std::uint32_t lg = g.length;
    const std::uint32_t lp = seg_len(p);
    const unsigned comb = acbp_comb(p.acbp);
    if (acbp_comb(f.acbp) != comb || acbp_align(f.acbp) == 6 || acbp_align(p.acbp) == 6) {
        // The piece stays in the segment's chain but gets no place in it.
        seg_warning(L, 8, p);
        p.refused = true;
    } else {
        switch (comb) {
        case 2: {  // public: concatenated, each piece at its own alignment
            std::uint32_t base = align_len(p, lg);
            std::uint32_t total = base + lp;
            p.piece_base = base;
            g.length = total;
            if (total >= k64K) set_big(f);
            if (total > k64K) seg_warning(L, 17, p);
            break;
        }
        case 4: {  // all pieces at offset 0, the length is their sum
            std::uint32_t total = lg + lp;
            p.piece_base = 0;
            if (total > k64K) {
                seg_warning(L, 17, p);
            } else {
                if (total == k64K) set_big(f);
                g.length = total;
            }
            break;
        }
        case 5: {  // stack: every piece ends at the top of the segment
            std::uint32_t total = lg + lp;
            if (total > k64K) {
                seg_warning(L, 17, p);
                p.refused = true;
            } else {
                if (total == k64K) set_big(f);
                g.length = total;  // the bases are given by place_end_aligned
            }
            break;
        }
        case 1:
        case 6:  // memory, common: overlaid at offset 0
            if (acbp_big(p.acbp)) set_big(f);
            g.length = acbp_big(f.acbp) ? k64K : std::max(lg, p.length);
            p.piece_base = 0;
            break;
        case 7:  // aligned at their ends; bases given by place_end_aligned
            if (acbp_big(p.acbp)) set_big(f);
            g.length = std::max(lg, lp);
            if (g.length >= k64K) set_big(f);
            break;
        default:  // 3
            L.msg.error(26, {ev::file_arg(*p.module)});
        }
    }
    f.acbp |= p.acbp & 1;  // page resident when any piece is
}

void place_end_aligned(Linker& L) {
    for (glb_seg& g : L.comb.glb_seg_tab) {
        unsigned comb = acbp_comb(g.first->acbp);
        if ((comb != 5 && comb != 7) || g.first->next_piece == nullptr) continue;
        for (seg_entry* p = g.first; p != nullptr; p = p->next_piece) {
            if (p->refused) continue;
            std::uint32_t lp = p == g.first ? g.first_len : seg_len(*p);
            p->piece_base = g.length >= lp ? g.length - lp : 0;
        }
    }
}

}  // namespace zollink

// SEGDEF records of the linked module: one per global segment.
#include "linker/combine.h"
#include "linker/header.h"
#include "linker/linker.h"
#include "common/omf/omf.h"

namespace zollink {

void o_segdef(Linker& L) {
    zc::RecordWriter& o = L.out;
    for (const glb_seg& g : L.comb.glb_seg_tab) {
        const seg_entry& f = *g.first;
        unsigned a = omf::acbp_align(f.acbp);
        o.put_byte(omf::SEGDEF);
        o.put_word(0);
        o.put_byte(f.acbp);
        if (a == omf::kAlignAbs || a == omf::kAlignAbsNoNames) {
            o.put_bytes(f.frame_data.data(), 3);
        } else if (a == omf::kAlignLtl) {
            o.put_bytes(f.frame_data.data(), 5);
        }
        // 0 with the B bit set stands for 65536 (also for a segment whose
        // combination overflowed: it cannot be longer in this format).
        o.put_word(omf::acbp_big(f.acbp) ? 0 : static_cast<std::uint16_t>(g.length));
        if (a != omf::kAlignAbsNoNames) {
            o.put_index(f.seg_name);
            o.put_index(f.cls_name);
            o.put_index(f.ovl_name);
        }
        o.end_record();
    }
}

}  // namespace zollink

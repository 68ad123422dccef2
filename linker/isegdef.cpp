// SEGDEF: one seg_entry per record, stored with module-local name indexes;
// the combination makes them global.
#include "linker/linker.h"
#include "linker/names.h"
#include "linker/names_impl.h"
#include "common/omf/omf.h"

namespace zollink {

namespace {

// Turns one SEGDEF record into a seg_entry of the current module, reading in record order: the
// attribute byte, the frame or LTL bytes its alignment calls for, the length, then three name
// indexes checked against the module's name map.
std::uint16_t name_index(Linker& L, const module_rec& m) {
    std::uint16_t idx = L.in.readidx();
    if (idx > m.name_map.size()) rec_err(L, lm::kBadObject);
    return idx;
}

}  // namespace

void i_segdef(Linker& L) {
    module_rec& m = *L.cur_module;
    ++L.names.segdef_count;
    seg_entry& s = m.segs.emplace_back();
    s.module = &m;
    s.acbp = L.in.readb();
    const unsigned align = omf::acbp_align(s.acbp);
    if (align == omf::kAlignAbs || align == omf::kAlignAbsNoNames) {
        std::uint16_t frame = L.in.readw();
        std::uint8_t offset = L.in.readb();
        s.frame_data[0] = static_cast<std::uint8_t>(frame & 0xFF);
        s.frame_data[1] = static_cast<std::uint8_t>(frame >> 8);
        s.frame_data[2] = align == omf::kAlignAbs ? 0 : offset;  // A=0 keeps no offset
    } else if (align == omf::kAlignLtl) {
        L.in.readn(s.frame_data.data(), s.frame_data.size());
    }
    s.length = L.in.readw();
    // The 16-bit field cannot hold 65536, so 0 with the big bit stands for 10000h; without the bit
    // it is an empty segment.
    if (s.length == 0 && omf::acbp_big(s.acbp)) s.length = 0x10000;
    // Records of this alignment carry no name indexes, so reading them would run past the fields.
    if (align != omf::kAlignAbsNoNames) {
        s.seg_name = name_index(L, m);
        s.cls_name = name_index(L, m);
        s.ovl_name = name_index(L, m);
    }
}

}  // namespace zollink

// SEGDEF: one seg_entry per record, stored with module-local name indexes;
// the combination makes them global.
#include "linker/linker.h"
#include "linker/names.h"
#include "linker/names_impl.h"

namespace zollink {

namespace {

std::uint16_t name_index(Linker& L, const module_rec& m) {
    std::uint16_t idx = L.in.readidx();
    if (idx > m.name_map.size()) rec_err(L, 23);
    return idx;
}

}  // namespace

void i_segdef(Linker& L) {
    module_rec& m = *L.cur_module;
    ++L.names.segdef_count;
    seg_entry& s = m.segs.emplace_back();
    s.module = &m;
    s.acbp = L.in.readb();
    const unsigned align = s.acbp >> 5;
    if (align == 0 || align == 5) {
        std::uint16_t frame = L.in.readw();
        std::uint8_t offset = L.in.readb();
        s.frame_data[0] = static_cast<std::uint8_t>(frame & 0xFF);
        s.frame_data[1] = static_cast<std::uint8_t>(frame >> 8);
        s.frame_data[2] = align == 0 ? 0 : offset;  // A=0 keeps no offset
    } else if (align == 6) {
        L.in.readn(s.frame_data.data(), s.frame_data.size());
    }
    s.length = L.in.readw();
    if (s.length == 0 && (s.acbp & 0x02)) s.length = 0x10000;
    if (align != 5) {
        s.seg_name = name_index(L, m);
        s.cls_name = name_index(L, m);
        s.ovl_name = name_index(L, m);
    }
}

}  // namespace zollink

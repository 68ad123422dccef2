// Communal variables: the lookups of COMDEF names, the communal module's
// segments, group and publics.
#include "linker/communal.h"

#include "linker/linker.h"
#include "linker/names.h"
#include "linker/symbols.h"
#include "linker/typedesc.h"
#include "common/omf/omf.h"

namespace zollink {

pub_entry* m_cextpub(Linker& L, int h) { return m_extpub(L, h); }

pub_entry* find_comm(Linker& L, int) {
    auto it = L.comm.index.find(sym_key(L, L.syms.cur_ext->name));
    return it == L.comm.index.end() ? nullptr : it->second;
}

void supersede_comm(Linker& L, std::string_view name) {
    if (L.comm.index.empty()) return;
    auto it = L.comm.index.find(sym_key(L, name));
    if (it != L.comm.index.end()) it->second->superseded = true;
}

void comm_seg(Linker& L, std::uint8_t acbp, std::uint16_t seg_name, std::uint16_t cls_name) {
    module_rec& m = *L.comm.comm_module;
    seg_entry& s = m.segs.emplace_back();
    s.module = &m;
    s.acbp = acbp;
    s.length = omf::acbp_big(acbp) ? 65536 : 0;
    s.seg_name = seg_name;
    s.cls_name = cls_name;
    s.ovl_name = 1;  // the empty name
    ++L.names.segdef_count;
    ++L.comm.seg_count;
}

void comm_seg_len(Linker& L, std::uint16_t seg, std::uint32_t length) {
    seg_entry& s = L.comm.comm_module->segs[seg - 1u];
    if (length == 65536) {
        s.acbp |= omf::kAcbpBig;
        s.length = 65536;
    } else {
        s.length = length & 0xFFFF;
    }
}

void comm_grp(Linker& L) {
    module_rec& m = *L.comm.comm_module;
    grp_entry& g = m.grps.emplace_back();
    g.module = &m;
    g.name_idx = L.comm.dgroup_name;
    // One segment-index descriptor naming C_COMMON, then the closing 0.
    g.desc.push_back(omf::kGrpSegIndex);
    omf::append_index(g.desc, L.comm.c_common_seg);
    g.desc.push_back(0);
    ++L.names.grpdef_count;
}

void c_pubdef(Linker& L, std::uint16_t grp, std::uint16_t seg, std::uint32_t offset, pub_entry& e) {
    module_rec& m = *L.comm.comm_module;
    e.base = new_pub_base(m, grp, seg, 0);
    e.module = &m;
    e.offset = offset & 0xFFFF;
    // A predefined index gets its description in the communal module; an
    // index of the declaring module means nothing here, so it and 0 take
    // the communal module's default description.
    std::uint16_t t = 0;
    if (e.type > 0x7F) t = cvt_ms_type(L, e.type);
    e.type = t != 0 ? t : 1;
    const int h = hash_name(L, e.name);
    m.pubs[static_cast<std::size_t>(h)].push_back(&e);
    L.syms.cur_pub = &e;
    m_pubext(L, h);
}

}  // namespace zollink

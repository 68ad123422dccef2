// Communal allocation after the first pass: NEAR communals in C_COMMON, FAR
// ones in FAR_BSS_n or HUGE_BSS_n.
#include "linker/communal.h"
#include "linker/linker.h"
#include "linker/names.h"
#include "linker/symbols.h"
#include "linker/typedesc.h"
#include "common/omf/omf.h"

namespace zollink {

namespace {

// This kind alone selects C_COMMON; a communal of another kind is placed by its size.
constexpr std::uint8_t kNear = 0x62;
constexpr std::uint32_t k64K = 65536;

// Raises the counter character at the end of a segment name and enters it.
std::uint16_t next_seg_name(Linker& L, std::string& name) {
    // The counter is raised before the name is entered, so the initial FAR_BSS_0 first yields
    // FAR_BSS_1.
    name.back() = static_cast<char>(name.back() + 1);
    return add_lname(L, name);
}

void alloc_near(Linker& L, pub_entry& e) {
    CommState& c = L.comm;
    if (e.comm_size >= k64K) L.msg.error(lm::kNearHugeConflict, {zc::MsgArg::nm(e.name)});
    // Segment and group are made for the first NEAR communal only. comm_grp reads dgroup_name and
    // c_common_seg, so both must be set before it runs.
    if (c.c_common_seg == 0) {
        c.dgroup_name = add_lname(L, "DGROUP");
        c.c_common_name = add_lname(L, "C_COMMON");
        c.bss_name = add_lname(L, "BSS");
        comm_seg(L, omf::make_acbp(omf::kAlignWord, omf::kCombPublic), c.c_common_name, c.bss_name);
        c.c_common_seg = c.seg_count;
        comm_grp(L);
    }
    // An even-sized item is moved to an even offset: at size 3, a 4-byte item goes to 4 and leaves
    // 8, while a 1-byte item stays at 3.
    if ((c.near_size & 1) != 0 && (e.comm_size & 1) == 0) ++c.near_size;
    const std::uint32_t offset = c.near_size;
    c.near_size += e.comm_size;
    if (c.near_size > k64K) L.msg.error(lm::kNearSizeOver64K);
    c_pubdef(L, 1, c.c_common_seg, offset, e);
}

void alloc_huge(Linker& L, pub_entry& e) {
    CommState& c = L.comm;
    if (c.huge_bss_class == 0) c.huge_bss_class = add_lname(L, "HUGE_BSS");
    // Taken before the loop adds segments: the public stands at offset 0 of the first one. A size
    // of 150000 gives two full 64K segments and a third of 18928 bytes.
    const std::uint16_t first = static_cast<std::uint16_t>(c.seg_count + 1);
    for (std::uint32_t n = e.comm_size / k64K; n > 0; --n)
        comm_seg(L, omf::make_acbp(omf::kAlignPara, omf::kCombPrivate, true), next_seg_name(L, c.huge_seg_name), c.huge_bss_class);
    if (const std::uint32_t rest = e.comm_size % k64K; rest != 0) {
        comm_seg(L, omf::make_acbp(omf::kAlignPara, omf::kCombPrivate), next_seg_name(L, c.huge_seg_name), c.huge_bss_class);
        comm_seg_len(L, c.seg_count, rest);
    }
    c_pubdef(L, 0, first, 0, e);
}

void alloc_far(Linker& L, pub_entry& e) {
    CommState& c = L.comm;
    if (c.far_seg == 0) {
        c.far_bss_class = add_lname(L, "FAR_BSS");
        comm_seg(L, omf::make_acbp(omf::kAlignPara, omf::kCombPrivate), next_seg_name(L, c.far_seg_name), c.far_bss_class);
        c.far_seg = c.seg_count;
    }
    if ((c.far_size & 1) != 0 && (e.comm_size & 1) == 0) ++c.far_size;
    std::uint32_t offset = c.far_size;
    c.far_size += e.comm_size;
    // The item does not fit, so the segment is closed at the offset reached and the item opens the
    // next one. At 65001 a 1000-byte item is padded to 65002 and would end at 66002: the old
    // segment gets length 65002, the new one starts with 1000.
    if (c.far_size > k64K) {
        comm_seg_len(L, c.far_seg, offset);
        comm_seg(L, omf::make_acbp(omf::kAlignPara, omf::kCombPrivate), next_seg_name(L, c.far_seg_name), c.far_bss_class);
        c.far_seg = c.seg_count;
        offset = 0;
        c.far_size = e.comm_size;
    }
    c_pubdef(L, 0, c.far_seg, offset, e);
}

}  // namespace

void comproc(Linker& L) {
    module_rec& m = L.modules.emplace_back();
    m.file = "";
    m.name = "";
    m.position = 0;
    m.is_comm_module = true;
    L.cur_module = &m;
    L.comm.comm_module = &m;
    L.fp.typdef_count = 0;
    m.dflt_made = false;
    dflt_type(L);
    // Must be the first name entered, since comm_seg uses name index 1 as the empty overlay name.
    add_lname(L, "");

    for (std::size_t h = 0; h < kHashChains; ++h) {
        for (pub_entry* e : L.comm.comm_hash[h]) {
            if (e->superseded) continue;
            if (e->comm_kind == kNear)
                alloc_near(L, *e);
            else if (e->comm_size >= k64K)
                alloc_huge(L, *e);
            else
                alloc_far(L, *e);
        }
    }
    // These lengths are known only after the walk; huge segments and filled FAR ones already have
    // theirs.
    if (L.comm.c_common_seg != 0) comm_seg_len(L, L.comm.c_common_seg, L.comm.near_size);
    if (L.comm.far_seg != 0) comm_seg_len(L, L.comm.far_seg, L.comm.far_size);
    end_lnames(L);
    compact_pending(L);
}

}  // namespace zollink

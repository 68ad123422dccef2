// REGINT of the second pass: the first value given for each register is
// kept, in the global numbering, for the one REGINT (or the start-up code)
// of the linked module.
#include "linker/linker.h"
#include "linker/pass2.h"
#include "common/omf/omf.h"

namespace zollink {

namespace {

void put_idx(reg_value& e, std::uint16_t v) {
    e.len += omf::encode_index(v, &e.value[e.len]);
}

void put_w(reg_value& e, std::uint16_t v) {
    e.value[e.len++] = static_cast<std::uint8_t>(v);
    e.value[e.len++] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

void oregint(Linker& L) {
    auto& p2 = L.p2;
    while (L.in.rec_left > 1) {
        std::uint8_t b = L.in.readb();
        int k = b >> 6;
        reg_value& e = p2.reg_tab[k];
        if (e.len != 0) {
            L.msg.report(lm::kExtraRegint, file_module(L));
            L.in.skip_rec();
            return;
        }
        reg_value v;
        if (b & 1) {
            fix_image img;
            m_fixup(L, k < 2 ? 0xC400 : 0xC800, &img);
            v.len = img.len;
            std::copy(img.bytes.begin(), img.bytes.begin() + img.len, v.value.begin());
        } else {
            std::uint16_t g = L.in.readidx();
            std::uint16_t s = L.in.readidx();
            std::uint16_t piece = 0;
            put_idx(v, g ? p2_grp(L, g) : 0);
            put_idx(v, s ? p2_seg(L, s, &piece) : 0);
            if (g == 0 && s == 0) put_w(v, L.in.readw());
            if (k < 2) put_w(v, static_cast<std::uint16_t>(L.in.readw() + piece));
        }
        v.reg_type = b;
        e = v;
        p2.reg_seen[k] = true;
    }
    L.in.chksum();
    if (L.set.initcode_flag) {
        auto seen = [&](int k) { return p2.reg_seen[k] || L.fp.reg_init_tab[static_cast<std::size_t>(k)].seen; };
        if (!seen(0)) L.msg.report(lm::kCsIpNotInit);
        if (!seen(1)) L.msg.report(lm::kSsSpNotInit);
        if (!seen(2)) L.msg.report(lm::kDsNotInit);
    }
}

}  // namespace zollink

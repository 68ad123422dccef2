// The tail of the linked module: overlay definitions, the start-up code or
// the merged register initialization, and the one MODEND.
#include "linker/combine.h"
#include "linker/header.h"
#include "linker/names.h"
#include "linker/linker.h"
#include "linker/pass2.h"
#include "common/omf/omf.h"

namespace zollink {

namespace {

// The OVERLAY control's name as the name pool holds it (the spelling its
// SEGDEFs refer to; at most 127 characters); before the pool has it, as
// given, else the first module's name.
std::string tail_ovl_name(const Linker& L) {
    if (L.names.ovl_number != 0) return global_name(L, L.names.ovl_number).substr(0, 127);
    return ovl_control_name(L);
}

constexpr int kCsIp = 0, kSsSp = 1, kDs = 2;

// The value of register k as a fixup body (base-form values converted).
fix_image reg_fixup(const reg_value& r, int k) {
    if (r.reg_type & 1) {
        fix_image img;
        img.len = r.len;
        std::copy(r.value.begin(), r.value.begin() + r.len, img.bytes.begin());
        return img;
    }
    return base_to_fixup(r.value.data(), r.len, k < 2);
}

void put_img(Linker& L, const fix_image& img) { L.out.put_bytes(img.bytes.data(), img.len); }

// A fixup in the start-up code segment s: F5, T0, displacement d.
void put_self(Linker& L, std::uint16_t s, std::uint16_t d) {
    L.out.put_byte(omf::kFrameTarget << 4 | omf::kTargetSeg);
    L.out.put_index(s);
    L.out.put_word(d);
}

void o_initcode(Linker& L, bool ss, bool ds, bool cs) {
    const auto& t = L.p2.reg_tab;
    std::uint16_t s = static_cast<std::uint16_t>(L.comb.glb_seg_tab.size());
    std::vector<std::uint8_t> code;
    if (ss) code.insert(code.end(), {0, 0});
    if (ds) code.insert(code.end(), {0, 0});
    code.push_back(0xFA);
    if (ss) code.insert(code.end(), {0x2E, 0x8E, 0x16, 0, 0, 0xBC, 0, 0});
    if (ds) code.insert(code.end(), {0x2E, 0x8E, 0x1E, 0, 0});
    if (cs) code.insert(code.end(), {0xEA, 0, 0, 0, 0});

    begin_rec(L, omf::LEDATA);
    L.out.put_index(s);
    L.out.put_word(0);
    L.out.put_bytes(code.data(), code.size());
    L.out.end_record();

    begin_rec(L, omf::FIXUPP);
    if (ss) {
        fix_image v = reg_fixup(t[kSsSp], kSsSp);
        L.out.put_byte(0xC8);
        L.out.put_byte(0x00);
        put_img(L, v);
        L.out.put_byte(0xC4);
        L.out.put_byte(ds ? 0x08 : 0x06);
        put_self(L, s, 0);
        L.out.put_byte(0xC4);
        L.out.put_byte(ds ? 0x0B : 0x09);
        put_img(L, v);
    }
    if (ds) {
        fix_image v = reg_fixup(t[kDs], kDs);
        L.out.put_byte(0xC8);
        L.out.put_byte(ss ? 0x02 : 0x00);
        if (v.bytes[0] & 0x04) {
            v.bytes[0] &= static_cast<std::uint8_t>(~0x04);
            v.bytes[v.len++] = 0;
            v.bytes[v.len++] = 0;
        }
        put_img(L, v);
        L.out.put_byte(0xC4);
        L.out.put_byte(ss ? 0x10 : 0x06);
        put_self(L, s, ss ? 2 : 0);
    }
    if (cs) {
        L.out.put_byte(0xCC);
        L.out.put_byte(ss && ds ? 0x13 : ss ? 0x0C : 0x09);
        put_img(L, reg_fixup(t[kCsIp], kCsIp));
    }
    L.out.end_record();
}

}  // namespace

void ovl_attr(Linker& L) {
    for (const auto& m : L.modules)
        if (m.has_fixup) return;
    // The attribute byte; the record's checksum lies 26 bytes behind it.
    L.out.patch_byte(L.hdr.rheadr_attr_pos, 2, 26);
}

void o_ovldef(Linker& L) {
    L.out.patch_dword(L.hdr.rheadr_attr_pos + 7, L.out.position());
    for (const auto& m : L.modules) {
        if (!m.ovl) continue;
        begin_rec(L, omf::OVLDEF);
        L.out.put_name(m.ovl->name);
        L.out.put_dword(m.ovl->location);
        L.out.put_byte(m.ovl->attr);
        L.out.end_record();
    }
}

void o_modtail(Linker& L) {
    auto& p2 = L.p2;
    const module_rec* first = L.modules.empty() ? nullptr : &L.modules.front();
    bool ovl_ctl = L.set.ovl_name.on;
    bool first_ovl = first && first->ovl;

    // Overlays.
    if (ovl_ctl || first_ovl) ovl_attr(L);
    if (ovl_ctl) {
        begin_rec(L, omf::ENDREC);
        L.out.put_byte(0);
        L.out.end_record();
        L.out.patch_dword(L.hdr.rheadr_attr_pos + 7, L.out.position());
        begin_rec(L, omf::OVLDEF);
        L.out.put_name(tail_ovl_name(L));
        L.out.put_dword(p2.ovl_location);
        L.out.put_byte(0);
        L.out.end_record();
    } else if (first_ovl) {
        o_ovldef(L);
    }

    // Start-up code or register initialization.
    const auto& t = p2.reg_tab;
    bool initcode = L.set.initcode_flag;
    bool start_in_code = false;     // MODEND starts the start-up code
    bool start_cs_ip = false;       // MODEND carries the CS:IP value
    std::uint16_t entry = 0;
    if (L.hdr.init_made) {
        // The segment was sized by the registers the first pass saw; the
        // second pass takes a value for each of them.
        std::uint16_t kind = L.fp.init_kind;
        bool cs = init_has(kind, kInitCsIp);
        bool ss = init_has(kind, kInitSsSp);
        bool ds = init_has(kind, kInitDs);
        if ((cs && t[kCsIp].len == 0) || (ss && t[kSsSp].len == 0) || (ds && t[kDs].len == 0))
            L.msg.error(lm::kBadObject);
        o_initcode(L, ss, ds, cs);
        start_in_code = true;
        entry = static_cast<std::uint16_t>((ss ? 2 : 0) + (ds ? 2 : 0));
    } else {
        // Without start-up code the values go on as one REGINT when the
        // modules give CS:IP, SS:SP or DS (an ES value travels with them).
        // Under INITCODE the CS:IP value is the start address, and CS:IP
        // alone needs no REGINT.  ES alone gives none: start-up code made
        // from it later would hold no jump to the program.
        std::uint16_t kind = L.fp.init_kind;
        start_cs_ip = initcode && t[kCsIp].len != 0;
        bool any = t[0].len || t[1].len || t[2].len || t[3].len;
        if (kind != 0 && !(initcode && kind == kInitCsIp) && any) {
            begin_rec(L, omf::REGINT);
            for (const auto& e : t) {
                if (e.len == 0) continue;
                L.out.put_byte(e.reg_type);
                L.out.put_bytes(e.value.data(), e.len);
            }
            L.out.end_record();
        }
    }

    // MODEND.
    constexpr std::uint8_t kMainLogicalStart = omf::kModMain | omf::kModStart | omf::kModLogical;
    begin_rec(L, omf::MODEND);
    if (start_in_code) {
        L.out.put_byte(kMainLogicalStart);
        put_self(L, static_cast<std::uint16_t>(L.comb.glb_seg_tab.size()), entry);
    } else if (start_cs_ip) {
        L.out.put_byte(kMainLogicalStart);
        put_img(L, reg_fixup(t[kCsIp], kCsIp));
    } else {
        // The type's start bits follow the start address written.
        constexpr std::uint8_t kStartBits = omf::kModStart | omf::kModLogical;
        std::uint8_t type = static_cast<std::uint8_t>(p2.modend_type & ~kStartBits);
        if (!p2.start_image.empty())
            type |= static_cast<std::uint8_t>(omf::kModStart | (p2.start_l ? omf::kModLogical : 0));
        L.out.put_byte(type);
        if (!p2.start_image.empty()) put_img(L, p2.start_image);
    }
    L.out.end_record();

    L.msg.prt_warnings();
}

}  // namespace zollink

// The first pass: the linked module's header records into the segment,
// group, overlay, type and external tables; SEGSIZE; the name, segment and
// group lookups.
#include <string>

#include "common/omf/omf.h"
#include "locator/locator.h"

namespace vorne {

using zc::MsgArg;
using SD = seg_desc;

namespace {

constexpr std::uint32_t kMaxName = 40;
constexpr const char* kNotLinked = "\nINPUT FILE ISN'T THE OUTPUT FILE OF LINKER \n";

std::string name_key(const Locator& L, std::string_view s) {
    return L.set.case_flag ? std::string(s) : zc::upper_ascii(s);
}

std::uint64_t seg_key(std::uint32_t n, std::uint32_t c, std::uint32_t o) {
    return std::uint64_t{n} | (std::uint64_t{c} << 21) | (std::uint64_t{o} << 42);
}

// A counted name of at most 40 characters (the length byte checked before
// the characters are read); `mod` names the module in the error.
std::string read_short_name(Locator& L, std::string_view mod, bool zero_ok = true) {
    std::uint32_t n = L.in.readb();
    if (n > kMaxName || (!zero_ok && n == 0)) L.msg.error(vm::kBadRecord, {MsgArg::nm(mod)});
    std::string s(n, '\0');
    if (n) L.in.readn(reinterpret_cast<std::uint8_t*>(s.data()), n);
    return s;
}

// An index that must lie between lo and hi.
std::uint32_t read_index_in(Locator& L, std::uint32_t lo, std::uint32_t hi) {
    std::uint32_t v = L.in.readidx();
    if (v < lo || v > hi) mod_error(L, vm::kBadRecord);
    return v;
}

}  // namespace

void mod_error(Locator& L, int n) { L.msg.error(n, {MsgArg::nm(L.cur_mod_name)}); }

std::string_view lname(const Locator& L, std::uint32_t i) {
    if (i == 0 || i > L.lname_count) return L.lname_tab.empty() ? std::string_view("(NO NAME)") : L.lname_tab[0];
    return L.lname_tab[i];
}

std::uint32_t find_lname(Locator& L, std::string_view name) {
    if (!L.look.lnames_indexed) {
        L.look.lnames_indexed = true;
        L.look.lname.reserve(L.lname_count);
        for (std::uint32_t i = 1; i <= L.lname_count; ++i) L.look.lname.try_emplace(name_key(L, L.lname_tab[i]), i);
    }
    auto it = L.look.lname.find(name_key(L, name));
    return it == L.look.lname.end() ? 0 : it->second;
}

std::uint32_t find_seg(Locator& L, std::uint32_t name, std::uint32_t cls, std::uint32_t ovl) {
    if (name == 0) {
        // Not asked by any caller; kept whole for the rule's sake.
        for (std::uint32_t i = 0; i < L.seg_count; ++i) {
            const seg_desc& s = *L.seg_tbl[i];
            if ((cls == 0 || s.class_idx == cls) && (ovl == 0 || s.ovl_idx == ovl)) return i + 1;
        }
        return 0;
    }
    if (!L.look.segs_indexed) {
        L.look.segs_indexed = true;
        for (auto* m : {&L.look.seg_nco, &L.look.seg_nc, &L.look.seg_no, &L.look.seg_n}) m->reserve(L.seg_count);
        for (std::uint32_t i = 0; i < L.seg_count; ++i) {
            const seg_desc& s = *L.seg_tbl[i];
            if (s.name_idx == 0) continue;
            const std::uint32_t no = i + 1;
            L.look.seg_nco.try_emplace(seg_key(s.name_idx, s.class_idx, s.ovl_idx), no);
            L.look.seg_nc.try_emplace(seg_key(s.name_idx, s.class_idx, 0), no);
            L.look.seg_no.try_emplace(seg_key(s.name_idx, 0, s.ovl_idx), no);
            L.look.seg_n.try_emplace(seg_key(s.name_idx, 0, 0), no);
        }
    }
    const auto& m = cls && ovl ? L.look.seg_nco : cls ? L.look.seg_nc : ovl ? L.look.seg_no : L.look.seg_n;
    auto it = m.find(seg_key(name, cls, ovl));
    return it == m.end() ? 0 : it->second;
}

std::uint32_t find_grp(const Locator& L, std::uint32_t name) {
    auto it = L.look.grp.find(name);
    return it == L.look.grp.end() ? 0 : it->second;
}

void inp_seek(Locator& L, std::uint32_t pos) {
    if (!L.in.bf_seek(pos, false)) mod_error(L, vm::kBadInputModule);
}

// ---------------------------------------------------------------- records

void r_lheadr(Locator& L) {
    std::string n = read_short_name(L, "");
    L.cur_mod_name = n;
    L.hdr_mod_name = n;
}

void r_rheadr(Locator& L) {
    r_lheadr(L);
    L.overlaid = true;
    L.in.readb();   // attributes
    L.in.readw();
    L.in.readw();
    L.ovl_count = L.in.readw();
    L.ovl_offset = L.in.readdw();
    for (int i = 0; i < 4; ++i) L.in.readdw();
    L.ovl_tbl.clear();
}

void r_lnames(Locator& L) {
    while (L.in.rec_left > 1) {
        std::string n = read_short_name(L, L.cur_mod_name);
        std::string_view kept = L.pool.store_name(n);
        L.lname_tab.push_back(kept);
        ++L.lname_count;
    }
}

void r_segdef(Locator& L) {
    seg_desc& s = L.seg_list.emplace_back();
    s.acbp = L.in.readb();
    unsigned align = omf::acbp_align(s.acbp);
    if (align == omf::kAlignAbs || align == omf::kAlignAbsNoNames) {
        s.frame = L.in.readw();
        s.offset = L.in.readb();
        s.located = true;
    } else if (align == omf::kAlignLtl) {
        s.ltl_data = L.in.readb();
        s.max_length = L.in.readw();
        s.group_offset = L.in.readw();
    }
    s.length = L.in.readw();
    if (omf::acbp_combine(s.acbp) == omf::kCombStack) s.orig_length = s.length;
    if (omf::acbp_big(s.acbp)) s.length = 0x10000;
    if (align == omf::kAlignAbsNoNames) return;
    s.name_idx = read_index_in(L, 1, L.lname_count);
    s.class_idx = read_index_in(L, 1, L.lname_count);
    s.ovl_idx = read_index_in(L, 1, L.lname_count);
}

void r_grpdef(Locator& L) {
    grp_desc& g = L.grp_list.emplace_back();
    g.flags = grp_desc::grp_defined;
    const std::uint32_t number = L.grp_count;
    g.name_idx = read_index_in(L, 1, L.lname_count);
    bool first = true;
    bool ltl = false;
    auto add_member = [&](std::uint32_t segno) {
        seg_desc& s = *L.seg_tbl[segno - 1];
        if (ltl) {
            // An LTL group holds LTL segments only.
            if (omf::acbp_align(s.acbp) != omf::kAlignLtl) mod_error(L, vm::kBadRecord);
            s.ltl_group = number;
        }
        g.members.push_back(segno);
    };
    while (L.in.rec_left > 1) {
        std::uint8_t kind = L.in.readb();
        switch (kind) {
        case omf::kGrpSegIndex:
            add_member(read_index_in(L, 1, L.seg_count));
            break;
        case omf::kGrpExtIndex:
            L.in.readidx();
            break;
        case omf::kGrpNameTriple: {
            std::uint32_t n = read_index_in(L, 0, L.lname_count);
            std::uint32_t c = read_index_in(L, 0, L.lname_count);
            std::uint32_t o = read_index_in(L, 0, L.lname_count);
            if (n == 0 || c == 0 || o == 0) break;
            std::uint32_t segno = find_seg(L, n, c, o);
            if (segno == 0) mod_error(L, vm::kBadRecord);
            add_member(segno);
            break;
        }
        case omf::kGrpLtl: {
            if (!first) mod_error(L, vm::kBadRecord);
            g.set_kind(kGrpLtlKind);
            ltl = true;
            std::uint8_t data = L.in.readb();
            L.in.readw();   // maximum group length
            std::uint32_t len = L.in.readw();
            g.length = (data & 0x02) ? 0x10000 : len;
            break;
        }
        case omf::kGrpAbsolute: {
            if (!first) mod_error(L, vm::kBadRecord);
            g.set_kind(kGrpAbsoluteKind);
            g.frame = L.in.readw();
            g.offset = L.in.readb();
            if (g.offset >= 16) mod_error(L, vm::kBadRecord);
            break;
        }
        default:
            mod_error(L, vm::kBadRecord);
        }
        first = false;
    }
}

void r_typdef(Locator& L) {
    typ_rec& t = L.typ_list.emplace_back();
    std::uint32_t n = L.in.rec_left > 0 ? L.in.rec_left - 1 : 0;
    t.body.resize(n);
    if (n) L.in.readn(t.body.data(), n);
}

void r_extdef(Locator& L) {
    while (L.in.rec_left > 1) {
        ext_rec e;
        e.name = L.in.readname();
        e.type_idx = L.in.readidx();
        L.ext_list.push_back(std::move(e));
        ++L.ext_count;
    }
}

void r_ovldef(Locator& L) {
    ovl_rec o;
    std::string n = read_short_name(L, L.cur_mod_name, false);
    o.name_idx = find_lname(L, n);
    if (o.name_idx == 0) mod_error(L, vm::kBadRecord);
    o.location = L.in.readdw();
    o.ovl_attr = L.in.readb();
    if (o.ovl_attr & 0x02) o.shared_ovl = L.in.readidx();
    if (o.ovl_attr & 0x01) o.adjacent_ovl = L.in.readidx();
    L.ovl_tbl.push_back(o);
}

// ---------------------------------------------------------------- tables

void bld_seg_tbl(Locator& L) {
    L.seg_tbl.clear();
    L.seg_tbl.reserve(L.seg_count + 2);
    for (seg_desc& s : L.seg_list) {
        s.pos = static_cast<std::uint32_t>(L.seg_tbl.size());
        L.seg_tbl.push_back(&s);
    }
    if (L.ovl_count != 0) L.look.seg_end.reserve(L.seg_count + 2);
    for (std::uint32_t i = 0; i < L.seg_count; ++i) {
        const seg_desc& s = *L.seg_tbl[i];
        if (s.name_idx != 0 && s.class_idx != 0) L.look.class_segs[s.class_idx].push_back(i);
    }
    const std::uint8_t abs_acbp = omf::make_acbp(omf::kAlignAbsNoNames, omf::kCombPrivate);
    if (L.set.bootstrap_flag) {
        seg_desc& b = L.seg_list.emplace_back();
        b.frame = 0xFFFF;
        b.length = 5;
        b.acbp = abs_acbp;
        b.located = true;
        b.pos = static_cast<std::uint32_t>(L.seg_tbl.size());
        L.seg_tbl.push_back(&b);
    }
    if (L.set.initcode_addr != kNoInit) {
        seg_desc& c = L.seg_list.emplace_back();
        c.length = 25;
        c.acbp = abs_acbp;
        L.initcode_pos = static_cast<std::uint32_t>(L.seg_tbl.size());
        c.pos = L.initcode_pos;
        L.seg_tbl.push_back(&c);
    }
    L.seg_tbl_count = static_cast<std::uint32_t>(L.seg_tbl.size());
}

void bld_grp_tbl(Locator& L) {
    L.grp_tbl.clear();
    L.grp_tbl.reserve(L.grp_list.size());
    for (grp_desc& g : L.grp_list) {
        L.grp_tbl.push_back(&g);
        L.look.grp.try_emplace(g.name_idx, static_cast<std::uint32_t>(L.grp_tbl.size()));
    }
}

void apply_segsize(Locator& L) {
    for (auto it = L.set.segsize_list.rbegin(); it != L.set.segsize_list.rend(); ++it) {
        const SegSizeItem& item = *it;
        auto not_found = [&]() {
            L.msg.error(vm::kSegNotInInput, {MsgArg::nm(item.names.seg), MsgArg::nm(item.names.cls)});
        };
        std::uint32_t n = find_lname(L, item.names.seg);
        if (n == 0) not_found();
        std::uint32_t c = 0, o = 0;
        if (!item.names.cls.empty() && (c = find_lname(L, item.names.cls)) == 0) not_found();
        if (!item.names.ovl.empty() && (o = find_lname(L, item.names.ovl)) == 0) not_found();
        std::uint32_t segno = find_seg(L, n, c, o);
        if (segno == 0) not_found();
        seg_desc& s = *L.seg_tbl[segno - 1];
        const bool page = omf::acbp_page_resident(s.acbp);
        const std::uint64_t v = item.change;
        auto named = [&]() { return std::vector<MsgArg>{MsgArg::nm(seg_name(L, s)), MsgArg::nm(cls_name(L, s))}; };
        switch (item.op) {
        case '+':
            if (page && s.length + v >= 256) L.msg.report(vm::kPageCrossing, {MsgArg::nm(seg_name(L, s))});
            if (s.length + v >= 0x10000) L.msg.error(vm::kSegSizeOverflow, named());
            s.length += item.change;
            break;
        case '-':
            if (s.length < v) L.msg.error(vm::kSegSizeUnderflow, named());
            s.length -= item.change;
            break;
        default:
            if (page && v >= 256) L.msg.report(vm::kPageCrossing, {MsgArg::nm(seg_name(L, s))});
            if (v != s.length) {
                if (v < s.length) L.msg.report(vm::kDecreasingSize, {MsgArg::nm(seg_name(L, s))});
                s.length = item.change;
            }
            break;
        }
    }
}

// ---------------------------------------------------------------- the pass

void loc_p1(Locator& L) {
    if (L.prn.is_open()) prt_heading(L);
    std::uint8_t t = L.in.readtyp();
    if (t == omf::RHEADR || t == omf::LHEADR) {
        L.in.readlen();
        if (t == omf::RHEADR)
            r_rheadr(L);
        else
            r_lheadr(L);
        L.in.chksum();
    } else {
        L.con.write(kNotLinked);
        L.msg.error(vm::kBadInputModule, {MsgArg::nm("")});
    }
    t = L.in.readtyp();
    while (t == omf::LNAMES) {
        L.in.readlen();
        r_lnames(L);
        L.in.chksum();
        t = L.in.readtyp();
    }
    while (t == omf::SEGDEF) {
        L.in.readlen();
        ++L.seg_count;
        r_segdef(L);
        L.in.chksum();
        t = L.in.readtyp();
    }
    bld_seg_tbl(L);
    for (;;) {
        if (t == omf::EXTDEF) {
            L.in.readlen();
            r_extdef(L);
        } else if (t == omf::TYPDEF) {
            L.in.readlen();
            r_typdef(L);
        } else if (t == omf::GRPDEF) {
            L.in.readlen();
            ++L.grp_count;
            r_grpdef(L);
        } else {
            break;
        }
        L.in.chksum();
        t = L.in.readtyp();
    }
    if (L.grp_count != 0) bld_grp_tbl(L);
    // An external's type index names one of the kept TYPDEF records.
    for (const ext_rec& e : L.ext_list)
        if (e.type_idx > L.typ_list.size()) mod_error(L, vm::kBadRecord);
    // Every member of an LTL group has its group.
    for (std::uint32_t i = 0; i < L.seg_count; ++i)
        if (L.seg_tbl[i]->is_ltl_member() && L.seg_tbl[i]->ltl_group == 0) mod_error(L, vm::kBadRecord);
    if (!L.set.segsize_list.empty()) apply_segsize(L);
    if (L.ovl_count != 0) {
        const std::uint8_t kept = t;
        const std::uint32_t pos = L.in.position();
        inp_seek(L, L.ovl_offset);
        for (std::uint32_t i = 0; i < L.ovl_count; ++i) {
            if (L.in.readtyp() != omf::OVLDEF) mod_error(L, vm::kBadInputModule);
            L.in.readlen();
            r_ovldef(L);
            L.in.chksum();
        }
        inp_seek(L, pos);
        L.in.rec_type = kept;
        L.in.rec_chksum = kept;
        L.in.rec_left = 0;
    }
}

}  // namespace vorne

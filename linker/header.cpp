// Header records of the linked module: RHEADR or LHEADR, the single
// LNAMES, EXTDEF, the GRPDEF and PUBDEF records, and the start-up code
// segment.
#include "linker/header.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "common/omf/cmdline.h"
#include "linker/combine.h"
#include "linker/linker.h"
#include "linker/names.h"
#include "common/omf/omf.h"

namespace zollink {

namespace {

// Writes the leading records of the linked module to L.out, each opened with its type byte and a
// zero length word and closed by end_record. Bodies that grow with the link are measured first, so
// an oversize one ends the run unwritten. o_lnames settles whether start-up code is made and
// leaves the indexes of its names in L.hdr; add_initcode relies on both, so it must come later.
// o_pubdef writes one record per selected public, from the sorted table or module by module.
constexpr std::size_t kMaxBody = 65534;  // body bytes a 16-bit length field can count
const std::string kInitName = "??INITCODE";

// A header record whose contents cannot be held by one record ends the run
// with a message that says which record and why, before anything of it is
// written.
void check_body(Linker& L, std::size_t body, const char* what, const char* holds) {
    // The 16-bit length also counts the checksum byte, so the limit is 65535 - 1; a body of
    // exactly 65534 bytes passes.
    if (body <= kMaxBody) return;
    std::string t = "\n ERROR : ";
    t += what;
    t += " RECORD OF THE LINKED MODULE TOO LONG: ";
    t += holds;
    t += " NEED " + std::to_string(body) + " BYTES, ONE RECORD HOLDS AT MOST " + std::to_string(kMaxBody) + " \n";
    L.msg.fatal_text(t, 2);
}

}  // namespace

// Empty when no name is set and the first module is missing or unnamed; later modules are not
// asked.
std::string module_name(const Linker& L) {
    if (L.set.has_out_mod_name) return L.set.out_mod_name;
    if (!L.modules.empty() && L.modules.front().name) return *L.modules.front().name;
    return {};
}

namespace {

bool initcode_wanted(const Linker& L) {
    return L.set.initcode_flag && !L.fp.no_init_seg && L.fp.init_kind != 0;
}

// Which publics the PUBLICS / NOPUBLICS setting of the linked module selects.
class PubSelector {
public:
    explicit PubSelector(const Linker& L) : on_(L.set.obj_publics.publics_on), case_(L.set.case_flag) {
        if (L.set.obj_publics.has_except) {
            for (const std::string& n : L.set.obj_publics.except) except_.insert(key(n));
        }
    }
    bool operator()(std::string_view name) const {
        if (except_.empty()) return on_;
        // An exception turns the general setting round: with publics on and A listed, A is left
        // out and B kept; with publics off, only A is kept.
        return except_.count(key(name)) ? !on_ : on_;
    }

private:
    std::string key(std::string_view n) const { return case_ ? std::string(n) : zc::upper_ascii(n); }
    bool on_;
    bool case_;
    std::unordered_set<std::string> except_;
};

void put_pubdef(zc::RecordWriter& o, const pub_entry& p) {
    o.put_byte(omf::PUBDEF);
    o.put_word(0);
    // A base without a segment is absolute: both indexes go out as 0, which tells a reader that a
    // frame word follows.
    if (p.base->seg != 0) {
        o.put_index(p.base->grp);
        o.put_index(p.base->seg);
    } else {
        o.put_index(0);
        o.put_index(0);
        o.put_word(p.base->frame);
    }
    o.put_name(p.name);
    o.put_word(static_cast<std::uint16_t>(p.offset));
    o.put_index(p.type);
    o.end_record();
}

}  // namespace

// CS:IP adds 5 bytes to each other kind but gives 0 alone. The parts do not simply add up: SS:SP
// takes 11 and DS 8, yet both together take 18, so each combination has its own case.
std::uint16_t init_code_len(std::uint16_t init_kind) {
    switch (init_kind) {
    case kInitSsSp: return 11;
    case kInitCsIp + kInitSsSp: return 16;
    case kInitDs: return 8;
    case kInitCsIp + kInitDs: return 13;
    case kInitSsSp + kInitDs: return 18;
    case kInitCsIp + kInitSsSp + kInitDs: return 23;
    default: return 0;
    }
}

void o_lheadr(Linker& L) {
    L.out.put_byte(omf::LHEADR);
    L.out.put_word(0);
    L.out.put_name(module_name(L));
    L.out.end_record();
}

void o_rheadr(Linker& L) {
    zc::RecordWriter& o = L.out;
    o.put_byte(omf::RHEADR);
    o.put_word(0);
    o.put_name(module_name(L));
    // Taken before the attribute byte is written; one line later it would point past that byte.
    L.hdr.rheadr_attr_pos = o.position();
    o.put_byte(1);
    o.put_word(static_cast<std::uint16_t>(L.comb.glb_seg_tab.size()));
    o.put_word(static_cast<std::uint16_t>(L.comb.glb_grp_tab.size()));
    o.put_word(L.set.ovl_name.on ? 1 : L.comb.ovl_count);
    o.put_dword(0);
    std::int32_t s = 0, m = 0;
    for (const glb_seg& g : L.comb.glb_seg_tab) {
        const seg_entry& f = *g.first;
        if (omf::acbp_align(f.acbp) != omf::kAlignLtl) continue;
        s += omf::acbp_big(f.acbp) ? 0x10000 : static_cast<std::int32_t>(g.length);
        // The maximum length is stored low byte first after a flag byte: 00h 34h 12h gives 1234h.
        // Bit 0 of the flag byte makes it 64K instead.
        std::uint16_t max_len = static_cast<std::uint16_t>(f.frame_data[1] | (f.frame_data[2] << 8));
        m += (f.frame_data[0] & 1) ? 0x10000 : max_len;
    }
    std::int32_t mx = std::max(s, m);
    o.put_dword(static_cast<std::uint32_t>(s));
    o.put_dword(static_cast<std::uint32_t>(mx));
    o.put_dword(static_cast<std::uint32_t>(s));
    o.put_dword(static_cast<std::uint32_t>(mx));
    o.end_record();
}

void o_lnames(Linker& L) {
    HeaderState& H = L.hdr;
    const auto& names = L.names.name_table;
    H.empty_name = 0;
    H.init_name = 0;
    std::size_t body = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        body += 1 + names[i].size();
        // Name indexes start at 1, so entry 0 has index 1 and 0 stays free for none; the first
        // empty name wins.
        if (names[i].empty() && H.empty_name == 0) H.empty_name = static_cast<std::uint16_t>(i + 1);
    }
    // A module that names "??INITCODE" itself keeps the linker from making
    // its start-up code (only a question while INITCODE is in force).
    if (L.set.initcode_flag && lookup_name(L, kInitName) != 0) L.fp.no_init_seg = true;
    bool add_init = initcode_wanted(L);
    // The start-up code segment takes the empty name as its class and
    // overlay name; when no module has one it is appended before
    // "??INITCODE", so no name index of the segment is 0.
    bool add_empty = add_init && H.empty_name == 0;
    if (add_empty) body += 1;
    if (add_init) body += 1 + kInitName.size();
    check_body(L, body, "LNAMES", "THE NAMES OF THE LINK");

    zc::RecordWriter& o = L.out;
    o.put_byte(omf::LNAMES);
    o.put_word(0);
    for (const std::string& n : names) o.put_name(n);
    std::uint16_t count = static_cast<std::uint16_t>(names.size());
    if (add_empty) {
        o.put_name("");
        H.empty_name = ++count;
        ++L.names.extra_names;
    }
    if (add_init) {
        o.put_name(kInitName);
        H.init_name = ++count;
        ++L.names.extra_names;
    }
    o.end_record();
}

void add_initcode(Linker& L) {
    HeaderState& H = L.hdr;
    if (!initcode_wanted(L) || H.init_name == 0) return;
    // The new segment's number must fit a 15-bit index: 32766 entries leave room for number 32767,
    // 32767 entries leave none.
    if (L.comb.glb_seg_tab.size() >= 0x7FFF) {
        L.msg.fatal_text("\n ERROR : MORE THAN 32767 SEGMENTS IN THE LINKED MODULE \n", 2);
    }
    H.init_seg = std::make_unique<seg_entry>();
    seg_entry& p = *H.init_seg;
    p.acbp = omf::make_acbp(omf::kAlignWord, omf::kCombPublic);
    p.length = init_code_len(L.fp.init_kind);
    p.seg_name = H.init_name;
    p.cls_name = H.empty_name;
    p.ovl_name = H.empty_name;
    // The table keeps a pointer to the piece, so H.init_seg must own it for as long as the table
    // is read.
    L.comb.glb_seg_tab.push_back(glb_seg{&p, p.length, p.length});
    p.gseg = static_cast<std::uint16_t>(L.comb.glb_seg_tab.size());
    H.init_made = true;
}

void o_extdef(Linker& L) {
    std::size_t body = 0;
    for (const ext_node* e : L.comb.glb_ext_tab) body += 1 + e->name.size() + omf::index_size(e->type);
    check_body(L, body, "EXTDEF", "THE UNRESOLVED EXTERNAL NAMES");
    zc::RecordWriter& o = L.out;
    o.put_byte(omf::EXTDEF);
    o.put_word(0);
    for (const ext_node* e : L.comb.glb_ext_tab) {
        // A copy of at most 63 characters; the mark goes into it and the entry's own name stays as
        // it was.
        std::string n = e->name.substr(0, 0x3F);
        // An unresolved local external keeps its mark in its first character.
        if (e->local && !n.empty()) n[0] = static_cast<char>(n[0] | 0x80);
        o.put_name(n);
        o.put_index(e->type);
    }
    o.end_record();
}

void o_grpdef(Linker& L) {
    zc::RecordWriter& o = L.out;
    for (const glb_grp& g : L.comb.glb_grp_tab) {
        const std::vector<std::uint8_t>& d = g.desc;
        auto word = [&](std::size_t i) { return static_cast<std::uint16_t>(d[i] | (d[i + 1] << 8)); };
        // Two bytes allow for the long form of the group name index. Entries are likewise counted
        // at their stored size, though a small index may go out shorter.
        std::size_t body = 2;
        for (std::size_t i = 0; i < d.size() && d[i] != 0;) {
            std::uint8_t k = d[i];
            std::size_t n = cmpt_entry_size(k);
            body += n;
            i += n;
        }
        check_body(L, body, "GRPDEF", "THE SEGMENTS OF A GROUP");
        o.put_byte(omf::GRPDEF);
        o.put_word(0);
        o.put_index(static_cast<std::uint16_t>(g.first->name_idx));
        // Each step is the kind byte plus its fields: 1 + 3, 1 + 5, 1 + 3 * 2 or 1 + 2. A wrong
        // step would take a field byte for the next kind.
        std::size_t i = 0;
        while (i < d.size() && d[i] != 0) {
            std::uint8_t k = d[i];
            o.put_byte(k);
            switch (k) {
            case omf::kGrpAbsolute:
                o.put_bytes(&d[i + 1], 3);
                i += 4;
                break;
            case omf::kGrpLtl:
                o.put_bytes(&d[i + 1], 5);
                i += 6;
                break;
            case omf::kGrpNameTriple:
                o.put_index(word(i + 1));
                o.put_index(word(i + 3));
                o.put_index(word(i + 5));
                i += 7;
                break;
            default:  // FFh, FEh
                o.put_index(word(i + 1));
                i += 3;
                break;
            }
        }
        o.end_record();
    }
}

bool pub_sel(const Linker& L, std::string_view name) { return PubSelector(L)(name); }

void o_pubdef(Linker& L) {
    PubSelector sel(L);
    if (L.set.sort_flag) {
        // bld_sort_pub must have filled this table; in_pubdefs is not asked here, and put_pubdef
        // needs each entry to have a base.
        for (const auto& entry : L.hdr.pub_sort_tab)
            if (sel(entry.first->name)) put_pubdef(L.out, *entry.first);
        return;
    }
    for (module_rec& m : L.modules) {
        for (const auto& chain : m.pubs) {
            for (const pub_entry* p : chain)
                if (in_pubdefs(*p) && sel(p->name)) put_pubdef(L.out, *p);
        }
    }
}

}  // namespace zollink

// Test support: the strict reader of linked modules, the FIXUPP decoders and
// the look-ups of the part both strict readers share.
#include "support/linked_reader.h"

#include "support/strict_cursor.h"

namespace omftest {

namespace {

using strict::Cur;
using strict::hex;

LFixBody fixbody(Cur& c) {
    LFixBody f;
    std::size_t start = c.pos;
    f.fixdat = c.byte();
    f.frame_thread = f.fixdat & 0x80;
    f.target_thread = f.fixdat & 0x08;
    f.no_disp = f.fixdat & 0x04;
    if (f.frame_thread) {
        f.frame_method = (f.fixdat >> 4) & 3;
    } else {
        f.frame_method = (f.fixdat >> 4) & 7;
        if (f.frame_method == 3) f.frame_datum = c.word();
        else if (f.frame_method < 3) f.frame_datum = c.idx();
    }
    f.target_method = (f.fixdat & 3) | (f.no_disp ? 4 : 0);
    if (!f.target_thread) f.target_datum = ((f.target_method & 3) == 3) ? c.word() : c.idx();
    if (!f.no_disp) f.disp = c.word();
    f.size = c.pos - start;
    return f;
}

LBase base(Cur& c) {
    LBase r;
    r.grp = c.idx();
    r.seg = c.idx();
    if (r.grp == 0 && r.seg == 0) r.frame = c.word();
    return r;
}

}  // namespace

LFixBody decode_fixbody(const Bytes& b, std::size_t& pos, std::vector<std::string>& problems) {
    Cur c{b, pos, problems, "fixup body"};
    LFixBody f = fixbody(c);
    pos = c.pos;
    return f;
}

std::string describe(const LFixBody& f) {
    std::string s = "fixdat " + hex(f.fixdat);
    if (f.frame_thread) s += " frame thread " + std::to_string(f.frame_method);
    else s += " F" + std::to_string(f.frame_method);
    if (f.frame_datum) s += "(" + std::to_string(*f.frame_datum) + ")";
    if (f.target_thread) s += " target thread " + std::to_string(f.target_method & 3);
    else s += " T" + std::to_string(f.target_method);
    if (f.target_datum) s += "(" + std::to_string(*f.target_datum) + ")";
    if (f.disp) s += " disp " + hex(*f.disp);
    return s;
}

namespace {

std::vector<LSub> decode_subs(const Bytes& body, std::vector<std::string>& P, const std::string& where) {
    std::vector<LSub> subs;
    Cur c{body, 0, P, where};
    while (!c.end() && !c.over) {
        LSub s;
        unsigned first = c.byte();
        if (first & 0x80) {
            s.locat = (first << 8) | c.byte();
            s.seg_relative = s.locat & 0x4000;
            s.loc = (s.locat >> 10) & 7;
            s.data_offset = s.locat & 0x3FF;
            s.body = fixbody(c);
        } else {
            s.is_thread = true;
            s.thread_frame = first & 0x40;
            s.thread_method = (first >> 2) & 7;
            s.thread_number = first & 3;
            if (s.thread_method == 3) s.thread_datum = c.word();
            else if (s.thread_method < 3 || s.thread_method == 7) s.thread_datum = c.idx();
        }
        subs.push_back(s);
    }
    c.done();
    return subs;
}

struct Reader : strict::Checks {
    LinkedModule& m;

    // A base with a group must name a segment too, except in a REGINT
    // entry (`group_alone`), where the group alone gives the register.
    void check_base(const std::string& where, const LBase& b, bool group_alone = false) {
        if (b.grp) check_range(where, "group", b.grp, m.grps.size(), false);
        if (b.grp && !b.seg && !group_alone) P.push_back(where + ": base with a group but no segment");
        if (b.seg) check_range(where, "segment", b.seg, m.segs.size(), false);
    }
    void check_type(const std::string& where, unsigned t) {
        check_range(where, "type", t, m.typdefs.size(), false);
    }
    void check_fixbody(const std::string& where, const LFixBody& f, bool in_fixupp) {
        if (!in_fixupp && (f.frame_thread || f.target_thread))
            P.push_back(where + ": thread reference outside a FIXUPP record");
        // A thread reference carries no datum.
        check_datum(where, "frame", f.frame_method, f.frame_datum, m);
        if (!f.frame_thread && f.frame_method == 7) P.push_back(where + ": frame method 7");
        check_datum(where, "target", f.target_method & 3, f.target_datum, m);
    }

    std::vector<LSub> fixupp(const ParsedRec& r, const std::string& where) {
        std::vector<LSub> subs = decode_subs(r.body, P, where);
        for (const auto& s : subs) {
            if (!s.is_thread) {
                check_fixbody(where, s.body, true);
                continue;
            }
            if (!s.thread_frame && s.thread_method > 3)
                P.push_back(where + ": target thread with method " + std::to_string(s.thread_method));
            if (s.thread_datum && s.thread_method == 0)
                check_range(where, "thread segment", *s.thread_datum, m.segs.size(), false);
            if (s.thread_datum && s.thread_method == 1)
                check_range(where, "thread group", *s.thread_datum, m.grps.size(), false);
            if (s.thread_datum && s.thread_method == 2)
                check_range(where, "thread external", *s.thread_datum, m.exts.size(), false);
        }
        return subs;
    }

    LData data(const ParsedRec& r, const std::string& where) {
        LData d;
        d.type = r.type;
        d.file_offset = r.offset;
        Cur c{r.body, 0, P, where};
        if (r.type == LEDATA || r.type == LIDATA) {
            d.seg = c.idx();
            check_range(where, "segment", d.seg, m.segs.size(), false);
            d.offset = c.word();
        } else if (r.type == REDATA || r.type == RIDATA) {
            d.base = base(c);
            check_base(where, d.base);
            d.offset = c.word();
        } else {
            d.frame = c.word();
            d.offset = c.byte();
        }
        d.data = c.rest();
        return d;
    }

    void symbols(const ParsedRec& r, const std::string& where) {
        Cur c{r.body, 0, P, where};
        switch (r.type) {
        case LOCSYM: {
            check_base(where, base(c));
            while (!c.end() && !c.over) { c.name(); c.word(); check_type(where, c.idx()); }
            break;
        }
        case LINNUM: {
            check_base(where, base(c));
            while (!c.end() && !c.over) {
                unsigned line = c.word();
                if (line == 0 || line >= 0x8000) P.push_back(where + ": line number " + std::to_string(line));
                c.word();
            }
            break;
        }
        case BLKDEF: {
            check_base(where, base(c));
            std::string n = c.name();
            c.word();
            c.word();
            unsigned proc = c.byte();
            if (proc & 0x80) c.word();
            if (!n.empty()) check_type(where, c.idx());
            break;
        }
        case DEBSYM: {
            unsigned f = c.byte();
            switch (f & 7) {
            case 0: check_base(where, base(c)); break;
            case 1: check_range(where, "external", c.idx(), m.exts.size(), false); break;
            case 2: c.idx(); break;
            default: P.push_back(where + ": DEBSYM frame method " + std::to_string(f & 7));
            }
            while (!c.end() && !c.over) { c.name(); c.word(); check_type(where, c.idx()); }
            break;
        }
        default:
            return;
        }
        c.done();
    }
};

}  // namespace

LinkedModule read_linked(const Bytes& file) {
    LinkedModule m;
    auto& P = m.problems;
    strict::split_into(m, file);
    Reader rd{{P}, m};

    // 0 header, 1 bodies, 2 tail.
    int phase = 0;
    int hdr_rank = 0;  // order of header kinds
    LData* last_data = nullptr;
    bool init_seg_known = false;
    unsigned init_seg = 0;

    for (std::size_t i = 0; i < m.recs.size(); ++i) {
        const ParsedRec& r = m.recs[i];
        const std::string where = strict::open_record(m, i);
        Cur c{r.body, 0, P, where};

        if (i == 0) {
            strict::read_header_record(r, c, m, m.rh_sizes);
            continue;
        }

        if (phase == 0) {
            int rank = strict::header_rank(r.type);
            if (rank) {
                if (rank < hdr_rank) P.push_back(where + ": header record out of order");
                hdr_rank = rank;
                switch (r.type) {
                case LNAMES:
                    ++m.lnames_records;
                    while (!c.end() && !c.over) m.names.push_back(c.name());
                    break;
                case SEGDEF: {
                    LSeg s;
                    s.acbp = c.byte();
                    if (s.align() == 0 || s.align() == 5) { s.frame = c.word(); s.frame_offset = c.byte(); }
                    if (s.align() == 6) for (int k = 0; k < 5; ++k) s.ltl.push_back(static_cast<std::uint8_t>(c.byte()));
                    s.length = c.word();
                    if (s.length == 0 && (s.acbp & 2)) s.length = 65536;
                    if (s.align() != 5) {
                        s.name = c.idx(); s.cls = c.idx(); s.ovl = c.idx();
                        rd.check_seg_names(where, s, m.names.size(), true);
                    }
                    m.segs.push_back(s);
                    break;
                }
                case TYPDEF:
                    m.typdefs.push_back(c.rest());
                    break;
                case EXTDEF:
                    ++m.extdef_records;
                    while (!c.end() && !c.over) { LExt e; e.name = c.name(); e.type = c.idx(); m.exts.push_back(e); }
                    break;
                case GRPDEF: {
                    LGrp g;
                    g.name = c.idx();
                    rd.check_range(where, "group name", g.name, m.names.size(), false);
                    while (!c.end() && !c.over) {
                        LGrpDesc d;
                        d.kind = c.byte();
                        switch (d.kind) {
                        case 0xFF: d.vals = {c.idx()}; rd.check_range(where, "group member segment", d.vals[0], m.segs.size(), false); break;
                        case 0xFE: d.vals = {c.idx()}; break;
                        case 0xFD: d.vals = {c.idx(), c.idx(), c.idx()}; break;
                        case 0xFB: d.vals = {c.byte(), c.word(), c.word()}; break;
                        case 0xFA: d.vals = {c.word(), c.byte()}; break;
                        default: P.push_back(where + ": group descriptor kind " + hex(d.kind)); c.rest();
                        }
                        g.descs.push_back(d);
                    }
                    m.grps.push_back(g);
                    break;
                }
                case PUBDEF: {
                    LPub p;
                    p.base = base(c);
                    p.name = c.name();
                    p.offset = c.word();
                    p.type = c.idx();
                    m.pubs.push_back(p);
                    break;
                }
                }
                c.done();
                continue;
            }
            // Header over: check what it holds.
            if (m.lnames_records != 1) P.push_back("header holds " + std::to_string(m.lnames_records) + " LNAMES records");
            if (m.extdef_records > 1) P.push_back("header holds more than one EXTDEF record");
            for (std::size_t k = 0; k < m.pubs.size(); ++k) {
                std::string w = "PUBDEF " + m.pubs[k].name;
                rd.check_base(w, m.pubs[k].base);
                rd.check_type(w, m.pubs[k].type);
            }
            for (auto& e : m.exts) rd.check_type("EXTDEF " + e.name, e.type);
            if (!m.segs.empty()) {
                const LSeg& s = m.segs.back();
                if (s.name == m.names.size() && s.name && m.names[s.name - 1] == "??INITCODE") {
                    init_seg_known = true;
                    init_seg = static_cast<unsigned>(m.segs.size());
                }
            }
            phase = 1;
        }

        if (phase == 1 && (r.type == OVLDEF || r.type == REGINT || r.type == MODEND)) phase = 2;
        if (phase == 1 && init_seg_known && r.type == LEDATA && !r.body.empty() && r.body[0] == init_seg) phase = 2;

        if (phase == 1) {
            if (r.type == THEADR) {
                LModule mod;
                mod.name = c.name();
                c.done();
                mod.file_offset = r.offset;
                m.modules.push_back(mod);
                last_data = nullptr;
            } else if (m.modules.empty()) {
                // An overlay without a module body (its modules had no
                // THEADR) still ends with its ENDREC type 0.
                if (r.type == ENDREC && m.header_type == RHEADR && r.body.size() == 1 && r.body[0] == 0) continue;
                P.push_back(where + ": record before the first THEADR");
                continue;
            }
            LModule& mod = m.modules.back();
            mod.recs.push_back(r);
            if (mod.ends_overlay) P.push_back(where + ": record after the ENDREC that ends an overlay");
            switch (r.type) {
            case THEADR:
                break;
            case LEDATA: case LIDATA: case REDATA: case RIDATA: case PEDATA: case PIDATA:
                mod.data.push_back(rd.data(r, where));
                last_data = &mod.data.back();
                break;
            case FIXUPP: {
                auto subs = rd.fixupp(r, where);
                auto& to = last_data ? last_data->fixups : mod.loose_fixups;
                for (auto& s : subs) {
                    if (!s.is_thread && !last_data) P.push_back(where + ": FIXUP without a data record before it");
                    to.push_back(s);
                }
                break;
            }
            case ENDREC: {
                unsigned t = c.byte();
                c.done();
                if (t == 0) mod.ends_overlay = true;
                else if (t != 1) P.push_back(where + ": ENDREC type " + std::to_string(t));
                break;
            }
            case COMENT: case BLKEND:
                break;
            case LOCSYM: case LINNUM: case BLKDEF: case DEBSYM:
                rd.symbols(r, where);
                break;
            default:
                P.push_back(where + ": record kind not allowed among the module bodies");
            }
            continue;
        }

        // Tail.
        switch (r.type) {
        case OVLDEF: {
            if (!m.first_ovldef_offset) m.first_ovldef_offset = r.offset;
            LOvl o;
            o.name = c.name();
            o.location = c.dword();
            o.attr = c.byte();
            c.done();
            m.ovldefs.push_back(o);
            break;
        }
        case LEDATA:
            if (m.init_code) P.push_back(where + ": second start-up code record");
            m.init_code = rd.data(r, where);
            break;
        case FIXUPP:
            if (!m.init_code) { P.push_back(where + ": FIXUPP in the tail without start-up code"); break; }
            for (auto& s : rd.fixupp(r, where)) {
                if (s.is_thread) P.push_back(where + ": THREAD in the start-up code fixups");
                m.init_code->fixups.push_back(s);
            }
            break;
        case REGINT: {
            if (m.regint) P.push_back(where + ": second REGINT");
            std::vector<LRegEntry> v;
            while (!c.end() && !c.over) {
                LRegEntry e;
                e.reg_type = c.byte();
                if (e.logical()) {
                    e.value = fixbody(c);
                    rd.check_fixbody(where, e.value, false);
                } else {
                    e.base = base(c);
                    rd.check_base(where, e.base, true);
                    if (e.reg() < 2) e.offset = c.word();
                }
                v.push_back(e);
            }
            c.done();
            m.regint = v;
            break;
        }
        case MODEND: {
            m.has_modend = true;
            m.modend_type = c.byte();
            if (m.modend_type & 0x40) {
                if (m.modend_type & 1) {
                    m.start_logical = fixbody(c);
                    rd.check_fixbody(where, *m.start_logical, false);
                } else {
                    unsigned fr = c.word();
                    unsigned off = c.word();
                    m.start_physical = std::make_pair(fr, off);
                }
            } else if (m.modend_type & 1) {
                P.push_back(where + ": MODEND type marks a logical start but carries none");
            }
            c.done();
            break;
        }
        default:
            P.push_back(where + ": record kind not allowed in the tail");
        }
    }
    if (phase == 0) P.push_back("no module body and no tail");
    if (!m.has_modend) P.push_back("no MODEND at the end");
    return m;
}

std::vector<LSub> decode_fixupp(const Bytes& body, std::vector<std::string>& problems) {
    return decode_subs(body, problems, "FIXUPP");
}

LinkedModule read_linked_file(const std::string& path) { return read_linked(read_file(path)); }

unsigned StrictModule::name_index(const std::string& n) const {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == n) return static_cast<unsigned>(i + 1);
    return 0;
}

const std::string& StrictModule::name_of(unsigned index) const {
    static const std::string none;
    return index >= 1 && index <= names.size() ? names[index - 1] : none;
}

std::string StrictModule::report() const {
    std::string s;
    for (auto& p : problems) s += p + "\n";
    return s;
}

unsigned LinkedModule::seg_index(const std::string& seg, const std::string& cls) const {
    for (std::size_t i = 0; i < segs.size(); ++i)
        if (name_of(segs[i].name) == seg && (cls.empty() || name_of(segs[i].cls) == cls))
            return static_cast<unsigned>(i + 1);
    return 0;
}

std::string LinkedModule::seg_name(unsigned index) const {
    return index >= 1 && index <= segs.size() ? name_of(segs[index - 1].name) : std::string();
}

const LPub* LinkedModule::pub(const std::string& n) const {
    for (auto& p : pubs)
        if (p.name == n) return &p;
    return nullptr;
}

unsigned LinkedModule::ext_index(const std::string& n) const {
    for (std::size_t i = 0; i < exts.size(); ++i)
        if (exts[i].name == n) return static_cast<unsigned>(i + 1);
    return 0;
}

unsigned LinkedModule::grp_index(const std::string& n) const {
    for (std::size_t i = 0; i < grps.size(); ++i)
        if (name_of(grps[i].name) == n) return static_cast<unsigned>(i + 1);
    return 0;
}

std::vector<const LData*> LinkedModule::all_data() const {
    std::vector<const LData*> v;
    for (auto& mod : modules)
        for (auto& d : mod.data) v.push_back(&d);
    if (init_code) v.push_back(&*init_code);
    return v;
}

}  // namespace omftest

// End-to-end links of programs assembled with nasm: the linked module is
// checked against its input modules, decoded independently of the linker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "support/librarian.h"
#include "support/link_harness.h"
#include "support/linked_reader.h"
#include "support/omf_builder.h"

using namespace omftest;

namespace {

// ---------------------------------------------------------------- input modules

struct ObjSeg {
    std::string name, cls, ovl;
    // Packs three fields: alignment in the top three bits, combine type in bits 2 to 4 and, in bit
    // 1, the flag for a full 64K segment. For example, 0x74 gives align() 3 and combine() 5, a
    // paragraph-aligned stack piece.
    unsigned acbp = 0;
    std::uint32_t length = 0;
    unsigned align() const { return acbp >> 5; }
    unsigned combine() const { return (acbp >> 2) & 7; }
};

struct ObjPub {
    std::string name;
    // grp and seg are 1-based indices into the module's own lists, with 0 for none. frame is
    // filled in when both are 0, which is how an absolute public is written.
    unsigned grp = 0, seg = 0, frame = 0, offset = 0;
};

struct ObjData {
    // One LEDATA record. The fixups are added later, when the FIXUPP records that follow it are
    // read, so their order here is the order in the file.
    unsigned seg = 0, offset = 0;
    Bytes data;
    std::vector<LSub> fixups;
};

struct ObjModule {
    std::string file;
    // Indices in the records count from 1 over the whole module, so entry n of names, segs, grps,
    // exts or pubs is looked up as n - 1.
    std::vector<std::string> names;
    std::vector<ObjSeg> segs;
    std::vector<std::pair<std::string, std::vector<unsigned>>> grps;  // name, member segments
    std::vector<std::string> exts;
    std::vector<ObjPub> pubs;
    std::vector<ObjData> data;
    unsigned modend_type = 0;
    // Has a value when the MODEND type byte has bit 0x40 set, that is, when the module gives a
    // start address.
    std::optional<LFixBody> start;
};

// Reads the records once, in file order, and relies on names being defined before use. Lookups go
// through at(), so an index of 0 or one past the end throws instead of yielding a wrong name.
ObjModule read_obj(const std::string& path) {
    ObjModule m;
    m.file = path;
    Split sp = split_records(read_file(path));
    EXPECT_TRUE(sp.ok) << path;
    std::vector<std::string> problems;
    for (const auto& r : sp.recs) {
        BodyReader br(r.body);
        switch (r.type) {
        // Several LNAMES records extend one list, so name indices run on from one record to the
        // next.
        case LNAMES:
            while (!br.at_end()) m.names.push_back(br.name());
            break;
        case SEGDEF: {
            ObjSeg s;
            s.acbp = br.b();
            // An absolute SEGDEF has a frame number and an offset after this byte. They are not
            // read here, so such a segment would shift all the fields that follow.
            EXPECT_NE(s.align(), 0u) << "absolute segments are not used here";
            s.length = br.w();
            // The length field has 16 bits and cannot hold 65536. That size is written as 0 with
            // bit 1 of acbp set: 0x62 with length 0 means 64K, while 0x60 with length 0 is an
            // empty segment.
            if (s.length == 0 && (s.acbp & 2)) s.length = 65536;
            s.name = m.names.at(br.idx() - 1);
            s.cls = m.names.at(br.idx() - 1);
            // Index 0 means no overlay name here, so it must not go through the n - 1 lookup.
            unsigned o = br.idx();
            s.ovl = o ? m.names.at(o - 1) : "";
            m.segs.push_back(s);
            break;
        }
        case GRPDEF: {
            std::string n = m.names.at(br.idx() - 1);
            std::vector<unsigned> members;
            while (!br.at_end()) {
                // 0xFF announces a segment index. Other descriptor kinds carry different fields,
                // so the loop would lose its place on them.
                EXPECT_EQ(br.b(), 0xFFu);
                members.push_back(br.idx());
            }
            m.grps.push_back({n, members});
            break;
        }
        case EXTDEF:
            while (!br.at_end()) {
                m.exts.push_back(br.name());
                // The type index is not kept, but it has to be read to reach the next name.
                br.idx();
            }
            break;
        case PUBDEF: {
            // The two initializers run from left to right, so the group index is read before the
            // segment index, as the record has them.
            unsigned g = br.idx(), s = br.idx(), f = 0;
            // The frame word is present in the record just when both indices are 0. Reading it in
            // other cases would swallow the start of the first name.
            if (!g && !s) f = br.w();
            while (!br.at_end()) {
                ObjPub p;
                p.grp = g;
                p.seg = s;
                p.frame = f;
                p.name = br.name();
                p.offset = br.w();
                br.idx();
                m.pubs.push_back(p);
            }
            break;
        }
        case LEDATA: {
            ObjData d;
            d.seg = br.idx();
            d.offset = br.w();
            d.data = br.take(br.left());
            m.data.push_back(d);
            break;
        }
        case FIXUPP: {
            auto subs = decode_fixupp(r.body, problems);
            for (auto& s : subs) {
                EXPECT_FALSE(s.is_thread) << "the sources make no threads";
                EXPECT_FALSE(m.data.empty());
                // A fixup applies to the data record before it. One that comes before any data is
                // reported as a failure and dropped, because back() on an empty vector is
                // undefined.
                if (!m.data.empty()) m.data.back().fixups.push_back(s);
            }
            break;
        }
        case MODEND: {
            m.modend_type = br.b();
            if (m.modend_type & 0x40) {
                // Decoding starts at 1 to step over the type byte already read by br. The fixup
                // decoder works on the raw body with its own position.
                std::size_t pos = 1;
                m.start = decode_fixbody(r.body, pos, problems);
            }
            break;
        }
        default:
            break;
        }
    }
    EXPECT_TRUE(problems.empty()) << path;
    return m;
}

// ---------------------------------------------------------------- the expected layout

struct Placement {
    unsigned gseg = 0;          // 1-based, in order of first appearance
    // Offset of the piece inside its global segment. It stays 0 for a stack piece until all
    // modules have been seen.
    std::uint32_t base = 0;
};

struct Layout {
    std::vector<std::string> order;                       // "name/class" of each global segment
    // Runs parallel to order: the entry at gseg - 1 is the total length of that global segment,
    // including alignment gaps.
    std::vector<std::uint32_t> length;
    std::vector<std::vector<Placement>> piece;            // [module][local segment - 1]
};

// Rounds v up to the boundary for a SEGDEF alignment code: 0x13 becomes 0x14 for code 2, 0x20 for
// code 3 and 0x100 for code 4. Code 1, byte alignment, falls to the default and leaves v as it is.
std::uint32_t align_up(std::uint32_t v, unsigned align) {
    switch (align) {
    case 2: return (v + 1) & ~1u;
    case 3: return (v + 15) & ~15u;
    case 4: return (v + 255) & ~255u;
    default: return v;
    }
}

// Public pieces follow each other, each at its own alignment; stack pieces
// all end at the top of their segment.
Layout expected_layout(const std::vector<ObjModule>& mods) {
    Layout L;
    std::map<std::string, unsigned> by_key;
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> stack_pieces;  // per global segment
    for (std::size_t mi = 0; mi < mods.size(); ++mi) {
        L.piece.emplace_back();
        for (const auto& s : mods[mi].segs) {
            // Pieces join when name, class and overlay name all agree. The overlay name takes part
            // in the key, though L.order leaves it out.
            std::string key = s.name + "/" + s.cls + "/" + s.ovl;
            Placement p;
            auto it = by_key.find(key);
            // Combine type 0 is private: such a piece opens a global segment of its own even when
            // the key is known. It is not entered in by_key either, so no later piece can join it.
            if (it == by_key.end() || s.combine() == 0) {
                L.order.push_back(s.name + "/" + s.cls);
                L.length.push_back(0);
                stack_pieces.emplace_back();
                // Taken after the push, so the size is the 1-based number of the new segment.
                p.gseg = static_cast<unsigned>(L.order.size());
                if (s.combine() != 0) by_key[key] = p.gseg;
            } else {
                p.gseg = it->second;
            }
            // The reference is bound after the push_back above, which may move the vector's
            // storage.
            std::uint32_t& total = L.length[p.gseg - 1];
            // Stack pieces add up without alignment. Their base depends on the final total, so the
            // piece is noted by module and position and placed after the loop. L.piece[mi].size()
            // is its position because the push comes later.
            if (s.combine() == 5) {
                total += s.length;
                stack_pieces[p.gseg - 1].push_back({mi, L.piece[mi].size()});
            } else {
                // With 0x13 bytes so far and a paragraph-aligned piece of 5 bytes, the base
                // becomes 0x20 and the total 0x25. The gap counts toward the segment length.
                p.base = align_up(total, s.align());
                total = p.base + s.length;
            }
            L.piece[mi].push_back(p);
        }
    }
    // Now that the totals are final, each stack piece is set to end at the top. Pieces of 0x100
    // and 0x200 bytes give a total of 0x300 and bases 0x200 and 0x100, so they overlap by design.
    for (std::size_t g = 0; g < stack_pieces.size(); ++g)
        for (auto [mi, k] : stack_pieces[g]) L.piece[mi][k].base = L.length[g] - mods[mi].segs[k].length;
    return L;
}

// ---------------------------------------------------------------- what a fixup means

// A frame or target: a global segment with an offset, a group (by name)
// with an offset, a frame number, or one of the methods without datum.
struct Ref {
    // Groups are held by name and segments by global number, because local indices differ between
    // an input module and the linked one. This makes refs from both sides comparable with a plain
    // ==.
    std::string kind;
    std::string what;
    std::uint32_t offset = 0;
    bool operator==(const Ref&) const = default;
};

// Lets a failed comparison print a ref readably, for example as seg:seg2+16.
std::ostream& operator<<(std::ostream& o, const Ref& r) { return o << r.kind << ":" << r.what << "+" << r.offset; }

struct World {
    // layout must be computed from this same list in the same order, since both are indexed by the
    // module number mi.
    std::vector<ObjModule> mods;
    Layout layout;

    // Where a public stands: (global segment, combined offset, group name).
    struct PubAt {
        unsigned gseg;
        std::uint32_t offset;
        std::string group;
    };
    // Returns the first definition found in link order. An absolute public has segment 0, for
    // which at() throws, so the inputs must define their publics in segments.
    PubAt pub(const std::string& name) const {
        for (std::size_t mi = 0; mi < mods.size(); ++mi)
            for (const auto& p : mods[mi].pubs)
                if (p.name == name) {
                    const Placement& pl = layout.piece[mi].at(p.seg - 1);
                    std::string g = p.grp ? mods[mi].grps.at(p.grp - 1).first : "";
                    return {pl.gseg, pl.base + p.offset, g};
                }
        ADD_FAILURE() << "no public " << name;
        // Global segment 0 belongs to no real segment, so the result will not match a linked
        // public by accident.
        return {0, 0, ""};
    }
    // Used for the refs of both the inputs and the linked module, so the two sides spell a segment
    // alike.
    static std::string seg_id(unsigned gseg) { return "seg" + std::to_string(gseg); }

    // Translates an input module's target into global terms, so that it can be compared with what
    // out_target reads from the linked module.
    Ref in_target(std::size_t mi, const LFixBody& f) const {
        unsigned disp = f.disp.value_or(0);
        // Target methods 4 to 7 are methods 0 to 3 without a displacement. Masking merges the two
        // sets, and the missing displacement counts as 0.
        unsigned t = f.target_method & 3;
        unsigned datum = f.target_datum.value_or(0);
        switch (t) {
        case 0: {
            // The displacement counts from the start of the local piece, so the piece base is
            // added: base 0x20 and displacement 4 give 0x24 in the global segment.
            const Placement& pl = layout.piece[mi].at(datum - 1);
            return {"seg", seg_id(pl.gseg), pl.base + disp};
        }
        case 1: return {"grp", mods[mi].grps.at(datum - 1).first, disp};
        case 2: {
            PubAt p = pub(mods[mi].exts.at(datum - 1));
            // A resolved external becomes a reference to the segment of its public. The sum wraps
            // at 16 bits so that a negative addend works: offset 0x10 with displacement 0xFFFE
            // gives 0x0E.
            return {"seg", seg_id(p.gseg), (p.offset + disp) & 0xFFFF};
        }
        default: return {"frame", std::to_string(datum), disp};
        }
    }
    // A frame has no offset of its own, so each result carries 0. Local indices are translated as
    // in in_target.
    Ref in_frame(std::size_t mi, const LFixBody& f) const {
        unsigned datum = f.frame_datum.value_or(0);
        switch (f.frame_method) {
        case 0: return {"seg", seg_id(layout.piece[mi].at(datum - 1).gseg), 0};
        case 1: return {"grp", mods[mi].grps.at(datum - 1).first, 0};
        case 2: {
            PubAt p = pub(mods[mi].exts.at(datum - 1));
            return p.group.empty() ? Ref{"seg", seg_id(p.gseg), 0} : Ref{"grp", p.group, 0};
        }
        case 3: return {"frame", std::to_string(datum), 0};
        case 4: return {"location", "", 0};
        case 5: {
            // The target's frame: its group when an external's public has
            // one, else its segment or group.
            if ((f.target_method & 3) == 2) {
                PubAt p = pub(mods[mi].exts.at(f.target_datum.value() - 1));
                return p.group.empty() ? Ref{"seg", seg_id(p.gseg), 0} : Ref{"grp", p.group, 0};
            }
            Ref t = in_target(mi, f);
            t.offset = 0;
            return t;
        }
        default: return {"method", std::to_string(f.frame_method), 0};
        }
    }
};

// Indices in the linked module are already global, so no placement is applied. The kind "ext"
// never comes from in_target, so a reference left unresolved fails the comparison.
Ref out_target(const LinkedModule& lm, const LFixBody& f) {
    unsigned datum = f.target_datum.value_or(0);
    unsigned disp = f.disp.value_or(0);
    switch (f.target_method & 3) {
    case 0: return {"seg", World::seg_id(datum), disp};
    case 1: return {"grp", lm.name_of(lm.grps.at(datum - 1).name), disp};
    case 2: return {"ext", lm.exts.at(datum - 1).name, disp};
    default: return {"frame", std::to_string(datum), disp};
    }
}

Ref out_frame(const LinkedModule& lm, const LFixBody& f) {
    unsigned datum = f.frame_datum.value_or(0);
    switch (f.frame_method) {
    case 0: return {"seg", World::seg_id(datum), 0};
    case 1: return {"grp", lm.name_of(lm.grps.at(datum - 1).name), 0};
    case 2: return {"ext", lm.exts.at(datum - 1).name, 0};
    case 3: return {"frame", std::to_string(datum), 0};
    case 4: return {"location", "", 0};
    case 5: {
        // Method 5 takes the frame from the target. The offset is cleared so that it compares
        // equal to the offset-free refs of in_frame.
        Ref t = out_target(lm, f);
        t.offset = 0;
        return t;
    }
    default: return {"method", std::to_string(f.frame_method), 0};
    }
}

// ---------------------------------------------------------------- checks

// Every check of a link against its inputs (modules in link order).
void check_against_inputs(const LinkedModule& lm, const World& w) {
    // A failed ASSERT returns from this function at once. The checks that index by segment, module
    // or record depend on the ASSERTs before them for valid sizes.
    ASSERT_TRUE(lm.ok()) << lm.problems.front();
    const Layout& L = w.layout;

    // Segments: order, lengths, attributes of the first piece.
    ASSERT_EQ(lm.segs.size(), L.order.size());
    for (std::size_t g = 0; g < lm.segs.size(); ++g) {
        const LSeg& s = lm.segs[g];
        EXPECT_EQ(lm.name_of(s.name) + "/" + lm.name_of(s.cls), L.order[g]);
        EXPECT_EQ(s.length, L.length[g]) << L.order[g];
    }

    // Nothing unresolved.
    EXPECT_TRUE(lm.exts.empty());

    // Publics: each once, at its piece base plus its own offset.
    std::size_t npubs = 0;
    for (std::size_t mi = 0; mi < w.mods.size(); ++mi) {
        for (const auto& p : w.mods[mi].pubs) {
            ++npubs;
            int count = 0;
            // Counts the matches instead of trusting lm.pub alone, which hands back a single entry
            // and would hide a duplicate.
            for (const auto& q : lm.pubs) count += q.name == p.name;
            EXPECT_EQ(count, 1) << p.name;
            const LPub* q = lm.pub(p.name);
            ASSERT_NE(q, nullptr) << p.name;
            World::PubAt at = w.pub(p.name);
            EXPECT_EQ(q->base.seg, at.gseg) << p.name;
            EXPECT_EQ(q->offset, at.offset) << p.name;
            EXPECT_EQ(q->base.grp ? lm.name_of(lm.grps.at(q->base.grp - 1).name) : "", at.group) << p.name;
        }
    }
    // Since each input public was found once, equal totals mean the linked module has no extra
    // ones.
    EXPECT_EQ(lm.pubs.size(), npubs);

    // Groups: every member of every input definition, by global segment.
    for (std::size_t mi = 0; mi < w.mods.size(); ++mi) {
        for (const auto& [gname, members] : w.mods[mi].grps) {
            unsigned gi = lm.grp_index(gname);
            ASSERT_NE(gi, 0u) << gname;
            // Collects the segment members of the linked group. The test is for containment, so
            // additional members in the linked group do not fail it.
            std::set<unsigned> have;
            for (const auto& d : lm.grps[gi - 1].descs)
                if (d.kind == 0xFF) have.insert(d.vals[0]);
            for (unsigned k : members) EXPECT_TRUE(have.count(L.piece[mi].at(k - 1).gseg)) << gname;
        }
    }

    // Data: each global segment's image equals the inputs' bytes placed at
    // their piece bases; the fixups of each data record mean what the
    // input's meant.
    ASSERT_EQ(lm.modules.size(), w.mods.size());
    // Keyed by global segment and then by offset, so a byte that was never written differs from
    // one written as 0. Where records overlap, the later one wins in both images.
    std::map<unsigned, std::map<std::uint32_t, std::uint8_t>> want_img, got_img;
    for (std::size_t mi = 0; mi < w.mods.size(); ++mi) {
        const ObjModule& om = w.mods[mi];
        const LModule& lmod = lm.modules[mi];
        // Records are paired by position: the linker is expected to keep one output record for
        // each input record, in the same order.
        ASSERT_EQ(lmod.data.size(), om.data.size()) << om.file;
        for (std::size_t di = 0; di < om.data.size(); ++di) {
            const ObjData& in = om.data[di];
            const LData& out = lmod.data[di];
            const Placement& pl = L.piece[mi].at(in.seg - 1);
            EXPECT_EQ(out.type, LEDATA);
            EXPECT_EQ(out.seg, pl.gseg);
            EXPECT_EQ(out.offset, pl.base + in.offset);
            for (std::size_t i = 0; i < in.data.size(); ++i) want_img[pl.gseg][pl.base + in.offset + i] = in.data[i];
            for (std::size_t i = 0; i < out.data.size(); ++i) got_img[out.seg][out.offset + i] = out.data[i];
            ASSERT_EQ(out.fixups.size(), in.fixups.size()) << om.file << " record " << di;
            for (std::size_t k = 0; k < in.fixups.size(); ++k) {
                const LSub& fi = in.fixups[k];
                const LSub& fo = out.fixups[k];
                SCOPED_TRACE(om.file + " fixup " + std::to_string(k) + ": " + describe(fi.body) + " -> " +
                             describe(fo.body));
                EXPECT_EQ(fo.locat, fi.locat);
                // The out_ functions read the datum fields directly and resolve no threads, so
                // frame and target must be spelled out in the fixup.
                EXPECT_FALSE(fo.body.frame_thread || fo.body.target_thread);
                EXPECT_EQ(out_frame(lm, fo.body), w.in_frame(mi, fi.body));
                Ref want = w.in_target(mi, fi.body);
                Ref got = out_target(lm, fo.body);
                // Location type 2 patches a segment base, for which the offset has no effect. Both
                // offsets are cleared because in_target has added the piece base, which the linked
                // fixup does not show.
                if (fi.loc == 2) {
                    EXPECT_TRUE(fo.body.no_disp);  // a base fixup carries no displacement
                    want.offset = got.offset = 0;
                }
                EXPECT_EQ(got, want);
            }
        }
    }
    EXPECT_EQ(got_img, want_img);

    // One start address, the main module's, in logical form.
    int with_start = 0;
    for (std::size_t mi = 0; mi < w.mods.size(); ++mi) {
        if (!w.mods[mi].start) continue;
        ++with_start;
        // 0xC1 combines 0x80 for a main module, 0x40 for a start address present and 0x01 for its
        // logical form.
        EXPECT_EQ(lm.modend_type, 0xC1u);
        ASSERT_TRUE(lm.start_logical.has_value());
        EXPECT_EQ(out_target(lm, *lm.start_logical), w.in_target(mi, *w.mods[mi].start));
        EXPECT_EQ(out_frame(lm, *lm.start_logical), w.in_frame(mi, *w.mods[mi].start));
    }
    EXPECT_EQ(with_start, 1);
    EXPECT_FALSE(lm.regint.has_value());
    EXPECT_FALSE(lm.init_code.has_value());
}

// One end-to-end link: the sources assembled (in link order), the
// library made of some of them (members in library order), the command,
// and what the linked module and the print file must show.
struct E2ECase {
    const char* name;
    const char* src_dir;
    std::vector<std::string> objs;      // linked as object files, in order
    std::vector<std::string> members;   // put into parts.lib, linked after the objects
    std::vector<std::string> modules;   // module bodies expected, in order
    const char* map_text;               // expected in the print file ("" none)
    std::uint32_t stack_length;         // of segment stack/STACK (0: not checked)
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case name instead of a
// dump of the struct's bytes.
void PrintTo(const E2ECase& c, std::ostream* os) { *os << c.name; }

const E2ECase kE2ECases[] = {
    // The stack pieces end at the top of the stack segment; the code pieces
    // follow each other.
    {"ThreeModulesWithGroupsStackAndFarCalls", "tests/linker/asm", {"main", "util", "table"}, {},
     {"main", "util", "table"}, "", 0x300},
    // The members needed come in, in library order; the unused one stays out.
    {"LibraryMembersAreLinkedFromTheirPositions", "tests/linker/asm", {"main"}, {"unused", "table", "util"},
     {"main", "table", "util"}, "", 0},
    {"TheDemoSampleLinks", "examples", {"main", "util"}, {}, {"main", "util"}, "LINK MAP OF MODULE main", 0},
};

class EndToEnd : public ::testing::TestWithParam<E2ECase> {};

TEST_P(EndToEnd, LinkedModuleMatchesItsInputs) {
    const E2ECase& c = GetParam();
    if (!lnktest::have_nasm()) GTEST_SKIP() << "nasm not installed";
    lnktest::Folder d(std::string("e2e-") + c.name);
    std::map<std::string, Bytes> obj;
    std::string cmd;
    for (const std::string& n : c.objs) {
        obj[n] = lnktest::nasm(c.src_dir, n);
        // Builds the comma-separated input list, for example main.obj,util.obj,table.obj.
        cmd += (cmd.empty() ? "" : ",") + n + ".obj";
    }
    if (!c.members.empty()) {
        std::vector<LibMember> ms;
        for (const std::string& n : c.members) {
            obj[n] = lnktest::nasm(c.src_dir, n);
            ms.push_back(member(n, obj[n]));
        }
        write_library("parts.lib", ms);
        cmd += ",parts.lib";
    }
    lnktest::LinkRun r = lnktest::link(cmd + " TO prog.lnk", "prog.lnk", "prog.mp1");
    ASSERT_EQ(r.status, 0) << r.console;
    World w;
    std::vector<std::string> names;
    for (const auto& m : r.lm.modules) {
        names.push_back(m.name);
        ASSERT_TRUE(obj.count(m.name)) << m.name;
        // The modules are read in the order the linked file lists them, and library members that
        // were left out are not read. The layout depends on that order, so names is compared with
        // the case's own list below.
        w.mods.push_back(read_obj(m.name + ".obj"));
    }
    EXPECT_EQ(names, c.modules);
    w.layout = expected_layout(w.mods);
    check_against_inputs(r.lm, w);
    EXPECT_EQ(r.lm.header_type, LHEADR);
    if (c.stack_length != 0) {
        unsigned stack = r.lm.seg_index("stack", "STACK");
        // seg_index returns 0 when there is no such segment, which would make the index below
        // wrap.
        ASSERT_NE(stack, 0u);
        EXPECT_EQ(r.lm.segs[stack - 1].length, c.stack_length);
    }
    if (*c.map_text) {
        EXPECT_NE(r.map.find(c.map_text), std::string::npos) << r.map;
    }
}

// The generator turns the case name into the test name, so case names must be unique and consist
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Programs, EndToEnd, ::testing::ValuesIn(kE2ECases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST(EndToEndLink, UnresolvedExternalsStayExternals) {
    if (!lnktest::have_nasm()) GTEST_SKIP() << "nasm not installed";
    lnktest::Folder d("e2e-unres");
    lnktest::nasm("tests/linker/asm", "main");
    lnktest::nasm("tests/linker/asm", "util");
    // The module table is left out on purpose. Missing symbols are a warning here, so the status
    // stays 0 and the linked module is still written.
    lnktest::LinkRun r = lnktest::link("main.obj,util.obj TO prog.lnk", "prog.lnk", "prog.mp1");
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_NE(r.console.find("WARNING 12:  Unresolved symbols"), std::string::npos) << r.console;
    const LinkedModule& lm = r.lm;
    ASSERT_TRUE(lm.ok()) << lm.problems.front();
    std::set<std::string> ext;
    for (const auto& e : lm.exts) ext.insert(e.name);
    // Compared as a whole set, so a symbol that util resolves must no longer be listed.
    EXPECT_EQ(ext, (std::set<std::string>{"table", "table_end"}));
    // Every reference to them is a T2 fixup with the global index.
    int refs = 0;
    for (const auto* d : lm.all_data())
        for (const auto& f : d->fixups)
            if ((f.body.target_method & 3) == 2) {
                ++refs;
                ASSERT_TRUE(f.body.target_datum.has_value());
                EXPECT_TRUE(ext.count(lm.exts.at(*f.body.target_datum - 1).name));
            }
    // Without a lower bound the loop would also pass on a module with no external references at
    // all.
    EXPECT_GE(refs, 3);
}

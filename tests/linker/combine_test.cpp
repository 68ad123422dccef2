// Segment and group combination, seen through the linked module and the
// linker's state after a whole link.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/link_harness.h"
#include "linker/combine.h"

namespace {

using namespace lnktest;
using namespace omftest;

// The align and comb values go unchanged into acbp() as the record's field codes. The length word
// of a SEGDEF has 16 bits, so 65536 cannot stand in it and needs the B bit instead.
struct PieceDef {
    unsigned align, comb;
    std::uint32_t len;  // 0x10000: B bit with length 0
};

// One row of the table: the pieces in link order and what the link must make of them. The text in
// what names both the test and its folder, so it must differ from row to row.
struct CombCase {
    const char* what;
    std::vector<PieceDef> pieces;
    // Needs one entry per piece, since the test indexes it by piece number. In "byte-para" the
    // first piece ends at 3, the second is rounded up to 0x10, and 0x10 + 5 gives the length 0x15.
    std::vector<std::uint32_t> bases;  // per piece, in the linker's state
    std::uint32_t length;              // of the first global segment (65536 when B)
    std::size_t segments;              // global segments made
    // Expected counts of warning 8 (a piece refused because its combination does not fit) and
    // warning 17 (segment overflow).
    int w8, w17;
};

// Each piece in a module of its own, all named S of class C, with a public
// Pn at offset 2 of piece n.
LinkRun link_pieces(const std::string& tag, const std::vector<PieceDef>& pieces) {
    // The folder object lives only until this function returns, so the checks made afterwards rest
    // on what the returned LinkRun holds.
    Folder d(tag);
    std::string cmd;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const PieceDef& p = pieces[i];
        bool big = p.len == 0x10000;
        std::string pub = "P" + std::to_string(i);
        // Name indexes count from 1: 2 is S, 3 is C and 1 is the empty overlay name. The public
        // refers to segment 1, the module's one SEGDEF, and no group.
        Bytes m = module("M" + std::to_string(i),
                         {lnames({"", "S", "C"}), segdef(acbp(p.align, p.comb, big), big ? 0 : p.len, 2, 3, 1),
                          pubdef(0, 1, {{pub, 2}})});
        std::string f = "m" + std::to_string(i) + ".obj";
        d.put_raw(f, m);
        // The order of this list is the link order, which makes piece i the first segment of
        // modules[i] in the linker's state.
        cmd += (i ? ", " : "") + f;
    }
    return link(cmd + " TO p.lnk");
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CombCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const CombCase& c, std::ostream* os) { *os << c.what; }

class PieceCombination : public ::testing::TestWithParam<CombCase> {};

// Checks each row twice: in the linker's own state, where bases and lengths may pass 64K, and in
// the linked module, whose fields cannot hold such values.
TEST_P(PieceCombination, PlacesPiecesAndSizesTheSegment) {
    const CombCase& c = GetParam();
    LinkRun r = link_pieces(std::string("comb-") + c.what, c.pieces);
    // Refused and overflowing pieces bring warnings only, so the status stays 0 in these rows too.
    ASSERT_EQ(r.status, 0) << r.console;
    ASSERT_TRUE(r.lm.ok()) << r.lm.problems.front();
    EXPECT_EQ(r.warnings(8), c.w8);
    EXPECT_EQ(r.warnings(17), c.w17);
    // Must stop the test on a mismatch, because entry 0 of the table is read further down.
    ASSERT_EQ(r.L.comb.glb_seg_tab.size(), c.segments);
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        const zollink::seg_entry& s = r.L.modules[i].segs[0];
        EXPECT_EQ(s.piece_base, c.bases[i]) << "piece " << i;
        // The public moves with its piece (offsets are 16-bit in PUBDEF).
        const LPub* p = r.lm.pub("P" + std::to_string(i));
        ASSERT_NE(p, nullptr);
        // In "past-64k" piece 2 has base 0x14000, so its public is at 0x14002 in the linker and at
        // 0x4002 in the linked module. A refused or left-out piece has base 0 and its public stays
        // at 2.
        EXPECT_EQ(p->offset, (c.bases[i] + 2) & 0xFFFF) << "piece " << i;
        // The segment number in the linked module is the same as the linker's global segment
        // index, also for a public whose piece was refused.
        EXPECT_EQ(p->base.seg, s.gseg);
    }
    ASSERT_EQ(r.lm.segs.size(), c.segments);
    // The linked module states at most 64K, with the B bit set, while the linker goes on counting:
    // "one-over" has 0x10000 here and 0x10001 in the table entry checked last.
    EXPECT_EQ(r.lm.segs[0].length, std::min<std::uint32_t>(c.length, 0x10000));
    EXPECT_EQ(r.lm.segs[0].acbp & 2, c.length >= 0x10000 ? 2u : 0u);
    EXPECT_EQ(r.L.comb.glb_seg_tab[0].length, c.length);
}

// Codes 5 and 7 align the tops of the pieces, so a base is the segment's length less the piece's
// own. For 5 the lengths add up: in "stack3" the total is 0x60 and the bases are 0x50, 0x40 and
// 0x30. For 7 the longest piece counts: in "comb7" that is 0x30, giving 0x20, 0 and 0x10. Codes 1
// and 6 lay the pieces over each other at 0 and keep the longest length. Code 4 adds the lengths
// but leaves the bases at 0. Code 0 gives each piece a segment of its own.
const CombCase kCombCases[] = {
    {"byte-byte", {{1, 2, 3}, {1, 2, 5}}, {0, 3}, 8, 1, 0, 0},
    {"byte-para", {{1, 2, 3}, {3, 2, 5}}, {0, 0x10}, 0x15, 1, 0, 0},
    {"byte-word", {{1, 2, 3}, {2, 2, 2}}, {0, 4}, 6, 1, 0, 0},
    {"byte-page", {{1, 2, 1}, {4, 2, 1}}, {0, 0x100}, 0x101, 1, 0, 0},
    {"halves", {{1, 2, 0x8000}, {1, 2, 0x8000}}, {0, 0x8000}, 0x10000, 1, 0, 0},
    {"empty-on-top", {{1, 2, 0x8000}, {1, 2, 0x8000}, {1, 2, 0}}, {0, 0x8000, 0x10000}, 0x10000, 1, 0, 0},
    {"one-over", {{1, 2, 0x8000}, {1, 2, 0x8000}, {1, 2, 1}}, {0, 0x8000, 0x10000}, 0x10001, 1, 0, 1},
    // Past 64K every later piece warns and none is put over another.
    {"past-64k",
     {{1, 2, 0xC000}, {1, 2, 0x8000}, {1, 2, 0x10}, {2, 2, 0x11}, {3, 2, 1}},
     {0, 0xC000, 0x14000, 0x14010, 0x14030},
     0x14031, 1, 0, 4},
    {"stack", {{1, 5, 0x100}, {1, 5, 0x40}}, {0x40, 0x100}, 0x140, 1, 0, 0},
    {"stack3", {{1, 5, 0x10}, {1, 5, 0x20}, {1, 5, 0x30}}, {0x50, 0x40, 0x30}, 0x60, 1, 0, 0},
    // An overflowing stack piece is left out and keeps base 0.
    {"stack-over", {{1, 5, 0xF000}, {1, 5, 0x2000}, {1, 5, 0x100}}, {0x100, 0, 0xF000}, 0xF100, 1, 0, 1},
    {"stack-full", {{1, 5, 0xF000}, {1, 5, 0x1000}}, {0x1000, 0xF000}, 0x10000, 1, 0, 0},
    {"common", {{1, 6, 0x20}, {1, 6, 0x80}}, {0, 0}, 0x80, 1, 0, 0},
    {"memory", {{1, 1, 0x80}, {1, 1, 0x20}}, {0, 0}, 0x80, 1, 0, 0},
    {"memory-64k", {{1, 1, 0x80}, {1, 1, 0x10000}, {1, 1, 0x20}}, {0, 0, 0}, 0x10000, 1, 0, 0},
    {"comb4", {{1, 4, 0x10}, {1, 4, 0x20}}, {0, 0}, 0x30, 1, 0, 0},
    {"comb4-over", {{1, 4, 0xF000}, {1, 4, 0x2000}}, {0, 0}, 0xF000, 1, 0, 1},
    {"comb7", {{1, 7, 0x10}, {1, 7, 0x30}, {1, 7, 0x20}}, {0x20, 0, 0x10}, 0x30, 1, 0, 0},
    {"private", {{1, 0, 3}, {1, 0, 5}}, {0, 0}, 3, 2, 0, 0},
    // A refused piece stays at base 0: its own offsets are not moved.
    {"public-after-private", {{1, 0, 3}, {1, 2, 5}}, {0, 0}, 3, 1, 1, 0},
    {"common-after-public", {{1, 2, 0x10}, {1, 6, 0x20}, {1, 2, 4}}, {0, 0, 0x10}, 0x14, 1, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Pieces, PieceCombination, ::testing::ValuesIn(kCombCases),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so the dashes are replaced. This works on a copy;
                             // the folder names made from the table keep their dashes.
                             std::string n = info.param.what;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

// The LTL pieces have the same name and class in both modules and differ in length alone, 0x10
// against 0x20. The absolute ones are written with alignment 5, for which segdef_abs adds no name
// indexes, so there is nothing to match them by.
TEST(Combination, LtlAndNamelessAbsolutePiecesNeverCombine) {
    Folder d("comb-ltl");
    Rec ltl1(SEGDEF), ltl2(SEGDEF);
    ltl1.b(acbp(6, 2)).b(0).w(0x200).w(0).w(0x10).idx(2).idx(3).idx(1);
    ltl2.b(acbp(6, 2)).b(0).w(0x200).w(0).w(0x20).idx(2).idx(3).idx(1);
    d.put_raw("a.obj", module("A", {lnames({"", "S", "C"}), ltl1, segdef_abs(acbp(5, 2), 0x1234, 5, 0x10)}));
    d.put_raw("b.obj", module("B", {lnames({"", "S", "C"}), ltl2, segdef_abs(acbp(5, 2), 0x1234, 5, 0x10)}));
    LinkRun r = link("a.obj, b.obj TO p.lnk");
    ASSERT_EQ(r.status, 0) << r.console;
    // The one warning belongs to the second LTL piece. The two absolute pieces are equal in frame
    // and offset, yet they stay two segments and bring no warning.
    EXPECT_EQ(r.warnings(8), 1);
    // One LTL segment (the second piece refused), two absolute ones.
    ASSERT_EQ(r.lm.segs.size(), 3u);
    // The first piece's length alone: neither the sum 0x30 nor the longer 0x20.
    EXPECT_EQ(r.lm.segs[0].length, 0x10u);
    EXPECT_EQ(r.lm.segs[1].align(), 5u);
    EXPECT_EQ(r.lm.segs[1].frame, 0x1234u);
    EXPECT_EQ(r.lm.segs[1].frame_offset, 5u);
    EXPECT_EQ(r.lm.segs[2].align(), 5u);
    EXPECT_EQ(r.L.modules[1].segs[0].piece_base, 0u);
}

// The single error is reported against b.obj, the module whose piece would have to join the one
// from a.obj.
TEST(Combination, CombinationThreeIsNoObjectFile) {
    Folder d("comb-3");
    d.put_raw("a.obj", module("A", {lnames({"", "S", "C"}), segdef(acbp(1, 3), 4, 2, 3, 1)}));
    d.put_raw("b.obj", module("B", {lnames({"", "S", "C"}), segdef(acbp(1, 3), 4, 2, 3, 1)}));
    LinkRun r = link("a.obj, b.obj TO p.lnk");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.errors(26), 1);
    EXPECT_NE(r.console.find("FILE:  b.obj"), std::string::npos);
}

// The piece of a.obj takes bytes 0 to 2. The paragraph-aligned piece of b.obj then starts at 0x10,
// so its data at offset 1 lands at 0x11 of the same global segment 1.
TEST(Combination, DataRecordsFollowTheirPieces) {
    Folder d("comb-data");
    d.put_raw("a.obj", module("A", {lnames({"", "S", "C"}), segdef(acbp(1, 2), 3, 2, 3, 1), ledata(1, 0, {1, 2, 3})}));
    d.put_raw("b.obj", module("B", {lnames({"", "S", "C"}), segdef(acbp(3, 2), 2, 2, 3, 1), ledata(1, 1, {9})}));
    LinkRun r = link("a.obj, b.obj TO p.lnk");
    ASSERT_EQ(r.status, 0) << r.console;
    auto data = r.lm.all_data();
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0]->offset, 0u);
    EXPECT_EQ(data[1]->offset, 0x11u);
    EXPECT_EQ(data[1]->seg, 1u);
}

// Each warning of the combination names what it is about, in the lines its
// message has: the refused piece's file, module, segment and class; the
// overflowing segment and class; the group.
TEST(Combination, WarningsNameWhatTheyAreAbout) {
    // The block is looked for in the console as one run of text, so the order of the lines and
    // their spacing count as well as the names.
    struct Case {
        const char* what;
        std::vector<Bytes> modules;
        std::string block;
    };
    // The name passed in is the module's; the file names m0.obj, m1.obj come from the position in
    // the list. The rows must keep the two in step, as the text for "w8" names both.
    auto piece = [](const char* name, unsigned comb, unsigned len) {
        return module(name, {lnames({"", "SEG", "CLS"}), segdef(acbp(1, comb), len, 2, 3, 1)});
    };
    // Each module brings a piece of the same segment D. The second definition therefore adds no
    // new member to the group, and warning 14 is still expected.
    auto in_group = [](const char* name) {
        return module(name, {lnames({"", "DGROUP", "D"}), segdef(acbp(2, 2), 2, 3, 3, 1), grpdef(2, {1})});
    };
    // Names external 1 of its module as the group's component. It goes into the "w29" row, where
    // that external is ABSX.
    Rec fe(GRPDEF);
    fe.idx(2).b(0xFE).idx(1);
    // In "w8" a piece of combination 6 meets a segment begun with 2. In both overflow rows 0xF000
    // + 0x2000 = 0x11000 passes 64K.
    const std::vector<Case> cases = {
        {"w8", {piece("M0", 2, 0x10), piece("M1", 6, 0x10)},
         "\nWARNING 8:  Segment combination error\n  FILE:  m1.obj\n  MODULE:  M1\n  SEGMENT:  SEG\n"
         "  CLASS:  CLS\n"},
        {"w17-public", {piece("M0", 2, 0xF000), piece("M1", 2, 0x2000)},
         "\nWARNING 17:  Segment overflow\n  SEGMENT:  SEG\n  CLASS:  CLS\n"},
        {"w17-stack", {piece("M0", 5, 0xF000), piece("M1", 5, 0x2000)},
         "\nWARNING 17:  Segment overflow\n  SEGMENT:  SEG\n  CLASS:  CLS\n"},
        {"w14", {in_group("M0"), in_group("M1")}, "\nWARNING 14:  Group enlarged\n  GROUP:  DGROUP\n"},
        // An external component that turns out to be an absolute public has
        // no segment to stand for.
        {"w29",
         {module("M0", {lnames({"", "GX"}), extdef({"ABSX"}), fe}),
          module("M1", {lnames({""}), pubdef(0, 0, {{"ABSX", 5}}, 0x1234)})},
         "\nWARNING 29:  Gruop has bad external reference\n  GROUP:  GX\n"},
    };
    for (const Case& c : cases) {
        Folder d(std::string("comb-warn-") + c.what);
        std::string cmd;
        for (std::size_t i = 0; i < c.modules.size(); ++i) {
            std::string f = "m" + std::to_string(i) + ".obj";
            d.put_raw(f, c.modules[i]);
            cmd += (i ? ", " : "") + f;
        }
        LinkRun r = link(cmd + " TO p.lnk");
        ASSERT_EQ(r.status, 0) << c.what << r.console;
        EXPECT_NE(r.console.find(c.block), std::string::npos) << c.what << r.console;
        // The group itself is still written, but the bad component leaves no descriptor in it.
        if (std::string(c.what) == "w29") {
            ASSERT_EQ(r.lm.grps.size(), 1u);
            EXPECT_TRUE(r.lm.grps[0].descs.empty());
        }
    }
}

// ---------------------------------------------------------------- groups

TEST(Groups, DefinitionsOfOneNameJoinFirstThenNewestFirst) {
    // Module A gives SA and SB. Of the later definitions C comes before B: its SB is a member
    // already, so it adds SD, and then B adds SC.
    Folder d("grp-join");
    d.put_raw("a.obj", module("A", {lnames({"", "DGROUP", "SA", "SB", "D"}), segdef(acbp(2, 2), 2, 3, 5, 1),
                                 segdef(acbp(2, 2), 2, 4, 5, 1), grpdef(2, {1, 2})}));
    d.put_raw("b.obj", module("B", {lnames({"", "SC", "D", "DGROUP"}), segdef(acbp(2, 2), 2, 2, 3, 1), grpdef(4, {1})}));
    d.put_raw("c.obj", module("C", {lnames({"", "SB", "SD", "D", "DGROUP"}), segdef(acbp(2, 2), 2, 2, 4, 1),
                                 segdef(acbp(2, 2), 2, 3, 4, 1), grpdef(5, {1, 2})}));
    LinkRun r = link("a.obj, b.obj, c.obj TO p.lnk");
    ASSERT_EQ(r.status, 0) << r.console;
    // Two later modules enlarge the group, but the warning comes once.
    EXPECT_EQ(r.warnings(14), 1);
    EXPECT_NE(r.console.find("GROUP:  DGROUP"), std::string::npos);
    ASSERT_EQ(r.lm.grps.size(), 1u);
    const LGrp& g = r.lm.grps[0];
    EXPECT_EQ(r.lm.name_of(g.name), "DGROUP");
    std::vector<std::string> members;
    for (const LGrpDesc& e : g.descs) {
        ASSERT_EQ(e.kind, 0xFFu);
        members.push_back(r.lm.seg_name(e.vals[0]));
    }
    EXPECT_EQ(members, (std::vector<std::string>{"SA", "SB", "SD", "SC"}));
    // Every module's group index maps to the one global group.
    for (const auto& m : r.L.modules) {
        // The modules know DGROUP under different name indexes (2, 4 and 5), but each local group
        // entry must lead to global group 1.
        for (const auto& gr : m.grps) EXPECT_EQ(gr.ggrp, 1u);
    }
}

TEST(Groups, NameTripleDescriptorsBringTheirSegments) {
    // The two X segments differ in class, so they stay separate as global segments 1 and 2, and Y
    // is 3.
    Folder d("grp-fd");
    // Segments X (class C1), X (class C2), Y; then a group naming X of any
    // class, twice, and X of class C1, which the first entry covers.
    d.put_raw("a.obj", module("A", {lnames({"", "X", "Y", "C1", "C2"}), segdef(acbp(1, 2), 1, 2, 4, 1),
                                 segdef(acbp(1, 2), 1, 2, 5, 1), segdef(acbp(1, 2), 1, 3, 4, 1)}));
    // In a name triple (FDh) the indexes are segment, class and overlay, and 0 matches anything.
    Rec g(GRPDEF);
    g.idx(4).b(0xFD).idx(2).idx(0).idx(0).b(0xFD).idx(2).idx(3).idx(0).b(0xFB).b(1).w(0x100).w(0x80).b(0xFA).w(0x40).b(3);
    d.put_raw("b.obj", module("B", {lnames({"", "X", "C1", "G"}), g}));
    LinkRun r = link("a.obj, b.obj TO p.lnk");
    ASSERT_EQ(r.status, 0) << r.console;
    ASSERT_TRUE(r.lm.ok()) << r.lm.problems.front();
    ASSERT_EQ(r.lm.grps.size(), 1u);
    const auto& e = r.lm.grps[0].descs;
    // The segments found come first as FFh entries, followed by the triple itself. The second
    // triple disappears, and the last two descriptors pass through, which makes 2 + 1 + 2 = 5.
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].kind, 0xFFu);
    EXPECT_EQ(e[0].vals[0], 1u);
    EXPECT_EQ(e[1].kind, 0xFFu);
    EXPECT_EQ(e[1].vals[0], 2u);
    EXPECT_EQ(e[2].kind, 0xFDu);
    // The linked module has its own name list, so the expected index is looked up there and not
    // taken from b.obj.
    EXPECT_EQ(e[2].vals, (std::vector<unsigned>{r.lm.name_index("X"), 0, 0}));
    EXPECT_EQ(e[3].kind, 0xFBu);  // copied as read
    EXPECT_EQ(e[3].vals, (std::vector<unsigned>{1, 0x100, 0x80}));
    EXPECT_EQ(e[4].kind, 0xFAu);
    EXPECT_EQ(e[4].vals, (std::vector<unsigned>{0x40, 3}));
}

TEST(Groups, NameTripleOfAnySegmentCoversLaterOnes) {
    Folder d("grp-fd0");
    d.put_raw("a.obj", module("A", {lnames({"", "X", "Y", "C1", "C2"}), segdef(acbp(1, 2), 1, 2, 4, 1),
                                 segdef(acbp(1, 2), 1, 2, 5, 1), segdef(acbp(1, 2), 1, 3, 4, 1)}));
    // Any segment of class C1 (X and Y), then Y of class C1, which that entry
    // covers, then Y of class C2, which names no segment but is kept.
    Rec g(GRPDEF);
    // The first triple gives only a class, C1, which matches global segments 1 (X) and 3 (Y) but
    // not 2, the X of class C2.
    g.idx(6).b(0xFD).idx(0).idx(4).idx(0).b(0xFD).idx(3).idx(4).idx(0).b(0xFD).idx(3).idx(5).idx(0);
    d.put_raw("b.obj", module("B", {lnames({"", "X", "Y", "C1", "C2", "G"}), g}));
    LinkRun r = link("a.obj, b.obj TO p.lnk");
    ASSERT_EQ(r.status, 0) << r.console;
    ASSERT_EQ(r.lm.grps.size(), 1u);
    const auto& e = r.lm.grps[0].descs;
    // Two segments found, the triple that found them and the one without a match; the covered
    // triple is gone.
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].kind, 0xFFu);
    EXPECT_EQ(e[0].vals[0], 1u);
    EXPECT_EQ(e[1].kind, 0xFFu);
    EXPECT_EQ(e[1].vals[0], 3u);
    EXPECT_EQ(e[2].kind, 0xFDu);
    EXPECT_EQ(e[2].vals, (std::vector<unsigned>{0, r.lm.name_index("C1"), 0}));
    EXPECT_EQ(e[3].kind, 0xFDu);
    EXPECT_EQ(e[3].vals, (std::vector<unsigned>{r.lm.name_index("Y"), r.lm.name_index("C2"), 0}));
}

TEST(Groups, ExternalComponents) {
    Folder d("grp-fe");
    // U stays unresolved; R is defined in segment T of module B.
    Rec g(GRPDEF);
    // The group is read before b.obj defines R, so what becomes of the components depends on
    // publics of later modules.
    g.idx(2).b(0xFE).idx(1).b(0xFE).idx(2);
    d.put_raw("a.obj", module("A", {lnames({"", "G"}), extdef({"U", "R"}), g}));
    d.put_raw("b.obj", module("B", {lnames({"", "S", "T"}), segdef(acbp(1, 2), 4, 2, 2, 1), segdef(acbp(1, 2), 4, 3, 3, 1),
                                 pubdef(0, 2, {{"R", 1}})}));
    LinkRun r = link("a.obj, b.obj TO p.lnk");
    ASSERT_EQ(r.status, 0) << r.console;
    ASSERT_EQ(r.lm.grps.size(), 1u);
    const auto& e = r.lm.grps[0].descs;
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].kind, 0xFEu);
    // The unresolved component remains an FEh entry, but its index now counts in the linked
    // module's external list.
    EXPECT_EQ(e[0].vals[0], r.lm.ext_index("U"));
    EXPECT_EQ(e[1].kind, 0xFFu);
    // R lies in the second segment of b.obj, so the group takes in T and not S.
    EXPECT_EQ(r.lm.seg_name(e[1].vals[0]), "T");
}

TEST(Groups, BadDescriptorsAreBadObjectFiles) {
    struct Bad {
        const char* what;
        Rec grp;
    };
    // The module around each record has three names, one segment and no externals, which puts the
    // indexes 5, 3 and 9 out of range. In "cut-index" the byte 81h opens a two-byte index whose
    // second byte is missing. In "cut-ltl" the descriptor ends after one of its two words.
    std::vector<Bad> cases;
    cases.push_back({"segment-beyond", Rec(GRPDEF).idx(2).b(0xFF).idx(5)});
    cases.push_back({"segment-zero", Rec(GRPDEF).idx(2).b(0xFF).idx(0)});
    cases.push_back({"external-beyond", Rec(GRPDEF).idx(2).b(0xFE).idx(3)});
    cases.push_back({"name-beyond", Rec(GRPDEF).idx(2).b(0xFD).idx(9).idx(0).idx(0)});
    cases.push_back({"cut-index", Rec(GRPDEF).idx(2).b(0xFF).b(0x81)});
    cases.push_back({"cut-ltl", Rec(GRPDEF).idx(2).b(0xFB).b(1).w(2)});
    for (const Bad& c : cases) {
        Folder d(std::string("grp-bad-") + c.what);
        d.put_raw("a.obj", module("A", {lnames({"", "G", "S"}), segdef(acbp(1, 2), 4, 3, 3, 1), c.grp}));
        LinkRun r = link("a.obj TO p.lnk");
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.errors(23), 1) << c.what << r.console;
        EXPECT_NE(r.console.find("FILE:  a.obj"), std::string::npos) << c.what;
    }
}

// ---------------------------------------------------------------- controls

Bytes two_groups() {
    // G1 holds S1 and G2 holds S2. The segment names differ from the group names, which the test
    // of unknown groups relies on when it tries to rename S1.
    return module("A", {lnames({"", "G1", "G2", "S1", "S2"}), segdef(acbp(1, 2), 1, 4, 4, 1),
                        segdef(acbp(1, 2), 1, 5, 5, 1), grpdef(2, {1}), grpdef(3, {2})});
}

TEST(RenameGroups, GivesTheGroupItsNewName) {
    Folder d("ren-ok");
    d.put_raw("a.obj", two_groups());
    LinkRun r = link("a.obj TO p.lnk RENAMEGROUPS(G1 TO NEWG)");
    ASSERT_EQ(r.status, 0) << r.console;
    ASSERT_EQ(r.lm.grps.size(), 2u);
    EXPECT_EQ(r.lm.name_of(r.lm.grps[0].name), "NEWG");
    EXPECT_EQ(r.lm.name_of(r.lm.grps[1].name), "G2");
}

TEST(RenameGroups, ChainedPairsSeeEarlierRenames) {
    Folder d("ren-chain");
    d.put_raw("a.obj", two_groups());
    // After G1 becomes X, G2 may take the name G1; renaming G1 again then
    // means the former G2.
    LinkRun r = link("a.obj TO p.lnk RENAMEGROUPS(G1 TO X, G2 TO G1, G1 TO Y)");
    ASSERT_EQ(r.status, 0) << r.console;
    // The names go from G1, G2 to X, G2, then X, G1, then X, Y. Were the pairs matched against the
    // names as first read, Y would fall to the first group.
    EXPECT_EQ(r.lm.name_of(r.lm.grps[0].name), "X");
    EXPECT_EQ(r.lm.name_of(r.lm.grps[1].name), "Y");
}

TEST(RenameGroups, NewNameTakenIsWarningOld) {
    Folder d("ren-taken");
    d.put_raw("a.obj", two_groups());
    LinkRun r = link("a.obj TO p.lnk RENAMEGROUPS(G1 TO G2)");
    ASSERT_EQ(r.status, 0) << r.console;
    // A clash is only a warning: it names the new name, and both groups keep the names they had.
    EXPECT_EQ(r.warnings(21), 1);
    EXPECT_NE(r.console.find("NAME:  G2"), std::string::npos);
    EXPECT_EQ(r.lm.name_of(r.lm.grps[0].name), "G1");
    EXPECT_EQ(r.lm.name_of(r.lm.grps[1].name), "G2");
}

TEST(RenameGroups, UnknownGroupIsError39) {
    // Both must end in the same error: it is not enough that the name is known, it has to belong
    // to a group.
    for (const char* old_name : {"NOPE", "S1"}) {  // never a name / a name but no group
        Folder d(std::string("ren-unknown-") + old_name);
        d.put_raw("a.obj", two_groups());
        LinkRun r = link(std::string("a.obj TO p.lnk RENAMEGROUPS(") + old_name + " TO Z)");
        EXPECT_EQ(r.status, 2) << old_name;
        EXPECT_EQ(r.errors(39), 1) << r.console;
        EXPECT_NE(r.console.find(std::string("GROUP:  ") + old_name), std::string::npos);
    }
}

TEST(OverlayControl, NamesTheOverlayOfAllButStackAndMemorySegments) {
    Folder d("ovl-names");
    // Name 7 is OLD and name 1 is empty, so the control has to replace an existing overlay name
    // (the first segment) as well as fill in an empty one (the second and the last).
    d.put_raw("a.obj", module("A", {lnames({"", "CODE", "DATA", "STK", "MEM", "C4", "OLD"}), segdef(acbp(1, 2), 1, 2, 2, 7),
                                 segdef(acbp(1, 6), 1, 3, 3, 1), segdef(acbp(1, 5), 1, 4, 4, 7),
                                 segdef(acbp(1, 1), 1, 5, 5, 7), segdef(acbp(1, 4), 1, 6, 6, 7),
                                 segdef(acbp(1, 0), 1, 2, 3, 1)}));
    LinkRun r = link("a.obj TO p.lnk OVERLAY(OV1)");
    ASSERT_EQ(r.status, 0) << r.console;
    ASSERT_EQ(r.lm.segs.size(), 6u);
    std::vector<std::string> ovl;
    for (const LSeg& s : r.lm.segs) ovl.push_back(r.lm.name_of(s.ovl));
    // The segment of combination 4 keeps OLD too, along with the stack (5) and memory (1)
    // segments. Combinations 0, 2 and 6 get the new name.
    EXPECT_EQ(ovl, (std::vector<std::string>{"OV1", "OV1", "OLD", "OLD", "OLD", "OV1"}));
    // Naming an overlay also changes the module's header record to RHEADR, which counts one
    // overlay.
    EXPECT_EQ(r.lm.header_type, RHEADR);
    EXPECT_EQ(r.lm.rh_ovls, 1u);
}

// ---------------------------------------------------------------- externals

TEST(UnresolvedExternals, OneEntryPerNameInModuleOrder) {
    Folder d("ext-share");
    d.put_raw("a.obj", module("A", {lnames({""}), extdef({"X"})}));
    d.put_raw("b.obj", module("B", {lnames({""}), extdef({"X"}), extdef({"Y"})}));
    LinkRun r = link("a.obj, b.obj TO p.lnk");
    ASSERT_EQ(r.status, 0) << r.console;
    // Warning 12 comes once per waiting module, not per name: module B waits for X and Y and still
    // adds only one.
    EXPECT_EQ(r.warnings(12), 2);
    ASSERT_EQ(r.lm.exts.size(), 2u);
    EXPECT_EQ(r.lm.exts[0].name, "X");
    EXPECT_EQ(r.lm.exts[1].name, "Y");
    EXPECT_EQ(r.L.modules[0].exts[0].gext, 1u);
    EXPECT_EQ(r.L.modules[1].exts[0].gext, 1u);
    EXPECT_EQ(r.L.modules[1].exts[1].gext, 2u);
    // The entries stem from three EXTDEF records in the input and are gathered into one.
    EXPECT_EQ(r.lm.extdef_records, 1u);
}

TEST(UnresolvedExternals, LocalOnesKeepTheirMarkAndStayApart) {
    Folder d("ext-local");
    Rec lext(LEXTDEF);
    lext.name("LX").idx(0);
    d.put_raw("a.obj", module("A", {lnames({""}), lext}));
    d.put_raw("b.obj", module("B", {lnames({""}), extdef({"LX"})}));
    LinkRun r = link("a.obj, b.obj TO p.lnk");
    ASSERT_EQ(r.status, 0) << r.console;
    ASSERT_EQ(r.lm.exts.size(), 2u);
    // The mark is the top bit of the first character: L is 0x4C, and with 0x80 added it is 0xCC.
    // The global LX of module B gets an entry of its own, although the spelling is the same.
    EXPECT_EQ(r.lm.exts[0].name, std::string("\xCC" "X"));
    EXPECT_EQ(r.lm.exts[1].name, "LX");
}

TEST(UnresolvedExternals, ResolvedOnesGetNoEntry) {
    Folder d("ext-none");
    // Each module needs the other's public, so one reference points forward and one back.
    d.put_raw("a.obj", module("A", {lnames({"", "S"}), segdef(acbp(1, 2), 2, 2, 2, 1), extdef({"B"}), pubdef(0, 1, {{"A", 0}})}));
    d.put_raw("b.obj", module("B", {lnames({"", "S"}), segdef(acbp(1, 2), 2, 2, 2, 1), extdef({"A"}), pubdef(0, 1, {{"B", 0}})}));
    LinkRun r = link("a.obj, b.obj TO p.lnk");
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.warnings(12), 0);
    EXPECT_EQ(r.lm.extdef_records, 0u);
    // With nothing left to resolve the record is absent altogether, not written empty.
    EXPECT_TRUE(r.of_type(EXTDEF).empty());
}


// A link of thousands of modules: the steps that visit every module keep
// module order in what they give: the warnings of modules that
// wait for a public, one EXTDEF entry per name from the first module that
// waits for it, and each public moved by its module's piece of the segment.
TEST(UnresolvedExternals, ThousandsOfModulesKeepModuleOrder) {
    Folder d("ext-many");
    constexpr unsigned kModules = 2600;
    std::string cmd;
    std::vector<std::string> want_exts, waiting;
    for (unsigned i = 0; i < kModules; ++i) {
        char file[16];
        std::snprintf(file, sizeof file, "m%04u.obj", i);
        // Each module refers to a public of the next one. The last asks for F2600, which no module
        // defines.
        std::vector<std::string> ext = {"F" + std::to_string(i + 1)};
        const bool waits = i % 400 == 7 || i + 1 == kModules;
        // True for modules 7, 407 and so on up to 2407, seven in all. The modules right after them
        // repeat the name, so 7 + 7 + 1 = 15 modules wait, for 8 different names.
        if (i % 400 == 7) {
            ext.push_back("U" + std::to_string(i));
            want_exts.push_back("U" + std::to_string(i));
        }
        if (i % 400 == 8) ext.push_back("U" + std::to_string(i - 1));   // the same name again: no second entry
        if (i + 1 == kModules) want_exts.push_back("F" + std::to_string(kModules));
        // Filled in link order, which is the order the console is searched in below.
        if (waits || i % 400 == 8) waiting.push_back(file);
        Rec x(EXTDEF);
        for (const std::string& n : ext) x.name(n).idx(0);
        d.put_raw(file, module("M" + std::to_string(i), {lnames({"", "S"}), segdef(acbp(1, 2), 4, 2, 2, 1), x,
                                                          pubdef(0, 1, {{"F" + std::to_string(i), 2}})}));
        cmd += (i ? ", " : "") + std::string(file);
    }
    // The stream is a temporary that ends with this statement, so the file is written out and
    // closed before link() reads it.
    std::ofstream("link.cmd") << cmd << " TO p.lnk\n";
    LinkRun r = link("@link.cmd");
    ASSERT_EQ(r.status, 0) << r.console.substr(0, 2000);
    EXPECT_EQ(r.warnings(12), static_cast<int>(waiting.size()));
    std::size_t at = 0;
    // Each search starts where the last name was found, so a warning that comes too early is
    // missed and the test fails. The zero-padded numbers keep one file name from being part of
    // another.
    for (const std::string& f : waiting) {
        const std::size_t p = r.console.find(f, at);
        ASSERT_NE(p, std::string::npos) << f;
        at = p;
    }
    std::vector<std::string> exts;
    for (const auto& e : r.lm.exts) exts.push_back(e.name);
    EXPECT_EQ(exts, want_exts);
    ASSERT_EQ(r.lm.pubs.size(), kModules);
    for (const auto& p : r.lm.pubs) {
        const unsigned i = static_cast<unsigned>(std::stoul(p.name.substr(1)));
        // Byte-aligned pieces of 4 bytes put module i at 4 * i, and its public lies 2 bytes in:
        // F10 is at 42. The largest offset is 10398, so nothing wraps.
        EXPECT_EQ(p.offset, (4 * i + 2) & 0xFFFF) << p.name;
    }
}

}  // namespace

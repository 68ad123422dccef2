// Address assignment: the controls' fixed addresses, ORDER, INITCODE,
// default placement with and without overlays, memory segments, LTL
// groups, group bases.
#include "loc_harness.h"
#include "support/absmod_reader.h"

namespace {

using namespace loctest;
using vorne::LocStage;
using SD = vorne::seg_desc;

// Leaves the alignment at Seg's default, which the cases below need to be a paragraph: a class
// address of 1001H is expected to put such a segment at 1010H. The overlay name stays empty for
// modules without overlays.
Seg para(const std::string& name, const std::string& cls, unsigned len, const std::string& ovl = "") {
    return Seg{.name = name, .cls = cls, .length = len, .ovl = ovl};
}
// Builds an absolute segment: alignment 0 marks it as one, and its address is split into a
// paragraph frame and a remainder below 16. For example 1018H becomes frame 101H and offset 8. The
// class is empty, so these segments do not join the CODE class that many cases place by its
// address.
Seg abs_at(const std::string& name, std::uint32_t addr, unsigned len) {
    return Seg{.name = name, .cls = "", .length = len, .align = 0, .frame = addr >> 4, .offset = addr & 15};
}

// One placement example: segments, controls, and where each segment ends
// up; warnings expected by number.
struct PlaceCase {
    // Also serves as the test's name suffix, so it has to be unique within its suite and made of
    // characters that GoogleTest accepts in a name.
    const char* what;
    std::vector<Seg> segs;
    // Text handed to the locator as its command-line controls. Without NOIC the initialization
    // code takes room too and shifts the default addresses, so most cases switch it off.
    std::string controls;
    // Checked before the test looks at the status, so a case that expects an error leaves this
    // list empty.
    std::vector<std::pair<std::string, std::uint32_t>> addrs;
    // Each number listed has to appear at least once, and further warnings do not fail the case.
    // An empty list together with status 0 is stricter: then no warning at all may be given.
    std::vector<int> warnings;
    // A nonzero value ends the test after the messages are checked, since the addresses of a
    // failed run are not complete. Warnings alone leave the status at 0.
    int status = 0;
    // Console text that has to appear, including the lines naming the segment or class at fault.
    // Left empty, the check is skipped.
    std::string said = "";
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of PlaceCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.what; }

class LocPlace : public ::testing::TestWithParam<PlaceCase> {};

// Runs one case twice. The first run gives the messages and the addresses in the locator's own
// tables; the second, made for successful cases, goes through all stages and reads the addresses
// back from the file. Placement and output thus have to agree on every segment, including those
// the case does not list.
TEST_P(LocPlace, Addresses) {
    const PlaceCase& c = GetParam();
    Folder f("place");
    Linked m;
    m.segs = c.segs;
    LocRun r;
    ASSERT_EQ(locate_module(r, m, c.controls), c.status) << r.con.out;
    for (const auto& [name, a] : c.addrs) {
        EXPECT_EQ(r.addr(name), a) << name << "\n" << r.con.out;
    }
    // A count of at least one is enough, because a warning may be repeated for several segments.
    for (int w : c.warnings) {
        EXPECT_GE(r.warning_count(w), 1) << "warning " << w << "\n" << r.con.out;
    }
    // Keeps a case from passing with the right addresses but an unexpected warning. Failing cases
    // are left out; their message is checked through the text instead.
    if (c.warnings.empty() && c.status == 0) {
        EXPECT_TRUE(r.L.msg.warnings().empty()) << r.con.out;
    }
    if (!c.said.empty()) {
        EXPECT_TRUE(r.said(c.said)) << r.con.out;
    }
    if (c.status != 0) return;
    // No segment of the module is left without an address, and the whole
    // run writes each segment's address into the absolute module.
    for (std::uint32_t i = 0; i < r.L.seg_count; ++i) EXPECT_TRUE(r.L.seg_tbl[i]->located) << i;
    // A fresh run, so that no tables or messages of the first one carry over into the complete
    // pass.
    LocRun w;
    ASSERT_EQ(locate_module(w, m, c.controls, LocStage::All), 0) << w.con.out;
    omftest::AbsModule am = omftest::read_absmod_file("prog.abs");
    EXPECT_TRUE(am.ok()) << am.problems.size();
    // The file may hold more segments than the table, but not fewer. This has to be an ASSERT,
    // since the loop below indexes the file's list by the table's count. It also compares by
    // position, so both lists must keep the same order.
    ASSERT_GE(am.segs.size(), r.L.seg_count);
    for (std::uint32_t i = 0; i < r.L.seg_count; ++i) EXPECT_EQ(am.segs[i].addr(), r.L.seg_tbl[i]->addr()) << i;
}

// S1 and S3 share a class and S2 of another class stands between them in the input, so grouping by
// class can be told from plain input order: S1 takes 200H to 22FH, S3 is pulled up to 230H and S2
// follows at 240H.
const Seg kS1 = para("S1", "CODE", 0x30), kS2 = para("S2", "DATA", 0x20), kS3 = para("S3", "CODE", 0x10);

// Default placement starts at 200H, and initialization code there takes 20H bytes, moving S1 to
// 220H. ORDER works outward from a fixed member: with S2 at 5000H, S1 of length 30H ends right
// below it at 4FD0H and S3 follows at 5040H. A member that would need to start below zero is error
// 39. Going backwards in an ORDER list is warning 40 for an absolute segment, but error 42 or 41
// for an address given to a segment or class. Of two memory segments the first goes on top and the
// second stays at 0 with warning 13.
INSTANTIATE_TEST_SUITE_P(
    Examples, LocPlace,
    ::testing::Values(
        PlaceCase{"ClassPullsItsMembers", {kS1, kS2, kS3}, "NOIC", {{"S1", 0x200}, {"S3", 0x230}, {"S2", 0x240}}, {}},
        PlaceCase{"InitcodeFirstAt200", {kS1}, "", {{"S1", 0x220}}, {}},
        PlaceCase{"InitcodeAboveAnInterruptTable",
                  {abs_at("IVT", 0, 0x400), kS1},
                  "",
                  {{"IVT", 0}, {"S1", 0x420}},
                  {}},
        PlaceCase{"SegmentAddressMisaligned",
                  {Seg{.name = "CODE", .length = 0x10, .align = omf::kAlignWord}},
                  "NOIC AD(SM(CODE(1001H)))",
                  {{"CODE", 0x200}},
                  {49}},
        PlaceCase{"SegmentAddressByteAligned",
                  {Seg{.name = "CODE", .length = 0x10, .align = omf::kAlignByte}},
                  "NOIC AD(SM(CODE(1001H)))",
                  {{"CODE", 0x1001}},
                  {}},
        PlaceCase{"ClassBelow200", {kS1}, "NOIC AD(CS(CODE(100H)))", {{"S1", 0x200}}, {53}},
        PlaceCase{"ClassAddress",
                  {para("C1", "CODE", 0x100), para("C2", "CODE", 0x80)},
                  "NOIC AD(CS(CODE(4000H)))",
                  {{"C1", 0x4000}, {"C2", 0x4100}},
                  {}},
        // The class's first member starts at the next address its
        // alignment allows, even with a range above it.
        PlaceCase{"ClassAddressRoundedUp",
                  {para("C1", "CODE", 0x100), abs_at("HI", 0x2000, 0x10)},
                  "NOIC AD(CS(CODE(1001H)))",
                  {{"C1", 0x1010}},
                  {}},
        PlaceCase{"ClassMeetingASegmentIsError44",
                  {para("C1", "CODE", 0x100), abs_at("HI", 0x1000, 0x10)},
                  "NOIC AD(CS(CODE(1000H)))",
                  {},
                  {},
                  1,
                  "Error 44:  Segment address previously specified in input module or command line\n  Segment:  C1\n"},
        PlaceCase{"OrderAroundAFixedMember",
                  {para("S1", "CODE", 0x30), para("S2", "CODE", 0x40), para("S3", "CODE", 0x10)},
                  "NOIC AD(SM(S2(5000H))) OD(SM(S1, S2, S3))",
                  {{"S1", 0x4FD0}, {"S2", 0x5000}, {"S3", 0x5040}},
                  {}},
        PlaceCase{"OrderWithoutFixedMember",
                  {para("S1", "CODE", 0x30), para("S2", "DATA", 0x40), para("S3", "CODE", 0x10)},
                  "NOIC OD(SM(S3, S2, S1))",
                  {{"S3", 0x200}, {"S2", 0x210}, {"S1", 0x250}},
                  {}},
        PlaceCase{"OrderAbsoluteBelowTheCursor",
                  {para("X", "CODE", 0x10), abs_at("Y", 0x1000, 0x10)},
                  "NOIC AD(SM(X(8000H))) OD(SM(X, Y))",
                  {{"X", 0x8000}, {"Y", 0x1000}},
                  {40}},
        PlaceCase{"OrderSegmentAddressBelowTheCursor",
                  {para("X", "CODE", 0x10), para("Y", "CODE", 0x10)},
                  "NOIC AD(SM(X(8000H), Y(1000H))) OD(SM(X, Y))",
                  {},
                  {},
                  1,
                  "Error 42:  Specified segment out of order\n  Segment:  Y\n"},
        PlaceCase{"OrderClassAddressBelowTheCursor",
                  {para("A", "X", 0x10), para("C1", "CODE", 0x10)},
                  "NOIC AD(SM(A(8000H)), CS(CODE(1000H))) OD(SM(A, C1))",
                  {},
                  {},
                  1,
                  "Error 41:  Specified class out of order\n  Class:  CODE\n"},
        PlaceCase{"OrderClassAndSegmentListTwice",
                  {para("C0", "CODE", 0x20), para("C1", "CODE", 0x10)},
                  "NOIC OD(CS(CODE), SM(C1))",
                  {{"C0", 0x200}, {"C1", 0x220}},
                  {}},
        PlaceCase{"OrderBeforeTheAnchorSkipsASegmentListedTwice",
                  {para("A", "CODE", 0x30), para("X", "CODE", 0x10)},
                  "NOIC AD(SM(X(5000H))) OD(SM(A, A\\CODE, X))",
                  {{"A", 0x4FD0}, {"X", 0x5000}},
                  {}},
        PlaceCase{"OrderNoRoomBelow",
                  {para("A", "CODE", 0x300), para("X", "CODE", 0x10)},
                  "NOIC AD(SM(X(200H))) OD(SM(A, X))",
                  {},
                  {},
                  1,
                  "Error 39:  No memory below segment for specified segment\n  Segment:  A\n  Segment:  X\n"},
        PlaceCase{"SecondAddressForOneSegment",
                  {para("CODE", "CODE", 0x10)},
                  "NOIC AD(SM(CODE(1000H), CODE\\CODE(2000H)))",
                  {},
                  {},
                  1,
                  "Error 44:  Segment address previously specified in input module or command line\n  Segment:  CODE\n  Class:  CODE\n"},
        PlaceCase{"SegmentAddressOfAnAbsoluteSegment",
                  {abs_at("A", 0x1000, 0x10)},
                  "AD(SM(A(2000H)))",
                  {},
                  {},
                  1,
                  "Error 27:  Specified segment is absolute\n  Segment:  A\n"},
        PlaceCase{"ReserveAroundAnAbsoluteSegment",
                  {abs_at("A", 0x1800, 0x100), kS1},
                  "NOIC RS(1000H TO 1FFFH)",
                  {{"A", 0x1800}, {"S1", 0x200}},
                  {56}},
        PlaceCase{"FixedInitcodeOverAnAbsoluteSegment",
                  {abs_at("A", 0x1010, 0x10)},
                  "IC(1000H)",
                  {{"A", 0x1010}},
                  {36}},
        PlaceCase{"InitcodeFindsNoRoom",
                  {kS1},
                  "RS(200H TO 0FFFFFH)",
                  {},
                  {},
                  1,
                  "\nError 37:  Input module exceeds 8086 memory\n  Segment:  (NO NAME)\n"},
        PlaceCase{"MemorySegmentsOnTop",
                  {kS1, abs_at("F", 0x8000, 0x10), Seg{.name = "M1", .cls = "MEM", .length = 0x20, .comb = omf::kCombMemory},
                   Seg{.name = "M2", .cls = "MEM", .length = 0x20, .comb = omf::kCombMemory}},
                  "NOIC",
                  {{"S1", 0x200}, {"M1", 0x8010}, {"M2", 0}},
                  {13}},
        PlaceCase{"MemorySegmentWithAnAddress",
                  {Seg{.name = "M1", .cls = "MEM", .length = 0x20, .comb = omf::kCombMemory}},
                  "NOIC AD(SM(M1(3000H)))",
                  {{"M1", 0x3000}},
                  {38}},
        PlaceCase{"StackInInputOrderWithoutOverlays",
                  {kS1, Seg{.name = "STK", .cls = "STACK", .length = 0x100, .comb = omf::kCombStack}, kS2},
                  "NOIC",
                  {{"S1", 0x200}, {"STK", 0x230}, {"S2", 0x330}},
                  {}},
        PlaceCase{"ZeroLengthSegmentsWarnNothing",
                  {para("Z1", "CODE", 0), para("Z2", "CODE", 0), kS1},
                  "NOIC",
                  {{"Z1", 0x200}, {"Z2", 0x200}, {"S1", 0x200}},
                  {}},
        PlaceCase{"SegmentNotFound", {kS1}, "AD(SM(NOPE(1000H)))", {}, {}, 1,
                  "Error 35:  Specified segment not found in input module\n  Segment:  NOPE\n"},
        PlaceCase{"ClassNotFound", {kS1}, "AD(CS(NOPE(1000H)))", {}, {}, 1,
                  "Error 34:  Specified class not found in input module\n  Class:  NOPE\n"},
        PlaceCase{"GroupNotFound", {kS1}, "AD(GR(NOPE(1000H)))", {}, {}, 1,
                  "Error 58:  Specified group not found in input module\n  Group:  NOPE\n"},
        PlaceCase{"OrderSegmentNotInClass", {kS1, kS2}, "OD(CS(CODE(S2)))", {}, {}, 1,
                  "Error 47:  Specified segment not in specified class\n  Segment:  S2\n  Class:  CODE\n"}),
    [](const auto& info) { return std::string(info.param.what); });

// Fits any address, so it can take a class address that a paragraph member cannot. With the class
// at 1008H, S3 of length 10H starts there and ends at 1018H, and the paragraph member S1 follows
// at 1020H although it comes first in the input. A range that begins exactly at 1018H does not
// count as meeting S3, but it pushes S1 on to 1030H.
Seg byte_seg(const std::string& name, const std::string& cls, unsigned len) {
    return Seg{.name = name, .cls = cls, .length = len, .align = omf::kAlignByte};
}
// Fits even addresses, which lies between the other two helpers: 1002H suits a word member but not
// a paragraph member, while 1001H suits neither. In that last case the first member is rounded up
// instead, so S1 goes to 1010H and W follows its 30H bytes at 1040H.
Seg word_seg(const std::string& name, const std::string& cls, unsigned len) {
    return Seg{.name = name, .cls = cls, .length = len, .align = omf::kAlignWord};
}

// The member of a class that its address starts: the first whose
// alignment the address fits and that fits there; the others follow it.
INSTANTIATE_TEST_SUITE_P(
    ClassStart, LocPlace,
    ::testing::Values(
        PlaceCase{"MemberTheAddressFitsIsTaken",
                  {para("S1", "CODE", 0x30), byte_seg("S3", "CODE", 0x10)},
                  "NOIC AD(CS(CODE(1008H)))",
                  {{"S3", 0x1008}, {"S1", 0x1020}},
                  {}},
        PlaceCase{"MemberTheAddressFitsIsTakenBelowARange",
                  {para("S1", "CODE", 0x30), byte_seg("S3", "CODE", 0x10), abs_at("HI", 0x2000, 0x10)},
                  "NOIC AD(CS(CODE(1008H)))",
                  {{"S3", 0x1008}, {"S1", 0x1020}, {"HI", 0x2000}},
                  {}},
        PlaceCase{"MemberEndingRightBelowARange",
                  {para("S1", "CODE", 0x30), byte_seg("S3", "CODE", 0x10), abs_at("HI", 0x1018, 0x10)},
                  "NOIC AD(CS(CODE(1008H)))",
                  {{"S3", 0x1008}, {"S1", 0x1030}},
                  {}},
        PlaceCase{"WordMemberAfterAParagraphMember",
                  {para("S1", "CODE", 0x30), word_seg("W", "CODE", 0x6), byte_seg("B", "CODE", 0x4)},
                  "NOIC AD(CS(CODE(1002H)))",
                  {{"W", 0x1002}, {"S1", 0x1010}, {"B", 0x1040}},
                  {}},
        PlaceCase{"AlignedMemberFirstIsTakenFirst",
                  {byte_seg("B", "CODE", 0x4), para("S1", "CODE", 0x30)},
                  "NOIC AD(CS(CODE(1008H)))",
                  {{"B", 0x1008}, {"S1", 0x1010}},
                  {}},
        PlaceCase{"EveryMemberPassedOverTheFirstIsRoundedUp",
                  {para("S1", "CODE", 0x30), word_seg("W", "CODE", 0x6)},
                  "NOIC AD(CS(CODE(1001H)))",
                  {{"S1", 0x1010}, {"W", 0x1040}},
                  {}},
        PlaceCase{"EveryMemberPassedOverBelowARange",
                  {para("S1", "CODE", 0x30), word_seg("W", "CODE", 0x6), abs_at("HI", 0x2000, 0x10)},
                  "NOIC AD(CS(CODE(1001H)))",
                  {{"S1", 0x1010}, {"W", 0x1040}},
                  {}},
        PlaceCase{"FittingMemberAfterOneThatMeetsAReserve",
                  {byte_seg("B1", "CODE", 0x20), byte_seg("B2", "CODE", 0x8)},
                  "NOIC RS(1010H TO 10FFH) AD(CS(CODE(1008H)))",
                  {{"B2", 0x1008}, {"B1", 0x1100}},
                  {}},
        PlaceCase{"PassedOverThenOneThatMeetsAReserve",
                  {para("S1", "CODE", 0x30), byte_seg("B", "CODE", 0x20)},
                  "NOIC RS(1010H TO 10FFH) AD(CS(CODE(1008H)))",
                  {{"B", 0x1100}, {"S1", 0x1120}},
                  {}},
        PlaceCase{"PassedOverThenOneThatMeetsASegmentIsError44",
                  {para("S1", "CODE", 0x30), byte_seg("B", "CODE", 0x20), abs_at("HI", 0x1010, 0x10)},
                  "NOIC AD(CS(CODE(1008H)))",
                  {},
                  {},
                  1,
                  "Error 44:  Segment address previously specified in input module or command line\n  Segment:  B\n"
                  "  Class:  CODE\n"},
        PlaceCase{"OnlyAbsoluteMembersIsError34",
                  {Seg{.name = "A", .cls = "CODE", .length = 0x10, .align = 0, .frame = 0x300}},
                  "NOIC AD(CS(CODE(1008H)))",
                  {},
                  {},
                  1,
                  "Error 34:  Specified class not found in input module\n  Class:  CODE\n"}),
    [](const auto& info) { return std::string(info.param.what); });

// Builds the module record by record, because the test needs control over the name indexes that
// the SEGDEF records refer to. A and C are given one class and B, which stands between them in the
// file, another; the addresses show whether the two classes are kept apart and the first one is
// kept together.
TEST(LocPlaceLarge, ClassIndexesAbove255AreComparedWhole) {
    Folder f("place_cls256");
    // 300 names first, so the class names get indexes above 255.
    std::vector<std::string> names{""};
    for (int i = 0; i < 300; ++i) names.push_back("N" + std::to_string(i));
    LocRun r;
    omftest::Image img;
    img.add(omftest::lheadr("PROG"));
    Rec ln(omftest::LNAMES);
    for (const auto& n : names) ln.name(n);
    ln.name("A").name("K300").name("B").name("K44").name("C");
    img.add(ln);
    // Name indexes count from 1 and the list holds the empty name and 300 others, so base is 301
    // and the five names added last get 302 to 306.
    const unsigned base = static_cast<unsigned>(names.size());
    // Segment A has name index 302 and class index 303. The last argument, 1, refers to the empty
    // name at the head of the list.
    img.add(omftest::segdef(0x68, 0x10, base + 1, base + 2, 1));
    img.add(omftest::segdef(0x68, 0x10, base + 3, base + 4, 1));
    // C uses class index 303 again, while B before it has 305.
    img.add(omftest::segdef(0x68, 0x10, base + 5, base + 2, 1));
    img.add(omftest::modend_plain());
    omftest::write_file("prog.lnk", img.data);
    ASSERT_EQ(r.go("prog.lnk TO prog.abs NOPRINT NOIC", LocStage::Locate), 0) << r.con.out;
    // Proves that the setup did give an index that needs more than one byte; otherwise the address
    // checks would say nothing about large indexes.
    EXPECT_GT(r.seg("A").class_idx, 255u);
    EXPECT_EQ(r.addr("A"), 0x200u);
    // C follows A directly, ahead of B, because a class pulls its members together: 200H plus 10H
    // is 210H, and B gets 220H.
    EXPECT_EQ(r.addr("C"), 0x210u);
    EXPECT_EQ(r.addr("B"), 0x220u);
}

// ---------------------------------------------------------------- LTL groups

TEST(LocPlaceLtl, GroupPlacedWholeAtItsAddressOrFrom200) {
    // The same module is placed once by default and once at a group address, and the members must
    // keep their distances from the group's base in both runs.
    for (const std::string ctl : {"NOIC", "NOIC AD(GR(LG(1000H)))"}) {
        SCOPED_TRACE(ctl);
        Folder f("ltl");
        Linked m;
        m.segs = {Seg{.name = "A", .length = 0x10, .align = 6, .ltl_data = 0x80},
                  Seg{.name = "B", .length = 0x20, .align = 6, .ltl_data = 0x80, .grp_off = 0x10},
                  para("C", "DATA", 0x10)};
        // The group's length is smaller than its members' span: the span
        // is what the map takes.
        m.grps = {{.name = "LG", .members = {"A", "B"}, .kind = Grp::Ltl, .ltl_data = 0, .ltl_len = 0x10}};
        LocRun r;
        ASSERT_EQ(locate_module(r, m, ctl), 0) << r.con.out;
        // Takes the expected base from the control text: 1000H if an address is given, otherwise
        // the default start of 200H.
        const std::uint32_t base = ctl.find("AD") != std::string::npos ? 0x1000 : 0x200;
        EXPECT_EQ(r.addr("A"), base);
        // B's distance comes from its offset of 10H in the group, and its 20H bytes end the span
        // at 30H.
        EXPECT_EQ(r.addr("B"), base + 0x10);
        EXPECT_EQ(r.addr("C"), base + 0x30);   // after the span, not after the group length
        // The frame is derived from the addresses just assigned, so this has to come after the
        // module is located. A base of 1000H gives frame 100H, and 200H gives 20H.
        vorne::set_grp_bases(r.L);
        EXPECT_EQ(r.grp("LG")->frame, base >> 4);
        EXPECT_TRUE(r.L.msg.warnings().empty()) << r.con.out;
    }
}

// A member with an address of its own (here a memory-combination member,
// which default placement leaves to the memory step) keeps that address
// when its group is placed; the group's range still spans it.
TEST(LocPlaceLtl, MemberWithItsOwnAddressIsNotMoved) {
    // M has offset 10H and length 10H in the group, so the group spans 20H bytes from 200H. C
    // therefore starts at 220H even though M itself sits at 3000H and its place in the group stays
    // empty.
    Folder f("ltl_own");
    Linked m;
    m.segs = {Seg{.name = "A", .length = 0x10, .align = 6, .ltl_data = 0x80},
              Seg{.name = "M", .cls = "MEM", .length = 0x10, .align = 6, .comb = omf::kCombMemory, .ltl_data = 0x80,
                  .grp_off = 0x10},
              para("C", "DATA", 0x10)};
    m.grps = {{.name = "LG", .members = {"A", "M"}, .kind = Grp::Ltl, .ltl_data = 0, .ltl_len = 0x20}};
    LocRun r;
    ASSERT_EQ(locate_module(r, m, "NOIC AD(SM(M(3000H)))"), 0) << r.con.out;
    EXPECT_EQ(r.addr("A"), 0x200u);
    EXPECT_EQ(r.addr("M"), 0x3000u);
    EXPECT_EQ(r.addr("C"), 0x220u);
    // Giving a memory segment an address draws warning 38, exactly once, as it does outside a
    // group.
    EXPECT_EQ(r.warning_count(38), 1) << r.con.out;
}

// Members of such a group move with the group as a whole, so naming one alone is refused both in
// ORDER and in ADDRESS. Two separate runs are used so that the message of the first cannot satisfy
// the check on the second.
TEST(LocPlaceLtl, OrderOfAnLtlMemberIsError44) {
    Folder f("ltl44");
    Linked m;
    m.segs = {Seg{.name = "A", .length = 0x10, .align = 6, .ltl_data = 0x80}};
    m.grps = {{.name = "LG", .members = {"A"}, .kind = Grp::Ltl, .ltl_data = 0, .ltl_len = 0x10}};
    LocRun r;
    EXPECT_EQ(locate_module(r, m, "OD(SM(A))"), 1);
    EXPECT_TRUE(r.said("Error 44:")) << r.con.out;
    LocRun s;
    EXPECT_EQ(locate_module(s, m, "AD(SM(A(1000H)))"), 1);
    EXPECT_TRUE(s.said("Error 44:")) << s.con.out;
}

// ---------------------------------------------------------------- overlays

TEST(LocPlaceOvl, OverlaysShareMemoryClassByClass) {
    Folder f("ovl");
    Linked m;
    m.overlays = {"ROOT", "OV1", "OV2"};
    m.segs = {para("RC", "CODE", 0x100, "ROOT"), para("RD", "DATA", 0x40, "ROOT"),
              para("O1C", "CODE", 0x80, "OV1"),  para("O1D", "DATA", 0x20, "OV1"),
              para("O2C", "CODE", 0x120, "OV2"), para("O2D", "DATA", 0x10, "OV2"),
              Seg{.name = "STK", .cls = "STACK", .length = 0x100, .comb = omf::kCombStack, .ovl = "ROOT"}};
    LocRun r;
    ASSERT_EQ(locate_module(r, m, "NOIC"), 0) << r.con.out;
    EXPECT_EQ(r.addr("RC"), 0x200u);
    EXPECT_EQ(r.addr("O1C"), 0x300u);
    EXPECT_EQ(r.addr("O2C"), 0x300u);
    EXPECT_EQ(r.addr("RD"), 0x420u);
    EXPECT_EQ(r.addr("O1D"), 0x460u);
    EXPECT_EQ(r.addr("O2D"), 0x460u);
    EXPECT_EQ(r.addr("STK"), 0x480u);   // above every overlay area
    EXPECT_TRUE(r.L.msg.warnings().empty()) << r.con.out;
}

// The root has no XTRA segment to set that class's place, so the overlays' segments begin where
// the root ends, at 300H, and share that address.
TEST(LocPlaceOvl, ClassesTheRootLacksComeAfterTheRoot) {
    Folder f("ovl_rest");
    Linked m;
    m.overlays = {"ROOT", "OV1", "OV2"};
    m.segs = {para("RC", "CODE", 0x100, "ROOT"), para("O1X", "XTRA", 0x40, "OV1"), para("O2X", "XTRA", 0x60, "OV2")};
    LocRun r;
    ASSERT_EQ(locate_module(r, m, "NOIC"), 0) << r.con.out;
    EXPECT_EQ(r.addr("RC"), 0x200u);
    EXPECT_EQ(r.addr("O1X"), 0x300u);
    EXPECT_EQ(r.addr("O2X"), 0x300u);
}

// A segment of combination 4 takes no part in its class's chain: like a
// stack it goes above everything the overlays use.
TEST(LocPlaceOvl, CombinationFourGoesOnTopLikeTheStack) {
    Folder f("ovl_sum");
    Linked m;
    m.overlays = {"ROOT", "OV1"};
    m.segs = {para("RC", "CODE", 0x100, "ROOT"),
              Seg{.name = "SUM", .cls = "CODE", .length = 0x40, .comb = omf::kCombSum, .ovl = "ROOT"},
              para("O1C", "CODE", 0x80, "OV1"), para("RD", "DATA", 0x20, "ROOT")};
    LocRun r;
    ASSERT_EQ(locate_module(r, m, "NOIC"), 0) << r.con.out;
    EXPECT_EQ(r.addr("RC"), 0x200u);
    EXPECT_EQ(r.addr("O1C"), 0x300u);
    EXPECT_EQ(r.addr("RD"), 0x380u);
    EXPECT_EQ(r.addr("SUM"), 0x3A0u);
    EXPECT_TRUE(r.L.msg.warnings().empty()) << r.con.out;
}

// An address given by control wins over the step that puts stacks above the overlays, which would
// have chosen 300H here, right after RC.
TEST(LocPlaceOvl, StackWithAnAddressKeepsIt) {
    Folder f("ovl_stk");
    Linked m;
    m.overlays = {"ROOT", "OV1"};
    m.segs = {para("RC", "CODE", 0x100, "ROOT"),
              Seg{.name = "STK", .cls = "STACK", .length = 0x100, .comb = omf::kCombStack, .ovl = "ROOT"}};
    LocRun r;
    ASSERT_EQ(locate_module(r, m, "NOIC AD(SM(STK(9000H)))"), 0) << r.con.out;
    EXPECT_EQ(r.addr("STK"), 0x9000u);
}

// An empty overlay name is normal in a module without overlays, but once the module has some, each
// segment has to belong to one. LOST does not, and the run stops with status 1.
TEST(LocPlaceOvl, SegmentOfNoOverlayIsError61) {
    Folder f("ovl61");
    Linked m;
    m.overlays = {"ROOT", "OV1"};
    m.segs = {para("RC", "CODE", 0x100, "ROOT"), para("LOST", "CODE", 0x10, "")};
    LocRun r;
    EXPECT_EQ(locate_module(r, m, "NOIC"), 1);
    EXPECT_TRUE(r.said("\nError 61:  Overlay error\n")) << r.con.out;
}

// ---------------------------------------------------------------- group bases

struct GrpCase {
    const char* what;
    std::vector<Seg> segs;
    std::string controls;
    // Expected group base as a paragraph number, that is the address divided by 16. The offset is
    // expected to be 0 in all cases.
    std::uint32_t frame;
    // 18, 33 or 0 for neither. Other warning numbers are not looked at.
    int warning;
};
void PrintTo(const GrpCase& c, std::ostream* os) { *os << c.what; }

class LocGroupBase : public ::testing::TestWithParam<GrpCase> {};

// Makes every segment of the case a member of one group, locates the module, then computes the
// group's base and compares it. Both warnings are counted in every case, so one given in place of
// the other fails too.
TEST_P(LocGroupBase, BaseAndSpan) {
    const GrpCase& c = GetParam();
    Folder f("grpbase");
    Linked m;
    m.segs = c.segs;
    Grp g{.name = "DGROUP", .members = {}};
    // With no segments the group stays empty, which is the case that expects warning 33 and frame
    // 0.
    for (const Seg& s : c.segs) g.members.push_back(s.name);
    m.grps = {g};
    LocRun r;
    ASSERT_EQ(locate_module(r, m, c.controls), 0) << r.con.out;
    vorne::set_grp_bases(r.L);
    EXPECT_EQ(r.grp("DGROUP")->frame, c.frame);
    EXPECT_EQ(r.grp("DGROUP")->offset, 0u);
    EXPECT_EQ(r.warning_count(18), c.warning == 18 ? 1 : 0) << r.con.out;
    EXPECT_EQ(r.warning_count(33), c.warning == 33 ? 1 : 0) << r.con.out;
}

// The limit is tested from both sides: 10000H up to 20000H is a span of 10000H bytes and draws
// warning 18, while one byte less passes. A given address loses its low four bits, so 12345H
// becomes frame 1234H. With A at 12350H that base lies below its member; with A left at its
// default place near 200H it lies above, and the member cannot be reached from it.
INSTANTIATE_TEST_SUITE_P(
    Groups, LocGroupBase,
    ::testing::Values(
        GrpCase{"Span64K", {abs_at("A", 0x10000, 0x8000), abs_at("B", 0x18000, 0x8000)}, "NOIC", 0x1000, 18},
        GrpCase{"SpanFFFF", {abs_at("A", 0x10000, 0x8000), abs_at("B", 0x18000, 0x7FFF)}, "NOIC", 0x1000, 0},
        GrpCase{"AddressGiven", {para("A", "DATA", 0x10)}, "NOIC AD(SM(A(12350H)), GR(DGROUP(12345H)))", 0x1234, 0},
        GrpCase{"AddressAboveItsMembers", {para("A", "DATA", 0x10)}, "NOIC AD(GR(DGROUP(12345H)))", 0x1234, 18},
        GrpCase{"NoMembers", {}, "NOIC", 0, 33}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace

namespace {

// Controls are upper-cased: a lower-case input name is found only under
// NOCASE.
TEST(LocPlaceNames, NocaseFindsLowerCaseNames) {
    // The same module is run with and without the control, so the difference in result can come
    // from nothing else in the input.
    Folder f("nocase");
    Linked m;
    m.segs = {Seg{.name = "code", .cls = "code", .length = 0x10}};
    LocRun r;
    EXPECT_EQ(locate_module(r, m, "NOIC AD(SM(CODE(1000H)))"), 1);
    EXPECT_TRUE(r.said("Error 35:")) << r.con.out;
    LocRun n;
    // Both the segment name and the class name after the backslash have to match without regard to
    // case here.
    ASSERT_EQ(locate_module(n, m, "NOIC NOCA AD(SM(CODE\\CODE(1000H)))"), 0) << n.con.out;
    // The lookup uses the spelling of the input, since ignoring case does not change the stored
    // name.
    EXPECT_EQ(n.addr("code"), 0x1000u);
}

}  // namespace

namespace {

// A segment listed twice is placed at its first entry; its position is
// the number of its last.
TEST(LocPlaceNames, OrderPositionOfASegmentListedTwice) {
    // The class entry expands to C0 and C1 as positions 1 and 2, then D0 is 3 and the second
    // mention of C1 is 4 and replaces its 2. Memory follows the first mention instead: C0 fills
    // 200H to 21FH, C1 goes to 220H and D0 to 230H. Position numbers and addresses may thus differ
    // in order, and listing a segment twice draws no warning.
    Folder f("orderpos");
    Linked m;
    m.segs = {para("C0", "CODE", 0x20), para("C1", "CODE", 0x10), para("D0", "DATA", 0x10)};
    LocRun r;
    ASSERT_EQ(locate_module(r, m, "NOIC OD(CS(CODE), SM(D0, C1))"), 0) << r.con.out;
    EXPECT_EQ(r.seg("C0").order_pos, 1u);
    EXPECT_EQ(r.seg("C1").order_pos, 4u);
    EXPECT_EQ(r.seg("D0").order_pos, 3u);
    EXPECT_EQ(r.addr("C1"), 0x220u);
    EXPECT_EQ(r.addr("D0"), 0x230u);
    EXPECT_TRUE(r.L.msg.warnings().empty()) << r.con.out;
}

}  // namespace

// First pass of the locator: header records into the tables, SEGSIZE,
// the refusals of bad input, lidata_size.
#include "loc_harness.h"

namespace {

using namespace loctest;
using vorne::LocStage;

// BOOTSTRAP makes the first pass add two entries of its own behind the four segments of the input.
// So seg_count stays 4 while seg_tbl_count is 6, with the boot entry at position 4 and INITCODE at
// 5.
TEST(LocFirstPass, TablesFromTheHeaderRecords) {
    Folder f("fp_tables");
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x20},
              {.name = "STACK", .cls = "STACK", .length = 0, .comb = omf::kCombStack, .big = true},
              {.name = "ABS", .cls = "", .length = 0x10, .align = 0, .frame = 0x1234, .offset = 5},
              {.name = "", .cls = "", .length = 4, .align = 5, .frame = 0x40}};
    m.grps = {{.name = "DGROUP", .members = {"CODE", "STACK"}}};
    // Both records still belong to the header definitions, so the first pass has to read them too.
    // That is why the last check finds it stopped at MODEND and not at the TYPDEF.
    m.body = {Rec(omftest::TYPDEF).b(0).b(0x80), omftest::extdef({"EXT1", "EXT2"})};
    LocRun r;
    ASSERT_EQ(locate_module(r, m, "BOOTSTRAP", LocStage::FirstPass), 0) << r.con.out;
    const vorne::Locator& L = r.L;
    EXPECT_EQ(L.hdr_mod_name, "PROG");
    EXPECT_EQ(L.seg_count, 4u);
    EXPECT_EQ(L.seg_tbl_count, 6u);   // BOOTSTRAP and INITCODE entries
    // A length field of 0 with the big flag stands for 64K. The working length becomes 0x10000,
    // and orig_length keeps the 0 that was read.
    EXPECT_EQ(r.seg("STACK").length, 0x10000u);
    EXPECT_EQ(r.seg("STACK").orig_length, 0u);
    // Frame times 16 plus offset: 0x12340 + 5.
    EXPECT_EQ(r.seg("ABS").addr(), 0x12345u);
    // seg_tbl counts from 0, so [3] is the fourth segment, the one without names. One sum checks
    // that its three name indices are all 0.
    const vorne::seg_desc& a5 = *L.seg_tbl[3];
    EXPECT_EQ(a5.name_idx + a5.class_idx + a5.ovl_idx, 0u);
    EXPECT_EQ(a5.frame, 0x40u);
    const vorne::seg_desc& boot = *L.seg_tbl[4];
    // Paragraph 0xFFFF is where the 8086 starts executing after reset, so this entry has a fixed
    // place from the start.
    EXPECT_EQ(boot.frame, 0xFFFFu);
    EXPECT_EQ(boot.length, 5u);
    EXPECT_EQ(L.seg_tbl[L.initcode_pos]->length, 25u);
    EXPECT_EQ(L.initcode_pos, 5u);
    ASSERT_EQ(L.grp_count, 1u);
    // Group members are segment indices that count from 1, unlike positions in seg_tbl: 1 is CODE
    // at seg_tbl[0], 2 is STACK at seg_tbl[1].
    EXPECT_EQ(L.grp_tbl[0]->members, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(L.typ_list.size(), 1u);
    ASSERT_EQ(L.ext_count, 2u);
    EXPECT_EQ(L.ext_list[1].name, "EXT2");
    EXPECT_EQ(vorne::lname(L, 0), "(NO NAME)");
    // The second pass starts with the record after the header definitions.
    EXPECT_EQ(L.in.rec_type, omftest::MODEND);
}

// NOIC holds back the INITCODE entry and no BOOTSTRAP is asked for, so nothing is added behind the
// input's own segments and the two counts agree.
TEST(LocFirstPass, NoInitcodeWithoutBootstrapKeepsOnlyTheSegments) {
    Folder f("fp_noic");
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x20}};
    LocRun r;
    ASSERT_EQ(locate_module(r, m, "NOIC", LocStage::FirstPass), 0) << r.con.out;
    EXPECT_EQ(r.L.seg_tbl_count, r.L.seg_count);
}

TEST(LocFirstPass, GroupDescriptors) {
    Folder f("fp_groups");
    Linked m;
    // Both segments are LTL (align 6), which the group LG requires of its members. B's offset 0x10
    // in the group puts it right behind the 0x10 bytes of A.
    m.segs = {{.name = "A", .length = 0x10, .align = 6, .ltl_data = 0x80},
              {.name = "B", .length = 0x10, .align = 6, .ltl_data = 0x80, .grp_off = 0x10}};
    m.grps = {{.name = "LG", .members = {"A", "B"}, .kind = Grp::Ltl, .ltl_data = 2, .ltl_len = 0x1234},
              {.name = "AG", .members = {}, .kind = Grp::Absolute, .frame = 0x2000, .offset = 3}};
    LocRun r;
    ASSERT_EQ(locate_module(r, m, "", LocStage::FirstPass), 0) << r.con.out;
    const vorne::grp_desc& lg = *r.grp("LG");
    EXPECT_EQ(lg.kind(), vorne::kGrpLtlKind);
    // The record carries a length of 0x1234, but with ltl_data 2 the group gets the full 64K.
    EXPECT_EQ(lg.length, 0x10000u);
    // The group number kept in a segment counts from 1, so 1 is LG, the first GRPDEF.
    EXPECT_EQ(r.seg("A").ltl_group, 1u);
    EXPECT_EQ(r.seg("B").ltl_group, 1u);
    const vorne::grp_desc& ag = *r.grp("AG");
    EXPECT_EQ(ag.kind(), vorne::kGrpAbsoluteKind);
    EXPECT_EQ(ag.frame, 0x2000u);
    EXPECT_EQ(ag.offset, 3u);
}

// A name-triple descriptor adds the segment its three names give; one
// with an index 0 adds nothing.
TEST(LocFirstPass, NameTripleGroupDescriptors) {
    // LNAMES indices count from 1: "" is 1, CODE 2, DATA 3, G 4. The triple 3,3,1 therefore finds
    // segment 2 (DATA), the triple 2,2,0 is skipped for its 0, and the plain descriptor adds
    // segment 1. Members keep the order of the descriptors, hence {2, 1} and not {1, 2}.
    Folder f("fp_triple");
    f.put("prog.lnk", {omftest::lheadr("PROG"), omftest::lnames({"", "CODE", "DATA", "G"}),
                       omftest::segdef(0x68, 0x10, 2, 2, 1), omftest::segdef(0x68, 0x10, 3, 3, 1),
                       Rec(omftest::GRPDEF).idx(4).b(0xFD).idx(3).idx(3).idx(1).b(0xFD).idx(2).idx(2).idx(0)
                           .b(0xFF).idx(1),
                       omftest::modend_plain()});
    LocRun r;
    ASSERT_EQ(r.go("prog.lnk TO prog.abs NOPRINT", LocStage::FirstPass), 0) << r.con.out;
    // Has to be an ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(r.grp("G"), nullptr);
    EXPECT_EQ(r.grp("G")->members, (std::vector<std::uint32_t>{2, 1}));
}

// Header records the first pass refuses, each with its message.
struct BadCase {
    const char* what;
    // A function, so that the records are built when the test runs and not when the cases are
    // registered.
    std::function<std::vector<Bytes>()> recs;
    std::string expect;   // start of the console text after the banner
};
// GoogleTest picks this up to show a parameter; without it a failing case would be printed as raw
// bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.what; }

// Wraps the records of a case in a valid start and end, so that they alone cause the refusal. Name
// index 1 is "" and 2 is CODE; 3 is already past the list.
std::vector<Bytes> with_header(std::vector<Bytes> rest) {
    std::vector<Bytes> v{omftest::lheadr("PROG"), omftest::lnames({"", "CODE"})};
    v.insert(v.end(), rest.begin(), rest.end());
    v.push_back(omftest::modend_plain());
    return v;
}

class LocBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(LocBadInput, EndsWithItsMessage) {
    Folder f("fp_bad");
    f.put("prog.lnk", GetParam().recs());
    LocRun r;
    EXPECT_EQ(r.go("prog.lnk TO prog.abs NOPRINT"), 1);
    EXPECT_TRUE(r.said(GetParam().expect)) << r.con.out;
    // An empty prog.abs is accepted as well as none; the check fails only if the refused run left
    // content in it.
    EXPECT_FALSE(f.exists("prog.abs") && !f.text("prog.abs").empty());
}

// The module name appears because LHEADR was read before the bad record. Cases that fail at or
// before the header spell out their text with an empty Module line.
const std::string e5 = "\nError 5:  Bad record format\n  Module:  PROG\n";
const std::string e12 = "\nError 12:  Invalid input module\n  Module:  PROG\n";

// Error 5 answers records that can be read but break a rule, such as an index out of range or a
// paragraph offset of 16 where 15 is the highest. Error 12 answers input that cannot be read as a
// linker module: wrong first record, no records, a bad checksum, or a SEGDEF that ends before its
// class and overlay indices.
INSTANTIATE_TEST_SUITE_P(
    Records, LocBadInput,
    ::testing::Values(
        BadCase{"ObjectModule", [] { return std::vector<Bytes>{omftest::theadr("X"), omftest::modend_plain()}; },
                "\nINPUT FILE ISN'T THE OUTPUT FILE OF LINKER \n\nError 12:  Invalid input module\n  Module:  \n"},
        BadCase{"EmptyFile", [] { return std::vector<Bytes>{}; }, "\nError 12:  Invalid input module\n  Module:  \n"},
        BadCase{"LongHeaderName",
                [] { return std::vector<Bytes>{omftest::lheadr(std::string(41, 'A'))}; },
                "\nError 5:  Bad record format\n  Module:  \n"},
        BadCase{"LongLname", [] { return with_header({omftest::lnames({std::string(41, 'N')})}); }, e5},
        BadCase{"ClassIndexZero", [] { return with_header({omftest::segdef(0x68, 0x10, 2, 0, 1)}); }, e5},
        BadCase{"NameIndexPastLnames", [] { return with_header({omftest::segdef(0x68, 0x10, 3, 1, 1)}); }, e5},
        BadCase{"GroupMemberPastSegments",
                [] { return with_header({omftest::segdef(0x68, 0x10, 2, 1, 1), Rec(omftest::GRPDEF).idx(2).b(0xFF).idx(2)}); },
                e5},
        BadCase{"AbsoluteDescriptorNotFirst",
                [] {
                    // Frame 0 and offset 0 are valid in themselves, so only the position behind a
                    // member descriptor can cause the refusal.
                    return with_header({omftest::segdef(0x68, 0x10, 2, 1, 1),
                                        Rec(omftest::GRPDEF).idx(2).b(0xFF).idx(1).b(0xFA).w(0).b(0)});
                },
                e5},
        BadCase{"AbsoluteGroupOffset16",
                [] { return with_header({Rec(omftest::GRPDEF).idx(2).b(0xFA).w(0).b(16)}); }, e5},
        BadCase{"UnknownDescriptor", [] { return with_header({Rec(omftest::GRPDEF).idx(2).b(0xFC)}); }, e5},
        BadCase{"TripleNamingNoSegment",
                [] { return with_header({Rec(omftest::GRPDEF).idx(2).b(0xFD).idx(2).idx(2).idx(2)}); }, e5},
        // An LTL group holds LTL segments only; an LTL member needs its group.
        BadCase{"NonLtlMemberOfLtlGroup",
                [] {
                    // Segment 1 has the attribute byte 0x68, whose top three bits give align 3, so
                    // it is not LTL and may not join the 0xFB group.
                    return with_header({omftest::segdef(0x68, 0x10, 2, 1, 1),
                                        Rec(omftest::GRPDEF).idx(2).b(0xFB).b(0).w(0).w(0x10).b(0xFF).idx(1)});
                },
                e5},
        BadCase{"LtlMemberWithoutGroup",
                [] {
                    // The top three bits of 0xC8 give align 6, an LTL segment, which carries an
                    // extra byte and two words before its length 0x10. No GRPDEF follows to take
                    // it in.
                    return with_header(
                        {Rec(omftest::SEGDEF).b(0xC8).b(0x80).w(0).w(0).w(0x10).idx(2).idx(1).idx(1)});
                },
                e5},
        BadCase{"ExternalTypePastTheTypdefs",
                [] { return with_header({Rec(omftest::EXTDEF).name("X").idx(2), Rec(omftest::TYPDEF).b(0).b(0x80)}); },
                e5},
        BadCase{"BadChecksum",
                [] { return with_header({omftest::segdef(0x68, 0x10, 2, 1, 1).bytes_bad_checksum()}); }, e12},
        BadCase{"FieldPastRecord", [] { return with_header({Rec(omftest::SEGDEF).b(0x68).w(0x10).idx(2)}); },
                e12}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(LocFirstPass, OverlaySideTripComesBackToTheSameRecord) {
    Folder f("fp_ovl");
    Linked m;
    m.overlays = {"ROOT", "OV1"};
    m.segs = {{.name = "C0", .length = 0x10, .ovl = "ROOT"}, {.name = "C1", .length = 0x10, .ovl = "OV1"}};
    m.body = {omftest::theadr("M1")};
    LocRun r;
    ASSERT_EQ(locate_module(r, m, "", LocStage::FirstPass), 0) << r.con.out;
    ASSERT_EQ(r.L.ovl_tbl.size(), 2u);
    EXPECT_EQ(vorne::lname(r.L, r.L.ovl_tbl[1].name_idx), "OV1");
    // The overlay records lie elsewhere in the file, so the reader must seek there and back. It
    // has to end on THEADR with the body still unread: one count byte, two letters and the
    // checksum make the 4 bytes.
    EXPECT_EQ(r.L.in.rec_type, omftest::THEADR);
    EXPECT_EQ(r.L.in.readlen(), 4u);   // THEADR "M1": name and checksum

    // OVLDEF records that are not where the header points.
    Bytes img = m.image();
    // Skips type and length (3), the name's count byte and PROG (1 + 4), then 7 more bytes to the
    // low byte of the overlay position. Flipping its lowest bit moves that position by one.
    img[3 + 1 + 4 + 1 + 6] ^= 1;
    // The record length is little-endian and includes the checksum, which is thus the byte at 3 +
    // hlen - 1. Taking 1 off it balances a flipped byte that went up by 1, so the record still
    // sums to 0 modulo 256.
    std::size_t hlen = img[1] | (img[2] << 8);
    img[3 + hlen - 1] = static_cast<std::uint8_t>(img[3 + hlen - 1] - 1);
    f.put_raw("bad.lnk", img);
    LocRun b;
    EXPECT_EQ(b.go("bad.lnk TO bad.abs NOPRINT", LocStage::FirstPass), 1);
    EXPECT_TRUE(b.said("Error 12:  Invalid input module\n  Module:  PROG")) << b.con.out;
}

// ---------------------------------------------------------------- SEGSIZE

struct SizeCase {
    const char* what;
    unsigned length;
    bool page;
    std::string control;
    int status;
    // Compared only when status is 0; a run that ends in an error leaves it unused.
    unsigned result;
    int warning;     // 0 for none
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.what; }

class LocSegsize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(LocSegsize, AppliesNewestItemFirst) {
    const SizeCase& c = GetParam();
    Folder f("segsize");
    Linked m;
    m.segs = {{.name = "CODE", .length = c.length, .page = c.page}};
    LocRun r;
    EXPECT_EQ(locate_module(r, m, c.control, LocStage::FirstPass), c.status) << r.con.out;
    if (c.status == 0) {
        EXPECT_EQ(r.seg("CODE").length, c.result);
    }
    // Checked for failing runs too: the underflow case gives warning 26 before it ends with its
    // error.
    if (c.warning) {
        EXPECT_GE(r.warning_count(c.warning), 1) << r.con.out;
    }
}

// Items apply from the last to the first: SetThenAdd sets 0x20 to 0x100, then adds 0x10 for 0x110;
// the other order would end at 0x100. A length of 10000H may be set outright, but reaching it by
// adding 1 to 0xFFFF is an error. Shrinking to exactly 0 passes with warning 26, one byte further
// fails.
INSTANTIATE_TEST_SUITE_P(
    Items, LocSegsize,
    ::testing::Values(SizeCase{"SetThenAdd", 0x20, false, "SS(CODE(+10H), CODE(100H))", 0, 0x110, 0},
                      SizeCase{"AddOverflows", 0xFFFF, false, "SS(CODE(+1))", 1, 0, 0},
                      SizeCase{"Set64K", 0x20, false, "SS(CODE(10000H))", 0, 0x10000, 0},
                      SizeCase{"Subtract", 0x20, false, "SS(CODE(-20H))", 0, 0, 26},
                      SizeCase{"Underflow", 0x20, false, "SS(CODE(-21H))", 1, 0, 26},
                      SizeCase{"Decrease", 0x20, false, "SS(CODE(10H))", 0, 0x10, 26},
                      SizeCase{"PageResident", 0xF0, true, "SS(CODE(+10H))", 0, 0x100, 28},
                      SizeCase{"WithClass", 0x20, false, "SS(CODE\\CODE(30H))", 0, 0x30, 0},
                      SizeCase{"NoSuchSegment", 0x20, false, "SS(DATA(30H))", 1, 0, 0},
                      SizeCase{"NoSuchClass", 0x20, false, "SS(CODE\\DATA(30H))", 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.what); });

// Errors 22 and 23 print the class of the segment found, though the control names none. Error 35
// has no segment to take it from and prints the class X given in the control.
TEST(LocSegsize, MessagesNameSegmentAndClass) {
    Folder f("segsize_msg");
    Linked m;
    m.segs = {{.name = "CODE", .length = 0xFFFF}};
    LocRun r;
    EXPECT_EQ(locate_module(r, m, "SS(CODE(+1))", LocStage::FirstPass), 1);
    EXPECT_TRUE(r.said("\nError 22:  Segment size overflow; old size + change > 64K\n  Segment:  CODE\n  Class:  CODE\n"))
        << r.con.out;
    LocRun u;
    EXPECT_EQ(locate_module(u, m, "SS(CODE(-10000H))", LocStage::FirstPass), 1);
    EXPECT_TRUE(u.said("\nError 23:  Segment size underflow; old size - change < 0\n  Segment:  CODE\n  Class:  CODE\n"))
        << u.con.out;
    LocRun n;
    EXPECT_EQ(locate_module(n, m, "SS(DATA\\X(1))", LocStage::FirstPass), 1);
    EXPECT_TRUE(n.said("\nError 35:  Specified segment not found in input module\n  Segment:  DATA\n  Class:  X\n"))
        << n.con.out;
}

// ---------------------------------------------------------------- lidata_size

struct LiCase {
    const char* what;
    Bytes data;
    // 0 means the block was refused; the cursor is then not checked.
    std::uint32_t size;
    std::uint32_t cursor_after;   // when size is not 0
};
void PrintTo(const LiCase& c, std::ostream* os) { *os << c.what; }

class LocLidata : public ::testing::TestWithParam<LiCase> {};

TEST_P(LocLidata, SizesOneBlock) {
    const LiCase& c = GetParam();
    // lidata_size moves the cursor past the block it sized, so a caller can go on with the next
    // one.
    std::uint32_t cur = 0;
    EXPECT_EQ(vorne::lidata_size(cur, c.data.data(), static_cast<std::uint32_t>(c.data.size())), c.size);
    if (c.size) {
        EXPECT_EQ(cur, c.cursor_after);
    }
}

// A block is a repeat word, a word counting nested blocks, then either those blocks or, when the
// count is 0, a length byte and content. TwoNested gives 2 * (1*1 + 3*2) = 14 and ends at 4 + 6 +
// 7 = 17. A repeat of 0 yields 0 like damaged data does. In TooLarge two levels of 0xFFFF still
// fit 32 bits, the third does not.
INSTANTIATE_TEST_SUITE_P(
    Blocks, LocLidata,
    ::testing::Values(LiCase{"Plain", {3, 0, 0, 0, 4, 1, 2, 3, 4}, 12, 9},
                      LiCase{"Nested", {2, 0, 1, 0, 3, 0, 0, 0, 4, 1, 2, 3, 4}, 24, 13},
                      LiCase{"TwoNested", {2, 0, 2, 0, 1, 0, 0, 0, 1, 9, 3, 0, 0, 0, 2, 7, 7}, 14, 17},
                      LiCase{"RepeatZero", {0, 0, 0, 0, 1, 5}, 0, 0},
                      LiCase{"ContentPastData", {1, 0, 0, 0, 5, 1, 2}, 0, 0},
                      LiCase{"NoLengthByte", {1, 0, 0, 0}, 0, 0},
                      LiCase{"CountCut", {1, 0, 0}, 0, 0},
                      LiCase{"Empty", {}, 0, 0},
                      LiCase{"NestedMissing", {1, 0, 2, 0, 1, 0, 0, 0, 1, 9}, 0, 0},
                      LiCase{"TooLarge", {0xFF, 0xFF, 1, 0, 0xFF, 0xFF, 1, 0, 0xFF, 0xFF, 0, 0, 1, 1}, 0, 0}),
    [](const auto& info) { return std::string(info.param.what); });

// Nesting depth comes from the input, so a call per level could exhaust the stack. The data is
// 16,000 * 4 + 6 = 64,006 bytes, which still fits a 16-bit record length.
TEST(LocLidata, DeepNestingDoesNotRecurse) {
    // 16,000 levels of one nested block each, then one byte of content.
    Bytes d;
    for (int i = 0; i < 16000; ++i) d.insert(d.end(), {1, 0, 1, 0});
    d.insert(d.end(), {1, 0, 0, 0, 1, 0xAA});
    std::uint32_t cur = 0;
    // Each repeat count is 1, so the single content byte is the whole size however deep it lies.
    EXPECT_EQ(vorne::lidata_size(cur, d.data(), static_cast<std::uint32_t>(d.size())), 1u);
    EXPECT_EQ(cur, d.size());
}

}  // namespace

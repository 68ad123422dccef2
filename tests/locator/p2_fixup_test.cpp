// Fixups applied to the located bytes: every location kind, both modes,
// frame and target methods, threads, the growth of a stack segment,
// external references, and the faults that end the run.
#include <functional>

#include "out_support.h"

namespace {

using namespace outtest;

constexpr std::uint32_t kCode = 0x12340, kData = 0x20000, kStack = 0x30000;

// CODE (segment 1) at 12340H, DATA (2) at 20000H in DGROUP, STK (3) a
// stack segment at 30000H that SEGSIZE grows by 100H; one external.
Linked fix_module(const std::vector<Bytes>& records) {
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x400},
              {.name = "DATA", .cls = "DATA", .length = 0x100},
              {.name = "STK", .cls = "STACK", .length = 0x10, .comb = omf::kCombStack}};
    m.grps = {{.name = "DGROUP", .members = {"DATA"}}};
    m.body = {omftest::extdef({"PUTS"}), omftest::theadr("M")};
    m.body.insert(m.body.end(), records.begin(), records.end());
    return m;
}

const std::string kFixControls =
    "NOIC SEGSIZE(STK(+100H)) ADDRESSES(SEGMENTS(CODE(12340H), DATA(20000H), STK(30000H)))";

struct FixCase {
    const char* name;
    unsigned loc_word;
    unsigned fm, fd, tm, td;
    int disp;
    Bytes before;        // the 8 bytes at CODE+0 before the fixup
    Bytes after;         // and after it
    int warning;         // 0: none
};
void PrintTo(const FixCase& c, std::ostream* os) { *os << c.name; }

class P2Fixup : public ::testing::TestWithParam<FixCase> {};

TEST_P(P2Fixup, PatchesTheLocatedBytes) {
    const FixCase& c = GetParam();
    Folder f(std::string("p2fix_") + c.name);
    Out o;
    locate_all(o, fix_module({omftest::ledata(1, 0, c.before), fixupp1(c.loc_word, c.fm, c.fd, c.tm, c.td, c.disp)}),
               kFixControls);
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    ASSERT_TRUE(o.abs.ok()) << o.abs.report();
    EXPECT_EQ(o.abs.image.read(kCode, 8), c.after);
    for (int w : {29, 32, 51, 52}) EXPECT_EQ(o.run.warning_count(w), w == c.warning ? 1 : 0) << "warning " << w;
    // Resolved fixups leave no FIXUPP behind.
    ASSERT_EQ(o.abs.modules.size(), 1u);
    EXPECT_TRUE(o.abs.modules[0].data[0].fixups.empty());
}

const Bytes kZero(8, 0);

INSTANTIATE_TEST_SUITE_P(
    Kinds, P2Fixup,
    ::testing::Values(
        // Segment-relative offset 10H into CODE, frame CODE.
        FixCase{"SegRelOffset", locat(true, 1, 0), 0, 1, 0, 1, 0x10, kZero, {0x10, 0, 0, 0, 0, 0, 0, 0}, 0},
        // Offset kind 5 is an offset.
        FixCase{"Kind5IsOffset", locat(true, 5, 0), 0, 1, 0, 1, 0x10, kZero, {0x10, 0, 0, 0, 0, 0, 0, 0}, 0},
        // DATA from frame 1000H is 10000H away: warning 29, the low 16 bits.
        FixCase{"OffsetOverflow", locat(true, 1, 0), 3, 0x1000, 0, 2, 0x22, {1, 0, 0, 0, 0, 0, 0, 0},
                {0x23, 0, 0, 0, 0, 0, 0, 0}, 29},
        // Self-relative: target 100H above the location adds 0FEH.
        FixCase{"SelfRelative", locat(false, 1, 4), 0, 1, 0, 1, 0x104, kZero, {0, 0, 0, 0, 0xFE, 0, 0, 0}, 0},
        // Pointer: offset from CODE's frame and the frame itself.
        FixCase{"Pointer", locat(true, 3, 2), 0, 1, 0, 2, 6, kZero, {0, 0, 0xC6, 0xDC, 0x34, 0x12, 0, 0}, 0},
        // Base: the frame is added to the word there.
        FixCase{"BaseAdds", locat(true, 2, 0), 0, 2, 0, 2, 0, {1, 0, 0, 0, 0, 0, 0, 0},
                {0x01, 0x20, 0, 0, 0, 0, 0, 0}, 0},
        FixCase{"LowByte", locat(true, 0, 1), 0, 1, 0, 1, 0x1F2, {0, 1, 0, 0, 0, 0, 0, 0},
                {0, 0xF3, 0, 0, 0, 0, 0, 0}, 0},
        FixCase{"LowByteOverflow", locat(true, 0, 1), 3, 0, 0, 1, 0, kZero, {0, 0x40, 0, 0, 0, 0, 0, 0}, 32},
        FixCase{"HighByte", locat(true, 4, 1), 0, 1, 0, 1, 0x1234, {0, 1, 0, 0, 0, 0, 0, 0},
                {0, 0x13, 0, 0, 0, 0, 0, 0}, 0},
        // Frame of the location (F4) and frame of the target (F5, group).
        FixCase{"FrameOfLocation", locat(true, 1, 0), 4, 0, 0, 2, 0, kZero, {0xC0, 0xDC, 0, 0, 0, 0, 0, 0}, 0},
        FixCase{"FrameOfTargetGroup", locat(true, 1, 0), 5, 0, 1, 1, 0x30, kZero, {0x30, 0, 0, 0, 0, 0, 0, 0}, 0},
        // Target by frame number (T3 with displacement, T7 without).
        FixCase{"TargetFrameNumber", locat(true, 1, 0), 3, 0x1234, 3, 0x1235, 8, kZero, {0x18, 0, 0, 0, 0, 0, 0, 0}, 0},
        FixCase{"TargetFrameNoDisp", locat(true, 3, 0), 5, 0, 7, 0x4000, -1, kZero, {0, 0, 0, 0x40, 0, 0, 0, 0}, 0},
        // A target the stack segment gives gets its growth: offsets only.
        FixCase{"StackGrowth", locat(true, 1, 0), 5, 0, 4, 3, -1, kZero, {0, 1, 0, 0, 0, 0, 0, 0}, 0},
        FixCase{"StackGrowthNotLowByte", locat(true, 0, 0), 5, 0, 4, 3, -1, kZero, kZero, 0},
        FixCase{"StackGrowthNotPointer", locat(true, 3, 0), 5, 0, 4, 3, -1, kZero, {0, 0, 0, 0x30, 0, 0, 0, 0}, 0},
        // Self-relative across frames: both locations checked.
        FixCase{"SelfRelTargetFar", locat(false, 1, 0), 0, 1, 0, 2, 0, kZero, {0xBE, 0xDC, 0, 0, 0, 0, 0, 0}, 0},
        FixCase{"SelfRelOutsideFrame", locat(false, 1, 0), 0, 2, 0, 2, 0, kZero, {0xBE, 0xDC, 0, 0, 0, 0, 0, 0}, 51},
        // The target lies more than 64K above the frame: warning 52, the
        // low 16 bits of target - location - 2.
        FixCase{"SelfRelTargetOutsideFrame", locat(false, 1, 0), 0, 1, 3, 0x3000, 0, kZero,
                {0xBE, 0xDC, 0, 0, 0, 0, 0, 0}, 52},
        // Frame of a group (F1): DGROUP's base is DATA's paragraph.
        FixCase{"FrameGroup", locat(true, 1, 0), 1, 1, 0, 2, 6, kZero, {0x06, 0, 0, 0, 0, 0, 0, 0}, 0},
        // Target a group without displacement (T5) in a pointer.
        FixCase{"TargetGroupNoDisp", locat(true, 3, 0), 5, 0, 5, 1, -1, kZero, {0, 0, 0x00, 0x20, 0, 0, 0, 0}, 0},
        // Location kinds 6 and 7 are a base and a pointer.
        FixCase{"Kind6IsBase", locat(true, 6, 0), 0, 2, 4, 2, -1, {1, 0, 0, 0, 0, 0, 0, 0},
                {0x01, 0x20, 0, 0, 0, 0, 0, 0}, 0},
        FixCase{"Kind7IsPointer", locat(true, 7, 2), 0, 1, 0, 2, 6, kZero, {0, 0, 0xC6, 0xDC, 0x34, 0x12, 0, 0}, 0}),
    [](const ::testing::TestParamInfo<FixCase>& i) { return std::string(i.param.name); });

TEST(P2Fixup2, ThreadsFixupsAfterEachOtherAndPhysicalData) {
    Folder f("p2fix_threads");
    // Module M defines frame thread 1 = CODE and target thread 2 = DATA;
    // module N uses them, in two FIXUPP records after one data record.
    Rec threads(omftest::FIXUPP);
    threads.b(0x40 | (0 << 2) | 1).idx(1);   // frame thread 1: F0 segment 1
    threads.b(0x00 | (0 << 2) | 2).idx(2);   // target thread 2: T0 segment 2
    Rec use1(omftest::FIXUPP);
    use1.whi(locat(true, 1, 0)).b(0x80 | (1 << 4) | 0x08 | 2).w(4);   // F thread 1, T thread 2, disp 4
    Rec use2(omftest::FIXUPP);
    use2.whi(locat(true, 2, 2)).b(0x80 | (1 << 4) | 0x08 | 0x04 | 2);   // the same, base, no disp
    Linked m = fix_module({threads, omftest::theadr("N"), omftest::ledata(1, 0, Bytes(4, 0)), use1, use2,
                           omftest::pedata(0x1234, 0x25, {9, 9})});
    Out o;
    locate_all(o, m, kFixControls);
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    ASSERT_TRUE(o.abs.ok()) << o.abs.report();
    EXPECT_EQ(o.abs.image.read(kCode, 4), (Bytes{0xC4, 0xDC, 0x34, 0x12}));
    // PEDATA at 1234:25 is written as 1236:05.
    const omftest::AData* p = data_at(o.abs, 0x12365);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->frame, 0x1236u);
    EXPECT_EQ(p->offset, 5u);
}

TEST(P2Fixup2, IteratedDataIsPatchedInItsDataField) {
    Folder f("p2fix_lidata");
    // LIDATA: repeat 3, one leaf of 2 bytes; an offset fixup at the leaf.
    Rec li(omftest::LIDATA);
    li.idx(1).w(0x10).w(3).w(0).b(2).b(0).b(0);
    Linked m = fix_module({li, fixupp1(locat(true, 1, 5), 0, 1, 0, 1, 0x20)});
    Out o;
    locate_all(o, m, kFixControls);
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    ASSERT_TRUE(o.abs.ok()) << o.abs.report();
    EXPECT_EQ(o.abs.image.read(kCode + 0x10, 6), (Bytes{0x20, 0, 0x20, 0, 0x20, 0}));
    EXPECT_EQ(o.abs.all_data()[0]->type, omftest::PIDATA);
}

TEST(P2Fixup2, ExternalReferencesPassOnExplicitly) {
    Folder f("p2fix_extern");
    Rec th(omftest::FIXUPP);
    th.b(0x40 | (0 << 2) | 0).idx(1);   // frame thread 0: F0 CODE
    Rec fx(omftest::FIXUPP);
    fx.whi(locat(false, 1, 1)).b(0x80 | (0 << 4) | 2).idx(1).w(5);   // F thread 0, T2 external 1, disp 5
    fixup_sub(fx, locat(true, 3, 4), 2, 1, 6, 1);                     // F2 T6, both the external
    Linked m = fix_module({th, omftest::ledata(1, 0x20, {0xE8, 0x11, 0x22, 0, 0, 0, 0, 0}), fx});
    Out o;
    locate_all(o, m, kFixControls);
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    ASSERT_TRUE(o.abs.ok()) << o.abs.report();
    EXPECT_EQ(o.run.warning_count(30), 2);
    EXPECT_TRUE(o.run.said("Warning 30:  Unsolved external reference to name at specified address\n"
                           "  Name:  PUTS\n  Segment:  CODE\n  Address:  12361H"))
        << o.run.con.out;
    const omftest::AData& d = o.abs.modules[0].data[0];
    EXPECT_EQ(d.bytes, (Bytes{0xE8, 0x11, 0x22, 0, 0, 0, 0, 0}));
    ASSERT_EQ(d.fixups.size(), 2u);
    // The thread's frame written out: F0 with CODE's index.
    EXPECT_EQ(d.fixups[0].body.fixdat, 0x02u);
    EXPECT_EQ(d.fixups[0].body.frame_datum, 1u);
    EXPECT_EQ(d.fixups[0].body.disp, 5u);
    EXPECT_EQ(d.fixups[1].body.fixdat, 0x26u);
    EXPECT_EQ(d.fixups[1].locat, locat(true, 3, 4));
}

// Location kinds 6 and 7 stand for a base and a pointer: passed on, the
// fixup carries the kind they mean; kind 5 passes on as it is.
TEST(P2Fixup2, ExternalFixupOfAnAliasKindPassesOnItsMeaning) {
    const unsigned kinds[][2] = {{5, 5}, {6, 2}, {7, 3}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k[0]);
        Folder f("p2fix_extern_kind" + std::to_string(k[0]));
        Rec fx(omftest::FIXUPP);
        fixup_sub(fx, locat(true, k[0], 2), 5, 0, 6, 1);   // F5 T6: the external, no displacement
        Linked m = fix_module({omftest::ledata(1, 0x20, Bytes(8, 0)), fx});
        Out o;
        locate_all(o, m, kFixControls);
        ASSERT_EQ(o.status(), 0) << o.run.con.out;
        ASSERT_TRUE(o.abs.ok()) << o.abs.report();
        const omftest::AData& d = o.abs.modules[0].data[0];
        ASSERT_EQ(d.fixups.size(), 1u);
        EXPECT_EQ(d.fixups[0].locat, locat(true, k[1], 2));
    }
}

TEST(P2Fixup2, ManyExternalFixupsOfOneRecordAllPassOn) {
    Folder f("p2fix_many_ext");
    // 200 external fixups of 6 bytes each: more than a 1,024-byte buffer.
    Rec fx(omftest::FIXUPP);
    for (unsigned k = 0; k < 200; ++k) fixup_sub(fx, locat(true, 1, 5 * k), 5, 0, 2, 1, static_cast<int>(k));
    Out o;
    locate_all(o, fix_module({omftest::ledata(1, 0, Bytes(1000, 0)), fx}), "NOWARNINGS " + kFixControls);
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    ASSERT_TRUE(o.abs.ok()) << o.abs.report();
    const omftest::AData& d = o.abs.modules[0].data[0];
    ASSERT_EQ(d.fixups.size(), 200u);
    EXPECT_EQ(d.fixups[199].data_offset, 995u);
    EXPECT_EQ(d.fixups[199].body.disp, 199u);
}

TEST(P2Fixup2, StackDataMayRunPastItsSegment) {
    Folder f("p2_stackdata");
    Out o;
    locate_all(o, fix_module({omftest::ledata(3, 0x100, Bytes(0x20, 7))}), kFixControls);
    EXPECT_EQ(o.status(), 0) << o.run.con.out;
    EXPECT_EQ(o.abs.image.at(kStack + 0x11F), 7);
}

// Faults of the data records and their fixups: message and status 1.
struct Fault {
    const char* name;
    std::vector<Bytes> records;
    const char* said;
};
void PrintTo(const Fault& c, std::ostream* os) { *os << c.name; }

class P2Fault : public ::testing::TestWithParam<Fault> {};

TEST_P(P2Fault, EndsTheRun) {
    Folder f(std::string("p2fault_") + GetParam().name);
    Out o;
    locate_all(o, fix_module(GetParam().records), kFixControls);
    EXPECT_EQ(o.status(), 1);
    EXPECT_TRUE(o.run.said(GetParam().said)) << o.run.con.out;
    // An incomplete module is not left behind.
    EXPECT_FALSE(std::filesystem::exists("prog.abs"));
}

Bytes fixup_with_fixdat(unsigned loc_word, std::initializer_list<int> rest) {
    Rec r(omftest::FIXUPP);
    r.whi(loc_word).raw(rest);
    return r;
}

const char* const kInvalid = "Error 12:  Invalid input module\n  Module:  M";

INSTANTIATE_TEST_SUITE_P(
    Faults, P2Fault,
    ::testing::Values(
        Fault{"UndefinedFrameThread",
              {omftest::ledata(1, 0, kZero), fixup_with_fixdat(locat(true, 1, 0), {0x80 | (3 << 4) | 4, 1})},
              kInvalid},
        Fault{"FrameMethod7", {omftest::ledata(1, 0, kZero), fixup_with_fixdat(locat(true, 1, 0), {0x74, 1})},
              kInvalid},
        Fault{"ExternalIndexOutOfRange", {omftest::ledata(1, 0, kZero), fixupp1(locat(true, 1, 0), 0, 1, 6, 2)},
              kInvalid},
        Fault{"SegmentIndexZero", {omftest::ledata(1, 0, kZero), fixupp1(locat(true, 1, 0), 0, 1, 4, 0)}, kInvalid},
        Fault{"GroupIndexTooHigh", {omftest::ledata(1, 0, kZero), fixupp1(locat(true, 1, 0), 1, 2, 4, 1)}, kInvalid},
        Fault{"LocationPastTheRecord", {omftest::ledata(1, 0, kZero), fixupp1(locat(true, 3, 6), 0, 1, 4, 1)},
              kInvalid},
        Fault{"FixupAfterComent", {Rec(omftest::COMENT).b(0).b(0), fixupp1(locat(true, 1, 0), 0, 1, 4, 1)}, kInvalid},
        Fault{"FrameMethod6", {omftest::ledata(1, 0, kZero), fixupp1(locat(true, 1, 0), 6, 0, 4, 1)},
              "*** the 8089 isn't processed ***\n"},
        Fault{"DataPastItsSegment", {omftest::ledata(1, 0x3FC, kZero)},
              "Error 54:  Data address outside segment boundaries\n  Segment:  CODE\n  Module:  M"},
        Fault{"IteratedDataPastTheMegabyte", {Rec(omftest::LIDATA).idx(1).w(0).w(0xFFFF).w(1).w(0x20).w(0).b(1).b(5)},
              "Error 54:  Data address outside segment boundaries\n  Segment:  CODE\n  Module:  M"},
        // A base fixup on the block count of iterated data spoils its blocks.
        Fault{"FixupOnABlockCount",
              {Rec(omftest::LIDATA).idx(1).w(0).w(1).w(0).b(1).b(5), fixupp1(locat(true, 2, 2), 0, 1, 4, 1)},
              kInvalid},
        Fault{"IteratedDataOfNothing", {Rec(omftest::LIDATA).idx(1).w(0).w(0).w(0).b(1).b(5)}, kInvalid},
        Fault{"RedataGroupWithoutSegment", {Rec(omftest::REDATA).idx(1).idx(0).w(0x100).w(0).b(1)},
              "Error 5:  Bad record format\n  Module:  M"},
        Fault{"DataRecordTooLong", {omftest::ledata(1, 0, Bytes(1028, 0))}, kInvalid},
        Fault{"LnamesInTheBody", {omftest::lnames({"X"})}, kInvalid},
        Fault{"PubdefInTheBody", {omftest::pubdef(0, 1, {{"P", 0}})}, kInvalid},
        Fault{"LineNumberTooHigh", {Rec(omftest::LINNUM).idx(0).idx(1).w(0x8000).w(0)}, kInvalid},
        Fault{"DebsymMethod3", {Rec(omftest::DEBSYM).b(3)}, kInvalid},
        Fault{"EndrecWithoutOverlays", {Rec(omftest::ENDREC).b(0)}, kInvalid},
        Fault{"BaseGroupWithoutSegment", {Rec(omftest::LOCSYM).idx(1).idx(0).name("L").w(0).idx(0)}, kInvalid},
        Fault{"TypeIndexPastTheTypdefs", {Rec(omftest::LOCSYM).idx(0).idx(1).name("L").w(0).idx(1)}, kInvalid},
        Fault{"ModendWithoutStartHoldsMore", {Rec(omftest::MODEND).b(0x00).b(0x54).idx(1).w(0)}, kInvalid}),
    [](const ::testing::TestParamInfo<Fault>& i) { return std::string(i.param.name); });

// Body records before the first THEADR belong to no module.
TEST(P2Fault2, BodyRecordBeforeAnyTheadr) {
    Folder f("p2fault_before_theadr");
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x10}};
    m.body = {Rec(omftest::LINNUM).idx(0).idx(1).w(1).w(0), omftest::theadr("M")};
    Out o;
    locate_all(o, m, "NOIC");
    EXPECT_EQ(o.status(), 1);
    EXPECT_TRUE(o.run.said("Error 12:  Invalid input module\n  Module:  PROG")) << o.run.con.out;
}

}  // namespace

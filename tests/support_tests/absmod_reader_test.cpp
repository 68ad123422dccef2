// The absolute-module reader: a well-formed module decoded field by field,
// and the grammar faults it must notice.
#include <gtest/gtest.h>

#include <functional>

#include "support/absmod_reader.h"

using namespace omftest;

namespace {

// Named absolute segment (alignment 0) of the given length.
Rec abs_segdef(unsigned acbp_byte, unsigned frame, unsigned offset, unsigned length, unsigned name, unsigned cls,
               unsigned ovl) {
    // The top three bits of `acbp_byte` hold the alignment and must be 0 here, since the frame and
    // offset fields are written in any case. Bit 1 marks a 64K segment: 0x02 with length 0 is read
    // as 10000h bytes.
    return Rec(SEGDEF).b(acbp_byte).w(frame).b(offset).w(length).idx(name).idx(cls).idx(ovl);
}
Rec unnamed_segdef(unsigned frame, unsigned offset, unsigned length) {
    // 0xA0 is alignment 5 (0xA0 >> 5). The record stops after its length, without the three name
    // indexes.
    return Rec(SEGDEF).b(0xA0).w(frame).b(offset).w(length);
}

// The parts of a small module a test may replace.
struct Parts {
    // The tests replace records by their position in these lists, so a record added in the middle
    // of good_parts shifts the cases after it.
    std::vector<Bytes> header, body, tail;
};

// The start-up SEGDEF in header[4] claims 25 bytes while tail[0] holds 12. A test that wants a
// module without problems must first replace or remove that SEGDEF; StartupLengthDisagrees relies
// on the mismatch.
Parts good_parts() {
    Parts p;
    // Names and segments are indexed from 1 in the order written: name 4 is DGROUP, and the
    // group's member 2 is the segment at 20004. Moving a record here changes what the later
    // indexes mean.
    p.header = {
        lnames({"CODE", "DATA", "", "DGROUP", "PUTS"}),
        abs_segdef(0x00, 0x1000, 0, 0x20, 1, 1, 3),         // segment 1 at 10000
        abs_segdef(0x02, 0x2000, 4, 0, 2, 2, 3),            // segment 2 at 20004, 64K
        unnamed_segdef(0xFFFF, 0, 5),                       // bootstrap
        unnamed_segdef(0x0020, 0, 25),                      // start-up code at 200
        extdef({"PUTS"}),
        Rec(GRPDEF).idx(4).b(0xFA).w(0x2000).b(0).b(0xFF).idx(2),
        Rec(PUBDEF).idx(0).idx(0).w(0x1000).name("MAIN").w(0x10).idx(0),
    };
    // The FIXUPP must directly follow the data record it patches, because its offsets count from
    // that record's first data byte.
    p.body = {
        theadr("M1"),
        // A call to PUTS left for a loader: location offset 1 of 3 bytes.
        pedata(0x1000, 0, {0xE8, 0, 0}),
        Rec(FIXUPP).b(0x84).b(0x01).b(0x26).idx(1).idx(1),   // self-relative offset, F2 T6 ext 1
        pidata(0x2000, 4, pi_leaf(3, {0xAA, 0xBB})),
        Rec(LINNUM).idx(0).idx(0).w(0x1000).w(7).w(0).w(8).w(3),
        Rec(LOCSYM).idx(0).idx(0).w(0x2000).name("BUF").w(4).idx(0),
        Rec(COMENT).b(0x80).b(0).str("keep"),
    };
    // The first record is the start-up code at 0020:0000 and the second the bootstrap jump at
    // FFFF:0000. The jump holds offset 0006 and segment 0020, low byte first, the same address
    // that MODEND gives as the start.
    p.tail = {
        pedata(0x0020, 0, Bytes{0, 0, 0, 0, 0, 0, 0xFA, 0xEA, 0x00, 0x00, 0x00, 0x10}),
        pedata(0xFFFF, 0, {0xEA, 0x06, 0x00, 0x20, 0x00}),
        modend_start(0xC0, 0x0020, 0x0006),
    };
    return p;
}

// The LHEADR is added here and belongs to none of the lists, so header[0] is the file's second
// record.
Bytes build(const Parts& p, std::string_view name = "PROG") {
    Image img;
    img.add(lheadr(name));
    for (auto& v : {&p.header, &p.body, &p.tail})
        for (auto& r : *v) img.add(r);
    return img.data;
}

// Matches a part of the text, so a test need not spell out the record number and file offset that
// precede it.
bool has_problem(const AbsModule& m, const std::string& part) {
    for (auto& p : m.problems)
        if (p.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(AbsmodReader, DecodesAWellFormedModule) {
    // The start-up code above is 12 bytes: the SEGDEF must say so.
    Parts p = good_parts();
    p.header[4] = unnamed_segdef(0x0020, 0, 12);
    AbsModule m = read_absmod(build(p));
    // Stops here with the report when anything is noted; the lines below index into lists that a
    // faulty module may leave short.
    ASSERT_TRUE(m.ok()) << m.report();
    EXPECT_EQ(m.header_type, LHEADR);
    EXPECT_EQ(m.mod_name, "PROG");
    ASSERT_EQ(m.segs.size(), 4u);
    // The record holds length 0 with the 64K bit set.
    EXPECT_EQ(m.segs[1].length, 0x10000u);
    // 2000h * 16 + 4 = 20004h.
    EXPECT_EQ(m.segs[1].addr(), 0x20004u);
    EXPECT_FALSE(m.segs[2].has_names);
    EXPECT_EQ(m.seg_index("DATA"), 2u);
    ASSERT_EQ(m.grps.size(), 1u);
    EXPECT_EQ(m.grps[0].frame, 0x2000u);
    EXPECT_EQ(m.grps[0].members, std::vector<unsigned>{2});
    ASSERT_NE(m.pub("MAIN"), nullptr);
    EXPECT_EQ(m.pub("MAIN")->addr(), 0x10010u);

    ASSERT_EQ(m.modules.size(), 1u);
    const AModule& mod = m.modules[0];
    EXPECT_EQ(mod.name, "M1");
    ASSERT_EQ(mod.data.size(), 2u);
    ASSERT_EQ(mod.data[0].fixups.size(), 1u);
    // The low ten bits of the location bytes 84 01 give the offset, here 1: the byte after the E8
    // opcode.
    EXPECT_EQ(mod.data[0].fixups[0].data_offset, 1u);
    // The iterated block AA BB is kept expanded, three times over.
    EXPECT_EQ(mod.data[1].bytes, (Bytes{0xAA, 0xBB, 0xAA, 0xBB, 0xAA, 0xBB}));
    ASSERT_EQ(mod.lines.size(), 2u);
    EXPECT_EQ(mod.lines[1].line, 8u);
    ASSERT_EQ(mod.locsyms.size(), 1u);
    EXPECT_EQ(mod.locsyms[0].addr(), 0x20004u);
    ASSERT_EQ(mod.coments.size(), 1u);

    ASSERT_TRUE(m.init_code);
    EXPECT_EQ(m.init_code->addr(), 0x200u);
    ASSERT_TRUE(m.bootstrap);
    EXPECT_EQ(m.bootstrap->bytes[0], 0xEA);
    // Only the two records of M1 count; the start-up code and the bootstrap are held apart from
    // the modules' data.
    EXPECT_EQ(m.all_data().size(), 2u);
    ASSERT_TRUE(m.start());
    EXPECT_EQ(AbsModule::phys(*m.start()), 0x206u);

    // The image: every data record at its physical address.
    EXPECT_EQ(m.image.read(0x10000, 3), (Bytes{0xE8, 0, 0}));
    EXPECT_EQ(m.image.read(0x20004, 6), (Bytes{0xAA, 0xBB, 0xAA, 0xBB, 0xAA, 0xBB}));
    EXPECT_EQ(m.image.at(0x206), 0xFA);
    EXPECT_EQ(m.image.read(0xFFFF0, 5), (Bytes{0xEA, 0x06, 0x00, 0x20, 0x00}));
    // The four pieces don't overlap, so the count is their plain sum, 26, and a stray byte
    // elsewhere would show.
    EXPECT_EQ(m.image.count(), 3u + 6u + 12u + 5u);
    MemImage want;
    want.put(0x10000, {0xE8, 0, 0});
    want.put(0x20004, {0xAA, 0xBB, 0xAA, 0xBB, 0xAA, 0xBB});
    want.put(0x200, Bytes{0, 0, 0, 0, 0, 0, 0xFA, 0xEA, 0x00, 0x00, 0x00, 0x10});
    want.put(0xFFFF0, {0xEA, 0x06, 0x00, 0x20, 0x00});
    EXPECT_TRUE(m.image.to_mem_image() == want) << m.image.describe();
}

TEST(AbsmodReader, OneEntryRegintIsTheStart) {
    Parts p = good_parts();
    // The end of the range is exclusive, so header[3] and header[4] go. Segments 1 and 2 keep
    // their numbers, and the group's member index 2 stays valid.
    p.header.erase(p.header.begin() + 3, p.header.begin() + 5);  // no bootstrap, no start-up code
    // MODEND 0x80 carries no start address (0xC0 would), so start() can only come from the REGINT
    // entry: 1000:0010, physical 10010h.
    p.tail = {regint_one(0x00, 0x1000, 0x10), Rec(MODEND).b(0x80)};
    AbsModule m = read_absmod(build(p));
    ASSERT_TRUE(m.ok()) << m.report();
    ASSERT_TRUE(m.regint);
    ASSERT_EQ(m.regint->size(), 1u);
    EXPECT_FALSE(m.init_code);
    EXPECT_FALSE(m.bootstrap);
    ASSERT_TRUE(m.start());
    EXPECT_EQ(AbsModule::phys(*m.start()), 0x10010u);
}

// Without any module body the start-up code and the bootstrap jump still
// stand before MODEND.
TEST(AbsmodReader, TailDataWithoutAnyModule) {
    Parts p = good_parts();
    p.header[4] = unnamed_segdef(0x0020, 0, 12);
    p.header.erase(p.header.begin() + 7);   // no PUBDEF
    // The THEADR goes too, so the tail's data records follow the header directly. That is accepted
    // only as no THEADR comes later; compare DataBeforeTheFirstTheadr.
    p.body.clear();
    AbsModule m = read_absmod(build(p));
    ASSERT_TRUE(m.ok()) << m.report();
    EXPECT_TRUE(m.modules.empty());
    EXPECT_TRUE(m.init_code);
    EXPECT_TRUE(m.bootstrap);
}

TEST(AbsmodReader, OverlayModuleNeedsItsOvldefsWhereTheHeaderSays) {
    // RHEADR: name, attribute, 3 counts, overlay offset, 4 dwords.
    auto rheadr = [](unsigned segs, unsigned ovls, std::uint32_t off) {
        Rec r(RHEADR);
        r.name("OV").b(0).w(segs).w(0).w(ovls).dw(off);
        for (int i = 0; i < 4; ++i) r.dw(0);
        return r;
    };
    // The overlay offset is a fixed four-byte field, so this header has the same size whatever
    // offset is written. That lets the right header replace it below without moving the records
    // behind it.
    Bytes head = rheadr(1, 1, 0).bytes();
    Image img;
    img.add(head).add(lnames({"CODE", "ROOT"})).add(abs_segdef(0, 0x20, 0, 2, 1, 1, 2));
    img.add(theadr("A")).add(pedata(0x20, 0, {1, 2}));
    // Taken just before the OVLDEF is added, so it is that record's offset in the file.
    std::size_t ovl_at = img.data.size();
    img.add(Rec(OVLDEF).name("ROOT").dw(static_cast<std::uint32_t>(head.size() + 0)).b(0));
    img.add(modend_start(0xC0, 0x20, 0));
    // The header still says 0, while the OVLDEF stands at `ovl_at`.
    AbsModule bad = read_absmod(img.data);
    EXPECT_TRUE(has_problem(bad, "overlay offset")) << bad.report();

    Image good;
    good.add(rheadr(1, 1, static_cast<std::uint32_t>(ovl_at)));
    // Copies all but the old header; `ovl_at` stays right because both headers are equally long.
    good.data.insert(good.data.end(), img.data.begin() + static_cast<long>(head.size()), img.data.end());
    AbsModule m = read_absmod(good.data);
    EXPECT_TRUE(m.ok()) << m.report();
    ASSERT_EQ(m.ovldefs.size(), 1u);
    EXPECT_EQ(m.first_ovldef_offset, ovl_at);
}

// One fault per case: how the module is spoiled and the problem expected.
struct Fault {
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    std::function<void(Parts&)> spoil;
    // A part of the expected problem text, looked up by has_problem.
    const char* problem;
};
// googletest finds this by argument type and prints the case's name instead of the struct's raw
// bytes.
void PrintTo(const Fault& c, std::ostream* os) { *os << c.name; }

class AbsmodReaderFault : public ::testing::TestWithParam<Fault> {};

TEST_P(AbsmodReaderFault, IsNoted) {
    Parts p = good_parts();
    // No case mends header[4], so the 25 against 12 mismatch is present as well. The test
    // therefore looks for the expected text and does not ask that it be the sole problem.
    GetParam().spoil(p);
    AbsModule m = read_absmod(build(p));
    EXPECT_TRUE(has_problem(m, GetParam().problem)) << "problems:\n" << m.report();
}

// Most cases change one record by its position in good_parts. FixupPastItsRecord, for one, moves
// the two-byte location from offset 1 to 2, so it would cover bytes 2 and 3 of a record that holds
// only 0 to 2.
const Fault kFaults[] = {
    {"BadChecksum", [](Parts& p) { p.body[1] = pedata(0x1000, 0, {0xE8, 0, 0}).bytes_bad_checksum(); }, "bad checksum"},
    {"LogicalData", [](Parts& p) { p.body[1] = ledata(1, 0, {0xE8, 0, 0}); }, "not allowed"},
    {"RelocatableSegment", [](Parts& p) { p.header[1] = segdef(acbp(3, 2), 0x20, 1, 1, 3); },
     "is not absolute"},
    {"SecondLnames", [](Parts& p) { p.header.insert(p.header.begin() + 1, lnames({"X"})); }, "2 LNAMES records"},
    {"GroupWithNameTriple", [](Parts& p) { p.header[6] = Rec(GRPDEF).idx(4).b(0xFA).w(0).b(0).b(0xFD).idx(1).idx(1).idx(3); },
     "descriptor kind"},
    {"LogicalPublicBase", [](Parts& p) { p.header[7] = pubdef(0, 1, {{"MAIN", 0x10}}); }, "not physical"},
    {"SegmentIndexTooHigh", [](Parts& p) { p.header[6] = Rec(GRPDEF).idx(4).b(0xFA).w(0).b(0).b(0xFF).idx(9); },
     "outside 1..4"},
    {"ResolvableFixupKept", [](Parts& p) { p.body[2] = Rec(FIXUPP).b(0x84).b(0x01).b(0x00).idx(1).idx(1).w(0); },
     "resolvable fixup"},
    {"ThreadKept", [](Parts& p) { p.body[2] = Rec(FIXUPP).b(0x00).idx(1); }, "THREAD"},
    {"FixupPastItsRecord", [](Parts& p) { p.body[2] = Rec(FIXUPP).b(0x84).b(0x02).b(0x26).idx(1).idx(1); },
     "past the data record"},
    {"FixuppAfterComent", [](Parts& p) { p.body.push_back(Rec(FIXUPP).b(0x84).b(0x01).b(0x26).idx(1).idx(1)); },
     "does not follow"},
    {"ExternalIndexTooHigh", [](Parts& p) { p.body[2] = Rec(FIXUPP).b(0x84).b(0x01).b(0x26).idx(1).idx(2); },
     "target external"},
    {"DataOffsetAbove15", [](Parts& p) { p.body[1] = pedata(0x1000, 16, {0xE8, 0, 0}); }, "above 15"},
    {"BadIteratedData", [](Parts& p) { p.body[3] = pidata(0x2000, 4, {3, 0, 0, 0, 9, 1}); }, "malformed"},
    {"LineNumberTooHigh", [](Parts& p) { p.body[4] = Rec(LINNUM).idx(0).idx(0).w(0).w(0x8000).w(0); }, "line number"},
    {"StartupLengthDisagrees", [](Parts&) {}, "SEGDEF says 25"},
    {"LogicalRegint", [](Parts& p) { p.tail.insert(p.tail.begin(), Rec(REGINT).b(0x01).b(0x00).idx(1).w(0)); },
     "not physical"},
    {"DataBeforeTheFirstTheadr", [](Parts& p) { p.body.insert(p.body.begin(), pedata(0x1000, 0, {0x90})); },
     "data record before the first THEADR"},
    {"RecordAfterModend", [](Parts& p) { p.tail.push_back(theadr("X")); }, "after MODEND"},
    {"NoModend", [](Parts& p) { p.tail.pop_back(); }, "no MODEND"},
    {"BodyRecordInTail", [](Parts& p) { p.tail.insert(p.tail.begin(), regint_one(0, 0, 0));
                                        // The REGINT inserted first opens the tail, and the THEADR
                                        // must come after it to count as misplaced. begin() is
                                        // asked for again because the first insert invalidates
                                        // older iterators.
                                        p.tail.insert(p.tail.begin() + 1, theadr("Z")); }, "THEADR in the tail"},
};

INSTANTIATE_TEST_SUITE_P(Grammar, AbsmodReaderFault, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& i) { return std::string(i.param.name); });

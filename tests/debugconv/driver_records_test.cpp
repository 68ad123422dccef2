// Driver tests: the record loop's table of actions, the CodeView ranges and
// the capture of their data, segment renumbering behind dropped CodeView
// SEGDEFs, and the invalid-record failures of bad input.
#include <gtest/gtest.h>

#include "dv_harness.h"
#include "support/cv_builder.h"

using namespace dvtest;
using omftest::Bytes;
using omftest::ParsedRec;

namespace {

std::vector<ParsedRec> recs_of(const DvResult& r) {
    auto s = records(r);
    EXPECT_TRUE(s.ok);
    for (const auto& p : s.recs) EXPECT_TRUE(p.checksum_ok) << "record at " << p.offset;
    return s.recs;
}

std::vector<ParsedRec> of_type(const std::vector<ParsedRec>& v, unsigned t) {
    std::vector<ParsedRec> o;
    for (const auto& p : v)
        if (p.type == t) o.push_back(p);
    return o;
}

Bytes framed(unsigned type, const Bytes& body) {
    Rec r(static_cast<std::uint8_t>(type));
    r.raw(body);
    return r.bytes();
}

}  // namespace

// The CodeView SEGDEFs and their PEDATA leave the output; the module's
// converted records take their place; other data records stay.
TEST(DriverRecords, CodeViewSegmentsAndDataAreTakenOut) {
    CvInput in;
    in.extra_names = {"CODE"};
    in.segdefs_before.push_back(abs_segdef(0x100, 0, 0x10, 3));
    CvModule m;
    m.types = omftest::ramp(40);
    m.symbols = omftest::ramp(30, 7);
    m.records.push_back(omftest::pedata(0x100, 0, Bytes{0x90, 0x90}));
    m.after.push_back(omftest::pidata(0x100, 2, omftest::pi_leaf(2, {0xCC})));
    in.modules.push_back(m);
    in.chunk = 16;
    auto r = run_dv(build_input(in));
    ASSERT_EQ(r.status, 0) << r.console;
    auto v = recs_of(r);
    auto segs = of_type(v, omftest::SEGDEF);
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].body[6], 3);   // the CODE segment
    auto pe = of_type(v, omftest::PEDATA);
    ASSERT_EQ(pe.size(), 1u);
    EXPECT_EQ(pe[0].body, (Bytes{0x00, 0x01, 0x00, 0x90, 0x90}));
    EXPECT_EQ(of_type(v, omftest::PIDATA).size(), 1u);
}

// A PEDATA that straddles a range border, and a PIDATA inside a range,
// are copied as they are.
TEST(DriverRecords, StraddlingAndIteratedDataAreCopied) {
    CvInput in;
    CvModule m;
    m.types = omftest::ramp(32);
    m.has_symbols = false;
    m.types.clear();
    m.types.resize(32);
    in.modules.push_back(m);
    Bytes input = build_input(in);   // no PEDATA (zero bytes captured)
    // Types range is 0x10000..0x10020: add records by hand before MODEND.
    Bytes straddle = omftest::pedata(0x1001, 0, omftest::ramp(0x20)).bytes();   // 0x10010..0x10030
    Bytes inside = omftest::pidata(0x1000, 0, omftest::pi_leaf(4, {1, 2})).bytes();
    Bytes modend = omftest::modend_plain().bytes();
    input.resize(input.size() - modend.size());
    input.insert(input.end(), straddle.begin(), straddle.end());
    input.insert(input.end(), inside.begin(), inside.end());
    input.insert(input.end(), modend.begin(), modend.end());
    auto r = run_dv(input);
    ASSERT_EQ(r.status, 0) << r.console;
    auto v = recs_of(r);
    EXPECT_EQ(of_type(v, omftest::PEDATA).size(), 1u);
    EXPECT_EQ(of_type(v, omftest::PIDATA).size(), 1u);
}

// SEGDEF alignments: 0 and 5 are absolute; every other one is refused.
class DriverAlign : public ::testing::TestWithParam<unsigned> {};
TEST_P(DriverAlign, Checked) {
    unsigned align = GetParam();
    CvInput in;
    in.extra_names = {"X"};
    Rec s(omftest::SEGDEF);
    s.b(align << 5).w(0x200).b(0).w(4);
    if (align != 5) s.idx(3).idx(3).idx(3);
    in.segdefs_before.push_back(s.bytes());
    in.modules.push_back(CvModule{});
    auto r = run_dv(build_input(in), {}, "align" + std::to_string(align));
    if (align == 0 || align == 5) {
        EXPECT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(of_type(recs_of(r), omftest::SEGDEF).size(), 1u);
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.console, banner() + "Not an ABS file \n");
        EXPECT_FALSE(r.has_output);
        EXPECT_FALSE(r.has_temporary());
    }
}
INSTANTIATE_TEST_SUITE_P(Align, DriverAlign, ::testing::Range(0u, 8u));

// Names are numbered across LNAMES records.
TEST(DriverRecords, NamesNumberedAcrossLnames) {
    Bytes in;
    auto add = [&](const Bytes& b) { in.insert(in.end(), b.begin(), b.end()); };
    add(omftest::lheadr("P").bytes());
    add(omftest::lnames({"A", "B"}).bytes());
    add(omftest::lnames({"$$SYMBOLS", "$$TYPES"}).bytes());
    add(abs_segdef(0x1000, 0, 4, 4).bytes());   // $$TYPES
    add(abs_segdef(0x1001, 0, 4, 3).bytes());   // $$SYMBOLS
    add(abs_segdef(0x1002, 0, 4, 1).bytes());   // A
    add(omftest::theadr("M").bytes());
    add(omftest::pedata(0x1000, 0, {1, 2, 3, 4}).bytes());
    add(omftest::pedata(0x1001, 0, {5, 6, 7, 8}).bytes());
    add(omftest::modend_plain().bytes());
    auto r = run_dv(in, {"db"});
    ASSERT_EQ(r.status, 0) << r.console;
    auto v = recs_of(r);
    EXPECT_EQ(of_type(v, omftest::SEGDEF).size(), 1u);
    EXPECT_TRUE(of_type(v, omftest::PEDATA).empty());
    // The dump shows which bytes went where.
    EXPECT_NE(r.console.find("SYMBOLS DATA DUMP \n\n05 06 07 08 "), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("TYPES DATA DUMP\n\n01 02 03 04 "), std::string::npos);
}

// Header names under "uc": THEADR and LHEADR upper-cased with correct
// checksums, RHEADR as it was.
TEST(DriverRecords, UpperCaseHeaderNames) {
    CvInput in;
    CvModule m;
    m.name = "main_c";
    m.has_types = m.has_symbols = false;
    in.modules.push_back(m);
    Bytes input = build_input(in);
    Bytes lh = omftest::lheadr("PROG").bytes();
    Bytes lower = omftest::lheadr("prog").bytes();
    std::copy(lower.begin(), lower.end(), input.begin());
    auto r = run_dv(input, {"uc"});
    ASSERT_EQ(r.status, 0) << r.console;
    auto v = recs_of(r);
    EXPECT_EQ(v[0].body, Bytes(lh.begin() + 3, lh.end() - 1));
    auto th = of_type(v, omftest::THEADR);
    ASSERT_EQ(th.size(), 1u);
    EXPECT_EQ(std::string(th[0].body.begin() + 1, th[0].body.end()), "MAIN_C");

    Bytes rh = Rec(omftest::RHEADR).name("lo").b(0).w(0).w(0).w(0).dw(0).dw(0).dw(0).dw(0).dw(0).bytes();
    Bytes with_rh = rh;
    with_rh.insert(with_rh.end(), input.begin() + static_cast<std::ptrdiff_t>(lh.size()), input.end());
    auto r2 = run_dv(with_rh, {"uc"}, "rheadr");
    ASSERT_EQ(r2.status, 0) << r2.console;
    EXPECT_EQ(Bytes(r2.output.begin(), r2.output.begin() + static_cast<std::ptrdiff_t>(rh.size())), rh);
}

// A range longer than the capture limit is refused when data falls in it.
TEST(DriverRecords, RangeOverflow) {
    for (int kind = 0; kind < 2; ++kind) {
        Bytes in;
        auto add = [&](const Bytes& b) { in.insert(in.end(), b.begin(), b.end()); };
        add(omftest::lheadr("P").bytes());
        add(omftest::lnames({"$$TYPES", "$$SYMBOLS"}).bytes());
        add(abs_segdef(0x1000, 0, 65535, kind == 0 ? 1 : 2).bytes());
        add(abs_segdef(0x3000, 0, 65534, kind == 0 ? 2 : 1).bytes());
        add(omftest::theadr("M").bytes());
        add(omftest::pedata(0x3000, 0, {1}).bytes());   // the 65,534-byte range is fine
        add(omftest::pedata(0x1000, 0, {1}).bytes());
        add(omftest::modend_plain().bytes());
        auto r = run_dv(in, {}, "overflow" + std::to_string(kind));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.console, banner() + (kind == 0 ? "$$TYPES mem_alloc overflow" : "$$SYMBOLS mem_alloc overflow"));
        EXPECT_FALSE(r.has_output);
        EXPECT_FALSE(r.has_temporary());
    }
}

// Segments after a dropped CodeView SEGDEF are renumbered in GRPDEF and
// FIXUPP; a FIXUPP of a captured data record goes with it.
TEST(DriverRecords, SegmentsRenumberedBehindDroppedOnes) {
    CvInput in;
    in.extra_names = {"CODE", "DATA", "DGROUP"};
    CvModule m;
    m.types = omftest::ramp(8);
    m.symbols = omftest::ramp(8);
    // Fixup of the symbols data (an external reference): leaves with it.
    m.after.push_back(Rec(omftest::FIXUPP).whi(0xC400).b(0x56).idx(1).bytes());
    m.after.push_back(omftest::pedata(0x2000, 0, {0, 0}));
    // frame method 0 (segment 4 -> 2), target method 6 (external 1), no displacement
    m.after.push_back(Rec(omftest::FIXUPP).whi(0xC400).b(0x06).idx(4).idx(1).bytes());
    // a target thread of method 0 naming segment 3 -> 1
    m.after.push_back(Rec(omftest::FIXUPP).b(0x00).idx(3).bytes());
    in.modules.push_back(m);
    Bytes input;
    {
        Bytes body = build_input(in);
        // SEGDEFs: 1 $$TYPES, 2 $$SYMBOLS come from the builder; add CODE (3)
        // and DATA (4) after them, and a GRPDEF naming 4 and 1.
        auto sp = omftest::split_records(body);
        for (const auto& p : sp.recs) {
            Bytes rec(body.begin() + static_cast<std::ptrdiff_t>(p.offset),
                      body.begin() + static_cast<std::ptrdiff_t>(p.offset + p.body.size() + 4));
            input.insert(input.end(), rec.begin(), rec.end());
            if (p.type == omftest::SEGDEF && p.body[6] == 2) {
                for (Bytes b : {abs_segdef(0x2000, 0, 2, 3).bytes(), abs_segdef(0x2100, 0, 2, 4).bytes(),
                                Rec(omftest::GRPDEF).idx(5).b(0xFA).w(0x2000).b(0).b(0xFF).idx(4).b(0xFF).idx(1).b(0xFF).idx(3).bytes(),
                                omftest::extdef({"EXT"}).bytes()})
                    input.insert(input.end(), b.begin(), b.end());
            }
        }
    }
    auto r = run_dv(input);
    ASSERT_EQ(r.status, 0) << r.console;
    auto v = recs_of(r);
    EXPECT_EQ(of_type(v, omftest::SEGDEF).size(), 2u);
    auto g = of_type(v, omftest::GRPDEF);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].body, (Bytes{5, 0xFA, 0x00, 0x20, 0, 0xFF, 2, 0xFF, 1}));
    auto f = of_type(v, omftest::FIXUPP);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].body, (Bytes{0xC4, 0x00, 0x06, 2, 1}));
    EXPECT_EQ(f[1].body, (Bytes{0x00, 1}));
}

// Records outside the table, LEDATA, and input that ends early are invalid;
// so is every field that would reach past its record.
struct BadCase {
    const char* label;
    Bytes record;   // put before MODEND; empty: the input is cut instead
    std::size_t cut = 0;
    bool held_only = false;   // read only when held (not under "noe")
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.label; }
class DriverInvalid : public ::testing::TestWithParam<BadCase> {};
TEST_P(DriverInvalid, Refused) {
    CvInput in;
    in.modules.push_back(CvModule{});   // empty CodeView segments
    Bytes input = build_input(in);
    Bytes modend = omftest::modend_plain().bytes();
    const BadCase& c = GetParam();
    if (c.cut) {
        input.resize(input.size() - c.cut);
    } else {
        input.resize(input.size() - modend.size());
        input.insert(input.end(), c.record.begin(), c.record.end());
        input.insert(input.end(), modend.begin(), modend.end());
    }
    for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"noe", "nc"}}) {
        if (c.held_only && !args.empty()) continue;
        auto r = run_dv(input, args, c.label);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.console, banner() + "ERROR : Invalid OMF Record in Input File\n");
        EXPECT_FALSE(r.has_output);
        EXPECT_FALSE(r.has_temporary());
    }
}
INSTANTIATE_TEST_SUITE_P(
    Bad, DriverInvalid,
    ::testing::Values(BadCase{"ledata", omftest::ledata(1, 0, {1}).bytes()},
                      BadCase{"type_9e", framed(0x9E, {0})}, BadCase{"odd_type", framed(0x81, {0})},
                      BadCase{"below_6e", framed(0x6C, {0})}, BadCase{"above_aa", framed(0xB0, {0})},
                      BadCase{"cut_modend", {}, 2}, BadCase{"cut_between", {}, 8},
                      BadCase{"theadr_name_past_end", framed(0x80, {5, 'A'})},
                      BadCase{"lnames_name_past_end", framed(0x96, {3, 'A', 'B'})},
                      BadCase{"linnum_short", framed(0x94, {0, 0})},
                      BadCase{"pedata_short", framed(0x84, {0})},
                      BadCase{"segdef_short", framed(0x98, {0x00, 0, 1})},
                      BadCase{"bad_checksum", Rec(omftest::COMENT).b(0).b(0).bytes_bad_checksum()},
                      BadCase{"length_zero", Bytes{0x88, 0, 0}},
                      BadCase{"theadr_bytes_left", framed(0x80, {1, 'A', 0})},
                      BadCase{"segdef_bytes_left", framed(0x98, {0xA0, 0, 1, 0, 4, 0, 0})},
                      BadCase{"segdef_name_index", abs_segdef(0x200, 0, 4, 3).bytes()},
                      BadCase{"segdef_class_index_0", framed(0x98, {0x00, 0x00, 0x02, 0, 4, 0, 1, 0, 1})},
                      BadCase{"linnum_not_physical", framed(0x94, {1, 0, 0, 1, 1, 0, 0, 0})},
                      BadCase{"pubdef_not_physical", framed(0x90, {0, 1, 1, 'A', 0, 0, 0})},
                      BadCase{"pubdef_name_past_end", framed(0x90, {0, 0, 0, 1, 4, 'A', 0, 0, 0})},
                      BadCase{"lheadr_bytes_left", framed(0x82, {1, 'A', 0})},
                      BadCase{"segdef_offset_16", framed(0x98, {0x00, 0, 2, 16, 4, 0, 1, 1, 1})},
                      BadCase{"pedata_offset_16", framed(0x84, {0, 1, 16, 0x90})},
                      BadCase{"linnum_line_8000", framed(0x94, {0, 0, 0, 1, 0, 0x80, 0, 0})},
                      BadCase{"linnum_half_entry", framed(0x94, {0, 0, 0, 1, 1, 0})},
                      BadCase{"pubdef_short", framed(0x90, {0, 0, 0, 1, 3, 'A'}), 0, true},
                      BadCase{"pubdef_index_cut", framed(0x90, {0, 0, 0, 1, 1, 'A', 0, 0, 0x81}), 0, true}),
    [](const auto& info) { return std::string(info.param.label); });

// The record length is 16 bits: an LNAMES record past 32,767 bytes reads.
TEST(DriverRecords, LongLnamesRecord) {
    Bytes in;
    auto add = [&](const Bytes& b) { in.insert(in.end(), b.begin(), b.end()); };
    add(omftest::lheadr("P").bytes());
    Rec ln(omftest::LNAMES);
    for (int i = 0; i < 400; ++i) ln.name(std::string(90, static_cast<char>('A' + i % 26)));
    ln.name("$$TYPES");
    add(ln.bytes());
    ASSERT_GT(ln.body().size(), 32767u);
    add(abs_segdef(0x1000, 0, 4, 401).bytes());
    add(omftest::theadr("M").bytes());
    add(omftest::pedata(0x1000, 0, {1, 2, 3, 4}).bytes());
    add(omftest::modend_plain().bytes());
    auto r = run_dv(in);
    ASSERT_EQ(r.status, 0) << r.console;
    auto v = recs_of(r);
    EXPECT_TRUE(of_type(v, omftest::SEGDEF).empty());
    EXPECT_TRUE(of_type(v, omftest::PEDATA).empty());
    EXPECT_EQ(of_type(v, omftest::LNAMES)[0].body, ln.body());
}

// An input that does not begin with a module header is refused.
TEST(DriverRecords, FirstRecordIsTheModuleHeader) {
    CvInput in;
    in.modules.push_back(CvModule{});
    Bytes input = build_input(in);
    Bytes lh = omftest::lheadr("PROG").bytes();
    Bytes without(input.begin() + static_cast<std::ptrdiff_t>(lh.size()), input.end());
    auto r = run_dv(without, {}, "no_header");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, banner() + "ERROR : Invalid OMF Record in Input File\n");
    EXPECT_FALSE(r.has_output);
}

// Behind a dropped CodeView SEGDEF, a fixup naming a segment that was
// dropped or never defined cannot be renumbered: an invalid record.
TEST(DriverRecords, FixupOfAnUnknownSegment) {
    for (unsigned seg : {1u, 9u}) {
        CvInput in;
        in.extra_names = {"CODE"};
        CvModule m;
        m.after.push_back(omftest::pedata(0x3000, 0, {0, 0}));
        m.after.push_back(Rec(omftest::FIXUPP).whi(0xC400).b(0x06).idx(seg).idx(1).bytes());
        in.modules.push_back(m);
        auto r = run_dv(build_input(in), {}, "fixseg" + std::to_string(seg));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.console, banner() + "ERROR : Invalid OMF Record in Input File\n");
    }
}

// Data of a second range of one kind in one module stays data; data
// captured before the first THEADR belongs to the first module.
TEST(DriverRecords, SecondRangeAndDataBeforeTheFirstModule) {
    cvtest::Symbols s;
    s.proc(0, 0, 4, false, "p").end();
    Bytes in;
    auto add = [&](const Bytes& b) { in.insert(in.end(), b.begin(), b.end()); };
    add(omftest::lheadr("P").bytes());
    add(omftest::lnames({"$$TYPES", "$$SYMBOLS"}).bytes());
    add(abs_segdef(0x1000, 0, static_cast<unsigned>(s.data.size()), 2).bytes());
    add(abs_segdef(0x2000, 0, static_cast<unsigned>(s.data.size()), 2).bytes());
    Bytes first(s.data.begin(), s.data.begin() + 4), rest(s.data.begin() + 4, s.data.end());
    add(omftest::pedata(0x1000, 0, first).bytes());    // before the THEADR
    add(omftest::theadr("M").bytes());
    add(omftest::pedata(0x1000, 4, rest).bytes());
    add(omftest::pedata(0x2000, 0, s.data).bytes());   // the second range: copied
    add(omftest::modend_plain().bytes());
    auto r = run_dv(in, {}, "ranges");
    ASSERT_EQ(r.status, 0) << r.console;
    auto v = recs_of(r);
    auto pe = of_type(v, omftest::PEDATA);
    ASSERT_EQ(pe.size(), 1u);
    EXPECT_EQ(pe[0].body[1], 0x20);
    EXPECT_EQ(of_type(v, omftest::BLKDEF).size(), 1u);
    EXPECT_EQ(of_type(v, omftest::BLKEND).size(), 1u);
}

// Of the ranges that hold a data record, the last one in SEGDEF order is
// the module's, also when ranges nest or come in falling address order.
TEST(DriverRecords, RangeLookUp) {
    struct Case {
        const char* label;
        std::vector<std::pair<unsigned, unsigned>> segs;   // frame, length ($$TYPES)
        unsigned data_frame;
        std::size_t dump_bytes;                             // size of the captured area
    };
    for (const Case& c : {Case{"nested", {{0x1000, 0x100}, {0x1000, 0x10}}, 0x1000, 0x10},
                          Case{"nested_first", {{0x1000, 0x10}, {0x1000, 0x100}}, 0x1000, 0x100},
                          Case{"falling", {{0x3000, 0x20}, {0x2000, 0x30}, {0x1000, 0x40}}, 0x2000, 0x30},
                          Case{"touching", {{0x1000, 0x10}, {0x1001, 0x20}}, 0x1001, 0x20}}) {
        Bytes in;
        auto add = [&](const Bytes& b) { in.insert(in.end(), b.begin(), b.end()); };
        add(omftest::lheadr("P").bytes());
        add(omftest::lnames({"$$TYPES", "$$SYMBOLS"}).bytes());
        for (auto [f, len] : c.segs) add(abs_segdef(f, 0, len, 1).bytes());
        add(omftest::theadr("M").bytes());
        add(omftest::pedata(c.data_frame, 0, Bytes(8, 0)).bytes());
        add(omftest::modend_plain().bytes());
        auto r = run_dv(in, {"db"}, c.label);
        ASSERT_EQ(r.status, 0) << r.console;
        auto at = r.console.find("TYPES DATA DUMP\n");
        ASSERT_NE(at, std::string::npos);
        std::size_t lines = 0;
        for (std::size_t p = r.console.find('\n', at); p != std::string::npos; p = r.console.find('\n', p + 1))
            if (r.console.compare(p + 1, 3, "00 ") == 0) ++lines;
        EXPECT_EQ(lines, c.dump_bytes / 16) << c.label;
        EXPECT_TRUE(of_type(recs_of(r), omftest::PEDATA).empty()) << c.label;
    }
}

// Malformed CodeView data draws the two warning lines for any module, the
// last one included, and the run still ends with status 0.
TEST(DriverRecords, MalformedCodeViewWarns) {
    cvtest::Types bad;
    bad.add(cvtest::TypeRec(0x77));
    for (std::size_t which = 0; which < 2; ++which) {
        CvInput in;
        in.modules = {CvModule{}, CvModule{}};
        in.modules[0].name = "first";
        in.modules[1].name = "last";
        in.modules[which].types = bad.data;
        auto r = run_dv(build_input(in), {"uc"}, "malformed" + std::to_string(which));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.console, banner() + "Warning, Illegal Codeview Info in Module " + (which ? "LAST" : "FIRST") +
                                 ",\nCodeview Info Ignored \n");
        EXPECT_TRUE(records(r).ok);
    }
}

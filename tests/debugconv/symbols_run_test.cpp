// Whole conversions of modules with CodeView types and symbols: where the
// converted records land, the indexes they carry across modules, the
// public patched from the module's map, and the controls reaching them.
#include "support/absmod_reader.h"
#include "tests/debugconv/dv_harness.h"
#include "tests/debugconv/types_fixture.h"

namespace cvconv {
namespace {

using namespace cvtest;
using omftest::Rec;

// Runs the whole converter on synthetic OMF input and checks the output file, both record by
// record and through the strict absolute-module reader. The input is built from a CvInput, whose
// modules carry type and symbol data made with the same builders as the unit tests. Because all
// modules share one sequence of type indexes, the expected numbers depend on the header TYPDEFs
// and on every module before. Parsed records are framed again with their length and checksum, so
// they can be compared directly with built ones.
Bytes framed(const omftest::ParsedRec& p) { return Rec(p.type).raw(p.body).bytes(); }

Rec pubtype(std::string_view name, unsigned cv_index) { return Rec(0x88).b(0x40).b(0xC7).name(name).w(cv_index); }

// A converts cleanly, B has bad types, and C comes after B to show that numbering and cached
// primitives survive a failed module. Other tests shrink this to A alone and replace its symbols
// or the header.
dvtest::CvInput three_modules() {
    dvtest::CvInput in;
    in.header.push_back(typdef({0x7B, 0x08, 0x7C}));                       // index 1
    // The public starts without a type. The class-0xC7 comment in module A is what gives it one.
    in.header.push_back(omftest::pubdef(0, 0, {{"main", 0x10}}, 0x2000).bytes());
    dvtest::CvModule a;
    a.name = "A";
    Types ta;
    ta.scalar(16);                                                         // 512
    a.types = ta.data;
    Symbols sa;
    // 512 is A's own SCALAR, while CV_INT is a primitive, so the two end up with different indexes
    // although their TYPDEFs have equal bytes.
    sa.proc(0, 512, 0x10, false, "main").bprel(2, CV_INT, "x").label(4, false, "l").end();
    a.symbols = sa.data;
    // The procedure and label symbols hold offsets without a frame; the converted records of A are
    // expected to carry 0x2000.
    a.records.push_back(Rec(0x94).b(0).b(0).w(0x2000).w(1).w(0).bytes());  // LINNUM: code frame
    a.records.push_back(pubtype("main", 512).bytes());
    dvtest::CvModule b;
    b.name = "B";
    Types tb;
    // An unknown leaf makes the type data invalid, so the symbol "lost" must not reach the output
    // either.
    tb.add(TypeRec(0x77));
    b.types = tb.data;
    Symbols sb;
    sb.bprel(2, CV_INT, "lost");
    b.symbols = sb.data;
    dvtest::CvModule c;
    c.name = "C";
    Types tc;
    tc.pointer(CV_NEAR, CV_INT);                                           // 512
    c.types = tc.data;
    Symbols sc;
    // 512 here means C's pointer, not A's scalar: CodeView indexes start over in each module.
    sc.local(6, 0x3000, 512, "p");
    c.symbols = sc.data;
    in.modules = {a, b, c};
    return in;
}

TEST(SymbolsRun, ConvertedRecordsTakeTheirPlacesAndIndexes) {
    dvtest::DvResult r = dvtest::run_dv(dvtest::build_input(three_modules()), {}, "cvrun");
    ASSERT_EQ(r.status, 0) << r.console;
    // Bad CodeView data is a warning, not an error: the run still ends with status 0 and writes
    // its output.
    EXPECT_NE(r.console.find("Warning, Illegal Codeview Info in Module B,\nCodeview Info Ignored \n"),
              std::string::npos);
    omftest::Split sp = dvtest::records(r);
    ASSERT_TRUE(sp.ok);

    std::vector<Bytes> typdefs, debug_a, debug_c;
    Bytes pub;
    // Counts the THEADRs passed so far. 0 is the part before the first module, where the TYPDEFs
    // and the PUBDEF have to stand.
    int module = 0;
    for (const auto& p : sp.recs) {
        EXPECT_TRUE(p.checksum_ok);
        if (p.type == 0x8E) { EXPECT_EQ(module, 0); typdefs.push_back(framed(p)); }
        if (p.type == 0x90) { EXPECT_EQ(module, 0); pub = framed(p); }
        if (p.type == 0x80) ++module;
        // Class-0xC7 comments are collected too, so the comment naming main would show up as an
        // additional record in debug_a if it had been left in the output.
        if (p.type == 0x7A || p.type == 0x7C || p.type == 0x7E || (p.type == 0x88 && p.body[1] == 0xC7)) {
            (module == 1 ? debug_a : debug_c).push_back(framed(p));
            // Module 2 is B, which must contribute no debug record at all.
            EXPECT_NE(module, 2);
        }
    }
    Bytes s16 = typdef({0x7B, 0x10, 0x7D});
    // Header TYPDEF 1; A: null 2, SCALAR 3, extras int 4, label 5; B: null 6
    // and the padded place of its bad record 7; C: null 8, pointer SCALAR 9,
    // extra POINTER 10 to the int of module A.
    EXPECT_EQ(typdefs, (std::vector<Bytes>{typdef({0x7B, 0x08, 0x7C}), kNull, s16, s16, typdef({0x71, 0x80, 0x73}),
                                           kNull, kNull, kNull, typdef({0x7B, 0x10, 0x83, 10}),
                                           typdef({0x7A, 0x83, 4})}));
    // A's null TYPDEF is 2, so its CodeView 512 becomes 3. The frame and offset stay as they were
    // in the input.
    EXPECT_EQ(pub, Rec(0x90).b(0).b(0).w(0x2000).name("main").w(0x10).b(3).bytes());   // CV 512 of module A
    EXPECT_EQ(debug_a, (std::vector<Bytes>{
                           Rec(0x7A).b(0).b(0).w(0x2000).name("main").w(0).w(0x10).b(0x80).w(2).b(3).bytes(),
                           Rec(0x7E).b(2).b(1).name("x").w(2).b(4).bytes(),
                           Rec(0x7E).b(0).b(0).b(0).w(0x2000).name("l").w(4).b(5).bytes(),
                           Bytes{0x7C, 0x01, 0x00, 0x83}}));
    EXPECT_EQ(debug_c, (std::vector<Bytes>{Rec(0x7E).b(0).b(0).b(0).w(0x3000).name("p").w(6).b(9).bytes()}));

    // The strict reader takes the output as an absolute module whose type
    // indexes all name TYPDEFs of the file.
    omftest::AbsModule m = omftest::read_absmod(r.output);
    EXPECT_TRUE(m.ok()) << m.report();
    // One header TYPDEF, four from A, two from B and three from C.
    EXPECT_EQ(m.typdefs.size(), 10u);
    ASSERT_EQ(m.modules.size(), 3u);
    ASSERT_EQ(m.modules[0].blkdefs.size(), 1u);
    EXPECT_EQ(m.modules[0].blkdefs[0].type, 3u);
}

TEST(SymbolsRun, ControlsReachTheConversion) {
    dvtest::CvInput in = three_modules();
    in.modules.resize(1);
    Symbols s;
    s.proc(0, 512, 0x10, false, "main").block(2, 2, "blk").bprel(2, CV_INT, "x").end().label(4, false, "l").end();
    in.modules[0].symbols = s.data;
    // The controls are given in mixed case and must still take effect: "ob" drops the block around
    // x, which puts x at level 1, and "Ncl" drops the label.
    dvtest::DvResult r = dvtest::run_dv(dvtest::build_input(in), {"UC", "ob", "Ncl", "cu"}, "cvctl");
    ASSERT_EQ(r.status, 0) << r.console;
    omftest::Split sp = dvtest::records(r);
    std::vector<Bytes> debug;
    for (const auto& p : sp.recs)
        if (p.type == 0x7A || p.type == 0x7C || p.type == 0x7E) debug.push_back(framed(p));
    EXPECT_EQ(debug, (std::vector<Bytes>{
                         Rec(0x7A).b(0).b(0).w(0x2000).name("MAIN").w(0).w(0x10).b(0x80).w(2).b(3).bytes(),
                         Rec(0x7E).b(2).b(1).name("X").w(2).b(4).bytes(), Bytes{0x7C, 0x01, 0x00, 0x83}}));
}

}  // namespace
}  // namespace cvconv

namespace cvconv {
namespace {

TEST(SymbolsRun, BlocksAndUnnamedProceduresReadBackWithTheStrictReader) {
    dvtest::CvInput in = three_modules();
    in.modules.resize(1);
    Symbols s;
    // An empty procedure name and an empty block name both have to be read back correctly, since a
    // lost zero length byte would shift the fields after it.
    s.proc_noname(0, 512, 0x10, true).block(2, 4, "inner").block(3, 1).end().end().end();
    in.modules[0].symbols = s.data;
    dvtest::DvResult r = dvtest::run_dv(dvtest::build_input(in), {}, "cvblocks");
    ASSERT_EQ(r.status, 0) << r.console;
    omftest::AbsModule m = omftest::read_absmod(r.output);
    EXPECT_TRUE(m.ok()) << m.report();
    ASSERT_EQ(m.modules.size(), 1u);
    ASSERT_EQ(m.modules[0].blkdefs.size(), 3u);
    // The type is 3 because the header TYPDEF is 1 and A's null TYPDEF is 2.
    EXPECT_EQ(m.modules[0].blkdefs[0].type, 3u);      // unnamed procedure: flags, return offset and type
    EXPECT_EQ(m.modules[0].blkdefs[0].proc_type, 0xC0u);
    EXPECT_EQ(m.modules[0].blkdefs[1].name, "inner");  // blocks: no type index
    EXPECT_FALSE(m.modules[0].blkdefs[1].type);
}

TEST(SymbolsRun, TypeIndexesPastTheOmfLimitEndTheRunWithoutOutput) {
    dvtest::CvInput in = three_modules();
    in.modules.resize(1);
    // This also replaces the header's PUBDEF, leaving nothing but TYPDEFs. 32767 is the largest
    // value the two-byte index form can hold.
    in.header.assign(32766, kNull);   // the module's null TYPDEF takes 32767, its SCALAR would take 32768
    dvtest::DvResult r = dvtest::run_dv(dvtest::build_input(in), {}, "cvlimit");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.console.find("ERROR : Too many type definitions for OMF type indexes\n"), std::string::npos);
    // The failure arises while converting, so neither a partial output nor a temporary file may be
    // left behind.
    EXPECT_FALSE(r.has_output);
    EXPECT_FALSE(r.has_temporary());
}

}  // namespace
}  // namespace cvconv

// CodeView symbol conversion: BLKDEF, BLKEND, DEBSYM, code labels,
// register COMENTs, block levels, the "ob" and "ncl" rules, bad symbols.
#include <functional>

#include "tests/debugconv/types_fixture.h"

namespace cvconv {
namespace {

using namespace cvtest;
using delvor::CvResult;
using omftest::Rec;

// Feeds hand-built CodeView symbol streams to the converter and compares the resulting debug
// records and TYPDEFs byte for byte with lists assembled by small helpers. A Symbols object
// collects the input, Conv::run_symbols converts it as one module, and the CvResult carries both
// output lists and the bad-data flag. Conv keeps the next OMF type index, the cached primitives
// and the block level between runs. Tests that convert several modules through one Conv therefore
// expect type indexes that depend on the order of those runs.
constexpr unsigned kFrame = 0x1234;   // the code_base the fixture passes

// The attribute byte is 0xC0 for a far procedure and 0x80 for a near one. The word 2 after it is
// the return offset and does not vary with distance. A missing name still takes its zero length
// byte, because the fields after it have no other way to be located.
Bytes blkdef_proc(std::string_view name, unsigned offset, unsigned length, bool far, unsigned type,
                  unsigned frame = kFrame) {
    Rec r(0x7A);
    r.b(0).b(0).w(frame);
    if (name.empty()) r.b(0); else r.name(name);
    r.w(offset).w(length).b(far ? 0xC0 : 0x80).w(2).idx(type);
    return r.bytes();
}
// A plain block ends with a zero attribute byte, so neither a return offset nor a type index
// follows, unlike the procedure form.
Bytes blkdef_block(std::string_view name, unsigned offset, unsigned length, unsigned frame = kFrame) {
    Rec r(0x7A);
    r.b(0).b(0).w(frame);
    if (name.empty()) r.b(0); else r.name(name);
    r.w(offset).w(length).b(0);
    return r.bytes();
}
// The length 1 covers just the checksum byte, and 0x7C + 0x01 + 0x00 + 0x83 = 0x100, so the record
// sums to zero modulo 256.
const Bytes kBlkend = {0x7C, 0x01, 0x00, 0x83};
// The level is the block nesting depth at the symbol: 0 outside all blocks, 1 directly in a
// procedure. It is written as an index, so a depth of 128 or more takes two bytes.
Bytes bprel(unsigned level, std::string_view name, unsigned offset, unsigned type) {
    return Rec(0x7E).b(2).idx(level).name(name).w(offset).idx(type).bytes();
}
Bytes local(unsigned seg, std::string_view name, unsigned offset, unsigned type) {
    return Rec(0x7E).b(0).b(0).b(0).w(seg).name(name).w(offset).idx(type).bytes();
}
// Same layout as local(), but the word before the name is the current code frame rather than a
// segment stored in the symbol itself.
Bytes label_sym(std::string_view name, unsigned offset, unsigned type, unsigned frame = kFrame) {
    return Rec(0x7E).b(0).b(0).b(0).w(frame).name(name).w(offset).idx(type).bytes();
}
// A register symbol goes out as a COMENT, not a DEBSYM, yet the converter returns it in debug_ptr
// in sequence with the others.
Bytes regsym(unsigned type, unsigned reg, std::string_view name) {
    return Rec(0x88).b(0xC0).b(0xC7).b(0x0D).idx(type).b(reg).name(name).bytes();
}
const Bytes kInt = typdef({0x7B, 0x10, 0x7D});

// Without types a module's main list is its null TYPDEF (index 1), so the
// first extra (here mostly the int SCALAR) is index 2.
struct SymCase {
    const char* name;
    std::function<void(Symbols&)> build;
    // Expected debug_ptr in output order; type indexes inside it assume a fresh Conv, where the
    // first extra is 2.
    std::vector<Bytes> debug;
    // TYPDEFs expected after the null one, in order of first use. A primitive used several times
    // appears once.
    std::vector<Bytes> extras;
};
void PrintTo(const SymCase& c, std::ostream* os) { *os << c.name; }
class SymbolsRecord : public ::testing::TestWithParam<SymCase> {};

// The whole TYPDEF list is compared, so a row also fails if a symbol creates an extra that nothing
// in its expected output calls for.
TEST_P(SymbolsRecord, ConvertsToItsRecords) {
    Conv c;
    Symbols s;
    GetParam().build(s);
    CvResult r = c.run_symbols(s);
    EXPECT_FALSE(r.bad_codeview);
    EXPECT_EQ(r.debug_ptr, GetParam().debug);
    std::vector<Bytes> types{kNull};
    types.insert(types.end(), GetParam().extras.begin(), GetParam().extras.end());
    EXPECT_EQ(r.typdef_ptr, types);
}

// In BpRelativeLevels the same kind of symbol gets level 0 before the procedure, 1 inside it and 2
// inside the nested block. CodeLabels needs two extras, since near and far labels have different
// TYPDEFs: 2 for near and 3 for far. RecordsWithoutOutput expects no extras although its constant
// names CV_INT, so a skipped symbol must not have its type converted.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SymbolsRecord,
    ::testing::Values(
        SymCase{"NearProcedure", [](Symbols& s) { s.proc(0x10, CV_INT, 0x20, false, "main").end(); },
                {blkdef_proc("main", 0x10, 0x20, false, 2), kBlkend}, {kInt}},
        SymCase{"FarProcedure15", [](Symbols& s) { s.proc(0x10, CV_INT, 0x20, true, "f", S_PROC15).end(); },
                {blkdef_proc("f", 0x10, 0x20, true, 2), kBlkend}, {kInt}},
        SymCase{"ProcedureWithoutName", [](Symbols& s) { s.proc_noname(4, CV_INT, 6, false).end(); },
                {blkdef_proc("", 4, 6, false, 2), kBlkend}, {kInt}},
        SymCase{"BlockInProcedure",
                [](Symbols& s) { s.proc(0, CV_INT, 9, false, "p").block(3, 4, "inner").end().block(5, 1).end().end(); },
                {blkdef_proc("p", 0, 9, false, 2), blkdef_block("inner", 3, 4), kBlkend, blkdef_block("", 5, 1),
                 kBlkend, kBlkend},
                {kInt}},
        SymCase{"BpRelativeLevels",
                [](Symbols& s) { s.bprel(2, CV_INT, "g").proc(0, CV_INT, 9, false, "p").bprel(4, CV_INT, "a")
                                  .block(0, 1).bprel(0xFFFA, CV_INT, "b").end().end(); },
                {bprel(0, "g", 2, 2), blkdef_proc("p", 0, 9, false, 2), bprel(1, "a", 4, 2), blkdef_block("", 0, 1),
                 bprel(2, "b", 0xFFFA, 2), kBlkend, kBlkend},
                {kInt}},
        SymCase{"LocalDataCarriesItsSegment", [](Symbols& s) { s.local(0x40, 0x9ABC, CV_CHAR, "v"); },
                {local(0x9ABC, "v", 0x40, 2)}, {typdef({0x7B, 0x08, 0x7D})}},
        SymCase{"CodeLabels", [](Symbols& s) { s.label(0x33, false, "top").label(0x44, true, "out"); },
                {label_sym("top", 0x33, 2), label_sym("out", 0x44, 3)},
                {typdef({0x71, 0x80, 0x73}), typdef({0x71, 0x80, 0x72})}},
        SymCase{"RegisterSymbol", [](Symbols& s) { s.reg(CV_INT, 3, "cnt"); }, {regsym(2, 3, "cnt")}, {kInt}},
        SymCase{"RecordsWithoutOutput",
                [](Symbols& s) { s.constant(CV_INT, "5", "five").skip(S_SKIP16).skip(S_SKIP18).with(0, 2, "w").end(); },
                {}, {}}),
    RowName());

TEST(SymbolsOneBlkdef, NestedBlocksVanishAndTheirSymbolsJoinTheProcedure) {
    // Built anew for both runs so that they convert identical input and differ in the control
    // alone.
    auto build = [] {
        Symbols s;
        s.proc(0, CV_INT, 0x40, false, "p")
            .block(2, 4).bprel(2, CV_INT, "x").end()
            .block(8, 4).block(9, 1).bprel(4, CV_INT, "y").end().end()
            .bprel(6, CV_INT, "z").end();
        return s;
    };
    Conv ob;
    ob.ctl.one_blkdef = true;
    CvResult r = ob.run_symbols(build());
    EXPECT_FALSE(r.bad_codeview);
    // y sits three levels deep in the input but is written with level 1. A level counting the
    // dropped blocks would refer to BLKDEFs that are absent from the output. The four ends
    // likewise leave a single BLKEND, the one for the procedure.
    EXPECT_EQ(r.debug_ptr, (std::vector<Bytes>{blkdef_proc("p", 0, 0x40, false, 2), bprel(1, "x", 2, 2),
                                               bprel(1, "y", 4, 2), bprel(1, "z", 6, 2), kBlkend}));
    // A second Conv is needed to make int index 2 again and to start with no cached primitives.
    Conv plain;
    CvResult all = plain.run_symbols(build());
    EXPECT_EQ(all.debug_ptr, (std::vector<Bytes>{blkdef_proc("p", 0, 0x40, false, 2), blkdef_block("", 2, 4),
                                                 bprel(2, "x", 2, 2), kBlkend, blkdef_block("", 8, 4),
                                                 blkdef_block("", 9, 1), bprel(3, "y", 4, 2), kBlkend, kBlkend,
                                                 bprel(1, "z", 6, 2), kBlkend}));
}

TEST(SymbolsWithBlock, ItsEndWritesNoBlkend) {
    Conv c;
    Symbols s;
    // The end inside the procedure belongs to the with block. Were it taken for the end of p, a
    // BLKEND would come out early and n would be written at level 0 instead of 1.
    s.proc(0, CV_INT, 9, false, "p").with(1, 2).bprel(4, CV_INT, "m").end().bprel(6, CV_INT, "n").end();
    CvResult r = c.run_symbols(s);
    EXPECT_FALSE(r.bad_codeview);
    EXPECT_EQ(r.debug_ptr, (std::vector<Bytes>{blkdef_proc("p", 0, 9, false, 2), bprel(1, "m", 4, 2),
                                               bprel(1, "n", 6, 2), kBlkend}));
    EXPECT_EQ(c.cv.block_level, 0u);
}

TEST(SymbolsCodeSegment, ChangesTheFrameOfLaterBlocksAndLabelsOfTheModuleOnly) {
    Conv c;
    Symbols s;
    // The segment change comes after the procedure has opened, so p keeps kFrame while the block
    // and the label take 0x5678. The local symbol has its own segment, 0x9ABC, and is unaffected.
    s.proc(0, CV_INT, 9, false, "p").codeseg(0x5678).block(1, 2).label(3, false, "l")
        .local(5, 0x9ABC, CV_INT, "d").end().end();
    CvResult r = c.run_symbols(s);
    EXPECT_FALSE(r.bad_codeview);
    EXPECT_EQ(r.debug_ptr, (std::vector<Bytes>{blkdef_proc("p", 0, 9, false, 2), blkdef_block("", 1, 2, 0x5678),
                                               label_sym("l", 3, 3, 0x5678), local(0x9ABC, "d", 5, 2), kBlkend,
                                               kBlkend}));
    // The next module starts from the frame the driver passes.
    Symbols s2;
    s2.block(0, 1).end();
    CvResult r2 = c.run_symbols(s2);
    EXPECT_EQ(r2.debug_ptr, (std::vector<Bytes>{blkdef_block("", 0, 1, kFrame), kBlkend}));
}

TEST(SymbolsNoCodeLabel, LabelGivesNeitherDebsymNorTypdef) {
    Conv c;
    c.ctl.code_label = false;
    Symbols s;
    // The char extra must get index 2. Had the suppressed label still created its TYPDEF, char
    // would move to 3.
    s.label(0x33, false, "top").bprel(2, CV_CHAR, "b");
    CvResult r = c.run_symbols(s);
    EXPECT_EQ(r.debug_ptr, (std::vector<Bytes>{bprel(0, "b", 2, 2)}));
    EXPECT_EQ(r.typdef_ptr, (std::vector<Bytes>{kNull, typdef({0x7B, 0x08, 0x7D})}));
}

TEST(SymbolsUpperCase, EveryNameIsUpperCased) {
    Conv c;
    c.ctl.upper_case = true;
    Symbols s;
    // Covers the record kinds that carry a name; the digit and underscore in Main_1 must pass
    // through unchanged.
    s.proc(0, CV_INT, 9, false, "Main_1").block(0, 1, "blk").bprel(2, CV_INT, "arg").end()
        .local(1, 2, CV_INT, "glob").label(3, false, "lab").reg(CV_INT, 1, "r").end();
    CvResult r = c.run_symbols(s);
    EXPECT_EQ(r.debug_ptr, (std::vector<Bytes>{blkdef_proc("MAIN_1", 0, 9, false, 2), blkdef_block("BLK", 0, 1),
                                               bprel(2, "ARG", 2, 2), kBlkend, local(2, "GLOB", 1, 2),
                                               label_sym("LAB", 3, 3), regsym(2, 1, "R"), kBlkend}));
}

TEST(SymbolsBlockLevel, IsKeptPerModuleAndDeepLevelsUseTheIndexForm) {
    Conv c;
    Symbols open;
    open.proc(0, CV_INT, 9, false, "p");       // never closed
    c.run_symbols(open);
    Symbols next;
    // The open procedure of the previous module must not count here: a belongs at level 1, not 2.
    next.proc(0, CV_INT, 9, false, "q").bprel(2, CV_INT, "a").end();
    CvResult r = c.run_symbols(next);
    ASSERT_EQ(r.debug_ptr.size(), 3u);
    EXPECT_EQ(r.debug_ptr[1], bprel(1, "a", 2, 2));   // int cached by the first module

    Symbols deep;
    // 130 BLKDEFs, one DEBSYM and 130 BLKENDs make 261 records, which puts the DEBSYM at position
    // 130. Its level 130 is written as the two bytes 0x80 and 130.
    for (int i = 0; i < 130; ++i) deep.block(i, 1);
    deep.bprel(2, CV_CHAR, "d");
    for (int i = 0; i < 130; ++i) deep.end();
    CvResult d = c.run_symbols(deep);
    EXPECT_FALSE(d.bad_codeview);
    ASSERT_EQ(d.debug_ptr.size(), 261u);
    // char is the last TYPDEF made, so its index is one below the next free one. Here the module's
    // null TYPDEF is 4 and char is 5.
    EXPECT_EQ(d.debug_ptr[130], Rec(0x7E).b(2).b(0x80).b(130).name("d").w(2).idx(c.omf_ix - 1).bytes());
    EXPECT_EQ(c.cv.block_level, 0u);
}

// Malformed symbol data: the flag is set, the walk stops, what came
// before stays, nothing is read past the bytes.
using BadSym = SymbolsCase;
class SymbolsMalformed : public ::testing::TestWithParam<BadSym> {};

TEST_P(SymbolsMalformed, StopsTheWalkWithTheFlag) {
    Conv c;
    Symbols s;
    // A valid symbol before the fault and one after it show where the walk stopped: "v" must
    // survive and "after" must not appear.
    s.local(0x40, 0x9ABC, CV_CHAR, "v");
    GetParam().build(s);
    s.bprel(2, CV_CHAR, "after");
    CvResult r = c.run_symbols(s);
    EXPECT_TRUE(r.bad_codeview);
    ASSERT_GE(r.debug_ptr.size(), 1u);
    EXPECT_EQ(r.debug_ptr[0], local(0x9ABC, "v", 0x40, 2));
    for (const Bytes& d : r.debug_ptr) EXPECT_NE(d, bprel(0, "after", 2, 2));
    // TYPDEFs made before the fault stay in the list and keep their indexes, so the next free
    // index has to count them.
    EXPECT_EQ(c.omf_ix, 1 + r.typdef_ptr.size());
}

// The cut records are followed by the bytes of "after", so a check against the end of the whole
// buffer would not catch them; the limit has to be the record's own length. NamePastRecord, for
// example, claims nine characters but holds one. TypeBeyondModule uses 512, the first index of a
// module's own types, in a module that has none.
INSTANTIATE_TEST_SUITE_P(
    Cases, SymbolsMalformed,
    ::testing::Values(
        BadSym{"ZeroByteBetweenRecords", [](Symbols& s) { s.raw({0}); }},
        BadSym{"RecordPastTheEnd", [](Symbols& s) { s.raw({0x7F, S_BPREL, 1, 0}); }},
        BadSym{"InvalidKind3", [](Symbols& s) { s.rec(3, {0, 0}); }},
        BadSym{"InvalidKind19", [](Symbols& s) { s.rec(19, {}); }},
        BadSym{"BpRelativeCut", [](Symbols& s) { s.rec(S_BPREL, {2, 0}); }},
        BadSym{"ProcedureCut", [](Symbols& s) { s.rec(S_PROC, {0, 0, 0x81, 0, 9, 0}); }},
        BadSym{"BlockCut", [](Symbols& s) { s.rec(S_BLOCK, {0, 0, 1}); }},
        BadSym{"LocalCut", [](Symbols& s) { s.rec(S_LOCAL, {0, 0, 1, 0, 0x81}); }},
        BadSym{"LabelCut", [](Symbols& s) { s.rec(S_LABEL, {1, 0}); }},
        BadSym{"RegisterCut", [](Symbols& s) { s.rec(S_REGISTER, {0x81, 0}); }},
        BadSym{"CodeSegmentCut", [](Symbols& s) { s.rec(S_CODESEG, {1}); }},
        BadSym{"NamePastRecord", [](Symbols& s) { s.rec(S_BPREL, {2, 0, 0x81, 0, 9, 'a'}); }},
        BadSym{"EndWithoutBlock", [](Symbols& s) { s.end(); }},
        BadSym{"TypeBeyondModule", [](Symbols& s) { s.bprel(2, 512, "t"); }}),
    RowName());

TEST(SymbolsMalformed, BadTypesLeaveTheSymbolsUnconverted) {
    Conv c;
    Types t;
    // 0x77 is no CodeView leaf known to the converter, so type conversion fails before the symbols
    // are looked at.
    t.add(TypeRec(0x77));
    Symbols s;
    s.bprel(2, CV_CHAR, "x");
    CvResult r = c.run(t, s);
    EXPECT_TRUE(r.bad_codeview);
    EXPECT_TRUE(r.debug_ptr.empty());
    // The second null TYPDEF fills the place counted for the bad record. No char extra follows,
    // since x was not converted.
    EXPECT_EQ(r.typdef_ptr, (std::vector<Bytes>{kNull, kNull}));
}

}  // namespace
}  // namespace cvconv

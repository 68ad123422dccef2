// CodeView type conversion: the index map, the null TYPDEF, the leaf map,
// the second pass, the primitive cache and malformed type data.
#include <functional>

#include "tests/debugconv/types_fixture.h"

namespace cvconv {
namespace {

using namespace cvtest;
using delvor::CvResult;

// Converts CodeView type data one module at a time and compares the TYPDEF lists that come out. A
// module's list starts with a null TYPDEF, goes on with the places of its type records, and ends
// with extras made for primitives and pointers. CodeView indexes start at 512 in a module, while
// OMF indexes run on through omf_ix, so tests with several modules depend on the order of the
// runs. The primitive cache is shared in the same way, and a module with bad data must leave it as
// it was.
TEST(TypesIndexMap, EveryModuleStartsWithNullTypdefAndSharesTheFirstNullIndex) {
    Conv c;
    c.omf_ix = 4;
    CvResult a = c.run(nullptr);
    EXPECT_EQ(a.typdef_ptr, std::vector<Bytes>{kNull});
    EXPECT_EQ(c.omf_ix, 5u);
    EXPECT_FALSE(a.bad_codeview);

    // A later module's null record (leaf 0x80) maps to the first module's null TYPDEF.
    Types t;
    // This record takes CodeView index 512 but gets no TYPDEF of its own, which is why the list
    // below has two entries rather than three.
    unsigned nul = t.null_leaf();
    t.array(8, nul);
    CvResult b = c.run(t);
    ASSERT_EQ(b.typdef_ptr.size(), 2u);
    EXPECT_EQ(b.typdef_ptr[0], kNull);
    // The index is 4, the null TYPDEF of the first module, and not 5, the one this module has just
    // written.
    EXPECT_EQ(b.typdef_ptr[1], typdef({0x77, 0x08, 0x83, 4}));
    EXPECT_EQ(c.map(nul), 4u);
    EXPECT_EQ(c.omf_ix, 7u);
}

TEST(TypesIndexMap, NewTypeRecordsFollowTheOrdinaryRecords) {
    Conv c;
    c.omf_ix = 10;
    Types t;
    unsigned s = t.scalar(16);
    // The new type gets its own TYPDEF, a copy of the scalar's, instead of sharing index 11. Its
    // name is not carried over.
    unsigned n = t.newtype(s, "WORD");
    CvResult r = c.run(t);
    Bytes scalar = typdef({0x7B, 0x10, 0x7D});
    EXPECT_EQ(r.typdef_ptr, (std::vector<Bytes>{kNull, scalar, scalar}));
    EXPECT_EQ(c.map(s), 11u);
    EXPECT_EQ(c.map(n), 12u);
    EXPECT_EQ(c.omf_ix, 13u);
    // With no primitives used there are no extras, so the next extra index equals the next free
    // index.
    EXPECT_EQ(delvor::get_extra_typdef_ix(c.cv), 13u);
}

TEST(TypesIndexMap, SkipRecordTakesOneIndex) {
    Conv c;
    Types t;
    // The word 512 in the record does not make it cover more indexes. Its single place is filled
    // with a null TYPDEF, so the scalar after it maps to 3.
    unsigned skip = t.add(TypeRec(LF_SKIP).w(512));
    unsigned s = t.scalar(8, CV_UNSIGNED);
    CvResult r = c.run(t);
    EXPECT_EQ(r.typdef_ptr, (std::vector<Bytes>{kNull, kNull, typdef({0x7B, 0x08, 0x7C})}));
    EXPECT_EQ(c.map(skip), 2u);
    EXPECT_EQ(c.map(s), 3u);
}

TEST(TypesPrimitives, FirstUseAddsExtrasAndLaterModulesReuseThem) {
    Conv c;
    Types t1;
    t1.array(32, CV_INT);
    CvResult a = c.run(t1);
    // null 1, ARRAY 2, the extra SCALAR of int 3.
    EXPECT_EQ(a.typdef_ptr, (std::vector<Bytes>{kNull, typdef({0x77, 0x20, 0x83, 3}),
                                                  typdef({0x7B, 0x10, 0x7D})}));
    Types t2;
    t2.array(32, CV_INT);
    // prim takes pointer mode, kind and size code. The pointer needs three extras of its own: its
    // target SCALAR, a POINTER to that, and a SCALAR of pointer size. It does not use the int
    // already cached as index 3.
    t2.array(32, prim(1, 0, 1));   // 0xA1, near pointer to int
    CvResult b = c.run(t2);
    // null 4, ARRAY 5 (int from module 1), ARRAY 6; extras 7 SCALAR, 8 POINTER, 9 SCALAR.
    EXPECT_EQ(b.typdef_ptr, (std::vector<Bytes>{kNull, typdef({0x77, 0x20, 0x83, 3}),
                                                  typdef({0x77, 0x20, 0x83, 9}), typdef({0x7B, 0x10, 0x7D}),
                                                  typdef({0x7A, 0x83, 7}), typdef({0x7B, 0x10, 0x83, 8})}));
    EXPECT_EQ(c.omf_ix, 10u);
}

struct NoPrimitive {
    const char* name;
    unsigned index;
};
void PrintTo(const NoPrimitive& c, std::ostream* os) { *os << c.name; }
class TypesNoPrimitive : public ::testing::TestWithParam<NoPrimitive> {};

// An unsupported primitive is no error: the flag stays clear, no extra is made, and the array
// refers to the module's null TYPDEF, here 3.
TEST_P(TypesNoPrimitive, MapsToTheNullIndex) {
    Conv c;
    c.omf_ix = 3;
    Types t;
    t.array(8, GetParam().index);
    CvResult r = c.run(t);
    EXPECT_FALSE(r.bad_codeview);
    EXPECT_EQ(r.typdef_ptr, (std::vector<Bytes>{kNull, typdef({0x77, 0x08, 0x83, 3})}));
}

// Bit7Clear is an index below 512 that still does not name a primitive. NearPointerToAscii shows
// that an unsupported target makes the whole pointer null, with no POINTER or SCALAR left over.
INSTANTIATE_TEST_SUITE_P(Cases, TypesNoPrimitive,
                         ::testing::Values(NoPrimitive{"Complex", prim(0, 3, 0)}, NoPrimitive{"Ascii", prim(0, 5, 0)},
                                           NoPrimitive{"SizeCode3", prim(0, 0, 3)}, NoPrimitive{"Kind6", prim(0, 6, 0)},
                                           NoPrimitive{"Bit7Clear", 0x01},
                                           NoPrimitive{"NearPointerToAscii", prim(1, 5, 0)}),
                         RowName());

struct PointerCase {
    const char* name;
    unsigned model;
    unsigned bits;
};
void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.name; }
class TypesPointer : public ::testing::TestWithParam<PointerCase> {};

// The SCALAR in the main list points forward to extra 4. That POINTER refers back to 3, because
// the int target is converted before the POINTER is added.
TEST_P(TypesPointer, ExtraPointerAndScalarOfTheModelsSize) {
    Conv c;
    Types t;
    t.pointer(GetParam().model, CV_INT);
    CvResult r = c.run(t);
    // null 1, SCALAR 2; extras: int 3, POINTER 4.
    EXPECT_EQ(r.typdef_ptr, (std::vector<Bytes>{kNull, typdef({0x7B, static_cast<int>(GetParam().bits), 0x83, 4}),
                                                  typdef({0x7B, 0x10, 0x7D}), typdef({0x7A, 0x83, 3})}));
}

// The model byte decides just the size of the SCALAR: 16 bits for near kinds, 32 for far and huge.
INSTANTIATE_TEST_SUITE_P(Models, TypesPointer,
                         ::testing::Values(PointerCase{"Near", 0x74, 0x10}, PointerCase{"CShort", 0x63, 0x10},
                                           PointerCase{"Near95", 0x95, 0x10}, PointerCase{"Far", 0x73, 0x20},
                                           PointerCase{"Huge", 0x5E, 0x20}),
                         RowName());

TEST(TypesPointer, IndexTakesTwoByteFormOnceTheNextExtraReaches128) {
    Conv c;
    c.omf_ix = 124;
    Types t;
    unsigned s = t.scalar(16);
    // The target is a record of this module, so the POINTER is the sole extra and takes 127. The
    // next extra index is then 128.
    t.pointer(CV_NEAR, s);
    CvResult r = c.run(t);
    // null 124, SCALAR 125, pointer SCALAR 126; extra POINTER 127, written 80 7F.
    ASSERT_EQ(r.typdef_ptr.size(), 4u);
    // 127 would fit in one byte, but the two-byte form is already in use at this point, so the
    // expected bytes are 0x80 0x7F.
    EXPECT_EQ(r.typdef_ptr[2], typdef({0x7B, 0x10, 0x83, 0x80, 0x7F}));
    // A reference to an ordinary record keeps the short form: 125 is a single byte.
    EXPECT_EQ(r.typdef_ptr[3], typdef({0x7A, 0x83, 125}));
}

struct LeafCase {
    const char* name;
    std::function<void(Types&)> build;
    std::vector<Bytes> main;   // after the null TYPDEF
    // The complete console text expected; an empty string means that the conversion must print
    // nothing.
    const char* warning;
};
void PrintTo(const LeafCase& c, std::ostream* os) { *os << c.name; }
class TypesLeaf : public ::testing::TestWithParam<LeafCase> {};

// Extras are cut off before comparing, so the rows list just the places of their own records. The
// indexes inside those records still show where the extras went: with one record the first extra
// is 3, with three records it is 5.
TEST_P(TypesLeaf, ConvertsToItsTypdef) {
    Conv c;
    Types t;
    GetParam().build(t);
    CvResult r = c.run(t);
    EXPECT_FALSE(r.bad_codeview);
    std::vector<Bytes> want{kNull};
    want.insert(want.end(), GetParam().main.begin(), GetParam().main.end());
    // Without this check the resize below could lengthen a list that is too short, and the size
    // mismatch would be hidden.
    ASSERT_GE(r.typdef_ptr.size(), want.size());
    r.typdef_ptr.resize(want.size());
    EXPECT_EQ(r.typdef_ptr, want);
    EXPECT_EQ(c.con.out, GetParam().warning);
}

const char* kScalarWarn = "Warning : Scalar type not OMF compatable, using Signed Int for type\n";
const char* kSizeWarn = "Warning : Debug Symbol size exceeds OMF specification\n    size truncated\n";

// Num32Truncated and Num32Fits expect the same bytes. 0x01020304 loses its top byte and gives a
// warning, while 0x00020304 fits in three bytes and gives none. BitField keeps the length 3 and
// the signedness but not the position 5. ArrayDropsTail writes the size and the element type and
// leaves out the index type and name after them.
INSTANTIATE_TEST_SUITE_P(
    Leaves, TypesLeaf,
    ::testing::Values(
        LeafCase{"BitField", [](Types& t) { t.bitfield(3, CV_SIGNED, 5); }, {typdef({0x7B, 3, 0x7D})}, ""},
        LeafCase{"LabelNear", [](Types& t) { t.label(0x74); }, {typdef({0x71, 0x80, 0x73})}, ""},
        LeafCase{"LabelFar", [](Types& t) { t.label(0x73); }, {typdef({0x71, 0x80, 0x72})}, ""},
        LeafCase{"ScalarBoolean", [](Types& t) { t.scalar(8, 0x6A); }, {typdef({0x7B, 0x08, 0x7D})}, kScalarWarn},
        LeafCase{"ScalarReal", [](Types& t) { t.scalar(64, CV_REAL); }, {typdef({0x7B, 0x40, 0x7E})}, ""},
        LeafCase{"ScalarNamed",
                 [](Types& t) { t.add(TypeRec(LF_SCALAR).num(16).b(CV_SIGNED).b(0x82).b(2).raw({'h', 'i'})
                                       .idx(0x81).num(0).num(0x1234)); },
                 {typdef({0x7B, 0x10, 0x7D, 0x82, 2, 'h', 'i', 0x83, 3, 0, 0x81, 0x34, 0x12})}, ""},
        LeafCase{"Num32Truncated", [](Types& t) { t.add(TypeRec(LF_ARRAY).num_as(LF_U32, 0x01020304).idx(CV_CHAR)); },
                 {typdef({0x77, 0x84, 4, 3, 2, 0x83, 3})}, kSizeWarn},
        LeafCase{"Num32Fits", [](Types& t) { t.add(TypeRec(LF_ARRAY).num_as(LF_U32, 0x00020304).idx(CV_CHAR)); },
                 {typdef({0x77, 0x84, 4, 3, 2, 0x83, 3})}, ""},
        LeafCase{"SignedNumerics",
                 [](Types& t) { t.add(TypeRec(LF_ARRAY).num_as(LF_S8, 0xFE).idx(0x80));
                                // Signed values keep their width: -2 is written with leaf 0x86,
                                // 0x87 or 0x88 and one, two or four bytes. The four-byte one is
                                // not shortened and gives no size warning, unlike LF_U32.
                                t.add(TypeRec(LF_ARRAY).num_as(LF_S16, 0xFFFE).idx(0x80));
                                t.add(TypeRec(LF_ARRAY).num_as(LF_S32, 0xFFFFFFFE).idx(0x80)); },
                 {typdef({0x77, 0x86, 0xFE, 0x83, 5}), typdef({0x77, 0x87, 0xFE, 0xFF, 0x83, 5}),
                  typdef({0x77, 0x88, 0xFE, 0xFF, 0xFF, 0xFF, 0x83, 5})}, ""},
        LeafCase{"ArrayDropsTail", [](Types& t) { t.add(TypeRec(LF_ARRAY).num(0x100).idx(0x80).idx(0x81).name("a")); },
                 {typdef({0x77, 0x81, 0x00, 0x01, 0x83, 3})}, ""},
        LeafCase{"NullLeaves", [](Types& t) { for (int l : {0x60, 0x71, 0x76, 0x8C, 0x8D, 0x8E}) t.add(TypeRec(static_cast<std::uint8_t>(l))); },
                 {kNull, kNull, kNull, kNull, kNull, kNull}, ""},
        LeafCase{"NamesAndOffsetsListLosesOffsets",
                 [](Types& t) { t.name_list({{"lo", 0}, {"hi", 0x1234}, {"far", 0x12345}, {"neg", -3}}); },
                 {typdef({0x7F, 0x82, 2, 'l', 'o', 0x82, 2, 'h', 'i', 0x82, 3, 'f', 'a', 'r', 0x82, 3, 'n', 'e', 'g'})}, ""},
        LeafCase{"ListOfCharAndIntOneByteIndexes",
                 [](Types& t) { t.add(TypeRec(LF_LIST).idx1(CV_CHAR).idx1(CV_INT).idx(CV_INT)); },
                 {typdef({0x7F, 0x83, 3, 0x83, 4, 0x83, 4})}, "" }),
    RowName());

struct ProcCase {
    const char* name;
    unsigned conv;
    // The byte expected in the TYPDEF between the return type and the parameter count.
    int mark;
};
void PrintTo(const ProcCase& c, std::ostream* os) { *os << c.name; }
class TypesProcedure : public ::testing::TestWithParam<ProcCase> {};

// Both procedure leaves must give the same TYPDEF. The second has three additional bytes between
// return type and convention, and reading one of them as the convention would give a wrong mark.
TEST_P(TypesProcedure, ConventionByteMapsToItsMark) {
    for (bool second_form : {false, true}) {
        // Created inside the loop so that both forms start at index 1 with an empty primitive
        // cache.
        Conv c;
        Types t;
        unsigned list = t.type_list({CV_INT, CV_INT});
        if (second_form)
            t.add(TypeRec(LF_PROCEDURE2).b(0x80).idx(CV_CHAR).raw({1, 2, 3}).b(GetParam().conv).num(2).idx(list));
        else
            t.procedure(CV_CHAR, GetParam().conv, 2, list);
        CvResult r = c.run(t);
        // null 1, LIST 2, PROCEDURE 3; extras int 4, char 5.
        ASSERT_EQ(r.typdef_ptr.size(), 5u);
        EXPECT_EQ(r.typdef_ptr[1], typdef({0x7F, 0x83, 4, 0x83, 4}));
        // The return type is 5 and not 4 because the LIST comes first and has already made int the
        // first extra.
        EXPECT_EQ(r.typdef_ptr[2], typdef({0x74, 0x80, 0x83, 5, GetParam().mark, 2, 0x83, 2})) << second_form;
        EXPECT_EQ(r.typdef_ptr[4], typdef({0x7B, 0x08, 0x7D}));
    }
}

// The row with convention 0x00 shows the fallback: an unrecognised byte gets 0x72, the same mark
// as 0x73.
INSTANTIATE_TEST_SUITE_P(Conventions, TypesProcedure,
                         ::testing::Values(ProcCase{"CShort", 0x63, 0x5E}, ProcCase{"CShort95", 0x95, 0x5E},
                                           ProcCase{"PlmShort", 0x74, 0x73}, ProcCase{"CLong", 0x64, 0x5F},
                                           ProcCase{"CLong96", 0x96, 0x5F}, ProcCase{"PlmLong", 0x73, 0x72},
                                           ProcCase{"Other", 0x00, 0x72}),
                         RowName());

TEST(TypesList, EnBytesBeforeThe9thAnd17thLeaf) {
    Conv c;
    Types t;
    TypeRec l(LF_LIST);
    // Twenty one-letter names are enough to need the additional byte twice. The LIST leaf itself
    // counts as the first leaf, so it shares the first group of eight with seven names.
    for (char ch = 'A'; ch < 'A' + 20; ++ch) l.name(std::string(1, ch));
    t.add(l);
    CvResult r = c.run(t);
    omftest::Rec want(0x8E);
    want.raw({0, 0, 0x7F});
    for (int i = 0; i < 20; ++i) {
        if (i == 7 || i == 15) want.b(0);   // names 8 and 16 are leaves 9 and 17
        want.raw({0x82, 1, 'A' + i});
    }
    ASSERT_EQ(r.typdef_ptr.size(), 2u);
    EXPECT_EQ(r.typdef_ptr[1], want.bytes());
}

TEST(TypesStructure, ConvertsWithTagUpperCasedAndWarnsOnceAboutUnpacked) {
    Conv c;
    c.ctl.upper_case = true;
    // Both rounds go through one Conv. The first writes five main TYPDEFs and the extras char and
    // int, indexes 1 to 7, so the second starts at 8.
    for (int module = 0; module < 2; ++module) {
        Types t;
        unsigned tl = t.type_list({CV_CHAR, CV_INT});
        unsigned nl = t.name_list({{"c", 0}, {"i", 1}});
        t.structure(24, 2, tl, nl, "pair", CV_UNPACKED);
        // An empty tag must leave out the name leaf entirely rather than write one of length zero.
        t.structure(24, 2, tl, nl, "", 0);
        CvResult r = c.run(t);
        ASSERT_FALSE(r.bad_codeview);
        unsigned base = module == 0 ? 1 : 8;   // null, 2 lists, 2 structures, extras
        ASSERT_GE(r.typdef_ptr.size(), 5u);
        EXPECT_EQ(r.typdef_ptr[2], typdef({0x7F, 0x82, 1, 'C', 0x82, 1, 'I'}));
        EXPECT_EQ(r.typdef_ptr[3], typdef({0x79, 24, 2, 0x83, static_cast<int>(base + 1), 0x83,
                                          static_cast<int>(base + 2), 0x82, 4, 'P', 'A', 'I', 'R'}));
        EXPECT_EQ(r.typdef_ptr[4], typdef({0x79, 24, 2, 0x83, static_cast<int>(base + 1), 0x83,
                                          static_cast<int>(base + 2)}));
    }
    // Both modules contain an unpacked structure, yet the warning appears once, so the converter
    // has to remember it beyond a single module.
    EXPECT_EQ(c.con.out, "Warning : Unpacked structure found\n");
}

TEST(TypesSecondPass, NewPointerRecords) {
    Conv c;
    Types t;
    unsigned s = t.scalar(16);
    t.newptr(s);
    t.newptr(CV_INT);
    // next_index() is the index this record is about to take, so adding 1 names the record after
    // it. That one has no converted TYPDEF to copy yet, and the result is a null TYPDEF at index
    // 5.
    t.newtype(t.next_index() + 1);   // names a later new-type record
    t.newtype(s);
    CvResult r = c.run(t);
    ASSERT_FALSE(r.bad_codeview);
    Bytes scalar = typdef({0x7B, 0x10, 0x7D});
    // main: null 1, SCALAR 2, then the four new-type records 3..6;
    // extras from 7: POINTER to 2, copy of 2, int SCALAR, POINTER to it.
    EXPECT_EQ(r.typdef_ptr, (std::vector<Bytes>{kNull, scalar, typdef({0x7B, 0x10, 0x83, 7}),
                                                  typdef({0x7B, 0x10, 0x83, 10}), kNull, scalar,
                                                  typdef({0x7A, 0x83, 2}), scalar, scalar, typdef({0x7A, 0x83, 9})}));
    EXPECT_EQ(c.omf_ix, 11u);
}

TEST(TypesIndexes, RunPastTheLargestOmfIndexIsAnError) {
    Conv c;
    // The null TYPDEF takes 32767, the last index that can be written, and the scalar would need
    // 32768.
    c.omf_ix = 0x7FFF;
    Types t;
    t.scalar(16);
    // Unlike malformed data, which sets a flag and lets later modules go on, this ends the run by
    // an exception.
    EXPECT_THROW(c.run(t), zsys::ExitRun);
    EXPECT_NE(c.con.out.find("Too many type definitions"), std::string::npos);
}

// Malformed type data: the flag is set, nothing is read past the bytes,
// the main list keeps its counted size, and the next module's indexes
// and primitives are those of a run without the bad module.
using BadCase = TypesCase;
class TypesMalformed : public ::testing::TestWithParam<BadCase> {};

// A valid array before the bad record and a scalar after it surround the fault, so the test sees
// both what is kept and what the stopped walk leaves uncounted.
TEST_P(TypesMalformed, SetsTheFlagAndKeepsIndexesStable) {
    Conv c;
    Types t;
    t.array(16, CV_INT);               // creates the int extra before the bad record
    GetParam().build(t);
    t.scalar(8);
    unsigned records = t.next_index() - 512;
    Symbols s;
    s.bprel(2, CV_INT, "x");
    // The symbols are valid by themselves; debug_ptr must still be empty, because their type
    // indexes depend on a map that was not completed.
    CvResult r = c.run(&t.data, &s.data);
    EXPECT_TRUE(r.bad_codeview);
    EXPECT_TRUE(r.debug_ptr.empty());
    EXPECT_EQ(c.omf_ix, 1 + r.typdef_ptr.size());
    // Every complete record holds its counted place.
    EXPECT_GE(r.typdef_ptr.size(), c.cv.main_count);
    // An upper bound is all that holds for each row, since a broken header can stop the counting
    // before the later records are reached.
    EXPECT_LE(c.cv.type_recs.size(), records);
    ASSERT_GE(r.typdef_ptr.size(), 2u);
    // The main list takes indexes 1 to main_count, so the int extra is 1 + main_count. The array
    // was converted before the fault with that index, and dropping any counted place would make it
    // point at a different TYPDEF.
    EXPECT_EQ(r.typdef_ptr[1], typdef({0x77, 0x10, 0x83, static_cast<int>(1 + c.cv.main_count)}));

    // The failed module's int extra is not reused: the next one makes its own.
    unsigned next = c.omf_ix;
    Types t2;
    t2.array(16, CV_INT);
    CvResult r2 = c.run(t2);
    EXPECT_FALSE(r2.bad_codeview);
    // The null TYPDEF is at next and the array at next + 1, so a newly made int is next + 2. A
    // cached index from the failed module would show up here as a smaller number and a missing
    // SCALAR.
    EXPECT_EQ(r2.typdef_ptr, (std::vector<Bytes>{kNull, typdef({0x77, 0x10, 0x83, static_cast<int>(next + 2)}),
                                                   typdef({0x7B, 0x10, 0x7D})}));
}

// The scalar added after the bad record supplies readable bytes, so the cut rows need a check
// against the record's own end. ListNamePastRecord claims nine characters and holds one.
// RecordPastTheEnd instead declares 40 bytes, more than the whole data has left. IndexBeyondModule
// names 600, while the module's records end at 514.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypesMalformed,
    ::testing::Values(
        BadCase{"UnknownLeaf", [](Types& t) { t.add(TypeRec(0x77).b(1)); }},
        BadCase{"RecordPastTheEnd", [](Types& t) { t.add_raw(TypeRec(LF_SCALAR).num(8).b(CV_SIGNED).bytes(40)); }},
        BadCase{"HeaderPastTheEnd", [](Types& t) { t.add_raw({0x01, 0x05}); }},
        BadCase{"RecordWithoutLeaf", [](Types& t) { t.add_raw({0x01, 0x00, 0x00}); }},
        BadCase{"NumericLeaf87", [](Types& t) { t.add(TypeRec(LF_ARRAY).b(0x87).w(1).idx(CV_INT)); }},
        BadCase{"NumericPastRecord", [](Types& t) { t.add(TypeRec(LF_ARRAY).b(LF_U32).w(1)); }},
        BadCase{"IndexLeaf84", [](Types& t) { t.add(TypeRec(LF_ARRAY).num(8).b(0x84).w(0x81)); }},
        BadCase{"IndexPastRecord", [](Types& t) { t.add(TypeRec(LF_ARRAY).num(8).b(0x83).b(1)); }},
        BadCase{"IndexBeyondModule", [](Types& t) { t.array(8, 600); }},
        BadCase{"ListWrongByte", [](Types& t) { t.add(TypeRec(LF_LIST).idx(CV_INT).b(0x8B)); }},
        BadCase{"ListNamePastRecord", [](Types& t) { t.add(TypeRec(LF_LIST).raw({0x82, 9, 'a'})); }},
        BadCase{"StructureTagPastRecord",
                [](Types& t) { t.add(TypeRec(LF_STRUCTURE).num(16).num(1).idx(512).idx(512).raw({0x82, 0x20, 'A'})); }},
        BadCase{"BitFieldWithoutBase", [](Types& t) { t.add(TypeRec(LF_BITFIELD).num(3)); }},
        BadCase{"ScalarWithoutKind", [](Types& t) { t.add(TypeRec(LF_SCALAR).num(8)); }},
        BadCase{"ProcedureCut", [](Types& t) { t.add(TypeRec(LF_PROCEDURE).b(0x80).idx(CV_INT)); }},
        BadCase{"PointerCut", [](Types& t) { t.add(TypeRec(LF_POINTER).b(CV_NEAR)); }},
        BadCase{"NewTypeWithoutIndex", [](Types& t) { t.add(TypeRec(LF_NEWTYPE)); }},
        BadCase{"SkipWithoutWord", [](Types& t) { t.add(TypeRec(LF_SKIP).b(1)); }}),
    RowName());

}  // namespace
}  // namespace cvconv

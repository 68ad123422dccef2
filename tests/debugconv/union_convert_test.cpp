// Union conversion under "cu": the union test, the union TYPDEF with its
// LIST extras, its EN bytes and numeric forms, and malformed unions.
#include <functional>

#include "tests/debugconv/types_fixture.h"

namespace cvconv {
namespace {

using namespace cvtest;
using delvor::CvResult;

// The type list and the names-and-offsets list of two int members a, b
// (b at `off_b`).
std::pair<unsigned, unsigned> int_lists(Types& t, std::int64_t off_b = 0) {
    // The type list is added before the names, so in a fresh module they take indexes 512 and 513,
    // which become OMF indexes 2 and 3 after the null record.
    unsigned tl = t.type_list({CV_INT, CV_INT});
    unsigned nl = t.name_list({{"a", 0}, {"b", off_b}});
    return {tl, nl};
}

// Two int members a, b at the given offsets, structure tag U.
CvResult two_members(Conv& c, std::int64_t off_b, std::string_view tag = "U") {
    // Leaves the controls in `c` alone; a caller that wants unions must set them before the call.
    Types t;
    auto [tl, nl] = int_lists(t, off_b);
    t.structure(16, 2, tl, nl, tag);
    return c.run(t);
}

// The types a table row builds into `t`, converted under "cu".
CvResult run_row(Conv& c, Types& t, const TypesCase& row) {
    // Set for the rows that expect no union too, so that there the shape of the structure decides
    // and not a missing control.
    c.ctl.convert_unions = true;
    row.build(t);
    return c.run(t);
}

// Two int members at offset 0 are the smallest case that converts. The leaves of the union come in
// groups of eight, each led by an EN byte. typdef() supplies the first one, and the 0x00 after
// 0x66, 0x02 is the second. Each member adds 0x01 and the indexes of its own type LIST and name
// LIST, such as 6 and 7 for a. The int record is shared, so both type LISTs refer to index 5.
TEST(UnionConvert, TwoMembersAtOffsetZeroBecomeAUnion) {
    Conv c;
    c.ctl.convert_unions = true;
    CvResult r = two_members(c, 0);
    ASSERT_FALSE(r.bad_codeview);
    // null 1, type LIST 2, name LIST 3, union 4; extras: int 5, then type and
    // name LISTs per member 6..9.
    EXPECT_EQ(r.typdef_ptr, (std::vector<Bytes>{
                                kNull, typdef({0x7F, 0x83, 5, 0x83, 5}), typdef({0x7F, 0x82, 1, 'a', 0x82, 1, 'b'}),
                                typdef({0x79, 0x10, 0x00, 0x80, 0x80, 0x82, 0x01, 0x55, 0x66, 0x02, 0x00, 0x80, 0x80,
                                        0x01, 0x83, 6, 0x83, 7, 0x01, 0x83, 8, 0x83, 9}),
                                typdef({0x7B, 0x10, 0x7D}), typdef({0x7F, 0x83, 5}), typdef({0x7F, 0x82, 1, 'a'}),
                                typdef({0x7F, 0x83, 5}), typdef({0x7F, 0x82, 1, 'b'})}));
    EXPECT_EQ(c.con.out, "");
}

TEST(UnionConvert, WithoutTheControlTheStructureStays) {
    Conv c;
    CvResult r = two_members(c, 0);
    // The null record, two lists and the structure come first, then one extra for int, which both
    // members share. No LISTs per member are added.
    ASSERT_EQ(r.typdef_ptr.size(), 5u);
    EXPECT_EQ(r.typdef_ptr[3], typdef({0x79, 0x10, 0x02, 0x83, 2, 0x83, 3, 0x82, 1, 'U'}));
}

using NotUnion = TypesCase;
class UnionNot : public ::testing::TestWithParam<NotUnion> {};

// The structure is the last type of each row. With two lists before it, next_index() is 515, so it
// sits at position 3, behind the null record at position 0. Byte 5 of a record is its first leaf,
// after the type, the length, the empty name and the EN byte.
TEST_P(UnionNot, ConvertsAsAStructure) {
    Conv c;
    Types t;
    CvResult r = run_row(c, t, GetParam());
    EXPECT_FALSE(r.bad_codeview);
    ASSERT_GE(r.typdef_ptr.size(), t.next_index() - 512 + 1);
    EXPECT_EQ(r.typdef_ptr[t.next_index() - 512][5], 0x79);
    EXPECT_NE(r.typdef_ptr[t.next_index() - 512][8], 0x80);   // no fixed union bytes
}

// Each row breaks one condition of the union test: all members at offset 0, a first member that is
// no bit field, and more than one member.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnionNot,
    ::testing::Values(
        NotUnion{"SecondMemberAtOffset2",
                 [](Types& t) {
                     auto [tl, nl] = int_lists(t, 2);
                     t.structure(32, 2, tl, nl, "S");
                 }},
        NotUnion{"FirstMemberIsABitField",
                 [](Types& t) {
                     unsigned bf = t.bitfield(3);
                     unsigned tl = t.type_list({bf, CV_INT});
                     unsigned nl = t.name_list({{"a", 0}, {"b", 0}});
                     t.structure(16, 2, tl, nl, "S");
                 }},
        NotUnion{"OneMember",
                 [](Types& t) {
                     unsigned tl = t.type_list({CV_INT});
                     unsigned nl = t.name_list({{"a", 0}});
                     t.structure(16, 1, tl, nl, "S");
                 }}),
    RowName());

TEST(UnionConvert, ThirdMemberGetsAnEnByteAndLargeSizesTheWordForm) {
    Conv c;
    c.ctl.convert_unions = true;
    c.ctl.upper_case = true;
    Types t;
    unsigned tl = t.type_list({CV_INT, CV_INT, CV_INT});
    unsigned nl = t.name_list({{"x", 0}, {"y", 0}, {"z", 0}});
    t.structure(2048, 3, tl, nl, "u3");
    CvResult r = c.run(t);
    ASSERT_FALSE(r.bad_codeview);
    // null 1, lists 2 3, union 4; extras: int 5, LISTs 6..11.
    ASSERT_EQ(r.typdef_ptr.size(), 11u);
    // Size 2048 is 0x0800 and no longer fits the one-byte form used for 16, so it is written as
    // 0x81 with the low byte first. The first two groups of eight leaves end after member y, so z
    // needs a third EN byte before its 0x01.
    EXPECT_EQ(r.typdef_ptr[3], typdef({0x79, 0x81, 0x00, 0x08, 0x00, 0x80, 0x80, 0x82, 2, 'U', '3', 0x66, 3,
                                       0x00, 0x80, 0x80, 0x01, 0x83, 6, 0x83, 7, 0x01, 0x83, 8, 0x83, 9,
                                       0x00, 0x01, 0x83, 10, 0x83, 11}));
    // Positions count from 0 and indexes from 1, so position 6 is index 7, the name LIST of the
    // first member. Its letter shows that upper_case reaches the extras as well as the tag.
    EXPECT_EQ(r.typdef_ptr[6], typdef({0x7F, 0x82, 1, 'X'}));
    EXPECT_EQ(r.typdef_ptr[10], typdef({0x7F, 0x82, 1, 'Z'}));
}

// Both packings must give the same bytes. The empty tag still takes its place as 0x82, 0x00, which
// keeps the second EN byte after the eighth leaf.
TEST(UnionConvert, StructureWithoutTagIsTestedWithAnEmptyTag) {
    for (unsigned packing : {0u, unsigned{CV_PACKED}}) {
        Conv c;
        c.ctl.convert_unions = true;
        Types t;
        auto [tl, nl] = int_lists(t);
        t.structure(16, 2, tl, nl, "", packing);
        CvResult r = c.run(t);
        ASSERT_FALSE(r.bad_codeview) << packing;
        ASSERT_EQ(r.typdef_ptr.size(), 9u);
        EXPECT_EQ(r.typdef_ptr[3], typdef({0x79, 0x10, 0x00, 0x80, 0x80, 0x82, 0x00, 0x66, 0x02, 0x00, 0x80, 0x80,
                                           0x01, 0x83, 6, 0x83, 7, 0x01, 0x83, 8, 0x83, 9}));
    }
}

TEST(UnionConvert, LongTagDrawsTheEstimateWarningAndStaysComplete) {
    Conv c;
    c.ctl.convert_unions = true;
    std::string tag(40, 'T');
    CvResult r = two_members(c, 0, tag);
    ASSERT_FALSE(r.bad_codeview);
    EXPECT_EQ(c.con.out, "Warning Internal Software Error, Union memory miscalculated\n");
    const Bytes& u = r.typdef_ptr[3];
    EXPECT_EQ(u[5], 0x79);
    // The last byte is the checksum, so the index is the one before it. A 9 there shows that the
    // record was not cut short despite the warning.
    EXPECT_EQ(u[u.size() - 2], 9);   // the last name LIST's index
}

TEST(UnionConvert, SizeBeyond24BitsIsTruncatedWithTheWarning) {
    Conv c;
    c.ctl.convert_unions = true;
    Types t;
    auto [tl, nl] = int_lists(t);
    t.structure(0x01020304, 2, tl, nl, "U");
    CvResult r = c.run(t);
    ASSERT_FALSE(r.bad_codeview);
    EXPECT_EQ(c.con.out, "Warning : Union size exceeds OMF specification\n   size truncated\n");
    // Only the low 24 bits, 0x020304, are kept and written low byte first after 0x84. The module
    // is still accepted, as the loss is only warned about.
    EXPECT_EQ(Bytes(r.typdef_ptr[3].begin() + 5, r.typdef_ptr[3].begin() + 10), (Bytes{0x79, 0x84, 4, 3, 2}));
}

using BadUnion = TypesCase;
class UnionMalformed : public ::testing::TestWithParam<BadUnion> {};

// A rejected union must still keep the numbering whole: the index advances by the number of
// records returned, and no main record may be lacking.
TEST_P(UnionMalformed, SetsTheFlag) {
    Conv c;
    Types t;
    CvResult r = run_row(c, t, GetParam());
    EXPECT_TRUE(r.bad_codeview);
    EXPECT_EQ(c.omf_ix, 1 + r.typdef_ptr.size());
    EXPECT_GE(r.typdef_ptr.size(), c.cv.main_count);
}

// The rows fail for separate reasons. 70000 members are claimed where the lists hold two, a size
// is below zero, indexes 700 and 701 lie outside a module with one type, a type list stands in for
// the names, and the tag is replaced by the raw bytes 0x83, 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnionMalformed,
    ::testing::Values(
        BadUnion{"CountPastTheLists",
                 [](Types& t) {
                     auto [tl, nl] = int_lists(t);
                     t.structure(16, 70000, tl, nl, "U");
                 }},
        BadUnion{"NegativeSize",
                 [](Types& t) {
                     auto [tl, nl] = int_lists(t);
                     t.structure(-16, 2, tl, nl, "U");
                 }},
        BadUnion{"ListBeyondTheModule", [](Types& t) { t.structure(16, 2, 700, 701, "U"); }},
        BadUnion{"NamesListWithoutNames",
                 [](Types& t) {
                     unsigned tl = t.type_list({CV_INT, CV_INT});
                     t.structure(16, 2, tl, tl, "U");
                 }},
        BadUnion{"TagNotANameLeaf",
                 [](Types& t) {
                     auto [tl, nl] = int_lists(t);
                     t.add(TypeRec(LF_STRUCTURE).num(16).num(2).idx(tl).idx(nl).raw({0x83, 1}));
                 }}),
    RowName());

}  // namespace
}  // namespace cvconv

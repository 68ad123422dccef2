// Public store tests: PUBDEF records held and moved before the first
// THEADR, type indexes patched from class-0xC7 comments with the map of
// the module that holds the comment, re-packing and upper-casing.
#include <gtest/gtest.h>

#include "dv_harness.h"
#include "support/absmod_reader.h"
#include "support/cv_builder.h"

using namespace dvtest;
using omftest::Bytes;

namespace {

Bytes pubtype(std::string_view name, unsigned cv) { return Rec(omftest::COMENT).b(0x40).b(0xC7).name(name).w(cv).bytes(); }

Bytes pub1(std::initializer_list<std::pair<std::string_view, unsigned>> pubs) {
    Rec r(omftest::PUBDEF);
    r.idx(0).idx(0).w(0x200);
    for (auto& [n, t] : pubs) r.name(n).w(0x10).idx(t);
    return r.bytes();
}

// A module whose types are `count` scalars (CodeView 512 on); with no
// header TYPDEF its first index is 1, so CodeView 512 + k is OMF 2 + k.
CvModule typed_module(const std::string& name, unsigned count, std::vector<Bytes> comments) {
    cvtest::Types t;
    for (unsigned i = 0; i < count; ++i) t.scalar(16);
    CvModule m;
    m.name = name;
    m.types = t.data;
    m.has_symbols = false;
    m.records = std::move(comments);
    return m;
}

omftest::AbsModule convert(const CvInput& in, std::vector<std::string> args, const std::string& tag,
                           DvResult* out = nullptr) {
    auto r = run_dv(build_input(in), args, tag);
    EXPECT_EQ(r.status, 0) << r.console;
    auto am = omftest::read_absmod(r.output);
    EXPECT_TRUE(am.ok()) << am.report();
    if (out) *out = r;
    return am;
}

unsigned type_of(const omftest::AbsModule& am, const std::string& n) {
    const auto* p = am.pub(n);
    EXPECT_NE(p, nullptr) << n;
    return p ? p->type : ~0u;
}

}  // namespace

TEST(PublicStore, PatchedFromTheCommentsOfEachModule) {
    CvInput in;
    in.header.push_back(pub1({{"a", 0}, {"b", 0}, {"c", 0x05}, {"d", 0}}));
    in.modules.push_back(typed_module("M1", 3, {pubtype("a", 514), pubtype("c", 0x81), pubtype("nobody", 512)}));
    // Module 2 starts at index 5 (module 1: null + 3).
    in.modules.push_back(typed_module("M2", 2, {pubtype("b", 513), pubtype("D", 512)}));
    DvResult r;
    auto am = convert(in, {}, "per_module", &r);
    EXPECT_EQ(type_of(am, "a"), 4u);      // 514 in module 1: 2 + 2
    EXPECT_EQ(type_of(am, "b"), 7u);      // 513 in module 2: 6 + 1
    EXPECT_EQ(type_of(am, "c"), 0x05u);   // below 512: unchanged
    EXPECT_EQ(type_of(am, "d"), 0u);      // names are case-sensitive
    for (const auto& m : am.modules) EXPECT_TRUE(m.coments.empty());
    // The PUBDEF stands right before the first THEADR.
    std::size_t pub_at = 0, th_at = 0;
    for (std::size_t i = 0; i < am.recs.size(); ++i) {
        if (am.recs[i].type == omftest::PUBDEF) pub_at = i;
        if (am.recs[i].type == omftest::THEADR && !th_at) th_at = i;
    }
    EXPECT_EQ(pub_at + 1, th_at);
}

TEST(PublicStore, NoOptionalExtraLeavesPublicsAndComments) {
    CvInput in;
    in.header.push_back(pub1({{"a", 0}}));
    in.modules.push_back(typed_module("M1", 3, {pubtype("a", 514)}));
    auto am = convert(in, {"noe"}, "noe");
    EXPECT_EQ(type_of(am, "a"), 0u);
    ASSERT_EQ(am.modules.size(), 1u);
    ASSERT_EQ(am.modules[0].coments.size(), 1u);
    EXPECT_EQ(am.modules[0].coments[0][1], 0xC7);
}

// Of two comments naming one public, the earlier one wins; of two publics
// of one name, the later one is patched.
TEST(PublicStore, EarlierCommentAndLaterPublicWin) {
    CvInput in;
    in.header.push_back(pub1({{"x", 0}}));
    in.header.push_back(pub1({{"x", 0}, {"y", 0}}));
    in.modules.push_back(typed_module("M1", 3, {pubtype("x", 512), pubtype("x", 513), pubtype("y", 514), pubtype("y", 512)}));
    auto am = convert(in, {}, "order");
    ASSERT_EQ(am.pubs.size(), 3u);
    EXPECT_EQ(am.pubs[0].type, 0u);
    EXPECT_EQ(am.pubs[1].type, 2u);
    EXPECT_EQ(am.pubs[2].type, 4u);
    EXPECT_EQ(am.pubdef_records, 2u);
}

// A one-byte index patched to 128 or more is written in two bytes; the
// top bit of the comment's index is ignored; a comment too short to name
// a public and a type changes nothing.
TEST(PublicStore, TwoByteIndexAndOddComments) {
    CvInput in;
    in.header.push_back(pub1({{"big", 0}, {"top", 0}, {"s", 0x12}}));
    in.modules.push_back(typed_module(
        "M1", 140,
        {pubtype("big", 512 + 130), pubtype("top", 0x8000 | 513),
         Rec(omftest::COMENT).b(0x40).b(0xC7).name("s").b(1).bytes(), Rec(omftest::COMENT).b(0x40).b(0xC7).bytes(),
         Rec(omftest::COMENT).b(0x40).b(0xC7).b(9).str("s").w(512).bytes()}));
    DvResult r;
    auto am = convert(in, {}, "twobyte", &r);
    EXPECT_EQ(type_of(am, "big"), 132u);
    EXPECT_EQ(type_of(am, "top"), 3u);
    EXPECT_EQ(type_of(am, "s"), 0x12u);
    auto s = omftest::split_records(r.output);
    for (const auto& p : s.recs)
        if (p.type == omftest::PUBDEF) {
            EXPECT_TRUE(p.checksum_ok);
            EXPECT_EQ(p.body.size(), 4u + (1 + 3 + 2 + 2) + (1 + 3 + 2 + 1) + (1 + 1 + 2 + 1));
        }
}

// A record whose patched indexes no longer fit one record goes out as
// several, every public kept in order.
TEST(PublicStore, RepackedRecordSplitsPastTheLengthLimit) {
    CvInput in;
    Rec big(omftest::PUBDEF);
    big.idx(0).idx(0).w(0x300);
    std::vector<Bytes> comments;
    const unsigned n = 9000;
    auto name_of = [](unsigned i) {
        return std::string{static_cast<char>('a' + i / 676), static_cast<char>('a' + i / 26 % 26),
                           static_cast<char>('a' + i % 26)};
    };
    for (unsigned i = 0; i < n; ++i) {
        std::string name = name_of(i);
        big.name(name).w(i).idx(0);
        comments.push_back(pubtype(name, 512 + 140));
    }
    ASSERT_LT(big.body().size(), 0xFFFFu);
    in.header.push_back(big.bytes());
    in.modules.push_back(typed_module("M1", 141, comments));
    DvResult r;
    auto am = convert(in, {}, "split", &r);
    ASSERT_EQ(am.pubs.size(), n);
    for (unsigned i = 0; i < n; i += 997) {
        EXPECT_EQ(am.pubs[i].name, name_of(i));
        EXPECT_EQ(am.pubs[i].offset, i);
        EXPECT_EQ(am.pubs[i].type, 142u);
        EXPECT_EQ(am.pubs[i].frame, 0x300u);
    }
    EXPECT_EQ(am.pubdef_records, 2u);
}

// Upper-casing happens on output only: comments find publics by the
// spelling they were read with.
TEST(PublicStore, UpperCaseOnOutput) {
    CvInput in;
    in.header.push_back(pub1({{"low", 0}, {"LOW", 0}}));
    in.modules.push_back(typed_module("M1", 3, {pubtype("low", 513)}));
    auto am = convert(in, {"uc"}, "uc");
    ASSERT_EQ(am.pubs.size(), 2u);
    EXPECT_EQ(am.pubs[0].name, "LOW");
    EXPECT_EQ(am.pubs[0].type, 3u);
    EXPECT_EQ(am.pubs[1].type, 0u);
}

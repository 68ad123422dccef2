// Type descriptions: TYPDEF records, the linker's own descriptions for
// predefined type indexes, the leaf walk and the type check.
#include <gtest/gtest.h>

#include "linker/firstpass.h"
#include "linker/linker.h"
#include "linker/names.h"
#include "linker/typedesc.h"
#include "support/link_harness.h"

using lnktest::Bytes;
using lnktest::Rec;
using lnktest::StepRun;
using lnktest::typdef;
using namespace omftest;

namespace {

std::vector<Bytes> descs(const zollink::module_rec& m) {
    std::vector<Bytes> out;
    for (const auto& t : m.types) out.push_back(t.desc);
    return out;
}

// A module with the given TYPDEF bodies (leaves after the empty name), made
// current.
zollink::module_rec& module_with(StepRun& r, std::initializer_list<Bytes> types) {
    std::vector<Rec> recs{theadr("M")};
    for (const Bytes& t : types) recs.push_back(typdef(t));
    recs.push_back(modend_plain());
    EXPECT_TRUE(r.module(recs)) << r.con.out;
    r.L.cur_module = &r.L.modules.back();
    return r.L.modules.back();
}

TEST(Typdef, StoresTheLeavesAfterTheName) {
    StepRun r("c-typ-read");
    auto& m = module_with(r, {{0x00, 0x7B, 0x10, 0x7D}, {}});
    EXPECT_EQ(descs(m), (std::vector<Bytes>{{0x00, 0x7B, 0x10, 0x7D}, {}}));
    EXPECT_EQ(m.types[0].module, &m);
    EXPECT_EQ(m.types[0].gtype, 0);

    // A name is not part of the description.
    StepRun n("c-typ-named");
    ASSERT_TRUE(n.module({Rec(TYPDEF).name("AB").raw({0x00, 0x80}), modend_plain()}));
    EXPECT_EQ(descs(n.L.modules[0]), (std::vector<Bytes>{{0x00, 0x80}}));
}

TEST(Typdef, LeavesThatRunPastTheRecordAreBadObject) {
    const std::vector<Rec> bad{
        typdef({0x00, 0x7A, 0x83}),        // index leaf without its index
        typdef({0x00, 0x7A, 0x83, 0x81}),  // two-byte index cut short
        typdef({0x00, 0x77, 0x81, 0x10}),  // 16-bit number cut short
        typdef({0x00, 0x77, 0x84, 1, 2}),
        typdef({0x00, 0x77, 0x88, 1, 2, 3}),
        typdef({0x00, 0x82, 0x05, 'A', 'B'}),  // string shorter than its count
        typdef({0x00, 0x82}),
        Rec(TYPDEF),                       // no name byte
        Rec(TYPDEF).b(3).str("AB"),        // name longer than the record
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        StepRun r("c-typ-bad");
        EXPECT_FALSE(r.module({bad[i], modend_plain()})) << i;
        EXPECT_TRUE(r.bad_object()) << i << r.con.out;
    }
}

TEST(LeafWalk, DecodesEveryLeafFormAndTheEnByteOfEachGroupOfEight) {
    StepRun r("c-typ-walk");
    const Bytes d{0x00,                   // EN
                  0x7B,                   // 1 scalar
                  0x81, 0x00, 0x83,       // 2 16-bit number holding an 83h byte
                  0x82, 0x02, 0x83, 0x41, // 3 string holding an 83h byte
                  0x83, 0x05,             // 4 index 5
                  0x83, 0x81, 0x02,       // 5 index 102h
                  0x84, 1, 2, 3,          // 6
                  0x88, 1, 2, 3, 4,       // 7
                  0xA5,                   // 8 unknown code: one byte
                  0x83,                   // EN of the next group
                  0x80};                  // 1 nil
    using K = zollink::type_leaf;
    struct U {
        K::Kind kind;
        std::size_t pos, len;
        std::uint16_t index;
    };
    const std::vector<U> want{{K::En, 0, 1, 0},     {K::Other, 1, 1, 0},  {K::Other, 2, 3, 0},
                              {K::Other, 5, 4, 0},  {K::Index, 9, 2, 5},  {K::Index, 11, 3, 0x102},
                              {K::Other, 14, 4, 0}, {K::Other, 18, 5, 0}, {K::Other, 23, 1, 0},
                              {K::En, 24, 1, 0},    {K::Other, 25, 1, 0}};
    zollink::leaf_walk w(r.L, d);
    zollink::type_leaf leaf;
    std::size_t i = 0;
    while (w.next(leaf)) {
        ASSERT_LT(i, want.size());
        EXPECT_EQ(leaf.kind, want[i].kind) << i;
        EXPECT_EQ(leaf.pos, want[i].pos) << i;
        EXPECT_EQ(leaf.len, want[i].len) << i;
        EXPECT_EQ(leaf.index, want[i].index) << i;
        if (leaf.kind == K::Index) {
            EXPECT_EQ(leaf.index_pos, leaf.pos + 1);
        }
        ++i;
    }
    EXPECT_EQ(i, want.size());
    EXPECT_TRUE(w.at_end());
}

// ---------------------------------------------------------------- linker-made descriptions

TEST(LinkerTypes, PredefinedIndexesConvertAsTheTableSays) {
    struct Case {
        std::uint16_t t;
        std::uint16_t result;
        std::vector<Bytes> list;  // the module's list afterwards, from empty
    };
    const Bytes i16{0x00, 0x7B, 0x10, 0x7D};
    const std::vector<Case> cases{
        {0x80, 1, {{0x00, 0x7B, 0x08, 0x7D}}},
        {0x81, 1, {i16}},
        {0x82, 1, {{0x00, 0x7B, 0x20, 0x7D}}},
        {0x84, 1, {{0x00, 0x7B, 0x08, 0x7C}}},
        {0x86, 1, {{0x00, 0x7B, 0x20, 0x7C}}},
        {0x88, 1, {{0x00, 0x7B, 0x20, 0x7E}}},
        {0x89, 1, {{0x00, 0x7B, 0x40, 0x7E}}},
        {0xC1, 3, {i16, {0x00, 0x7A, 0x83, 0x01}, {0x00, 0x7B, 0x20, 0x83, 0x02}}},
        {0xA1, 3, {i16, {0x00, 0x7A, 0x83, 0x01}, {0x00, 0x7B, 0x10, 0x83, 0x02}}},
        {0xA9, 3, {{0x00, 0x7B, 0x40, 0x7E}, {0x00, 0x7A, 0x83, 0x01}, {0x00, 0x7B, 0x10, 0x83, 0x02}}},
    };
    for (const Case& c : cases) {
        StepRun r("c-cvt");
        auto& m = module_with(r, {});
        EXPECT_EQ(zollink::cvt_ms_type(r.L, c.t), c.result) << std::hex << c.t;
        EXPECT_EQ(descs(m), c.list) << std::hex << c.t;
        // The same index again finds what the first call made.
        EXPECT_EQ(zollink::cvt_ms_type(r.L, c.t), c.result) << std::hex << c.t;
        EXPECT_EQ(m.types.size(), c.list.size());
    }

    // Every other value makes nothing.
    const std::vector<std::uint16_t> converting{0x80, 0x81, 0x82, 0x84, 0x85, 0x86, 0x88, 0x89};
    for (std::uint16_t t = 0; t < 0x120; ++t) {
        std::uint16_t low = t & 0x1F;
        bool mode_ok = t >= 0x80 && t <= 0xFF && (t & 0x60) != 0x60;
        bool conv = mode_ok && std::count(converting.begin(), converting.end(), 0x80 | low);
        StepRun r("c-cvt-none");
        auto& m = module_with(r, {});
        std::uint16_t got = zollink::cvt_ms_type(r.L, t);
        EXPECT_EQ(got != 0, conv) << std::hex << t;
        if (!conv) {
            EXPECT_TRUE(m.types.empty()) << std::hex << t;
        }
    }
}

TEST(LinkerTypes, SymbolsOfModulesWithoutTypdefGetTheLinkersDescriptions) {
    StepRun r("c-typ-symbols");
    ASSERT_TRUE(r.module({theadr("M"), Rec(EXTDEF).name("A").idx(0x81).name("B").idx(0x81).name("C").idx(0x83),
                          modend_plain()}));
    const auto& m = r.L.modules[0];
    EXPECT_EQ(descs(m), (std::vector<Bytes>{{0x00, 0x7B, 0x10, 0x7D}, {0x00, 0x80}}));
    ASSERT_EQ(m.exts.size(), 3u);
    EXPECT_EQ(m.exts[0].type, 1);
    EXPECT_EQ(m.exts[1].type, 1);
    EXPECT_EQ(m.exts[2].type, 2);  // 83h converts to nothing: the default
}

TEST(LinkerTypes, MadeDescriptionsReuseEqualOnesOfTheModule) {
    StepRun r("c-typ-reuse");
    // The module's own TYPDEFs hold the integer (with another EN byte) and
    // the default description.
    auto& m = module_with(r, {{0x00, 0x79}, {0x40, 0x7B, 0x10, 0x7D}, {0x00, 0x80}});
    EXPECT_EQ(zollink::cvt_ms_type(r.L, 0x81), 2);
    EXPECT_EQ(zollink::dflt_type(r.L), 3);
    EXPECT_EQ(zollink::ref_type(r.L, 2), 4);
    EXPECT_EQ(zollink::cvt_ms_type(r.L, 0xA1), 5);
    EXPECT_EQ(descs(m).back(), (Bytes{0x00, 0x7B, 0x10, 0x83, 0x04}));
    EXPECT_EQ(m.types.size(), 5u);
    EXPECT_TRUE(m.dflt_made);
    EXPECT_EQ(m.dflt_index, 3);

    // The default once made is kept, even after the list changed.
    StepRun d("c-typ-dflt");
    auto& e = module_with(d, {});
    EXPECT_EQ(zollink::dflt_type(d.L), 1);
    EXPECT_EQ(zollink::dflt_type(d.L), 1);
    EXPECT_EQ(descs(e), (std::vector<Bytes>{{0x00, 0x80}}));

    // A pointer to a description of index 80h or more names it in two bytes.
    std::vector<Bytes> many;
    for (int i = 0; i < 0x81; ++i) many.push_back({0x00, 0x7B, static_cast<std::uint8_t>(i)});
    StepRun p("c-typ-ref2");
    auto& pm = module_with(p, {});
    for (const Bytes& b : many) {
        zollink::typ_entry& t = pm.types.emplace_back();
        t.module = &pm;
        t.desc = b;
    }
    EXPECT_EQ(zollink::ref_type(p.L, 0x81), 0x82);
    EXPECT_EQ(pm.types.back().desc, (Bytes{0x00, 0x7A, 0x83, 0x80, 0x81}));

    // A module of few descriptions is searched in order, one of many by
    // hash; across the change the first equal description is found.
    StepRun q("c-typ-cross");
    auto& qm = module_with(q, {});
    for (int i = 0; i < 15; ++i) {
        zollink::typ_entry& t = qm.types.emplace_back();
        t.module = &qm;
        t.desc = {0x00, 0x7B, static_cast<std::uint8_t>(i)};
    }
    EXPECT_EQ(zollink::ref_type(q.L, 3), 16);   // appended, the sixteenth
    EXPECT_EQ(zollink::ref_type(q.L, 3), 16);   // found by hash
    EXPECT_EQ(zollink::ref_type(q.L, 5), 17);
    EXPECT_EQ(zollink::ref_type(q.L, 3), 16);
    EXPECT_EQ(qm.types.size(), 17u);
}

TEST(LinkerTypes, AModuleListFullUpToTheIndexLimitTakesNoMore) {
    StepRun r("c-typ-limit");
    auto& m = module_with(r, {});
    for (unsigned i = 0; i < 0x7FFF; ++i) {
        zollink::typ_entry& t = m.types.emplace_back();
        t.module = &m;
        t.desc = {0x00, 0x77, 0x81, static_cast<std::uint8_t>(i & 0xFF), static_cast<std::uint8_t>(i >> 8)};
    }
    m.types[0x7FFE].desc = {0x00, 0x7B, 0x10, 0x7D};
    EXPECT_EQ(zollink::cvt_ms_type(r.L, 0x81), 0x7FFF);  // found, nothing to add
    EXPECT_FALSE(r.step([&] { zollink::dflt_type(r.L); }));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.con.out.find("Too many type descriptions"), std::string::npos) << r.con.out;
}

TEST(LinkerTypes, SameTypIgnoresOnlyTheEnByte) {
    auto t = [](Bytes b) {
        zollink::typ_entry e;
        e.desc = std::move(b);
        return e;
    };
    EXPECT_TRUE(zollink::same_typ(t({0x00, 0x80}), t({0x40, 0x80})));
    EXPECT_FALSE(zollink::same_typ(t({0x00, 0x80}), t({0x00, 0x80, 0x00})));
    EXPECT_FALSE(zollink::same_typ(t({0x00, 0x7B, 0x10}), t({0x00, 0x7B, 0x20})));
    EXPECT_TRUE(zollink::same_typ(t({}), t({})));
    EXPECT_FALSE(zollink::same_typ(t({}), t({0x00})));
}

// ---------------------------------------------------------------- type check

TEST(TypeCheck, AgreementOfTwoDescriptions) {
    struct Case {
        const char* what;
        Bytes a, b;
        bool agree;
    };
    const std::vector<Case> cases{
        {"equal", {0x00, 0x7B, 0x10, 0x7D}, {0x00, 0x7B, 0x10, 0x7D}, true},
        {"EN bytes differ", {0x00, 0x7B, 0x10, 0x7D}, {0x60, 0x7B, 0x10, 0x7D}, true},
        {"prefix", {0x00, 0x7B, 0x10, 0x7D}, {0x00, 0x7B, 0x10, 0x7D, 0x00}, true},
        {"size differs", {0x00, 0x7B, 0x10, 0x7D}, {0x00, 0x7B, 0x20, 0x7D}, false},
        {"default against anything", {0x00, 0x80}, {0x00, 0x7B, 0x10, 0x7D}, true},
        {"two bytes against anything", {0x00, 0x79}, {0x00, 0x7B, 0x10, 0x7D}, true},
        {"empty against anything", {}, {0x00, 0x7B}, true},
        {"index leaf against a number", {0x00, 0x7A, 0x83, 0x01}, {0x00, 0x7A, 0x01, 0x00}, false},
        {"numbers of different width", {0x00, 0x77, 0x81, 0x10, 0x00}, {0x00, 0x77, 0x10, 0x00, 0x00}, false},
    };
    for (const Case& c : cases) {
        StepRun r("c-cmp");
        auto& m = module_with(r, {c.a, c.b});
        EXPECT_EQ(zollink::cmp_typ(r.L, &m, m.types[0], &m, m.types[1]), c.agree) << c.what;
        EXPECT_EQ(zollink::cmp_typ(r.L, &m, m.types[1], &m, m.types[0]), c.agree) << c.what;
        EXPECT_EQ(zollink::m_type(r.L, &m, 1, &m, 2), c.agree) << c.what;
    }
}

TEST(TypeCheck, IndexLeavesCompareTheDescriptionsTheyName) {
    const Bytes i16{0x00, 0x7B, 0x10, 0x7D}, i32{0x00, 0x7B, 0x20, 0x7D};
    // Module A: 1 int16, 2 pointer to 1.  Module B: 1 int32, 2 int16,
    // 3 pointer to 2, 4 pointer to 1, 5 pointer to 2 with a two-byte index,
    // 6 a record that points to itself, 7 pointer to a missing index.
    StepRun r("c-cmp-index");
    auto& a = module_with(r, {i16, {0x00, 0x7A, 0x83, 0x01}, {0x00, 0x79, 0x83, 0x03, 0x10}});
    auto& b = module_with(r, {i32, i16, {0x00, 0x7A, 0x83, 0x02}, {0x00, 0x7A, 0x83, 0x01},
                              {0x00, 0x7A, 0x83, 0x80, 0x02}, {0x00, 0x79, 0x83, 0x06, 0x10},
                              {0x00, 0x7A, 0x83, 0x09}});
    EXPECT_TRUE(zollink::m_type(r.L, &a, 2, &b, 3));   // both point at an int16
    EXPECT_FALSE(zollink::m_type(r.L, &a, 2, &b, 4));  // int16 against int32
    EXPECT_TRUE(zollink::m_type(r.L, &a, 2, &b, 5));   // index widths differ
    EXPECT_TRUE(zollink::m_type(r.L, &a, 3, &b, 6));   // self references end
    EXPECT_TRUE(zollink::m_type(r.L, &b, 6, &b, 6));
    EXPECT_FALSE(r.step([&] { zollink::m_type(r.L, &a, 2, &b, 7); }));
    EXPECT_TRUE(r.bad_object());
}

TEST(TypeCheck, TypeIndexOutsideTheListIsBadObject) {
    // A public of type 5 in a module without TYPDEF: the check fails until
    // the list has grown to five descriptions.
    struct Case {
        std::uint16_t ta, tb;
    } cases[] = {{0, 1}, {1, 0}, {5, 1}, {1, 3}};
    for (const Case& c : cases) {
        StepRun r("c-mtype-bad");
        auto& a = module_with(r, {{0x00, 0x80}, {0x00, 0x80}, {0x00, 0x80}, {0x00, 0x80}});
        auto& b = module_with(r, {{0x00, 0x80}, {0x00, 0x80}});
        EXPECT_FALSE(r.step([&] { zollink::m_type(r.L, &a, c.ta, &b, c.tb); })) << c.ta << " " << c.tb;
        EXPECT_TRUE(r.bad_object());
    }
    StepRun r("c-mtype-grow");
    auto& a = module_with(r, {{0x00, 0x80}, {0x00, 0x80}, {0x00, 0x80}, {0x00, 0x80}});
    r.L.cur_module = &a;
    zollink::cvt_ms_type(r.L, 0x84);  // the fifth description
    EXPECT_TRUE(zollink::m_type(r.L, &a, 5, &a, 1));
}

}  // namespace

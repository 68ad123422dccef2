// Output assembly tests: where the stored TYPDEFs, the held PUBDEFs and
// each module's debug records stand in the output, in the default mode and
// under "noe nc"; inputs without header TYPDEFs or without THEADR; the
// RHEADR and OVLDEF file offsets.
#include <gtest/gtest.h>

#include "dv_harness.h"
#include "support/absmod_reader.h"
#include "support/cv_builder.h"

using namespace dvtest;
using omftest::Bytes;

namespace {

// Types `t`; symbols: one near procedure of type `proc_type` with its end.
CvModule cv_module(const std::string& name, const cvtest::Types& t, unsigned proc_type) {
    cvtest::Symbols s;
    s.proc(0, proc_type, 4, false, name).end();
    CvModule m;
    m.name = name;
    m.types = t.data;
    m.symbols = s.data;
    return m;
}

// Types: `count` scalars of 8, 16, 32 bits in turn; the procedure of type 0.
CvModule module(const std::string& name, unsigned count) {
    cvtest::Types t;
    static const unsigned bits[] = {8, 16, 32};
    for (unsigned i = 0; i < count; ++i) t.scalar(bits[i % 3]);
    return cv_module(name, t, 0);
}

Bytes typdef_body(std::initializer_list<int> b) { return Bytes(b.begin(), b.end()); }

std::vector<unsigned> types_of(const Bytes& file) {
    std::vector<unsigned> v;
    for (const auto& p : omftest::split_records(file).recs) v.push_back(p.type);
    return v;
}

std::size_t index_of(const std::vector<unsigned>& v, unsigned t, std::size_t from = 0) {
    for (std::size_t i = from; i < v.size(); ++i)
        if (v[i] == t) return i;
    return v.size();
}

}  // namespace

// Header TYPDEFs first, then every module's converted ones in module
// order; the first module's null TYPDEF gets the index after the header's.
TEST(OutputAssembly, TypdefsFollowTheHeaderOnes) {
    CvInput in;
    for (int i = 0; i < 3; ++i) in.header.push_back(Rec(omftest::TYPDEF).b(0).b(0).b(0x7B).b(8 << i).b(0x7D).bytes());
    in.modules = {module("A", 2), module("B", 4)};
    auto r = run_dv(build_input(in));
    ASSERT_EQ(r.status, 0) << r.console;
    auto am = omftest::read_absmod(r.output);
    EXPECT_TRUE(am.ok()) << am.report();
    ASSERT_EQ(am.typdefs.size(), 3u + 3 + 5);
    EXPECT_EQ(am.typdefs[2], typdef_body({0, 0, 0x7B, 32, 0x7D}));
    EXPECT_EQ(am.typdefs[3], typdef_body({0, 0, 0x80}));           // A's null TYPDEF: index 4
    EXPECT_EQ(am.typdefs[4], typdef_body({0, 0, 0x7B, 8, 0x7D}));
    EXPECT_EQ(am.typdefs[6], typdef_body({0, 0, 0x80}));           // B's null TYPDEF: index 7
    EXPECT_EQ(am.typdefs[10], typdef_body({0, 0, 0x7B, 8, 0x7D}));
    // The BLKDEF of each module names the procedure type index of the
    // module's null TYPDEF (CodeView 0 maps to the first module's null).
    ASSERT_EQ(am.modules.size(), 2u);
    ASSERT_EQ(am.modules[1].blkdefs.size(), 1u);
    EXPECT_EQ(am.modules[1].blkdefs[0].name, "B");
}

// The held PUBDEFs stand right before the first THEADR, after everything
// else of the header; the last module's debug records stand after the
// records that follow its body (the bootstrap jump) and before MODEND.
TEST(OutputAssembly, PublicsBeforeTheFirstModuleDebugRecordsBeforeModend) {
    CvInput in;
    in.extra_names = {"CODE", "DGROUP"};
    in.segdefs_before.push_back(abs_segdef(0x100, 0, 0x10, 3));
    in.header.push_back(omftest::pubdef(0, 0, {{"p", 0}}, 0x100));
    in.header.push_back(omftest::extdef({"EXT"}));
    in.header.push_back(Rec(omftest::GRPDEF).idx(4).b(0xFA).w(0x100).b(0).b(0xFF).idx(1).bytes());
    in.modules = {module("A", 1), module("B", 1)};
    in.tail.push_back(omftest::pedata(0xFFFF, 0, {0xEA, 0, 0, 0x00, 0x01}));
    in.modend = omftest::modend_phys(0x100, 0).bytes();
    auto r = run_dv(build_input(in));
    ASSERT_EQ(r.status, 0) << r.console;
    auto t = types_of(r.output);
    std::size_t th = index_of(t, omftest::THEADR);
    ASSERT_LT(th, t.size());
    EXPECT_EQ(t[th - 1], omftest::PUBDEF);
    EXPECT_EQ(t[th - 2], omftest::GRPDEF);
    EXPECT_EQ(t[th - 3], omftest::EXTDEF);
    std::size_t n = t.size();
    EXPECT_EQ((std::vector<unsigned>(t.end() - 4, t.end())),
              (std::vector<unsigned>{omftest::PEDATA, omftest::BLKDEF, omftest::BLKEND, omftest::MODEND}));
    // A's debug records close A's body, before B's THEADR.
    std::size_t b = index_of(t, omftest::THEADR, th + 1);
    ASSERT_LT(b, n);
    EXPECT_EQ(t[b - 2], omftest::BLKDEF);
    EXPECT_EQ(t[b - 1], omftest::BLKEND);
}

// Under "noe nc" the output is the input less the CodeView SEGDEFs and
// their PEDATA, plus each module's debug records and TYPDEFs behind it.
TEST(OutputAssembly, NoOptionalExtraNotContiguousKeepsTheInput) {
    CvInput in;
    in.header.push_back(Rec(omftest::TYPDEF).b(0).b(0).b(0x80).bytes());
    in.header.push_back(omftest::pubdef(0, 0, {{"p", 0}}, 0x100));
    in.modules = {module("A", 2), module("B", 1)};
    in.modules[0].records.push_back(Rec(omftest::COMENT).b(0x40).b(0xC7).name("p").w(512).bytes());
    in.chunk = 8;
    Bytes input = build_input(in);
    auto r = run_dv(input, {"noe", "nc"});
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_FALSE(r.has_temporary());
    auto keep_in = [](const omftest::ParsedRec& p) {
        if (p.type == omftest::SEGDEF && (p.body[6] == 1 || p.body[6] == 2)) return false;
        return p.type != omftest::PEDATA;
    };
    std::vector<omftest::ParsedRec> want, got;
    for (const auto& p : omftest::split_records(input).recs)
        if (keep_in(p)) want.push_back(p);
    bool in_body = false;
    for (const auto& p : omftest::split_records(r.output).recs) {
        if (p.type == omftest::THEADR) in_body = true;
        bool added = p.type == omftest::BLKDEF || p.type == omftest::BLKEND || (in_body && p.type == omftest::TYPDEF);
        if (!added) got.push_back(p);
    }
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].type, want[i].type) << i;
        EXPECT_EQ(got[i].body, want[i].body) << i;
    }
    auto t = types_of(r.output);
    std::size_t b = index_of(t, omftest::THEADR, index_of(t, omftest::THEADR) + 1);
    EXPECT_EQ((std::vector<unsigned>(t.begin() + static_cast<long>(b) - 5, t.begin() + static_cast<long>(b))),
              (std::vector<unsigned>{omftest::BLKDEF, omftest::BLKEND, omftest::TYPDEF, omftest::TYPDEF,
                                     omftest::TYPDEF}));
}

// A store far larger than one block keeps the order of its records.
TEST(OutputAssembly, LargeStoreInOrder) {
    CvInput in;
    in.modules = {module("A", 3000), module("B", 3000)};
    auto r = run_dv(build_input(in));
    ASSERT_EQ(r.status, 0) << r.console;
    auto am = omftest::read_absmod(r.output);
    EXPECT_TRUE(am.ok()) << am.report();
    ASSERT_EQ(am.typdefs.size(), 6002u);
    static const unsigned bits[] = {8, 16, 32};
    for (std::size_t m = 0; m < 2; ++m)
        for (unsigned i = 0; i < 3000; ++i)
            ASSERT_EQ(am.typdefs[m * 3001 + 1 + i], typdef_body({0, 0, 0x7B, static_cast<int>(bits[i % 3]), 0x7D}))
                << m << " " << i;
}

// Without a header TYPDEF the converted TYPDEFs stand where the header's
// would (after the SEGDEFs); without a THEADR the held PUBDEFs stand where
// the header's would (after GRPDEF).  Neither is lost.
TEST(OutputAssembly, NoHeaderTypdefNoTheadr) {
    CvInput in;
    in.extra_names = {"G"};
    in.header.push_back(omftest::extdef({"E"}));
    in.header.push_back(omftest::pubdef(0, 0, {{"p", 0}}, 0x100));
    in.modules = {module("A", 2)};
    auto r = run_dv(build_input(in));
    ASSERT_EQ(r.status, 0) << r.console;
    auto t = types_of(r.output);
    EXPECT_EQ((std::vector<unsigned>(t.begin(), t.begin() + 6)),
              (std::vector<unsigned>{omftest::LHEADR, omftest::LNAMES, omftest::TYPDEF, omftest::TYPDEF,
                                     omftest::TYPDEF, omftest::EXTDEF}));
    auto am = omftest::read_absmod(r.output);
    EXPECT_TRUE(am.ok()) << am.report();

    Bytes no_module;
    for (Bytes b : {omftest::lheadr("P").bytes(), omftest::lnames({"G"}).bytes(),
                    Rec(omftest::GRPDEF).idx(1).b(0xFA).w(0x100).b(0).bytes(),
                    omftest::pubdef(0, 0, {{"p", 0}}, 0x100).bytes(), omftest::modend_plain().bytes()})
        no_module.insert(no_module.end(), b.begin(), b.end());
    auto r2 = run_dv(no_module, {}, "nothead");
    ASSERT_EQ(r2.status, 0) << r2.console;
    EXPECT_EQ(types_of(r2.output), (std::vector<unsigned>{omftest::LHEADR, omftest::LNAMES, omftest::TYPDEF,
                                                          omftest::GRPDEF, omftest::PUBDEF, omftest::MODEND}));
}

// With overlays the RHEADR counts the SEGDEFs that remain and points at the
// first OVLDEF, and each OVLDEF at its module's THEADR, in the output.
TEST(OutputAssembly, OverlayOffsetsFollowTheOutput) {
    auto rheadr = [](unsigned segs, std::uint32_t ovl_at) {
        return Rec(omftest::RHEADR).name("PROG").b(0).w(segs).w(0).w(2).dw(ovl_at).dw(0).dw(0).dw(0).dw(0).bytes();
    };
    CvInput in;
    in.header.push_back(Rec(omftest::TYPDEF).b(0).b(0).b(0x80).bytes());
    in.header.push_back(omftest::pubdef(0, 0, {{"p", 0}}, 0x100));
    in.modules = {module("ROOT", 2), module("OVL1", 2)};
    Bytes body = build_input(in);
    Bytes modend = omftest::modend_plain().bytes();
    body.resize(body.size() - modend.size());
    Bytes lh = omftest::lheadr("PROG").bytes();
    Bytes input = rheadr(4, 0);
    input.insert(input.end(), body.begin() + static_cast<long>(lh.size()), body.end());
    std::vector<std::size_t> th;
    for (const auto& p : omftest::split_records(input).recs)
        if (p.type == omftest::THEADR) th.push_back(p.offset);
    ASSERT_EQ(th.size(), 2u);
    std::uint32_t first_ovl = static_cast<std::uint32_t>(input.size());
    Bytes rh = rheadr(4, first_ovl);
    std::copy(rh.begin(), rh.end(), input.begin());
    for (std::size_t i = 0; i < 2; ++i) {
        Bytes o = Rec(omftest::OVLDEF).name(i ? "OVL1" : "ROOT").dw(static_cast<std::uint32_t>(th[i])).b(0).bytes();
        input.insert(input.end(), o.begin(), o.end());
    }
    input.insert(input.end(), modend.begin(), modend.end());

    for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"noe", "nc"}}) {
        auto r = run_dv(input, args, args.empty() ? "ovl" : "ovl_nc");
        ASSERT_EQ(r.status, 0) << r.console;
        // (The last module's debug records after the OVLDEFs, and the
        // TYPDEFs behind the modules under "noe nc", are outside the
        // locator's grammar by design.)
        auto am = omftest::read_absmod(r.output);
        EXPECT_EQ(am.header_type, omftest::RHEADR);
        EXPECT_EQ(am.rh_segs, 0u);
        EXPECT_EQ(am.segs.size(), 0u);
        ASSERT_EQ(am.ovldefs.size(), 2u);
        EXPECT_EQ(am.rh_ovl_offset, am.ovldefs[0].file_offset);
        ASSERT_EQ(am.modules.size(), 2u);
        EXPECT_EQ(am.ovldefs[0].location, am.modules[0].file_offset);
        EXPECT_EQ(am.ovldefs[1].location, am.modules[1].file_offset);
        EXPECT_NE(am.modules[1].file_offset, th[1]);
    }
}

// A TYPDEF inside a module body: the modules before it keep their TYPDEFs
// after the header's, the modules from it on write theirs behind their
// records, so every converted index names the TYPDEF it was given.
TEST(OutputAssembly, TypdefInsideAModuleBody) {
    auto mod = [](const std::string& name, unsigned bits) {
        cvtest::Types t;
        t.scalar(bits);
        return cv_module(name, t, 512);
    };
    CvInput in;
    in.header.push_back(Rec(omftest::TYPDEF).b(0).b(0).b(0x80).bytes());
    in.modules = {mod("A", 8), mod("B", 16), mod("C", 32)};
    in.modules[1].records.push_back(Rec(omftest::TYPDEF).b(0).b(0).b(0x7B).b(0x40).b(0x7C).bytes());
    for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"noe", "nc"}}) {
        auto r = run_dv(build_input(in), args, args.empty() ? "bodytyp" : "bodytyp_nc");
        ASSERT_EQ(r.status, 0) << r.console;
        std::vector<Bytes> typdefs;   // every TYPDEF body in file order: index k is [k - 1]
        std::vector<std::pair<std::string, unsigned>> procs;
        for (const auto& p : omftest::split_records(r.output).recs) {
            if (p.type == omftest::TYPDEF) typdefs.push_back(p.body);
            if (p.type == omftest::BLKDEF) {
                omftest::BodyReader br(p.body);
                br.idx();
                br.idx();
                br.w();
                std::string n = br.name();
                br.w();
                br.w();
                br.b();
                br.w();
                procs.emplace_back(n, br.idx());
            }
        }
        ASSERT_EQ(procs.size(), 3u);
        const unsigned bits[] = {8, 16, 32};
        for (std::size_t i = 0; i < 3; ++i) {
            ASSERT_LE(procs[i].second, typdefs.size()) << procs[i].first;
            EXPECT_EQ(typdefs[procs[i].second - 1], typdef_body({0, 0, 0x7B, static_cast<int>(bits[i]), 0x7D}))
                << procs[i].first;
        }
    }
}

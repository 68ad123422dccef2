// The golden module: one small absolute module with CodeView types,
// symbols and a public whose type comes from a class-0xC7 comment; every
// output record is checked byte for byte, in the default mode and under
// "noe nc".
#include <gtest/gtest.h>

#include "dv_harness.h"
#include "support/absmod_reader.h"
#include "support/cv_builder.h"

using namespace dvtest;
using omftest::Bytes;

namespace {

Bytes rec(std::uint8_t type, std::initializer_list<int> body) { return Rec(type).raw(body).bytes(); }

struct Golden {
    Bytes input;
    std::vector<Bytes> in_recs;   // the input's records, framed
};

// LHEADR, LNAMES, SEGDEFs CODE (1), $$TYPES (2), $$SYMBOLS (3), one header
// TYPDEF, PUBDEF main/count, then module "main.c": THEADR, the comment
// giving "count" CodeView type 513, LINNUM, code, CodeView data, MODEND.
Golden golden() {
    cvtest::Types t;
    t.scalar(16, cvtest::CV_SIGNED);           // 512
    t.pointer(cvtest::CV_NEAR, 512);           // 513
    cvtest::Symbols s;
    s.proc(0x0000, 0, 0x0014, false, "main");
    s.bprel(0xFFFE, cvtest::CV_INT, "i");
    s.local(0x0010, 0x0100, 513, "count");
    s.label(0x0008, false, "lab");
    s.reg(cvtest::CV_INT, 3, "r");
    s.end();

    Golden g;
    auto add = [&](const Bytes& b) {
        g.in_recs.push_back(b);
        g.input.insert(g.input.end(), b.begin(), b.end());
    };
    add(omftest::lheadr("PROG").bytes());
    add(omftest::lnames({"$$TYPES", "$$SYMBOLS", "CODE"}).bytes());
    add(abs_segdef(0x0100, 0, 0x20, 3).bytes());
    add(abs_segdef(0x1000, 0, static_cast<unsigned>(t.data.size()), 1).bytes());
    add(abs_segdef(0x1010, 0, static_cast<unsigned>(s.data.size()), 2).bytes());
    add(rec(omftest::TYPDEF, {0x00, 0x00, 0x80}));
    add(Rec(omftest::PUBDEF).idx(0).idx(0).w(0x100).name("main").w(0).idx(0).name("count").w(0x10).idx(0).bytes());
    add(omftest::theadr("main.c").bytes());
    add(Rec(omftest::COMENT).b(0x40).b(0xC7).name("count").w(513).bytes());
    add(Rec(omftest::LINNUM).idx(0).idx(0).w(0x100).w(1).w(0).bytes());
    add(omftest::pedata(0x100, 0, omftest::ramp(0x14, 0x90)).bytes());
    for (auto& r : cvtest::pedata_chunks(0x1000, 0, t.data, 4)) add(r.bytes());
    for (auto& r : cvtest::pedata_chunks(0x1010, 0, s.data)) add(r.bytes());
    add(omftest::modend_phys(0x100, 0).bytes());
    return g;
}

// The converted records of the module, in the order they are written.
const std::vector<Bytes>& converted_typdefs() {
    static const std::vector<Bytes> v = {
        rec(omftest::TYPDEF, {0x00, 0x00, 0x80}),                    // 2: null TYPDEF
        rec(omftest::TYPDEF, {0x00, 0x00, 0x7B, 0x10, 0x7D}),        // 3: CodeView 512, SCALAR 16 signed
        rec(omftest::TYPDEF, {0x00, 0x00, 0x7B, 0x10, 0x83, 0x05}),  // 4: CodeView 513, SCALAR on POINTER 5
        rec(omftest::TYPDEF, {0x00, 0x00, 0x7A, 0x83, 0x03}),        // 5: extra POINTER to 3
        rec(omftest::TYPDEF, {0x00, 0x00, 0x7B, 0x10, 0x7D}),        // 6: extra primitive int (0x81)
        rec(omftest::TYPDEF, {0x00, 0x00, 0x71, 0x80, 0x73}),        // 7: extra LABEL near
    };
    return v;
}

const std::vector<Bytes>& converted_debug() {
    static const std::vector<Bytes> v = {
        // BLKDEF main: base 0 0 frame 0x100, name, offset 0, length 0x14, near procedure,
        // return address offset 2, type of CodeView 0 (the null TYPDEF 2)
        rec(omftest::BLKDEF, {0, 0, 0x00, 0x01, 4, 'm', 'a', 'i', 'n', 0, 0, 0x14, 0, 0x80, 2, 0, 2}),
        // DEBSYM BP-relative at level 1: i, offset -2, int
        rec(omftest::DEBSYM, {0x02, 1, 1, 'i', 0xFE, 0xFF, 6}),
        // DEBSYM local data: frame 0x100 from the record, count, offset 0x10, type 4
        rec(omftest::DEBSYM, {0x00, 0, 0, 0x00, 0x01, 5, 'c', 'o', 'u', 'n', 't', 0x10, 0, 4}),
        // DEBSYM code label: frame code_base, lab, offset 8, LABEL 7
        rec(omftest::DEBSYM, {0x00, 0, 0, 0x00, 0x01, 3, 'l', 'a', 'b', 0x08, 0, 7}),
        // register symbol comment: int, register 3, r
        rec(omftest::COMENT, {0xC0, 0xC7, 0x0D, 6, 3, 1, 'r'}),
        Bytes{0x7C, 0x01, 0x00, 0x83},
    };
    return v;
}

std::vector<Bytes> framed_records(const Bytes& file) {
    std::vector<Bytes> v;
    auto s = omftest::split_records(file);
    EXPECT_TRUE(s.ok);
    for (const auto& p : s.recs)
        v.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(p.offset),
                       file.begin() + static_cast<std::ptrdiff_t>(p.offset + p.body.size() + 4));
    return v;
}

}  // namespace

TEST(OutputGolden, DefaultMode) {
    Golden g = golden();
    auto r = run_dv(g.input);
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.console, banner());
    const auto& in = g.in_recs;
    std::vector<Bytes> want = {in[0], in[1], in[2], in[5]};           // header less the CodeView SEGDEFs
    for (const auto& t : converted_typdefs()) want.push_back(t);    // after the header TYPDEF
    // The held PUBDEF, "count" patched to OMF type 4, before the THEADR.
    want.push_back(Rec(omftest::PUBDEF).idx(0).idx(0).w(0x100).name("main").w(0).idx(0).name("count").w(0x10).idx(4).bytes());
    want.push_back(in[7]);                                            // THEADR (the comment is held)
    want.push_back(in[9]);                                            // LINNUM
    want.push_back(in[10]);                                           // code
    for (const auto& d : converted_debug()) want.push_back(d);
    want.push_back(in.back());                                        // MODEND
    EXPECT_EQ(framed_records(r.output), want);
    auto am = omftest::read_absmod(r.output);
    EXPECT_TRUE(am.ok()) << am.report();
    EXPECT_FALSE(r.has_temporary());
}

TEST(OutputGolden, NoOptionalExtraNotContiguous) {
    Golden g = golden();
    auto r = run_dv(g.input, {"noe", "nc"});
    ASSERT_EQ(r.status, 0) << r.console;
    const auto& in = g.in_recs;
    // The header as read (PUBDEF in place, type 0), the module with its
    // comment, then its debug records and its own TYPDEFs.
    std::vector<Bytes> want = {in[0], in[1], in[2], in[5], in[6], in[7], in[8], in[9], in[10]};
    for (const auto& d : converted_debug()) want.push_back(d);
    for (const auto& t : converted_typdefs()) want.push_back(t);
    want.push_back(in.back());
    EXPECT_EQ(framed_records(r.output), want);
    EXPECT_FALSE(r.has_temporary());
}

// Under "uc" the names of converted records, publics and header records
// are upper-cased; the public is still found under its own spelling.
TEST(OutputGolden, UpperCase) {
    Golden g = golden();
    auto r = run_dv(g.input, {"uc"});
    ASSERT_EQ(r.status, 0) << r.console;
    auto am = omftest::read_absmod(r.output);
    EXPECT_TRUE(am.ok()) << am.report();
    ASSERT_EQ(am.pubs.size(), 2u);
    EXPECT_EQ(am.pubs[0].name, "MAIN");
    EXPECT_EQ(am.pubs[1].name, "COUNT");
    EXPECT_EQ(am.pubs[1].type, 4u);
    ASSERT_EQ(am.modules.size(), 1u);
    EXPECT_EQ(am.modules[0].name, "MAIN.C");
    ASSERT_EQ(am.modules[0].blkdefs.size(), 1u);
    EXPECT_EQ(am.modules[0].blkdefs[0].name, "MAIN");
}

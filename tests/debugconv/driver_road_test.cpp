// The road with CodeView data: modules written with the record builder,
// linked by zollink and located by vorne, converted by delvor (in-process)
// and by tulma, whose HEX file of the converted module holds the program's
// bytes without the CodeView segments.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "dv_harness.h"
#include "support/absmod_reader.h"
#include "support/cv_builder.h"

using namespace dvtest;
using omftest::Bytes;

namespace {

std::string bin(const std::string& p) { return std::string(ZOL_BIN_DIR) + "/" + p; }

// Runs a command in `dir`; returns its status and output.
int run_in(const std::string& dir, const std::string& cmd, std::string& out) {
    std::string full = "cd '" + dir + "' && " + cmd + " 2>&1";
    FILE* p = ::popen(full.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = ::pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// One object module: CODE (public), $$TYPES and $$SYMBOLS (private, byte
// aligned), a public whose CodeView type is 513, and the data of all three.
Bytes object_module(const std::string& name, const Bytes& code, const Bytes& types, const Bytes& symbols) {
    Bytes out;
    auto add = [&](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    add(omftest::theadr(name).bytes());
    add(omftest::lnames({"", "CODE", "$$TYPES", "$$SYMBOLS", "DEBTYP", "DEBSYM"}).bytes());
    add(omftest::segdef(omftest::acbp(1, 2), static_cast<unsigned>(code.size()), 2, 2, 1).bytes());
    add(omftest::segdef(omftest::acbp(1, 0), static_cast<unsigned>(types.size()), 3, 5, 1).bytes());
    add(omftest::segdef(omftest::acbp(1, 0), static_cast<unsigned>(symbols.size()), 4, 6, 1).bytes());
    add(Rec(omftest::PUBDEF).idx(0).idx(1).name(name + "_entry").w(0).idx(513).bytes());
    add(omftest::ledata(1, 0, code).bytes());
    add(omftest::ledata(2, 0, types).bytes());
    add(omftest::ledata(3, 0, symbols).bytes());
    add(omftest::modend_plain().bytes());
    return out;
}

}  // namespace

TEST(DriverRoad, LinkedLocatedConvertedToHex) {
    for (const char* p : {"zollink", "vorne", "tulma"})
        if (!std::filesystem::exists(bin(p))) GTEST_SKIP() << p << " is not built";
    std::string dir = omftest::temp_dir("dv_road");
    for (int i = 0; i < 2; ++i) {
        cvtest::Types t;
        t.scalar(16);
        t.pointer(cvtest::CV_NEAR, 512);
        cvtest::Symbols s;
        s.proc(0, 513, 4, false, "f" + std::to_string(i)).bprel(0xFFFE, cvtest::CV_INT, "x").end();
        Bytes code{0x90, 0x90, 0x90, static_cast<std::uint8_t>(0xC3 - i)};
        Bytes obj = object_module("m" + std::to_string(i), code, t.data, s.data);
        omftest::write_file(dir + "/m" + std::to_string(i) + ".obj", obj);
    }
    std::string log;
    ASSERT_EQ(run_in(dir, bin("zollink") + " m0.obj,m1.obj TO p.lnk", log), 0) << log;
    ASSERT_EQ(run_in(dir, bin("vorne") + " p.lnk TO p.abs NOINITCODE", log), 0) << log;
    auto located = omftest::read_absmod_file(dir + "/p.abs");
    ASSERT_TRUE(located.ok()) << located.report();
    ASSERT_NE(located.seg("$$TYPES"), nullptr) << log;

    zsys::CaptureConsole con;
    ASSERT_EQ(delvor::run_delvor(con, {dir + "/p.abs"}), 0) << con.out;
    auto conv = omftest::read_absmod_file(dir + "/p.omf");
    EXPECT_TRUE(conv.ok()) << conv.report();
    EXPECT_EQ(conv.seg("$$TYPES"), nullptr);
    EXPECT_EQ(conv.seg("$$SYMBOLS"), nullptr);
    ASSERT_EQ(conv.modules.size(), 2u);
    for (const auto& m : conv.modules) {
        ASSERT_EQ(m.blkdefs.size(), 1u) << m.name;
        EXPECT_EQ(m.debsyms.size(), 1u);
    }
    // The publics' CodeView type 513 became each module's SCALAR on POINTER.
    const auto* p0 = conv.pub("m0_entry");
    const auto* p1 = conv.pub("m1_entry");
    ASSERT_TRUE(p0 && p1);
    EXPECT_EQ(conv.typdefs.at(p0->type - 1), (Bytes{0, 0, 0x7B, 0x10, 0x83, static_cast<std::uint8_t>(p0->type + 1)}));
    EXPECT_EQ(conv.typdefs.at(p1->type - 1), (Bytes{0, 0, 0x7B, 0x10, 0x83, static_cast<std::uint8_t>(p1->type + 1)}));

    // tulma reads both; the converted module's image is the located one
    // without the bytes of the CodeView segments.
    ASSERT_EQ(run_in(dir, bin("tulma") + " p.abs to p.hex", log), 0) << log;
    ASSERT_EQ(run_in(dir, bin("tulma") + " p.omf to q.hex", log), 0) << log;
    ASSERT_EQ(run_in(dir, "srec_info q.hex -I", log), 0) << log;
    omftest::AbsImage code_only;
    std::uint32_t cv_lo = 0xFFFFFFFF, cv_hi = 0;
    for (const auto& sg : located.segs) {
        std::string n = located.name_of(sg.name);
        if (n == "$$TYPES" || n == "$$SYMBOLS") {
            cv_lo = std::min(cv_lo, sg.addr());
            cv_hi = std::max(cv_hi, sg.addr() + sg.length);
        }
    }
    for (const auto* d : located.all_data()) {
        if (d->addr() >= cv_lo && d->addr() < cv_hi) continue;
        code_only.put(d->addr(), d->bytes);
    }
    EXPECT_EQ(conv.image.to_mem_image(), code_only.to_mem_image()) << conv.image.describe() << " vs "
                                                                   << code_only.describe();
    std::string cmp;
    EXPECT_EQ(run_in(dir, "srec_cat q.hex -I -o q.bin -binary && srec_cat p.hex -I -exclude " +
                              std::to_string(cv_lo) + " " + std::to_string(cv_hi) + " -o p.bin -binary && cmp p.bin q.bin",
                     cmp),
              0)
        << cmp;
}

// Whole locate runs: objects assembled by nasm and linked by zollink in
// the test's process, the absolute module read back; the files a failing
// run leaves.
#include "loc_harness.h"
#include "support/absmod_reader.h"

namespace {

using namespace loctest;
using vorne::LocStage;

const char* kProgram = R"(
segment CODE class=CODE
..start:
    mov ax, DATA
    mov ds, ax
    mov ax, [msg]
    hlt
segment DATA class=DATA
msg: dw 1234h
segment STACK stack class=STACK
    resb 64
)";

TEST(LocEntry, NasmThroughTheLinkerToAnAbsoluteModule) {
    Folder f("e2e");
    ASSERT_TRUE(nasm(kProgram, "a.obj")) << f.text("a.obj.log");
    std::string out;
    ASSERT_EQ(link("a.obj TO prog.lnk", &out), 0) << out;
    LocRun r;
    ASSERT_EQ(r.go("prog.lnk TO prog.abs NOIC AD(SM(CODE(1000H))) OD(SM(DATA, STACK))"), 0) << r.con.out;
    EXPECT_EQ(r.con.out.substr(0, 47), "8086/8087/8088/80186 Object Code Locater, V6.0\n");
    EXPECT_EQ(r.addr("CODE"), 0x1000u);
    EXPECT_EQ(r.addr("DATA"), 0x200u);
    EXPECT_EQ(r.addr("STACK"), 0x202u);
    omftest::AbsModule am = omftest::read_absmod_file("prog.abs");
    EXPECT_TRUE(am.ok()) << am.problems.size();
    EXPECT_EQ(am.image.word(0x200), 0x1234u);       // msg
    EXPECT_EQ(am.image.at(0x1000), 0xB8u);          // mov ax, DATA
    EXPECT_EQ(am.image.word(0x1001), 0x0020u);      // DATA's paragraph
    EXPECT_TRUE(f.exists("prog.mp2"));
    EXPECT_EQ(r.L.cmd.out_name, "prog.abs");
}

TEST(LocEntry, DefaultNamesFromTheInput) {
    Folder f("names");
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x10}};
    omftest::write_file("prog.lnk", m.image());
    LocRun r;
    ASSERT_EQ(r.go("prog"), 0) << r.con.out;
    EXPECT_TRUE(f.exists("prog"));
    EXPECT_TRUE(f.exists("prog.mp2"));
    // The console: prompt, then the command.
    LocRun c;
    c.con.input = {"prog.lnk to other.abs noprint"};
    ASSERT_EQ(c.go(""), 0) << c.con.out;
    EXPECT_TRUE(c.said("\nVORNE>")) << c.con.out;
    EXPECT_TRUE(f.exists("other.abs"));
}

TEST(LocEntry, FileFailuresNameTheirStep) {
    Folder f("iofail");
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x10}};
    omftest::write_file("prog.lnk", m.image());
    std::filesystem::create_directory("adir");
    LocRun r;
    EXPECT_EQ(r.go("missing.lnk TO x.abs"), 1);
    EXPECT_TRUE(r.said("\nError 1:  I/O error\n  FILE DOESN'T EXIST\n")) << r.con.out;
    // The output named is a folder: it cannot be made.
    LocRun o;
    EXPECT_EQ(o.go("prog.lnk TO adir NOPRINT"), 1);
    EXPECT_TRUE(o.said("\nError 1:  I/O error\n")) << o.con.out;
    LocRun p;
    EXPECT_EQ(p.go("prog.lnk TO prog.abs PR(adir)"), 1);
    EXPECT_TRUE(p.said("\nError 1:  I/O error\n  CREATE FILE ERROR\n")) << p.con.out;
}

// An error after the absolute module was begun discards it: a file of its
// name keeps what it had, and none is made where there was none.  The
// print file stays with the warnings and the error in it.
TEST(LocEntry, ErrorInTheSecondPassDiscardsTheOutput) {
    Folder f("p2fail");
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x10}, {.name = "M1", .cls = "MEM", .length = 4, .comb = omf::kCombMemory},
              {.name = "M2", .cls = "MEM", .length = 4, .comb = omf::kCombMemory}};
    m.body = {omftest::theadr("MOD1").bytes_bad_checksum()};
    omftest::write_file("prog.lnk", m.image());
    omftest::write_file("prog.abs", Bytes{'o', 'l', 'd'});
    LocRun r;
    EXPECT_EQ(r.go("prog.lnk TO prog.abs"), 1);
    EXPECT_TRUE(r.said("Error 12:  Invalid input module")) << r.con.out;
    EXPECT_EQ(f.text("prog.abs"), "old");
    std::filesystem::remove("prog.abs");
    LocRun n;
    EXPECT_EQ(n.go("prog.lnk TO prog.abs NOPRINT"), 1);
    EXPECT_FALSE(f.exists("prog.abs"));
    ASSERT_TRUE(f.exists("prog.mp2"));
    const std::string prt = omftest::expand_tabs(f.text("prog.mp2"));
    EXPECT_NE(prt.find("Warning 13"), std::string::npos) << prt;
    EXPECT_NE(prt.find("Error 12"), std::string::npos) << prt;
    EXPECT_LT(prt.find("Warning 13"), prt.find("Error 12"));
}

TEST(LocEntry, ErrorBeforeTheOutputLeavesAnExistingFileAlone) {
    Folder f("p1fail");
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x10}};
    omftest::write_file("prog.lnk", m.image());
    omftest::write_file("prog.abs", Bytes{'o', 'l', 'd'});
    LocRun r;
    EXPECT_EQ(r.go("prog.lnk TO prog.abs AD(SM(NONE(1000H)))"), 1);
    EXPECT_EQ(f.text("prog.abs"), "old");
    EXPECT_NE(f.text("prog.mp2").find("Error 35"), std::string::npos);
}

TEST(LocEntry, TheProgramRunsAsAnExecutable) {
    Folder f("exe");
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x10}};
    omftest::write_file("prog.lnk", m.image());
    const std::string bin = std::string(ZOL_BIN_DIR) + "/vorne";
    EXPECT_EQ(std::system((bin + " prog.lnk TO prog.abs > out.txt").c_str()), 0);
    EXPECT_TRUE(f.exists("prog.abs"));
    EXPECT_NE(std::system((bin + " nothere.lnk > out2.txt").c_str()), 0);
    EXPECT_NE(f.text("out2.txt").find("FILE DOESN'T EXIST"), std::string::npos);
}

}  // namespace

namespace {

// Runs vorne with at most 2 KB per file and no signal when a write passes
// it; returns the exit status, the console text in `out`.
int run_limited(const std::string& command, std::string& out) {
    const std::string bin = std::string(ZOL_BIN_DIR) + "/vorne";
    const std::string script = "ulimit -f 2\ntrap '' XFSZ\nexec " + bin + " '" + command + "' > out.txt 2>&1\n";
    omftest::write_file("run.sh", Bytes(script.begin(), script.end()));
    int st = std::system("bash run.sh");
    Bytes b = omftest::read_file("out.txt");
    out.assign(b.begin(), b.end());
    return st;
}

// A failed write of either file removes both.
TEST(LocEntryWrite, FailedWriteRemovesBothFiles) {
    Folder f("wfail");
    std::string out;
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x4000}};
    m.body = {omftest::theadr("M1")};
    for (unsigned off = 0; off < 0x4000; off += 0x400) m.body.push_back(omftest::ledata(1, off, Bytes(0x400, 0x90)));
    omftest::write_file("prog.lnk", m.image());
    EXPECT_NE(run_limited("prog.lnk TO prog.abs", out), 0);
    EXPECT_NE(out.find("ERROR : MEMORY OVERFLOW OR WRITE ERROR"), std::string::npos) << out;
    EXPECT_FALSE(f.exists("prog.abs"));
    EXPECT_FALSE(f.exists("prog.mp2"));

    // The print file's write fails (its symbol table is large, the output
    // keeps no publics).
    Linked p;
    p.segs = {{.name = "CODE", .length = 0x4000}};
    Rec pub(omftest::PUBDEF);
    pub.idx(0).idx(1);
    for (int i = 0; i < 300; ++i) pub.name("PUBLIC_SYMBOL_NUMBER_" + std::to_string(i)).w(i).idx(0);
    p.body = {pub, omftest::theadr("M1")};
    omftest::write_file("prog.lnk", p.image());
    EXPECT_NE(run_limited("prog.lnk TO prog.abs OC(NOPL)", out), 0);
    EXPECT_NE(out.find("ERROR : MEMORY OVERFLOW OR WRITE ERROR"), std::string::npos) << out;
    EXPECT_FALSE(f.exists("prog.abs"));
    EXPECT_FALSE(f.exists("prog.mp2"));
}

}  // namespace

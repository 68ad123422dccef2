// A link that ends with an error, a failed write or exhausted memory never
// completes its linked module: an old output stays as it was, a new one is
// not made, and no temporary is left.  A print file that records an error
// replaces the old one with the error in it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "common/sysio.h"
#include "support/link_harness.h"
#include "support/linked_reader.h"
#include "support/omf_builder.h"

using namespace omftest;
using lnktest::Folder;
using lnktest::LinkRun;

namespace fs = std::filesystem;

namespace {

// Module A is sound; module B's FIXUP names a frame thread no THREAD
// defined, which only the second pass finds: by then the linked module
// and the print file are being written.
std::vector<Bytes> module_a() {
    return {theadr("A"), lnames({"", "CODE"}), segdef(acbp(1, 2), 4, 2, 2, 1), ledata(1, 0, {1, 2, 3, 4}),
            modend_plain()};
}
std::vector<Bytes> module_b_bad_fixup() {
    return {theadr("B"), lnames({"", "CODE"}), segdef(acbp(1, 2), 2, 2, 2, 1), ledata(1, 0, {0, 0}),
            Rec(FIXUPP).whi(0xC400).b(0x84).idx(1), modend_plain()};
}
// A module of many segments, so that the linked module and the link map
// run to a few kilobytes; its external stays unresolved (warning 12 at the
// step between the passes).
std::vector<Bytes> module_wide() {
    std::vector<Bytes> recs{theadr("W")};
    Rec names(LNAMES);
    names.name("").name("CODE");
    for (int i = 0; i < 60; ++i) names.name("SEGMENT_" + std::to_string(i));
    recs.push_back(names);
    for (unsigned i = 0; i < 60; ++i) recs.push_back(segdef(acbp(1, 2), 64, 3 + i, 2, 1));
    recs.push_back(extdef({"MISSING"}));
    for (unsigned i = 0; i < 60; ++i) recs.push_back(ledata(1 + i, 0, Bytes(64, static_cast<std::uint8_t>(i))));
    recs.push_back(modend_plain());
    return recs;
}

const Bytes kOld = {'o', 'l', 'd'};
const Bytes kOldMap = {'o', 'l', 'd', ' ', 'm', 'a', 'p'};

std::set<std::string> names_here() {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(".")) s.insert(e.path().filename().string());
    return s;
}

// ---------------------------------------------------------------- errors

struct RemovalCase {
    const char* name;
    const char* command;
    bool bad_b;           // b.obj fails in the second pass
    bool old_files;       // p.lnk and p.mp1 exist before the run
    int status;
    bool output_after;    // p.lnk exists after the run
    bool output_is_old;   // ... and still holds what it held before
    bool map_has_error;   // p.mp1 holds the run's error
};

void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

const RemovalCase kRemovalCases[] = {
    {"SoundLinkKeepsItsOutput", "a.obj TO p.lnk PRINT(p.mp1)", false, false, 0, true, false, false},
    {"SoundLinkReplacesAnOldOutput", "a.obj TO p.lnk PRINT(p.mp1)", false, true, 0, true, false, false},
    {"SecondPassErrorMakesNoOutput", "a.obj, b.obj TO p.lnk PRINT(p.mp1)", true, false, 2, false, false, true},
    {"SecondPassErrorLeavesAnOldOutputAsItWas", "a.obj, b.obj TO p.lnk PRINT(p.mp1)", true, true, 2, true, true,
     true},
    {"ErrorBeforeCreationLeavesAnOldOutput", "a.obj, missing.obj TO p.lnk PRINT(p.mp1)", false, true, 2, true, true,
     false},
    {"CommandErrorLeavesAnOldOutput", "a.obj TO p.lnk NOTACONTROL", false, true, 2, true, true, false},
    {"CommandErrorMakesNoOutput", "a.obj TO p.lnk NOTACONTROL", false, false, 2, false, false, false},
};

class OutputOnError : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(OutputOnError, OnlyACompleteLinkReplacesTheOutput) {
    const RemovalCase& c = GetParam();
    Folder f(std::string("out-removal-") + c.name);
    f.put("a.obj", module_a());
    f.put("b.obj", c.bad_b ? module_b_bad_fixup() : module_a());
    if (c.old_files) {
        f.put_raw("p.lnk", kOld);
        f.put_raw("p.mp1", kOldMap);
    }
    std::set<std::string> want = names_here();
    LinkRun r;
    EXPECT_EQ(r.go(c.command, zollink::LinkStage::All), c.status) << r.con.out;
    EXPECT_EQ(fs::exists("p.lnk"), c.output_after);
    if (c.output_is_old) {
        EXPECT_EQ(read_file("p.lnk"), kOld);
    }
    if (c.status == 0) {
        EXPECT_TRUE(read_linked_file("p.lnk").ok());
    }
    if (c.map_has_error) {
        // The print file is replaced, with the error in it.
        const std::string map = f.text("p.mp1");
        EXPECT_NE(map.find("ERROR 23"), std::string::npos) << map;
        EXPECT_NE(map.find("Bad object file"), std::string::npos) << map;
    } else if (c.status != 0 && c.old_files) {
        EXPECT_EQ(read_file("p.mp1"), kOldMap);
    }
    // Nothing beside the outputs: no temporary is left.
    if (c.output_after) want.insert("p.lnk");
    if (c.status == 0 || c.map_has_error) want.insert("p.mp1");
    EXPECT_EQ(names_here(), want);
    EXPECT_EQ(zsys::live_temporaries(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Link, OutputOnError, ::testing::ValuesIn(kRemovalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- failed writes

// The outputs of a sound link, for comparison.
struct Whole {
    Bytes output, map;
};
Whole whole_link(const std::string& command) {
    LinkRun r;
    EXPECT_EQ(r.go(command, zollink::LinkStage::All), 0) << r.con.out;
    Whole w{read_file("p.lnk"), fs::exists("p.mp1") ? read_file("p.mp1") : Bytes{}};
    fs::remove("p.lnk");
    fs::remove("p.mp1");
    return w;
}

// A write that fails once some bytes of the run's writes have gone
// through, as a full disk (ENOSPC) or a failing device (EIO) does: a share
// of what a sound link writes in all or of its print file, plus some.
struct WriteFaultCase {
    const char* name;
    bool print;          // the command writes a print file
    bool of_map;         // the share is of the print file (else of all)
    int percent;
    int extra;
    int err;
};
void PrintTo(const WriteFaultCase& c, std::ostream* os) { *os << c.name; }

const WriteFaultCase kWriteFaults[] = {
    {"OutputFullAtItsFirstByte", false, false, 0, 0, ENOSPC},
    {"OutputFullMidway", false, false, 50, 0, ENOSPC},
    {"OutputFullAtItsLastByte", false, false, 100, -1, ENOSPC},
    {"OutputIoError", false, false, 30, 0, EIO},
    {"FirstFileFullWithAPrintFile", true, false, 0, 0, ENOSPC},
    {"FullAtHalfThePrintFile", true, true, 50, 0, ENOSPC},
    {"FullAtThePrintFilesLastByte", true, true, 100, -1, ENOSPC},
    {"FullMidwayWithAPrintFile", true, false, 50, 0, ENOSPC},
    {"FullAtTheLastByteWithAPrintFile", true, false, 100, -1, ENOSPC},
    {"IoErrorWithAPrintFile", true, false, 70, 0, EIO},
};

class OutputWriteFault : public ::testing::TestWithParam<WriteFaultCase> {};

TEST_P(OutputWriteFault, NamesTheFileAndLeavesTheOldOnes) {
    const WriteFaultCase& c = GetParam();
    setenv("SOURCE_DATE_EPOCH", "0", 1);
    Folder f(std::string("out-write-") + c.name);
    f.put("w.obj", module_wide());
    const std::string command = std::string("w.obj TO p.lnk ") + (c.print ? "PRINT(p.mp1)" : "NOPRINT");
    const Whole whole = whole_link(command);
    const std::size_t total = whole.output.size() + whole.map.size();
    ASSERT_GT(total, 4096u);
    f.put_raw("p.lnk", kOld);
    f.put_raw("p.mp1", kOldMap);
    const std::set<std::string> before = names_here();

    struct Disarm {
        ~Disarm() { zsys::clear_write_fault(); }
    } disarm;
    const std::size_t share = (c.of_map ? whole.map.size() : total) * static_cast<std::size_t>(c.percent) / 100;
    zsys::set_write_fault(share + c.extra, c.err);
    LinkRun r;
    const int status = r.go(command, zollink::LinkStage::All);
    zsys::clear_write_fault();

    EXPECT_EQ(status, 2) << r.con.out;
    const std::string head = " ERROR : WRITE ERROR OR MEMORY OVERFLOW \n  FILE:  ";
    const std::size_t at = r.con.out.find(head);
    ASSERT_NE(at, std::string::npos) << r.con.out;
    const std::string named = r.con.out.substr(at + head.size(), 5);
    EXPECT_NE(r.con.out.find(std::string(" (") + std::strerror(c.err) + ")\n", at), std::string::npos) << r.con.out;
    if (!c.print) {
        EXPECT_EQ(named, "p.lnk");
    }
    // The linked module is never completed; the file that failed keeps what
    // it had, and the print file, when the output failed after it was
    // completed, is whole.
    EXPECT_EQ(read_file("p.lnk"), kOld);
    if (named == "p.mp1" || !c.print) {
        EXPECT_EQ(read_file("p.mp1"), kOldMap);
    } else {
        EXPECT_EQ(named, "p.lnk");
        const Bytes map = read_file("p.mp1");
        EXPECT_TRUE(map == kOldMap || map == whole.map);
    }
    EXPECT_EQ(names_here(), before);
    EXPECT_EQ(zsys::live_temporaries(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Link, OutputWriteFault, ::testing::ValuesIn(kWriteFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- memory

// A console whose k-th write finds no memory, as any allocation of the run
// may; the writes before and after it are kept.
class StarvedConsole final : public zsys::Console {
public:
    explicit StarvedConsole(int k) : k_(k) {}
    void write(std::string_view text) override {
        if (++writes_ == k_) throw std::bad_alloc();
        out += text;
    }
    bool read_line(std::string&) override { return false; }
    int writes() const { return writes_; }
    std::string out;

private:
    int k_;
    int writes_ = 0;
};

// Memory running out at any console write of a link (the banner, a warning
// of the first pass, one between the passes once the outputs are open, one
// of the second pass): the memory text, status 2, neither output replaced.
TEST(OutputOnMemory, EveryPointOfTheRunEndsWithTheMemoryTextAndTheOldFiles) {
    setenv("SOURCE_DATE_EPOCH", "0", 1);
    Folder f("out-memory");
    f.put("w.obj", module_wide());
    f.put("a.obj", module_a());
    const std::vector<std::string> args{"w.obj, a.obj TO p.lnk PRINT(p.mp1)"};
    StarvedConsole count(0);
    ASSERT_EQ(zollink::run_link(count, args), 0) << count.out;
    ASSERT_GE(count.writes(), 3);
    for (int k = 1; k <= count.writes(); ++k) {
        SCOPED_TRACE("write " + std::to_string(k));
        f.put_raw("p.lnk", kOld);
        f.put_raw("p.mp1", kOldMap);
        const std::set<std::string> before = names_here();
        StarvedConsole con(k);
        EXPECT_EQ(zollink::run_link(con, args), 2);
        const std::string text = "*** Memory Buffer Is Full ***\n";
        ASSERT_GE(con.out.size(), text.size());
        EXPECT_EQ(con.out.substr(con.out.size() - text.size()), text) << con.out;
        EXPECT_EQ(read_file("p.lnk"), kOld);
        EXPECT_EQ(read_file("p.mp1"), kOldMap);
        EXPECT_EQ(names_here(), before);
        EXPECT_EQ(zsys::live_temporaries(), 0u);
    }
}

}  // namespace

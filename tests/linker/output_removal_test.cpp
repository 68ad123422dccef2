// A link that ends with an error leaves no linked module it created; files
// it did not create stay as they were, and the print file keeps the error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/link_harness.h"
#include "support/linked_reader.h"
#include "support/omf_builder.h"

using namespace omftest;
using lnktest::Folder;
using lnktest::LinkRun;

namespace {

// Module A is sound; module B's FIXUP names a frame thread no THREAD
// defined, which only the second pass finds: by then the linked module
// and the print file exist.
std::vector<Bytes> module_a() {
    return {theadr("A"), lnames({"", "CODE"}), segdef(acbp(1, 2), 4, 2, 2, 1), ledata(1, 0, {1, 2, 3, 4}),
            modend_plain()};
}
std::vector<Bytes> module_b_bad_fixup() {
    return {theadr("B"), lnames({"", "CODE"}), segdef(acbp(1, 2), 2, 2, 2, 1), ledata(1, 0, {0, 0}),
            Rec(FIXUPP).whi(0xC400).b(0x84).idx(1), modend_plain()};
}

const Bytes kOld = {'o', 'l', 'd'};

struct RemovalCase {
    const char* name;
    const char* command;
    bool bad_b;           // b.obj fails in the second pass
    bool old_output;      // p.lnk exists before the run
    int status;
    bool output_after;    // p.lnk exists after the run
    bool output_is_old;   // ... and still holds what it held before
};

void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

const RemovalCase kRemovalCases[] = {
    {"SoundLinkKeepsItsOutput", "a.obj TO p.lnk PRINT(p.mp1)", false, false, 0, true, false},
    {"SecondPassErrorRemovesTheOutputItMade", "a.obj, b.obj TO p.lnk PRINT(p.mp1)", true, false, 2, false, false},
    // Truncated and rewritten by this run, so made by it: removed too.
    {"SecondPassErrorRemovesAnOutputItReplaced", "a.obj, b.obj TO p.lnk PRINT(p.mp1)", true, true, 2, false, false},
    // The error comes before the output is created: the old file is not
    // this run's, and stays as it was.
    {"ErrorBeforeCreationLeavesAnOldOutput", "a.obj, missing.obj TO p.lnk PRINT(p.mp1)", false, true, 2, true, true},
    {"CommandErrorLeavesAnOldOutput", "a.obj TO p.lnk NOTACONTROL", false, true, 2, true, true},
};

class OutputOnError : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(OutputOnError, OnlyTheOutputOfAFailedRunGoes) {
    const RemovalCase& c = GetParam();
    Folder f(std::string("out-removal-") + c.name);
    f.put("a.obj", module_a());
    f.put("b.obj", c.bad_b ? module_b_bad_fixup() : module_a());
    if (c.old_output) f.put_raw("p.lnk", kOld);
    LinkRun r;
    EXPECT_EQ(r.go(c.command, zollink::LinkStage::All), c.status) << r.con.out;
    EXPECT_EQ(std::filesystem::exists("p.lnk"), c.output_after);
    if (c.output_is_old) {
        EXPECT_EQ(read_file("p.lnk"), kOld);
    }
    if (c.status == 0) {
        EXPECT_TRUE(read_linked_file("p.lnk").ok());
    }
    if (c.bad_b) {
        // The print file stays, with the error in it.
        ASSERT_TRUE(std::filesystem::exists("p.mp1"));
        const std::string map = f.text("p.mp1");
        EXPECT_NE(map.find("ERROR 23"), std::string::npos) << map;
        EXPECT_NE(map.find("Bad object file"), std::string::npos) << map;
    }
}

INSTANTIATE_TEST_SUITE_P(Link, OutputOnError, ::testing::ValuesIn(kRemovalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The run forgets the output once it is removed; a later run that fails
// before creating its output leaves the file made meanwhile.
TEST(OutputRemoval, FileMadeAfterTheRunUnderTheSameNameStays) {
    Folder f("out-removal-later");
    f.put("a.obj", module_a());
    f.put("b.obj", module_b_bad_fixup());
    LinkRun r;
    EXPECT_EQ(r.go("a.obj, b.obj TO p.lnk", zollink::LinkStage::All), 2);
    EXPECT_FALSE(std::filesystem::exists("p.lnk"));
    EXPECT_FALSE(r.L.made_output.has_value());
    f.put_raw("p.lnk", kOld);
    LinkRun r2;
    EXPECT_EQ(r2.go("a.obj, missing.obj TO p.lnk", zollink::LinkStage::All), 2);
    EXPECT_EQ(read_file("p.lnk"), kOld);
}

}  // namespace

// After an error the converter removes the HEX file it created (so no
// incomplete output is left for a build to take as up to date), and only
// that: a file it did not create, an input, or a device stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hex_support.h"

using namespace omftest;
using namespace hextest;
namespace fs = std::filesystem;

namespace {

const Bytes kOld = {'o', 'l', 'd'};

Bytes good_module() { return abs_module({pedata(0x40, 0, ramp(40)), modend_phys(0x40, 0)}); }
// Its data is converted, then the checksum of its second record fails.
Bytes bad_module() {
    return abs_module({pedata(0x40, 0, ramp(40)), pedata(0x50, 0, ramp(3)).bytes_bad_checksum(), modend_phys(0x40, 0)});
}

struct RemovalCase {
    const char* name;
    Bytes module;                    // written as in.abs
    bool old_output;                 // out.hex exists with kOld before the run
    std::vector<std::string> args;   // "@" stands for the folder
    int status;
    enum { Gone, Old, Complete } after;   // what out.hex is after the run
};
void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

std::vector<RemovalCase> removal_cases() {
    return {
        {"ErrorRemovesTheCreatedFile", bad_module(), false, {"@/in.abs", "@/out.hex"}, 2, RemovalCase::Gone},
        // The old content was gone once the run truncated the file.
        {"ErrorRemovesATruncatedFile", bad_module(), true, {"@/in.abs", "@/out.hex"}, 2, RemovalCase::Gone},
        {"ErrorBeforeAnyLineRemovesTheFile", abs_module({Rec(LEDATA).b(1).w(0).b(1)}), false,
         {"@/in.abs", "@/out.hex"}, 2, RemovalCase::Gone},
        {"CommandErrorLeavesTheOldFile", bad_module(), true, {"@/in.abs", "TO", "@/out.hex"}, 2, RemovalCase::Old},
        {"MissingInputLeavesTheOldFile", bad_module(), true, {"@/none.abs", "@/out.hex"}, 2, RemovalCase::Old},
        {"SuccessKeepsTheFile", good_module(), true, {"@/in.abs", "@/out.hex"}, 0, RemovalCase::Complete},
    };
}

class OutputOnError : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(OutputOnError, RemovesOnlyWhatTheRunCreated) {
    const RemovalCase& c = GetParam();
    const std::string d = temp_dir(std::string("hex-removal-") + c.name);
    write_file(d + "/in.abs", c.module);
    if (c.old_output) write_file(d + "/out.hex", kOld);
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(a[0] == '@' ? d + a.substr(1) : a);
    RunResult r = run(args);
    EXPECT_EQ(r.status, c.status) << r.console;
    const std::string out = d + "/out.hex";
    switch (c.after) {
    case RemovalCase::Gone:
        EXPECT_FALSE(fs::exists(out));
        break;
    case RemovalCase::Old:
        ASSERT_TRUE(fs::exists(out));
        EXPECT_EQ(read_file(out), kOld);
        break;
    case RemovalCase::Complete: {
        ASSERT_TRUE(fs::exists(out));
        const Bytes b = read_file(out);
        auto ls = split_lines(std::string(b.begin(), b.end()));
        ASSERT_FALSE(ls.empty());
        EXPECT_EQ(ls.back(), ":00000001FF");
        break;
    }
    }
    // The input is never touched.
    EXPECT_EQ(read_file(d + "/in.abs"), c.module);
}

INSTANTIATE_TEST_SUITE_P(Hex, OutputOnError, ::testing::ValuesIn(removal_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The output named as the input is refused and the input stays whole.
TEST(OutputOnError, InputAsOutputStays) {
    const std::string d = temp_dir("hex-removal-same");
    const Bytes m = bad_module();
    write_file(d + "/in.abs", m);
    RunResult r = run({d + "/in.abs", d + "/in.abs"});
    EXPECT_EQ(r.status, 2);
    ASSERT_TRUE(fs::exists(d + "/in.abs"));
    EXPECT_EQ(read_file(d + "/in.abs"), m);
}

// A link to a device as the output: the error removes neither the link nor
// the device.
TEST(OutputOnError, DeviceOutputStays) {
    const std::string d = temp_dir("hex-removal-dev");
    write_file(d + "/in.abs", bad_module());
    fs::create_symlink("/dev/null", d + "/out.hex");
    RunResult r = run({d + "/in.abs", d + "/out.hex"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d + "/out.hex")));
    EXPECT_TRUE(fs::exists("/dev/null"));
}

}  // namespace

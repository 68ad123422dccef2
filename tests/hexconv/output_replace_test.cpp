// The HEX file is replaced whole or not at all, in-process: a run that ends
// with an error (bad input, a write that fails) leaves a HEX file that was
// there as it was and no new one, and nothing else behind; a run that
// succeeds replaces it whole.  A device given as the output is written as
// it is.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/sysio.h"
#include "hex_support.h"
#include "robust/child_faults.h"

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

enum class After { Absent, Old, Complete };   // what out.hex is after the run

struct ReplaceCase {
    const char* name;
    Bytes module;                    // written as in.abs
    bool old_output;                 // out.hex exists with kOld before the run
    std::vector<std::string> args;   // "@" stands for the folder
    int status;
    After after;
};
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

std::vector<ReplaceCase> replace_cases() {
    return {
        {"ErrorLeavesNoFile", bad_module(), false, {"@/in.abs", "@/out.hex"}, 2, After::Absent},
        {"ErrorLeavesTheOldFile", bad_module(), true, {"@/in.abs", "@/out.hex"}, 2, After::Old},
        {"ErrorBeforeAnyLineLeavesNoFile", abs_module({Rec(LEDATA).b(1).w(0).b(1)}), false,
         {"@/in.abs", "@/out.hex"}, 2, After::Absent},
        {"ErrorBeforeAnyLineLeavesTheOldFile", abs_module({Rec(LEDATA).b(1).w(0).b(1)}), true,
         {"@/in.abs", "@/out.hex"}, 2, After::Old},
        {"CommandErrorLeavesTheOldFile", bad_module(), true, {"@/in.abs", "TO", "@/out.hex"}, 2, After::Old},
        {"MissingInputLeavesTheOldFile", bad_module(), true, {"@/none.abs", "@/out.hex"}, 2, After::Old},
        {"SuccessReplacesTheFile", good_module(), true, {"@/in.abs", "@/out.hex"}, 0, After::Complete},
        {"SuccessMakesTheFile", good_module(), false, {"@/in.abs", "@/out.hex"}, 0, After::Complete},
    };
}

class OutputReplace : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(OutputReplace, WholeOrNotAtAll) {
    const ReplaceCase& c = GetParam();
    const std::string d = temp_dir(std::string("hex-replace-") + c.name);
    write_file(d + "/in.abs", c.module);
    if (c.old_output) write_file(d + "/out.hex", kOld);
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(a[0] == '@' ? d + a.substr(1) : a);
    RunResult r = run(args);
    EXPECT_EQ(r.status, c.status) << r.console;
    const std::string out = d + "/out.hex";
    switch (c.after) {
    case After::Absent:
        EXPECT_FALSE(fs::exists(out));
        break;
    case After::Old:
        ASSERT_TRUE(fs::exists(out));
        EXPECT_EQ(read_file(out), kOld);
        break;
    case After::Complete: {
        ASSERT_TRUE(fs::exists(out));
        const Bytes b = read_file(out);
        auto ls = split_lines(std::string(b.begin(), b.end()));
        ASSERT_FALSE(ls.empty());
        EXPECT_EQ(ls.back(), ":00000001FF");
        break;
    }
    }
    // The input is never touched, and no temporary is left.
    EXPECT_EQ(read_file(d + "/in.abs"), c.module);
    std::vector<std::string> want{"in.abs"};
    if (c.after != After::Absent) want.push_back("out.hex");
    EXPECT_EQ(robust::names_in(d), want);
    EXPECT_EQ(zsys::live_temporaries(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Hex, OutputReplace, ::testing::ValuesIn(replace_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The output named as the input is refused and the input stays whole.
TEST(OutputReplace, InputAsOutputStays) {
    const std::string d = temp_dir("hex-replace-same");
    const Bytes m = good_module();
    write_file(d + "/in.abs", m);
    RunResult r = run({d + "/in.abs", d + "/in.abs"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(d + "/in.abs"), m);
    EXPECT_EQ(robust::names_in(d), std::vector<std::string>{"in.abs"});
}

// A link to a device as the output: the error removes neither the link nor
// the device.
TEST(OutputReplace, DeviceOutputStays) {
    const std::string d = temp_dir("hex-replace-dev");
    write_file(d + "/in.abs", bad_module());
    fs::create_symlink("/dev/null", d + "/out.hex");
    RunResult r = run({d + "/in.abs", d + "/out.hex"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d + "/out.hex")));
    EXPECT_TRUE(fs::exists("/dev/null"));
}

// A module whose HEX file is some 180 KB: several blocks of output.
Bytes module_of_many_lines() {
    Image m;
    m.add(lheadr("PROG"));
    for (unsigned i = 0; i < 64; ++i) m.add(pedata(0x1000 + i * 0x40, 0, ramp(1000, i)));
    m.add(modend_phys(0x1000, 0));
    return m.data;
}

// A write that fails (a full disk, an I/O error) after `after` bytes of
// the HEX file: the program's write error names the file and the error,
// the old HEX file stays, the temporary is gone.  A fault that lets every
// byte through changes nothing.
struct WriteFaultCase {
    const char* name;
    std::uint64_t after;   // kAll: every byte of the file
    int err;
    bool old_output;
};
void PrintTo(const WriteFaultCase& c, std::ostream* os) { *os << c.name; }
constexpr std::uint64_t kAll = ~std::uint64_t{0};
constexpr std::uint64_t kAllButOne = kAll - 1;

class HexWriteFault : public ::testing::TestWithParam<WriteFaultCase> {};

TEST_P(HexWriteFault, OldFileStaysAndTheErrorNamesTheFile) {
    const WriteFaultCase& c = GetParam();
    const Bytes m = module_of_many_lines();
    const std::string d = temp_dir(std::string("hex-wfault-") + c.name);
    write_file(d + "/in.abs", m);
    // The HEX file of an undisturbed run, for its size.
    ASSERT_EQ(run({d + "/in.abs", d + "/ref.hex"}).status, 0);
    const Bytes ref = read_file(d + "/ref.hex");
    fs::remove(d + "/ref.hex");
    ASSERT_GT(ref.size(), 150000u);
    if (c.old_output) write_file(d + "/out.hex", kOld);

    const std::uint64_t after = c.after == kAll ? ref.size() : c.after == kAllButOne ? ref.size() - 1 : c.after;
    zsys::set_write_fault(after, c.err);
    RunResult r = run({d + "/in.abs", d + "/out.hex"});
    zsys::clear_write_fault();

    std::vector<std::string> want{"in.abs"};
    if (c.after == kAll) {
        EXPECT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(read_file(d + "/out.hex"), ref);
        want.push_back("out.hex");
    } else {
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.console, std::string(kBanner) + "\nError: cannot write output file - " + d +
                                 "/out.hex: " + std::strerror(c.err) + "\n");
        if (c.old_output) {
            EXPECT_EQ(read_file(d + "/out.hex"), kOld);
            want.push_back("out.hex");
        }
    }
    EXPECT_EQ(robust::names_in(d), want);
    EXPECT_EQ(zsys::live_temporaries(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Hex, HexWriteFault,
    ::testing::Values(WriteFaultCase{"FullAtOnce", 0, ENOSPC, true}, WriteFaultCase{"FullAtOnceNoOld", 0, ENOSPC, false},
                      WriteFaultCase{"FullInTheFirstBlock", 1000, ENOSPC, true},
                      WriteFaultCase{"FullAfterTheFirstBlock", 65536, ENOSPC, true},
                      WriteFaultCase{"IoErrorMidway", 100000, EIO, true},
                      WriteFaultCase{"IoErrorMidwayNoOld", 100000, EIO, false},
                      WriteFaultCase{"FullAtTheLastByte", kAllButOne, ENOSPC, true},
                      WriteFaultCase{"RoomForEveryByte", kAll, ENOSPC, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

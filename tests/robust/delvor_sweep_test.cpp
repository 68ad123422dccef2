// Corruption sweep of the debug converter: every truncation and byte
// change of an absolute module with CodeView data (the CodeView bytes
// included), each converted in-process.  A run ends with status 0, or with
// a message and status 1; a run that succeeds writes a module that the
// strict reader accepts whenever it accepts the changed input (under "noe
// nc" once the TYPDEFs that follow their modules are moved to the header),
// and with right record framing and checksums in any case.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/sysio.h"
#include "debugconv/delvor.h"
#include "fixtures.h"
#include "oracle.h"
#include "support/absmod_reader.h"
#include "sweep.h"

using namespace omftest;

namespace {

constexpr auto kSweepBudget = std::chrono::seconds(30);

struct ConvertCase {
    const char* name;
    Bytes module;
    std::vector<std::string> controls;
    bool typdefs_behind;   // "noe nc": TYPDEFs follow their modules
};
void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

std::vector<ConvertCase> cases() {
    return {
        {"CodeViewDefault", zfuzz::cv_absolute(false), {}, false},
        {"CodeViewNoeNc", zfuzz::cv_absolute(false), {"noe", "nc"}, true},
    };
}

// What a run with no input prints before its usage text: the banner.
std::string banner() {
    zsys::CaptureConsole con;
    delvor::run_delvor(con, {});
    return con.out.substr(0, con.out.find("\nIncorrect command line"));
}

class DelvorSweep : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(DelvorSweep, EveryChangeEndsCleanly) {
    const ConvertCase& c = GetParam();
    ASSERT_TRUE(robust::reads_clean(read_absmod(c.module))) << "the unchanged module";
    const std::string d = temp_dir(std::string("sweep-delvor-") + c.name);
    const std::string in = d + "/in.abs", out = d + "/in.omf";
    std::vector<std::string> args{in};
    args.insert(args.end(), c.controls.begin(), c.controls.end());
    const std::string head = banner();
    robust::Program delvor;
    delvor.error_status = 1;
    delvor.run = [&](zsys::CaptureConsole& con) { return delvor::run_delvor(con, args); };
    delvor.has_message = [&](const std::string& text) { return text.size() > head.size(); };
    delvor.check_output = [&]() -> std::string {
        if (!std::filesystem::exists(out)) return "status 0 without the output";
        const auto faults = zfuzz::converted_faults(read_file(in), read_file(out), c.typdefs_behind);
        return faults.empty() ? "" : "output: " + faults.front();
    };
    // The converter's temporary file is made in the current folder.
    const auto back = std::filesystem::current_path();
    std::filesystem::current_path(d);
    const robust::SweepResult r = robust::run_sweep(c.module, in, {out}, delvor);
    std::filesystem::current_path(back);
    robust::expect_clean(r, c.module, kSweepBudget);
}

INSTANTIATE_TEST_SUITE_P(Robust, DelvorSweep, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

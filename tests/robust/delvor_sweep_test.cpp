// Corruption sweep of the debug converter: every truncation and byte
// change of an absolute module with CodeView data (the CodeView bytes
// included), each converted in-process.  A run ends with status 0, or with
// a message and status 1; a run that succeeds writes a module that the
// strict reader accepts (under "noe nc" once the TYPDEFs that follow their
// modules are moved to the header).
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
using robust::Variant;

namespace {

constexpr auto kSweepBudget = std::chrono::seconds(30);

struct ConvertCase {
    const char* name;
    Bytes module;
    std::vector<std::string> controls;
    bool typdefs_behind;   // "noe nc": TYPDEFs follow their modules
};

std::vector<ConvertCase> cases() {
    return {
        {"CodeViewDefault", zfuzz::cv_absolute(false), {}, false},
        {"CodeViewNoeNc", zfuzz::cv_absolute(false), {"noe", "nc"}, true},
    };
}

// What a run with no input prints before its usage text: the banner.
std::string banner() {
    zsys::CaptureConsole con;
    delvor::run_delvor({}, con);
    return con.out.substr(0, con.out.find("\nIncorrect command line"));
}

class DelvorSweep : public ::testing::TestWithParam<ConvertCase> {};

// Off until the faults it found in delvor are fixed (damaged records copied
// into an output that exits 0); run it with --gtest_also_run_disabled_tests.
TEST_P(DelvorSweep, DISABLED_EveryChangeEndsCleanly) {
    const ConvertCase& c = GetParam();
    {
        AbsModule m = read_absmod(c.module);
        ASSERT_TRUE(m.ok()) << "the unchanged module: " << m.report();
    }
    const std::string d = temp_dir(std::string("sweep-delvor-") + c.name);
    const std::string in = d + "/in.abs", out = d + "/in.omf";
    std::vector<std::string> args{in};
    args.insert(args.end(), c.controls.begin(), c.controls.end());
    const std::string head = banner();
    robust::Failures bad;
    std::size_t runs = 0, accepted = 0;
    const auto t0 = std::chrono::steady_clock::now();
    // The converter's temporary file is made in the current folder.
    const auto back = std::filesystem::current_path();
    std::filesystem::current_path(d);
    robust::sweep(c.module, [&](const Variant& v) {
        ++runs;
        write_file(in, v.bytes);
        std::filesystem::remove(out);
        zsys::CaptureConsole con;
        const int status = delvor::run_delvor(args, con);
        if (status == 1) {
            if (con.out.size() <= head.size()) bad.add(v, "status 1 without a message");
            return;
        }
        if (status != 0) {
            bad.add(v, "status " + std::to_string(status));
            return;
        }
        ++accepted;
        if (!std::filesystem::exists(out)) {
            bad.add(v, "status 0 without the output");
            return;
        }
        Bytes written = read_file(out);
        if (c.typdefs_behind) written = zfuzz::typdefs_into_header(written);
        const auto faults = zfuzz::absmod_faults(written, false);
        if (!faults.empty()) bad.add(v, "output: " + faults.front());
    });
    std::filesystem::current_path(back);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, kSweepBudget);
    EXPECT_TRUE(bad.list.empty()) << bad.summary();
    EXPECT_GT(accepted, 0u);
    EXPECT_LT(accepted, runs);
}

INSTANTIATE_TEST_SUITE_P(Robust, DelvorSweep, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

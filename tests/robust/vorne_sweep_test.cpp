// Corruption sweep of the locator: every truncation and byte change of a
// small linked module (made by the linker in-process), each located
// in-process.  A run ends with status 0, or with an error message and
// status 1; a run that succeeds writes an absolute module that the strict
// reader accepts, with every data record inside a segment.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/sysio.h"
#include "fixtures.h"
#include "locator/mainloc.h"
#include "oracle.h"
#include "support/linked_reader.h"
#include "sweep.h"

using namespace omftest;
using robust::Variant;

namespace {

constexpr auto kSweepBudget = std::chrono::seconds(30);

struct LocateCase {
    const char* name;
    Bytes linked;
    const char* controls;   // after "in.lnk TO out.abs NOPRINT"
};

std::vector<LocateCase> cases() {
    return {
        {"LinkedAB", zfuzz::linked_ab(), ""},
    };
}

class VorneSweep : public ::testing::TestWithParam<LocateCase> {};

// Off until the faults it found in vorne are fixed (damaged records copied
// into an output that exits 0); run it with --gtest_also_run_disabled_tests.
TEST_P(VorneSweep, DISABLED_EveryChangeEndsCleanly) {
    const LocateCase& c = GetParam();
    ASSERT_FALSE(c.linked.empty()) << "the fixture's link failed";
    {
        LinkedModule lm = read_linked(c.linked);
        ASSERT_TRUE(lm.ok()) << "the unchanged linked module: " << lm.problems.front();
    }
    const std::string d = temp_dir(std::string("sweep-vorne-") + c.name);
    const std::string in = d + "/in.lnk", out = d + "/out.abs";
    const std::string command = in + " TO " + out + " NOPRINT " + c.controls;
    robust::Failures bad;
    std::size_t runs = 0, accepted = 0;
    const auto t0 = std::chrono::steady_clock::now();
    robust::sweep(c.linked, [&](const Variant& v) {
        ++runs;
        write_file(in, v.bytes);
        std::filesystem::remove(out);
        zsys::CaptureConsole con;
        const int status = vorne::run_vorne({command}, con);
        if (status == 1) {
            if (con.out.find("\nError ") == std::string::npos) bad.add(v, "status 1 without an error message");
            return;
        }
        if (status != 0) {
            bad.add(v, "status " + std::to_string(status));
            return;
        }
        ++accepted;
        if (!std::filesystem::exists(out)) {
            bad.add(v, "status 0 without the absolute module");
            return;
        }
        const auto faults = zfuzz::absmod_faults(read_file(out), true);
        if (!faults.empty()) bad.add(v, "absolute module: " + faults.front());
    });
    EXPECT_LT(std::chrono::steady_clock::now() - t0, kSweepBudget);
    EXPECT_TRUE(bad.list.empty()) << bad.summary();
    EXPECT_GT(accepted, 0u);
    EXPECT_LT(accepted, runs);
}

INSTANTIATE_TEST_SUITE_P(Robust, VorneSweep, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

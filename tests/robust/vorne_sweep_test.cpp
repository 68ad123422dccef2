// Corruption sweep of the locator: every truncation and byte change of a
// small linked module (made by the linker in-process), each located
// in-process.  A run ends with status 0, or with an error message and
// status 1; a run that succeeds writes an absolute module that the strict
// reader accepts, with every enumerated data record ending in its segment.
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

namespace {

constexpr auto kSweepBudget = std::chrono::seconds(30);

struct LocateCase {
    const char* name;
    Bytes linked;
    const char* controls;   // after "in.lnk TO out.abs NOPRINT"
};
void PrintTo(const LocateCase& c, std::ostream* os) { *os << c.name; }

std::vector<LocateCase> cases() {
    return {
        {"LinkedAB", zfuzz::linked_ab(), ""},
    };
}

class VorneSweep : public ::testing::TestWithParam<LocateCase> {};

TEST_P(VorneSweep, EveryChangeEndsCleanly) {
    const LocateCase& c = GetParam();
    ASSERT_FALSE(c.linked.empty()) << "the fixture's link failed";
    ASSERT_TRUE(robust::reads_clean(read_linked(c.linked))) << "the unchanged linked module";
    const std::string d = temp_dir(std::string("sweep-vorne-") + c.name);
    const std::string in = d + "/in.lnk", out = d + "/out.abs";
    const std::string command = in + " TO " + out + " NOPRINT " + c.controls;
    robust::Program vorne;
    vorne.error_status = 1;
    vorne.run = [&](zsys::CaptureConsole& con) { return vorne::run_vorne(con, {command}); };
    vorne.has_message = [](const std::string& text) { return text.find("\nError ") != std::string::npos; };
    vorne.check_output = [&]() -> std::string {
        if (!std::filesystem::exists(out)) return "status 0 without the absolute module";
        const auto faults = zfuzz::absmod_faults(read_file(out), true, read_file(in));
        return faults.empty() ? "" : "absolute module: " + faults.front();
    };
    robust::expect_clean(robust::run_sweep(c.linked, in, {out}, vorne), c.linked, kSweepBudget);
}

INSTANTIATE_TEST_SUITE_P(Robust, VorneSweep, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

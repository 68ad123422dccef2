// The built program at the faults of a process: killed at points of its
// writing (SIGKILL, SIGTERM, SIGINT, SIGHUP at a write of the HEX file or at
// the rename that puts it in place) and run out of memory under address-space
// limits.  Each leaves the old HEX file untouched or the new one whole, and
// nothing else behind but, after SIGKILL, its recognisable temporary.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "hex_support.h"
#include "robust/child_faults.h"

using namespace omftest;
using namespace hextest;

namespace {

const std::string kTulma = std::string(ZOL_BIN_DIR) + "/tulma";
const Bytes kOld = {'o', 'l', 'd', '\r', '\n'};

// A large absolute module: 640 KB of enumerated data in records of 1,000
// bytes, iterated data that expands to 256,000 bytes, a start address.  Its
// HEX file is some 2.5 MB, written in many blocks.
const Bytes& large_module() {
    static const Bytes m = [] {
        Image img;
        img.add(lheadr("PROG"));
        for (unsigned i = 0; i < 640; ++i) img.add(pedata(0x1000 + i * 0x40, 0, ramp(1000, i)));
        img.add(pidata(0xC000, 0, pi_nest(16, {pi_nest(64, {pi_leaf(1, ramp(250, 7))})})));
        img.add(regint_one(0x00, 0x1000, 0x0010));
        img.add(modend_phys(0x1000, 0));
        return img.data;
    }();
    return m;
}

// A folder holding the large module as in.abs and, unless `fresh`, an old
// HEX file out.hex.
std::string prepared(const std::string& tag, bool fresh = false) {
    const std::string d = temp_dir(tag);
    write_file(d + "/in.abs", large_module());
    if (!fresh) write_file(d + "/out.hex", kOld);
    return d;
}

// The HEX file and the counts of an undisturbed traced run.
struct Reference {
    Bytes hex;
    unsigned writes = 0;
};
const Reference& reference() {
    static const Reference r = [] {
        Reference ref;
        const std::string d = prepared("hex-proc-ref");
        robust::ChildEnd e = robust::run_traced(d, {kTulma, "in.abs", "out.hex"});
        if (e.started && e.exited && e.status == 0) {
            ref.hex = read_file(d + "/out.hex");
            ref.writes = e.writes;
        }
        return ref;
    }();
    return r;
}

using robust::Point;
using robust::point_name;
using robust::signal_name;

struct SignalCase {
    int signal;
    Point point;
    bool old_output;
};
std::string case_name(const SignalCase& c) {
    return std::string(signal_name(c.signal)) + "At" + point_name(c.point) + (c.old_output ? "" : "NoOld");
}
void PrintTo(const SignalCase& c, std::ostream* os) { *os << case_name(c); }

class HexSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(HexSignal, OldFileUntouchedOrNewOneWhole) {
    const SignalCase& c = GetParam();
    ASSERT_TRUE(std::filesystem::exists(kTulma)) << kTulma;
    const Reference& ref = reference();
    if (ref.hex.empty()) GTEST_SKIP() << "the program cannot be traced here";
    ASSERT_GT(ref.writes, 20u);

    const robust::Stop stop = robust::stop_at(c.point, c.signal, ref.writes);
    const std::string d = prepared("hex-proc-" + case_name(c), !c.old_output);
    const robust::ChildEnd e = robust::run_traced(d, {kTulma, "in.abs", "out.hex"}, stop);
    ASSERT_TRUE(e.stopped);
    // Ended by the signal, with its status.
    EXPECT_FALSE(e.exited) << e.console;
    EXPECT_EQ(e.status, c.signal);

    // A signal that reaches the run while the rename runs ends it after the
    // rename (SIGKILL kills it before); before that, the old file stays.
    const bool renamed = c.point == Point::Rename && c.signal != SIGKILL;
    std::vector<std::string> files = robust::names_in(d);
    if (renamed) {
        EXPECT_EQ(read_file(d + "/out.hex"), ref.hex);
    } else if (c.old_output) {
        EXPECT_EQ(read_file(d + "/out.hex"), kOld);
    } else {
        EXPECT_FALSE(std::filesystem::exists(d + "/out.hex"));
    }
    std::vector<std::string> want{"in.abs"};
    if (renamed || c.old_output) want.push_back("out.hex");
    if (c.signal == SIGKILL) {
        // The temporary stays, named after the HEX file.
        std::vector<std::string> temps;
        for (const auto& f : files)
            if (robust::is_output_temporary(f, "out.hex")) temps.push_back(f);
        EXPECT_EQ(temps.size(), 1u);
        for (const auto& t : temps) files.erase(std::find(files.begin(), files.end(), t));
    }
    EXPECT_EQ(files, want);
    EXPECT_EQ(read_file(d + "/in.abs"), large_module());
}

std::vector<SignalCase> signal_cases() {
    std::vector<SignalCase> v;
    for (int sig : {SIGKILL, SIGTERM, SIGINT, SIGHUP}) {
        for (Point p : {Point::FirstWrite, Point::MiddleWrite, Point::LastWrite, Point::Rename})
            v.push_back({sig, p, true});
        v.push_back({sig, Point::MiddleWrite, false});
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Hex, HexSignal, ::testing::ValuesIn(signal_cases()),
                         [](const auto& info) { return case_name(info.param); });

// Under address-space limits from the smallest at which the program starts
// up to one at which it converts the large module: each run ends either
// with status 0 and the new HEX file whole, or with the memory text, status
// 2 and the old HEX file untouched; never by a signal, and no temporary is
// left.
TEST(HexMemory, ExhaustionEndsWithTheMemoryText) {
    const std::string prog = robust::limit_program(ZOL_BIN_DIR, "tulma");
    ASSERT_TRUE(std::filesystem::exists(prog)) << prog;
    const std::string d0 = prepared("hex-mem-ref", true);
    const robust::ChildEnd whole = robust::run_limited(d0, {prog, "in.abs", "out.hex"}, 0);
    ASSERT_TRUE(whole.exited && whole.status == 0) << whole.console;
    const Bytes ref = read_file(d0 + "/out.hex");

    // The smallest limit (in steps of 256 KB) at which the program starts:
    // without arguments it prints its usage.
    constexpr std::uint64_t kStep = 256 * 1024;
    const std::uint64_t start = robust::lowest_start_limit(d0, prog, 2, kStep);
    ASSERT_NE(start, 0u);

    unsigned exhausted = 0;
    bool converted = false;
    robust::sweep_limits(
        {prog, "in.abs", "out.hex"}, start, kStep / 4, 256, [] { return prepared("hex-mem"); },
        [&](std::uint64_t lim, const robust::ChildEnd& e, const std::string& d) {
            SCOPED_TRACE("limit " + std::to_string(lim / 1024) + " KB: " + e.console);
            ASSERT_TRUE(e.exited) << "ended by signal " << e.status;
            if (e.status == 0) {
                converted = true;
                EXPECT_EQ(read_file(d + "/out.hex"), ref);
            } else {
                ++exhausted;
                EXPECT_EQ(e.status, 2);
                EXPECT_EQ(e.console, std::string(kBanner) + "\nError: not enough memory\n");
                EXPECT_EQ(read_file(d + "/out.hex"), kOld);
            }
            EXPECT_EQ(robust::names_in(d), (std::vector<std::string>{"in.abs", "out.hex"}));
        });
    EXPECT_TRUE(converted);
    EXPECT_GT(exhausted, 0u);
}

}  // namespace

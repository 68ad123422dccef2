// The built program at the faults of a process: killed at points of its
// writing (SIGKILL, SIGTERM, SIGINT, SIGHUP at a write of the first pass's
// file or of the output, or at the rename that puts the output in place),
// in both modes, and run out of memory under address-space limits.  Each
// leaves the old output untouched or the new one whole, and nothing else
// behind but, after SIGKILL, its recognisable temporaries.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dv_harness.h"
#include "robust/child_faults.h"

using namespace dvtest;

namespace {

const std::string kDelvor = std::string(ZOL_BIN_DIR) + "/delvor";
const Bytes kOld = {9, 9, 9};

std::vector<std::string> controls(bool noe_nc) {
    return noe_nc ? std::vector<std::string>{"noe", "nc"} : std::vector<std::string>{};
}

// A folder holding the large input as in.abs and, unless `fresh`, an old
// output in.omf.
std::string prepared(const std::string& tag, bool fresh = false) {
    const std::string d = omftest::temp_dir(tag);
    static const Bytes in = large_input();
    omftest::write_file(d + "/in.abs", in);
    if (!fresh) omftest::write_file(d + "/in.omf", kOld);
    return d;
}

std::vector<std::string> argv_of(const std::string& prog, bool noe_nc) {
    std::vector<std::string> a{prog, "in.abs"};
    for (const auto& c : controls(noe_nc)) a.push_back(c);
    return a;
}

// The output and the count of writes of an undisturbed traced run.
struct Reference {
    Bytes output;
    unsigned writes = 0;
};
const Reference& reference(bool noe_nc) {
    static std::map<bool, Reference> refs;
    auto it = refs.find(noe_nc);
    if (it != refs.end()) return it->second;
    Reference r;
    const std::string d = prepared("dv_proc_ref");
    const robust::ChildEnd e = robust::run_traced(d, argv_of(kDelvor, noe_nc));
    if (e.started && e.exited && e.status == 0) {
        r.output = omftest::read_file(d + "/in.omf");
        r.writes = e.writes;
    }
    return refs.emplace(noe_nc, r).first->second;
}

// Whether a file the run left after SIGKILL is one a user recognises as
// its temporary: the first pass's "tempomf.$$$" or the output's own.
bool recognised(const std::string& name) {
    return name == "tempomf.$$$" || robust::is_output_temporary(name, "in.omf");
}

using robust::Point;
using robust::point_name;
using robust::signal_name;

struct SignalCase {
    bool noe_nc;
    int signal;
    Point point;
    bool old_output;
};
std::string case_name(const SignalCase& c) {
    return std::string(c.noe_nc ? "NoeNc" : "") + signal_name(c.signal) + "At" + point_name(c.point) +
           (c.old_output ? "" : "NoOld");
}
void PrintTo(const SignalCase& c, std::ostream* os) { *os << case_name(c); }

class DvSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(DvSignal, OldOutputUntouchedOrNewOneWhole) {
    const SignalCase& c = GetParam();
    ASSERT_TRUE(std::filesystem::exists(kDelvor)) << kDelvor;
    const Reference& ref = reference(c.noe_nc);
    if (ref.output.empty()) GTEST_SKIP() << "the program cannot be traced here";
    ASSERT_GE(ref.writes, c.noe_nc ? 3u : 6u);

    const robust::Stop stop = robust::stop_at(c.point, c.signal, ref.writes);
    const std::string d = prepared("dv_proc_" + case_name(c), !c.old_output);
    const robust::ChildEnd e = robust::run_traced(d, argv_of(kDelvor, c.noe_nc), stop);
    ASSERT_TRUE(e.stopped);
    EXPECT_FALSE(e.exited) << e.console;
    EXPECT_EQ(e.status, c.signal);

    // A signal that reaches the run while the rename runs ends it after the
    // rename (SIGKILL kills it before); before that, the old output stays.
    const bool renamed = c.point == Point::Rename && c.signal != SIGKILL;
    if (renamed) {
        EXPECT_EQ(omftest::read_file(d + "/in.omf"), ref.output);
    } else if (c.old_output) {
        EXPECT_EQ(omftest::read_file(d + "/in.omf"), kOld);
    } else {
        EXPECT_FALSE(std::filesystem::exists(d + "/in.omf"));
    }
    std::vector<std::string> files = robust::names_in(d), left;
    std::vector<std::string> want{"in.abs"};
    if (renamed || c.old_output) want.push_back("in.omf");
    for (const auto& f : files)
        if (std::find(want.begin(), want.end(), f) == want.end()) left.push_back(f);
    if (c.signal == SIGKILL) {
        EXPECT_FALSE(left.empty());
        for (const auto& f : left) EXPECT_TRUE(recognised(f)) << f;
    } else {
        EXPECT_EQ(left, std::vector<std::string>{});
    }
}

std::vector<SignalCase> signal_cases() {
    std::vector<SignalCase> v;
    for (bool noe_nc : {false, true})
        for (int sig : {SIGKILL, SIGTERM, SIGINT, SIGHUP}) {
            for (Point p : {Point::FirstWrite, Point::MiddleWrite, Point::LastWrite, Point::Rename})
                v.push_back({noe_nc, sig, p, true});
            v.push_back({noe_nc, sig, Point::MiddleWrite, false});
        }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Delvor, DvSignal, ::testing::ValuesIn(signal_cases()),
                         [](const auto& info) { return case_name(info.param); });

// Under address-space limits from the smallest at which the program starts
// up to one at which it converts the large input: each run ends either
// with status 0 and the new output whole, or with "Memory Allocation
// Error", status 1 and the old output untouched; never by a signal, and no
// temporary is left.
class DvMemory : public ::testing::TestWithParam<bool> {};

TEST_P(DvMemory, ExhaustionEndsWithTheMemoryText) {
    const bool noe_nc = GetParam();
    const std::string prog = robust::limit_program(ZOL_BIN_DIR, "delvor");
    ASSERT_TRUE(std::filesystem::exists(prog)) << prog;
    const std::string d0 = prepared("dv_mem_ref", true);
    const robust::ChildEnd whole = robust::run_limited(d0, argv_of(prog, noe_nc), 0);
    ASSERT_TRUE(whole.exited && whole.status == 0) << whole.console;
    const Bytes ref = omftest::read_file(d0 + "/in.omf");
    const std::string banner_text = whole.console;

    // The smallest limit (in steps of 256 KB) at which the program starts:
    // without arguments it prints its usage.
    constexpr std::uint64_t kStep = 256 * 1024;
    const std::uint64_t start = robust::lowest_start_limit(d0, prog, 1, kStep);
    ASSERT_NE(start, 0u);

    unsigned exhausted = 0;
    bool converted = false;
    robust::sweep_limits(
        argv_of(prog, noe_nc), start, kStep / 4, 256, [] { return prepared("dv_mem"); },
        [&](std::uint64_t lim, const robust::ChildEnd& e, const std::string& d) {
            SCOPED_TRACE("limit " + std::to_string(lim / 1024) + " KB: " + e.console);
            ASSERT_TRUE(e.exited) << "ended by signal " << e.status;
            if (e.status == 0) {
                converted = true;
                EXPECT_EQ(omftest::read_file(d + "/in.omf"), ref);
            } else {
                ++exhausted;
                EXPECT_EQ(e.status, 1);
                EXPECT_EQ(e.console, banner_text + "Memory Allocation Error\n");
                EXPECT_EQ(omftest::read_file(d + "/in.omf"), kOld);
            }
            EXPECT_EQ(robust::names_in(d), (std::vector<std::string>{"in.abs", "in.omf"}));
        });
    EXPECT_TRUE(converted);
    EXPECT_GT(exhausted, 0u);
}

INSTANTIATE_TEST_SUITE_P(Delvor, DvMemory, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "NoeNc" : "Default"); });

}  // namespace

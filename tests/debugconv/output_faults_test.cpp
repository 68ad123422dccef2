// The output is replaced whole or not at all, in-process: a write that
// fails (a full disk, an I/O error) in the first pass or in the output
// ends the run with the write error naming the file written and its error;
// an old output stays as it was, and neither the first pass's file nor the
// output's temporary is left.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/sysio.h"
#include "dv_harness.h"
#include "robust/child_faults.h"

using namespace dvtest;

namespace {

const Bytes kOld = {9, 9, 9};

// What an undisturbed run writes: the output, and the bytes of the first
// pass's file (none under "noe nc"), told apart by the total of a traced
// run of the program; one run for each mode.
struct Written {
    Bytes output;
    std::uint64_t first_pass = 0;
};

std::vector<std::string> controls_of(bool noe_nc) {
    return noe_nc ? std::vector<std::string>{"noe", "nc"} : std::vector<std::string>{};
}

const Bytes& input() {
    static const Bytes in = large_input();
    return in;
}

const Written& undisturbed(bool noe_nc) {
    static std::map<bool, Written> done;
    if (auto it = done.find(noe_nc); it != done.end()) return it->second;
    Written w;
    const std::string d = omftest::temp_dir("dv_wfault_ref");
    omftest::write_file(d + "/in.abs", input());
    std::vector<std::string> argv{std::string(ZOL_BIN_DIR) + "/delvor", "in.abs"};
    for (const auto& c : controls_of(noe_nc)) argv.push_back(c);
    const robust::ChildEnd e = robust::run_traced(d, argv);
    if (e.started && e.exited && e.status == 0) {
        w.output = omftest::read_file(d + "/in.omf");
        w.first_pass = e.written - w.output.size();
    }
    return done.emplace(noe_nc, std::move(w)).first->second;
}

// Where the fault lets the bytes stop: in the first pass's file or in the
// output, at a fraction of it or at its edges.
enum class At { Nothing, FirstPassHalf, FirstPassLastByte, OutputFirstByte, OutputHalf, OutputLastByte, Everything };

struct FaultCase {
    const char* name;
    bool noe_nc;
    At at;
    int err;
    bool old_output;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class DvWriteFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DvWriteFault, OldOutputStaysAndTheErrorNamesTheFile) {
    const FaultCase& c = GetParam();
    const std::vector<std::string> controls = controls_of(c.noe_nc);
    const Written& w = undisturbed(c.noe_nc);
    if (w.output.empty()) GTEST_SKIP() << "the program cannot be traced here";
    ASSERT_EQ(w.first_pass == 0, c.noe_nc);

    const std::uint64_t s = w.first_pass, o = w.output.size();
    std::uint64_t after = 0;
    switch (c.at) {
    case At::Nothing: after = 0; break;
    case At::FirstPassHalf: after = s / 2; break;
    case At::FirstPassLastByte: after = s - 1; break;
    case At::OutputFirstByte: after = s; break;
    case At::OutputHalf: after = s + o / 2; break;
    case At::OutputLastByte: after = s + o - 1; break;
    case At::Everything: after = s + o; break;
    }
    const std::string d = omftest::temp_dir(std::string("dv_wfault_") + c.name);
    omftest::write_file(d + "/in.abs", input());
    if (c.old_output) omftest::write_file(d + "/in.omf", kOld);
    std::vector<std::string> args{d + "/in.abs"};
    args.insert(args.end(), controls.begin(), controls.end());

    zsys::CaptureConsole con;
    zsys::set_write_fault(after, c.err);
    const int status = delvor::run_delvor(con, args);
    zsys::clear_write_fault();

    std::vector<std::string> want{"in.abs"};
    if (c.at == At::Everything) {
        EXPECT_EQ(status, 0) << con.out;
        EXPECT_EQ(omftest::read_file(d + "/in.omf"), w.output);
        want.push_back("in.omf");
    } else {
        EXPECT_EQ(status, 1);
        const std::string file = after < s ? d + "/tempomf.$$$" : d + "/in.omf";
        EXPECT_EQ(con.out, banner() + "Output File Write Error\n" + file + ": " + std::strerror(c.err) + "\n");
        if (c.old_output) {
            EXPECT_EQ(omftest::read_file(d + "/in.omf"), kOld);
            want.push_back("in.omf");
        }
    }
    EXPECT_EQ(robust::names_in(d), want);
    EXPECT_EQ(zsys::live_temporaries(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Delvor, DvWriteFault,
    ::testing::Values(FaultCase{"FullAtOnce", false, At::Nothing, ENOSPC, true},
                      FaultCase{"FullInTheFirstPass", false, At::FirstPassHalf, ENOSPC, true},
                      FaultCase{"FullInTheFirstPassNoOld", false, At::FirstPassHalf, ENOSPC, false},
                      FaultCase{"FullAtTheFirstPassLastByte", false, At::FirstPassLastByte, ENOSPC, true},
                      FaultCase{"FullAtTheOutputFirstByte", false, At::OutputFirstByte, ENOSPC, true},
                      FaultCase{"IoErrorInTheOutput", false, At::OutputHalf, EIO, true},
                      FaultCase{"IoErrorInTheOutputNoOld", false, At::OutputHalf, EIO, false},
                      FaultCase{"FullAtTheOutputLastByte", false, At::OutputLastByte, ENOSPC, true},
                      FaultCase{"RoomForEveryByte", false, At::Everything, ENOSPC, true},
                      FaultCase{"NoeNcFullAtOnce", true, At::Nothing, ENOSPC, true},
                      FaultCase{"NoeNcIoErrorInTheOutput", true, At::OutputHalf, EIO, true},
                      FaultCase{"NoeNcFullInTheOutputNoOld", true, At::OutputHalf, ENOSPC, false},
                      FaultCase{"NoeNcFullAtTheLastByte", true, At::OutputLastByte, ENOSPC, true},
                      FaultCase{"NoeNcRoomForEveryByte", true, At::Everything, ENOSPC, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

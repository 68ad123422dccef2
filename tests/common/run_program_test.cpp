// The run's frame (zsys::run_program): what reaches standard output and
// which status the process gets for every way a run can end, exhausted
// memory included (a child under a small address-space limit), and the
// signal cleanup it installs.
#include "common/sysio.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "robust/special_files.h"
#include "support/omf_builder.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro of its own, Clang through __has_feature. The
// second test is nested because a preprocessor without __has_feature could not parse the call on
// the #elif line.
#define ZOL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOL_TEST_ASAN 1
#endif
#endif

namespace {

namespace fs = std::filesystem;

constexpr const char* kMemoryText = "*** Memory Buffer Is Full ***\n";
constexpr int kMemoryStatus = 2;

// Runs run_program with `fn` and `args` in a child; its output and status.
childtest::Ended run_in_child(zsys::ProgramFn fn, std::vector<std::string> args) {
    // The strings are local to the callback and stay alive until run_program returns, since argv
    // only points into them. The closing null is not counted: three arguments make five entries
    // and an argc of 4.
    return childtest::run_captured([&] {
        std::vector<char*> argv;
        std::string prog = "prog";
        argv.push_back(prog.data());
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return zsys::run_program(static_cast<int>(argv.size() - 1), argv.data(), fn, kMemoryText, kMemoryStatus);
    });
}

// ---------------------------------------------------------------- the ways a run ends

struct EndCase {
    // The name also becomes the test's name, so it must be unique and made of letters, digits or
    // underscores. args leaves out the program name; out is the complete standard output, compared
    // exactly.
    const char* name;
    zsys::ProgramFn fn;
    std::vector<std::string> args;
    std::string out;
    int status;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EndCase.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

// The count as status and the brackets let one case check both directions: "b c" must arrive as
// one argument, giving status 3 rather than 4.
int echo_args(zsys::Console& con, const std::vector<std::string>& args) {
    con.write("args:");
    for (const std::string& a : args) con.write(" [" + a + "]");
    con.write("\n");
    return static_cast<int>(args.size());
}

int exit_run(zsys::Console& con, const std::vector<std::string>&) {
    con.write("before the error\n");
    // 7 differs from kMemoryStatus, so a run that took the path for other exceptions would show.
    throw zsys::ExitRun{7};
}

int throws_bad_alloc(zsys::Console& con, const std::vector<std::string>&) {
    con.write("reading\n");
    throw std::bad_alloc();
}

int throws_length_error(zsys::Console& con, const std::vector<std::string>&) {
    con.write("growing\n");
    std::vector<int> v;
    // reserve rejects a size above max_size() before it allocates, so this needs no real shortage
    // of memory.
    v.reserve(v.max_size() + 1);   // std::length_error
    return 0;
}

int throws_other(zsys::Console& con, const std::vector<std::string>&) {
    con.write("odd\n");
    // The exception's own text must not reach standard output: the case expects "odd" alone,
    // without the memory text.
    throw std::runtime_error("unexpected");
}

// A console text longer than the console's buffer, in pieces and whole.
int long_text(zsys::Console& con, const std::vector<std::string>&) {
    // The numbered lines come to 28890 bytes and show lost or reordered pieces; the single write
    // of 20000 bytes then follows whatever is still collected.
    for (int i = 0; i < 3000; ++i) con.write("line " + std::to_string(i) + "\n");
    con.write(std::string(20000, 'x'));
    con.write("\nend\n");
    return 0;
}

std::string long_text_out() {
    std::string s;
    for (int i = 0; i < 3000; ++i) s += "line " + std::to_string(i) + "\n";
    return s + std::string(20000, 'x') + "\nend\n";
}

std::vector<EndCase> end_cases() {
    return {
        {"StatusAndArguments", echo_args, {"a.obj", "TO", "b c"}, "args: [a.obj] [TO] [b c]\n", 3},
        {"NoArguments", echo_args, {}, "args:\n", 0},
        {"ExitRunGivesItsStatus", exit_run, {}, "before the error\n", 7},
        {"BadAllocGivesTheMemoryText", throws_bad_alloc, {}, std::string("reading\n") + kMemoryText, kMemoryStatus},
        {"LengthErrorGivesTheMemoryText", throws_length_error, {}, std::string("growing\n") + kMemoryText,
         kMemoryStatus},
        {"OtherExceptionGivesTheStatusAlone", throws_other, {}, "odd\n", kMemoryStatus},
        {"LongTextsReachStandardOutputInOrder", long_text, {}, long_text_out(), 0},
    };
}

class RunEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunEnds, OutputAndStatus) {
    const EndCase& c = GetParam();
    const childtest::Ended e = run_in_child(c.fn, c.args);
    // The status means something only for a child that exited, so a death by signal stops the test
    // here.
    ASSERT_TRUE(e.exited) << "signal " << e.signal;
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Program, RunEnds, ::testing::ValuesIn(end_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- exhausted memory

#ifndef ZOL_TEST_ASAN

// Memory taken and never given back, so that the memory text is written
// while no memory is left.
std::vector<void*>* hoard = nullptr;

// The loop ends only by an exception from operator new or from the vector's growth. The vector is
// reached through a global pointer because a local one would give back its pointer array during
// unwinding, before the memory text is written.
int exhaust_memory(zsys::Console& con, const std::vector<std::string>&) {
    con.write("linking\n");
    hoard = new std::vector<void*>;
    for (;;) {
        void* p = ::operator new(64 * 1024);
        static_cast<char*>(p)[0] = 1;
        hoard->push_back(p);
    }
}

// The address space the process holds now.
rlim_t address_space_now() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    // The first number in statm is the total size in pages, so 5000 pages of 4096 bytes give
    // 20480000. An unreadable file gives 0.
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

#endif

TEST(RunMemory, ExhaustedMemoryEndsWithTheMemoryTextAndStatus) {
#ifdef ZOL_TEST_ASAN
    GTEST_SKIP() << "the address sanitizer ends a process whose allocation fails itself";
#else
    robust::Watchdog w;
    for (rlim_t room : {rlim_t{2} << 20, rlim_t{16} << 20}) {
        SCOPED_TRACE(room);
        const childtest::Ended e = childtest::run_captured([&] {
            // Measured and set inside the child, so the room counts from the child's own size and
            // the test process keeps its limits. Status 99 marks a limit that could not be set.
            rlimit lim{address_space_now() + room, address_space_now() + room};
            if (::setrlimit(RLIMIT_AS, &lim) != 0) return 99;
            char prog[] = "prog";
            char* argv[] = {prog, nullptr};
            return zsys::run_program(1, argv, exhaust_memory, kMemoryText, kMemoryStatus);
        });
        ASSERT_TRUE(e.exited) << "signal " << e.signal;
        EXPECT_EQ(e.status, kMemoryStatus);
        EXPECT_EQ(e.out, std::string("linking\n") + kMemoryText);
    }
#endif
}

// ---------------------------------------------------------------- the signal cleanup

std::string held_output;
// The program function receives only the console and arguments, so the path and pipe ends travel
// through these globals, which must be set before the child is spawned.
int held_ready_fd = -1, held_hold_fd = -1;

int write_and_hold(zsys::Console& con, const std::vector<std::string>&) {
    con.write("writing\n");
    zsys::File f;
    if (!f.create(held_output)) return 1;
    std::vector<char> bytes(100000, 'z');
    if (!f.write(bytes.data(), bytes.size())) return 2;
    // Sent only after the write succeeded, so the parent's signal arrives while the output is open
    // and not completed.
    const char c = 1;
    (void)!::write(held_ready_fd, &c, 1);
    // Nothing is ever sent on this pipe; the read just keeps the child here until the signal ends
    // it.
    char r;
    (void)!::read(held_hold_fd, &r, 1);
    return 3;
}

TEST(RunSignals, RunProgramInstallsTheCleanup) {
    robust::Watchdog w;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const std::string d = omftest::temp_dir("run-signal-" + std::to_string(sig));
        omftest::write_file(d + "/prog.lnk", omftest::Bytes(10, 0x42));
        childtest::Pipe ready, hold;
        held_output = d + "/prog.lnk";
        held_ready_fd = ready.wr;
        held_hold_fd = hold.rd;
        const pid_t pid = childtest::spawn([] {
            char prog[] = "prog";
            char* argv[] = {prog, nullptr};
            return zsys::run_program(1, argv, write_and_hold, kMemoryText, kMemoryStatus);
        });
        // While the parent held a write end, the pipe could not report end of file if the child
        // ended early.
        ready.close_wr();
        ASSERT_TRUE(ready.wait());
        ASSERT_EQ(::kill(pid, sig), 0);
        const childtest::Ended e = childtest::reap(pid);
        // The child must die of the signal itself, not exit with a status after cleaning up.
        EXPECT_FALSE(e.exited);
        EXPECT_EQ(e.signal, sig);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(d)) names.push_back(entry.path().filename().string());
        // The folder holds the old file alone, so no partial output is left, and its ten bytes are
        // unchanged although 100000 had been written.
        EXPECT_EQ(names, std::vector<std::string>{"prog.lnk"});
        EXPECT_EQ(omftest::read_file(d + "/prog.lnk"), omftest::Bytes(10, 0x42));
    }
}

}  // namespace

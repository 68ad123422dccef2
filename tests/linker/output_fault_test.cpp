// The built zollink in a child process: killed at points of its writing,
// two runs writing one output at once, and its address space capped.  Each
// leaves the old linked module and print file as they were or the new ones
// whole, and nothing else behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/link_harness.h"
#include "support/linked_reader.h"
#include "support/omf_builder.h"

using namespace omftest;
using lnktest::Folder;

namespace fs = std::filesystem;

namespace {

const std::string kZollink = std::string(ZOL_BIN_DIR) + "/zollink";
const Bytes kOldOutput = {'o', 'l', 'd', ' ', 'l', 'n', 'k'};
const Bytes kOldPrint = {'o', 'l', 'd', ' ', 'm', 'a', 'p'};

// A program large enough that writing it takes a while: `n` modules, each
// with a code segment of 1 KB of data, a public and an external naming the
// next module's public.  The modules go into the folder `set` and the
// command into `set`.cmd, so that the folder of the outputs holds few
// files and is quickly looked at.
void put_program(const Folder& f, const std::string& set, int n, std::uint8_t fill) {
    fs::create_directories(set);
    std::string cmd;
    for (int i = 0; i < n; ++i) {
        const std::string name = set + "/m" + std::to_string(i);
        Image img;
        img.add(theadr("M" + std::to_string(i)))
            .add(lnames({"", "CODE"}))
            .add(segdef(acbp(1, 2), 1024, 2, 2, 1))
            .add(pubdef(0, 1, {{"P" + std::to_string(i), 0}}))
            .add(extdef({"P" + std::to_string((i + 1) % n)}))
            .add(ledata(1, 0, Bytes(1024, static_cast<std::uint8_t>(fill + i))))
            .add(modend_plain());
        f.put_raw(name + ".obj", img.data);
        cmd += (i ? ",\n" : "") + name + ".obj";
    }
    cmd += " TO p.lnk PRINT(p.mp1)\n";
    f.put_raw(set + ".cmd", Bytes(cmd.begin(), cmd.end()));
}

// A file for the children's console text, in a folder of its own beside
// the outputs.
std::string console_file() {
    fs::create_directories("console");
    return "console/text";
}

// The names in a folder.
std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(dir)) s.insert(e.path().filename().string());
    return s;
}

// A child running the built zollink in the current folder, its console in
// a file.  `as_limit` (bytes, 0: none) caps its address space.
struct Child {
    pid_t pid = -1;
    std::string console_file;

    Child(const std::vector<std::string>& args, const std::string& console, rlim_t as_limit = 0)
        : console_file(console) {
        std::vector<std::string> all{kZollink};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            if (in >= 0) ::dup2(in, 0);
            const int fd = ::open(console_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            if (as_limit != 0) {
                const rlimit r{as_limit, as_limit};
                ::setrlimit(RLIMIT_AS, &r);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    // Waits for the end; the wait status.
    int wait() {
        int st = 0;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return st;
    }
    // Whether it still runs (an ended child stays to be waited for).
    bool running() const {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }
    std::string console() const {
        const Bytes b = read_file(console_file);
        return std::string(b.begin(), b.end());
    }
};

// The outputs of an undisturbed run of the program in the current folder.
struct Reference {
    Bytes output, print;
};
Reference reference_run(const std::string& command_file, const std::string& console) {
    Child c({"@" + command_file}, console);
    const int st = c.wait();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << c.console();
    Reference r{read_file("p.lnk"), read_file("p.mp1")};
    EXPECT_TRUE(read_linked(r.output).ok());
    fs::remove("p.lnk");
    fs::remove("p.mp1");
    return r;
}

// A file of the folder holds its old bytes or the new ones whole.
void expect_old_or_whole(const std::string& name, const Bytes& old, const Bytes& whole) {
    ASSERT_TRUE(fs::exists(name)) << name;
    const Bytes now = read_file(name);
    EXPECT_TRUE(now == old || now == whole) << name << ": " << now.size() << " bytes, neither the old "
                                            << old.size() << " nor the new " << whole.size();
}

// A file the run leaves beside its outputs: after SIGKILL only a temporary
// named after one of them ("<output>.<pid>.tmp") may stay.
bool names_an_output(const std::string& file) {
    const auto temporary_of = [&](const std::string& output) {
        return file.size() > output.size() + 4 && file.compare(0, output.size() + 1, output + ".") == 0 &&
               file.compare(file.size() - 4, 4, ".tmp") == 0;
    };
    return temporary_of("p.lnk") || temporary_of("p.mp1");
}

// ---------------------------------------------------------------- killed runs

// Where the run is stopped: at once, or once it has written `files` files
// (new ones, such as the output's temporary and then the print file's, or
// the old outputs changed), one of them holding at least `bytes`.
struct KillCase {
    const char* name;
    int signal;
    int files;             // files written to wait for (0: none)
    std::uintmax_t bytes;  // ... the largest of them holding at least this
};
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

const KillCase kKillCases[] = {
    {"KillAtOnce", SIGKILL, 0, 0},
    {"KillWhenTheOutputIsBegun", SIGKILL, 1, 0},
    {"KillWhileTheOutputIsWritten", SIGKILL, 1, 256 * 1024},
    {"KillWhileThePrintFileIsOpen", SIGKILL, 2, 0},
    {"TermAtOnce", SIGTERM, 0, 0},
    {"TermWhenTheOutputIsBegun", SIGTERM, 1, 0},
    {"TermWhileTheOutputIsWritten", SIGTERM, 1, 256 * 1024},
    {"TermWhileThePrintFileIsOpen", SIGTERM, 2, 0},
    {"IntWhileTheOutputIsWritten", SIGINT, 1, 256 * 1024},
    {"IntWhileThePrintFileIsOpen", SIGINT, 2, 0},
    {"HupWhileTheOutputIsWritten", SIGHUP, 1, 256 * 1024},
    {"HupWhileThePrintFileIsOpen", SIGHUP, 2, 0},
};

class KilledLink : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledLink, LeavesTheOldOutputsOrTheNewOnesWhole) {
    const KillCase& c = GetParam();
    ASSERT_TRUE(fs::exists(kZollink)) << kZollink;
    setenv("SOURCE_DATE_EPOCH", "0", 1);
    Folder f(std::string("out-fault-kill-") + c.name);
    put_program(f, "in", 3000, 0x11);
    const std::string con = console_file();
    const Reference ref = reference_run("in.cmd", con);
    write_file("p.lnk", kOldOutput);
    write_file("p.mp1", kOldPrint);
    const std::set<std::string> before = names_in(f.dir);

    Child child({"@in.cmd"}, con);
    // Wait for the point, or for the end of the run (then the signal comes
    // too late and the outputs must be the new ones).
    while (c.files > 0 && child.running()) {
        int written = 0;
        std::uintmax_t largest = 0;
        for (const std::string& n : names_in(f.dir)) {
            std::error_code ec;
            const std::uintmax_t size = fs::file_size(n, ec);
            if (ec) continue;
            // The old outputs are of one size; another size is this run's.
            const bool old_output = n == "p.lnk" || n == "p.mp1";
            if (before.count(n) && !(old_output && size != kOldOutput.size())) continue;
            ++written;
            largest = std::max(largest, size);
        }
        if (written >= c.files && largest >= c.bytes) break;
        std::this_thread::yield();
    }
    ::kill(child.pid, c.signal);
    const int st = child.wait();

    if (WIFEXITED(st)) {
        // The run ended before the signal.
        EXPECT_EQ(WEXITSTATUS(st), 0) << child.console();
        EXPECT_EQ(read_file("p.lnk"), ref.output);
        EXPECT_EQ(read_file("p.mp1"), ref.print);
    } else {
        ASSERT_TRUE(WIFSIGNALED(st)) << st;
        EXPECT_EQ(WTERMSIG(st), c.signal);
        expect_old_or_whole("p.lnk", kOldOutput, ref.output);
        expect_old_or_whole("p.mp1", kOldPrint, ref.print);
    }
    for (const std::string& n : names_in(f.dir)) {
        if (before.count(n)) continue;
        EXPECT_TRUE(c.signal == SIGKILL && names_an_output(n)) << "left behind: " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Link, KilledLink, ::testing::ValuesIn(kKillCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two runs that write one output name at once each leave a complete
// output; the one renamed last stands.
TEST(OutputFault, TwoRunsWritingOneOutputEachLeaveItWhole) {
    ASSERT_TRUE(fs::exists(kZollink)) << kZollink;
    setenv("SOURCE_DATE_EPOCH", "0", 1);
    Folder f("out-fault-race");
    put_program(f, "a", 1500, 0x22);
    put_program(f, "b", 1400, 0x33);
    const std::string con = console_file();
    const Reference a = reference_run("a.cmd", con);
    const Reference b = reference_run("b.cmd", con);
    ASSERT_NE(a.output, b.output);
    const std::set<std::string> before = names_in(f.dir);
    for (int round = 0; round < 3; ++round) {
        Child ca({"@a.cmd"}, con + "a");
        Child cb({"@b.cmd"}, con + "b");
        const int sa = ca.wait(), sb = cb.wait();
        EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0) << ca.console();
        EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0) << cb.console();
        const Bytes out = read_file("p.lnk"), map = read_file("p.mp1");
        EXPECT_TRUE(out == a.output || out == b.output) << "round " << round;
        EXPECT_TRUE(map == a.print || map == b.print) << "round " << round;
        std::set<std::string> after = names_in(f.dir);
        after.erase("p.lnk");
        after.erase("p.mp1");
        EXPECT_EQ(after, before) << "round " << round;
    }
}

// ---------------------------------------------------------------- memory

// The built program under a cap on its address space: it ends with its own
// memory message and status 2, or links whole when the memory suffices;
// an old output stays as it was unless the new one is whole.
TEST(OutputFault, ExhaustedMemoryEndsWithTheMemoryMessage) {
    ASSERT_TRUE(fs::exists(kZollink)) << kZollink;
    setenv("SOURCE_DATE_EPOCH", "0", 1);
    Folder f("out-fault-memory");
    put_program(f, "in", 500, 0x44);
    const std::string con = console_file();
    const Reference ref = reference_run("in.cmd", con);
    {
        // A program built with AddressSanitizer reserves its shadow memory
        // at the start and cannot run under any such cap.
        Child probe({"missing.obj"}, con, rlim_t{512} << 20);
        const int st = probe.wait();
        if (probe.console().find("AddressSanitizer") != std::string::npos || !WIFEXITED(st))
            GTEST_SKIP() << "the program under test cannot start under a memory cap:\n" << probe.console();
    }
    for (rlim_t mb : {3, 4, 5, 6, 8, 12, 16, 64}) {
        SCOPED_TRACE(std::to_string(mb) + " MB");
        write_file("p.lnk", kOldOutput);
        write_file("p.mp1", kOldPrint);
        const std::set<std::string> before = names_in(f.dir);
        Child c({"@in.cmd"}, con, mb << 20);
        const int st = c.wait();
        const std::string text = c.console();
        ASSERT_TRUE(WIFEXITED(st)) << "status " << st << "\n" << text;
        if (WEXITSTATUS(st) == 0) {
            EXPECT_EQ(read_file("p.lnk"), ref.output);
            EXPECT_EQ(read_file("p.mp1"), ref.print);
        } else {
            EXPECT_EQ(WEXITSTATUS(st), 2) << text;
            EXPECT_NE(text.find("*** Memory Buffer Is Full ***\n"), std::string::npos) << text;
            expect_old_or_whole("p.lnk", kOldOutput, ref.output);
            expect_old_or_whole("p.mp1", kOldPrint, ref.print);
        }
        EXPECT_EQ(names_in(f.dir), before);
    }
}

}  // namespace

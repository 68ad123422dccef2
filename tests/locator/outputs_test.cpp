// How the locator replaces its absolute module and print file: a failed
// write, a killed run, a run out of memory or an error leaves the old
// files as they were or the new ones whole, and nothing behind but the
// temporaries of a run killed outright.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "out_support.h"
#include "robust/child_faults.h"

namespace {

using namespace outtest;   // Folder, Linked, LocRun, Bytes, Rec

// A test's folder for inputs and outputs of many megabytes: removed with
// all it holds when the test ends.
struct LargeFolder {
    Folder f;
    explicit LargeFolder(const std::string& tag) : f(tag) {}
    ~LargeFolder() {
        std::error_code ec;
        std::filesystem::current_path(f.saved, ec);
        std::filesystem::remove_all(f.dir, ec);
    }
    std::string text(const std::string& name) const { return f.text(name); }
};

const Bytes kOldAbs = {'o', 'l', 'd', ' ', 'a', 'b', 's'};
const Bytes kOldMap = {'o', 'l', 'd', ' ', 'm', 'a', 'p'};

// A linked module of `modules` bodies, each with eight publics and
// `data_records` data records of 1,000 bytes spread over eight segments.
Linked program(unsigned modules, unsigned data_records) {
    Linked m;
    for (unsigned s = 0; s < 8; ++s) m.segs.push_back({.name = "CODE" + std::to_string(s), .length = 0xF000});
    for (unsigned i = 0; i < modules; ++i) {
        Rec p(omftest::PUBDEF);
        p.idx(0).idx(i % 8 + 1);
        for (unsigned k = 0; k < 8; ++k) p.name("PUBLIC_" + std::to_string(i) + "_" + std::to_string(k)).w(k * 2).idx(0);
        m.body.push_back(p.bytes());
    }
    unsigned r = 0;
    for (unsigned i = 0; i < modules; ++i) {
        m.body.push_back(omftest::theadr("MOD" + std::to_string(i)).bytes());
        for (unsigned k = 0; k < data_records; ++k, ++r) {
            Bytes data(1000, static_cast<std::uint8_t>(r));
            m.body.push_back(omftest::ledata(r % 8 + 1, (r / 8) % 60 * 1000, data).bytes());
        }
    }
    return m;
}

// The files of the current folder.
std::set<std::string> listing() {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(".")) names.insert(e.path().filename().string());
    return names;
}

// What a whole run leaves, for comparison.
struct Made {
    Bytes abs;
    std::string map;
};

Made made() {
    const Bytes map = omftest::read_file("prog.mp2");
    return {omftest::read_file("prog.abs"), without_time(std::string(map.begin(), map.end()))};
}

// ---------------------------------------------------------------- failed writes

struct WriteCase {
    std::string what;
    bool print;          // with a print file
    bool old_files;      // an old absolute module and print file are there
    double at;           // where the writes fail, as a share of the bytes of a whole run
    int err;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.what; }

std::vector<WriteCase> write_cases() {
    std::vector<WriteCase> cases;
    const std::pair<const char*, double> points[] = {{"first_byte", 0.0}, {"early", 0.01}, {"quarter", 0.25},
                                                     {"half", 0.5},       {"late", 0.9},   {"last_byte", 1.0}};
    for (bool print : {true, false})
        for (bool old : {true, false})
            for (const auto& [name, at] : points) {
                const int err = at < 0.3 ? ENOSPC : EIO;
                cases.push_back({std::string(print ? "print_" : "noprint_") + (old ? "old_" : "new_") + name +
                                     (err == ENOSPC ? "_full" : "_eio"),
                                 print, old, at, err});
            }
    return cases;
}

class LocWriteFault : public ::testing::TestWithParam<WriteCase> {};

// A write that fails anywhere ends the run with the write-error text and
// status 1; neither file replaces what its name had, no temporary stays.
TEST_P(LocWriteFault, LeavesTheOldFilesAndNoTemporary) {
    const WriteCase& c = GetParam();
    LargeFolder f("wfault_" + c.what);
    omftest::write_file("prog.lnk", program(60, 4).image());
    const std::string cmd = std::string("prog.lnk TO prog.abs NOIC") + (c.print ? "" : " NOPRINT");
    std::uint64_t total = 0;
    {
        LocRun whole;
        ASSERT_EQ(whole.go(cmd), 0) << whole.con.out;
        total = std::filesystem::file_size("prog.abs") + (c.print ? std::filesystem::file_size("prog.mp2") : 0);
        std::filesystem::remove("prog.abs");
        std::filesystem::remove("prog.mp2");
    }
    ASSERT_GT(total, 200000u);
    if (c.old_files) {
        omftest::write_file("prog.abs", kOldAbs);
        omftest::write_file("prog.mp2", kOldMap);
    }
    const std::set<std::string> before = listing();
    const std::uint64_t after = std::min<std::uint64_t>(static_cast<std::uint64_t>(c.at * total), total - 1);
    LocRun r;
    zsys::set_write_fault(after, c.err);
    const int status = r.go(cmd);
    zsys::clear_write_fault();
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(r.said("ERROR : MEMORY OVERFLOW OR WRITE ERROR")) << r.con.out;
    EXPECT_EQ(listing(), before);
    if (c.old_files) {
        EXPECT_TRUE(omftest::read_file("prog.abs") == kOldAbs);
        EXPECT_TRUE(omftest::read_file("prog.mp2") == kOldMap);
    }
    EXPECT_EQ(zsys::live_temporaries(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Writes, LocWriteFault, ::testing::ValuesIn(write_cases()),
                         [](const ::testing::TestParamInfo<WriteCase>& i) { return i.param.what; });

// With room for every byte the run writes, both files are replaced whole.
TEST(LocWriteFault2, RoomForEveryByteReplacesBothWhole) {
    LargeFolder f("wfault_room");
    omftest::write_file("prog.lnk", program(60, 4).image());
    LocRun whole;
    ASSERT_EQ(whole.go("prog.lnk TO prog.abs NOIC"), 0) << whole.con.out;
    const Made ref = made();
    const std::uint64_t total = std::filesystem::file_size("prog.abs") + std::filesystem::file_size("prog.mp2");
    omftest::write_file("prog.abs", kOldAbs);
    omftest::write_file("prog.mp2", kOldMap);
    LocRun r;
    zsys::set_write_fault(total, ENOSPC);
    const int status = r.go("prog.lnk TO prog.abs NOIC");
    zsys::clear_write_fault();
    EXPECT_EQ(status, 0) << r.con.out;
    const Made now = made();
    EXPECT_TRUE(now.abs == ref.abs);
    EXPECT_EQ(now.map, ref.map);
    EXPECT_EQ(listing(), (std::set<std::string>{"prog.lnk", "prog.abs", "prog.mp2"}));
}

// ---------------------------------------------------------------- errors

struct ErrorCase {
    const char* what;
    Bytes input;
    const char* said;
};

class LocErrorOutputs : public ::testing::TestWithParam<ErrorCase> {};

// An input the locator refuses makes no absolute module and leaves an old
// one alone; the print file is there with the error in it.
TEST_P(LocErrorOutputs, NoModuleAndThePrintFileHoldsTheError) {
    const ErrorCase& c = GetParam();
    for (bool old : {false, true}) {
        Folder f(std::string("errout_") + c.what + (old ? "_old" : "_new"));
        omftest::write_file("prog.lnk", c.input);
        if (old) {
            omftest::write_file("prog.abs", kOldAbs);
            omftest::write_file("prog.mp2", kOldMap);
        }
        LocRun r;
        EXPECT_EQ(r.go("prog.lnk TO prog.abs"), 1);
        EXPECT_TRUE(r.said(c.said)) << r.con.out;
        std::set<std::string> want = {"prog.lnk", "prog.mp2"};
        if (old) want.insert("prog.abs");
        EXPECT_EQ(listing(), want);
        if (old) {
            EXPECT_TRUE(omftest::read_file("prog.abs") == kOldAbs);
        }
        EXPECT_NE(f.text("prog.mp2").find(c.said), std::string::npos) << f.text("prog.mp2");
        EXPECT_EQ(zsys::live_temporaries(), 0u);
    }
}

Bytes garbage() {
    Bytes b(3000);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return b;
}

Bytes object_module() {
    omftest::Image img;
    img.add(omftest::theadr("OBJ"));
    img.add(omftest::modend_plain());
    return img.data;
}

Bytes bad_late_record() {
    Linked m = program(3, 2);
    m.body.back() = omftest::ledata(1, 0, Bytes(10, 1)).bytes_bad_checksum();
    return m.image();
}

INSTANTIATE_TEST_SUITE_P(Inputs, LocErrorOutputs,
                         ::testing::Values(ErrorCase{"empty", {}, "Error 12"},
                                           ErrorCase{"garbage", garbage(), "Error 12"},
                                           ErrorCase{"object_module", object_module(), "Error 12"},
                                           ErrorCase{"bad_record_in_the_second_pass", bad_late_record(), "Error 12"}),
                         [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.what); });

// ---------------------------------------------------------------- the program killed

const std::string& vorne_bin() {
    static const std::string bin = std::string(ZOL_BIN_DIR) + "/vorne";
    return bin;
}

// Starts the built vorne with `args` in the current folder, its console
// into out.txt.
pid_t start_vorne(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string bin = vorne_bin();
    argv.push_back(bin.data());
    std::vector<std::string> own(args);
    for (std::string& a : own) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// The size of a file, or -1 when there is none.
long long size_of(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

struct KillCase {
    std::string what;
    int sig;
    double at;   // the share of the absolute module written when the signal comes
};
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.what; }

std::vector<KillCase> kill_cases() {
    std::vector<KillCase> cases;
    const std::pair<const char*, int> sigs[] = {{"kill", SIGKILL}, {"term", SIGTERM}, {"int", SIGINT}, {"hup", SIGHUP}};
    const std::pair<const char*, double> points[] = {{"begun", 0.0}, {"half", 0.5}, {"near_the_end", 0.9}};
    for (const auto& [sname, sig] : sigs)
        for (const auto& [pname, at] : points) cases.push_back({std::string(sname) + "_" + pname, sig, at});
    return cases;
}

// The large module the program is killed on, made once, and what a whole
// run of it makes.
struct Large {
    Bytes input;
    std::uint64_t abs_size = 0;
    Made ref;
};

const Large& large() {
    static const Large l = [] {
        Large x;
        x.input = program(400, 50).image();
        LargeFolder f("kill_reference");
        omftest::write_file("prog.lnk", x.input);
        const pid_t pid = start_vorne({"prog.lnk", "TO", "prog.abs", "NOIC"});
        int st = 0;
        ::waitpid(pid, &st, 0);
        if (WIFEXITED(st) && WEXITSTATUS(st) == 0) {
            x.ref = made();
            x.abs_size = x.ref.abs.size();
        }
        return x;
    }();
    return l;
}

class LocKilled : public ::testing::TestWithParam<KillCase> {};

// A signal while the absolute module is being written: the old files stay
// as they were.  SIGTERM, SIGINT and SIGHUP remove the temporaries and end
// the program by that signal; after SIGKILL only the two temporaries,
// named after their files, are left.
TEST_P(LocKilled, OldFilesStayAndOnlyRecognisableTemporariesRemain) {
    const KillCase& c = GetParam();
    const Large& l = large();
    ASSERT_GT(l.abs_size, 10'000'000u) << "the reference run failed";
    LargeFolder f("killed_" + c.what);
    omftest::write_file("prog.lnk", l.input);
    // Stops the program once its absolute module has that many bytes (at
    // least one: the command's test of the output name makes and removes an
    // empty temporary of the same name).  A run that this watch misses (the
    // machine busy elsewhere) is tried again, from the old files.
    const long long want = std::max(1LL, static_cast<long long>(c.at * static_cast<double>(l.abs_size)));
    bool reached = false;
    pid_t pid = -1;
    std::string abs_tmp, map_tmp;
    for (int attempt = 0; attempt < 5 && !reached; ++attempt) {
        omftest::write_file("prog.abs", kOldAbs);
        omftest::write_file("prog.mp2", kOldMap);
        pid = start_vorne({"prog.lnk", "TO", "prog.abs", "NOIC"});
        ASSERT_GT(pid, 0);
        abs_tmp = "prog.abs." + std::to_string(pid) + ".tmp";
        map_tmp = "prog.mp2." + std::to_string(pid) + ".tmp";
        bool ended = false;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < until;) {
            const long long n = size_of(abs_tmp);
            if (n >= 0 && n >= want) {
                ::kill(pid, SIGSTOP);
                reached = true;
                break;
            }
            int st = 0;
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        if (!reached && !ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    if (!reached) FAIL() << "the program ended before its module reached " << want << " bytes\n" << f.text("out.txt");
    // Stopped mid-way: the old files are whole, the new ones in temporaries.
    EXPECT_TRUE(omftest::read_file("prog.abs") == kOldAbs);
    EXPECT_TRUE(omftest::read_file("prog.mp2") == kOldMap);
    EXPECT_GE(size_of(map_tmp), 0);
    ::kill(pid, c.sig);
    ::kill(pid, SIGCONT);
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == c.sig) << "status " << st << "\n" << f.text("out.txt");
    EXPECT_TRUE(omftest::read_file("prog.abs") == kOldAbs);
    EXPECT_TRUE(omftest::read_file("prog.mp2") == kOldMap);
    std::set<std::string> left = listing();
    for (const char* mine : {"prog.lnk", "prog.abs", "prog.mp2", "out.txt"}) left.erase(mine);
    if (c.sig == SIGKILL)
        EXPECT_EQ(left, (std::set<std::string>{abs_tmp, map_tmp}));
    else
        EXPECT_TRUE(left.empty()) << *left.begin();
}

INSTANTIATE_TEST_SUITE_P(Signals, LocKilled, ::testing::ValuesIn(kill_cases()),
                         [](const ::testing::TestParamInfo<KillCase>& i) { return i.param.what; });

// Two runs writing the same names at once each end with status 0, and the
// files are whole: the last to be renamed.
TEST(LocKilled2, TwoRunsAtOnceLeaveWholeFiles) {
    const Large& l = large();
    ASSERT_GT(l.abs_size, 0u) << "the reference run failed";
    LargeFolder f("two_runs");
    omftest::write_file("prog.lnk", l.input);
    const pid_t a = start_vorne({"prog.lnk", "TO", "prog.abs", "NOIC"});
    const pid_t b = start_vorne({"prog.lnk", "TO", "prog.abs", "NOIC"});
    for (pid_t p : {a, b}) {
        int st = 0;
        ASSERT_EQ(::waitpid(p, &st, 0), p);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    }
    const Made now = made();
    EXPECT_TRUE(now.abs == l.ref.abs);
    EXPECT_EQ(now.map, l.ref.map);
    std::set<std::string> left = listing();
    EXPECT_EQ(left, (std::set<std::string>{"prog.lnk", "prog.abs", "prog.mp2", "out.txt"}));
}

// ---------------------------------------------------------------- memory

// Under every address-space limit at which the program starts (below some
// limit the runtime's own start-up fails before the program says a word;
// above the lowest limit at which it speaks it must always speak), it ends
// with status 0 and whole files, or with error 4, status 1,
// the old module untouched and no temporary left: never by a signal.  The
// limits are tried on the program built without the address sanitizer,
// whose shadow memory alone exceeds them.
TEST(LocMemory, EveryLimitEndsWithError4OrWholeFiles) {
    const std::string prog = robust::limit_program(ZOL_BIN_DIR, "vorne");
    ASSERT_TRUE(std::filesystem::exists(prog)) << prog;
    const std::vector<std::string> argv{prog, "prog.lnk", "TO", "prog.abs", "NOIC"};
    LargeFolder f("memlimit");
    omftest::write_file("prog.lnk", program(300, 4).image());
    const robust::ChildEnd whole = robust::run_limited(f.f.dir, argv, 0);
    ASSERT_TRUE(whole.exited && whole.status == 0) << whole.console;
    const Made ref = made();
    unsigned started = 0, error4 = 0, whole_runs = 0;
    for (std::uint64_t kb = 512; kb <= 16 * 1024; kb += 128) {
        SCOPED_TRACE("limit " + std::to_string(kb) + " KB");
        omftest::write_file("prog.abs", kOldAbs);
        omftest::write_file("prog.mp2", kOldMap);
        const robust::ChildEnd e = robust::run_limited(f.f.dir, argv, kb * 1024);
        const std::string& out = e.console;
        const bool spoke = out.rfind("8086/8087/8088/80186 Object Code Locater", 0) == 0 ||
                           out.rfind("\nError 4:  Insufficient memory\n", 0) == 0;
        if (!spoke) {
            // It could not start at all.
            EXPECT_EQ(started, 0u) << (e.exited ? "status " : "signal ") << e.status
                                   << " above a limit at which it started\n" << out;
            continue;
        }
        ++started;
        ASSERT_TRUE(e.exited) << "ended by signal " << e.status << "\n" << out;
        std::set<std::string> left = listing();
        EXPECT_EQ(left, (std::set<std::string>{"prog.lnk", "prog.abs", "prog.mp2"}));
        if (e.status == 0) {
            ++whole_runs;
            const Made now = made();
            EXPECT_TRUE(now.abs == ref.abs);
            EXPECT_EQ(now.map, ref.map);
            continue;
        }
        ++error4;
        EXPECT_EQ(e.status, 1) << out;
        EXPECT_NE(out.find("Error 4:  Insufficient memory"), std::string::npos) << out;
        EXPECT_TRUE(omftest::read_file("prog.abs") == kOldAbs);
        const Bytes map = omftest::read_file("prog.mp2");
        EXPECT_TRUE(map == kOldMap || std::string(map.begin(), map.end()).find("Error 4") != std::string::npos);
    }
    EXPECT_GT(error4, 0u);
    EXPECT_GT(whole_runs, 0u);
}

}  // namespace

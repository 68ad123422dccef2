// Test support of the programs' fault tables: a built program run as a child
// process in a folder, either stopped (ptrace) at the entry of one of its
// system calls on files and ended there by a signal, or run under an
// address-space limit; and the names of the files a run leaves.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace robust {

// The system calls a stop can be placed at: a write to a file in the run's
// folder, and a rename (the one that puts an output in its place).
enum class Call { Write, Rename };

// Where a traced run is ended: at the entry of the n-th call (from 1) of
// the kind, the signal is sent and the run let go on untraced.
struct Stop {
    Call call = Call::Write;
    unsigned nth = 0;
    int signal = SIGKILL;
};

// How a child ended.
struct ChildEnd {
    bool started = false;      // the program could be run at all
    bool exited = false;       // ended by exit, else by a signal
    int status = -1;           // the exit status, or the signal's number
    std::string console;       // its standard output and error
    unsigned writes = 0, renames = 0;   // calls a traced run made before it ended or was stopped
    std::uint64_t written = 0;          // the bytes those writes asked to write (write, pwrite64)
    bool stopped = false;      // the stop was reached
};

namespace detail {

inline std::vector<char*> c_strings(std::vector<std::string>& v) {
    std::vector<char*> p;
    for (auto& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void fill_end(ChildEnd& e, int wstatus) {
    e.exited = WIFEXITED(wstatus);
    e.status = e.exited ? WEXITSTATUS(wstatus) : WTERMSIG(wstatus);
}

// Exit statuses of a child that could not get as far as the program.
constexpr int kNoExec = 127, kNoTrace = 126;

// Forks and runs `argv` in `dir` with standard output and error in
// `console`; `traced` asks for ptrace, `limit` (when not 0) sets the
// address-space limit.  Everything the child needs is made before the fork.
inline pid_t spawn(const std::string& dir, std::vector<std::string> argv, const std::string& console, bool traced,
                   rlim_t limit) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.emplace_back(*e);
    // LeakSanitizer cannot stop the world of a traced process.
    env.emplace_back(traced ? "ASAN_OPTIONS=detect_leaks=0" : "ASAN_OPTIONS=");
    std::vector<char*> args = c_strings(argv), envp = c_strings(env);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int fd = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(kNoExec);
    ::close(fd);
    if (traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kNoTrace);
    if (limit != 0) {
        struct rlimit r{limit, limit};
        if (::setrlimit(RLIMIT_AS, &r) != 0) ::_exit(kNoExec);
    }
    ::execve(args[0], args.data(), envp.data());
    ::_exit(kNoExec);
}

#if defined(__x86_64__)
// The call a traced child stopped at the entry of, when it is one of
// those counted: a write to a descriptor open on a file in `dir` (an
// absolute, canonical path), or a rename.
inline std::optional<Call> call_of(pid_t pid, const user_regs_struct& r, const std::string& dir) {
    switch (r.orig_rax) {
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
    case SYS_pwritev2: {
        std::error_code ec;
        const auto target =
            std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(r.rdi), ec);
        if (ec || target.string().rfind(dir + "/", 0) != 0) return std::nullopt;
        return Call::Write;
    }
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2: return Call::Rename;
    default: return std::nullopt;
    }
}
#endif

}  // namespace detail

// Runs the program `argv[0]` (a path) with its arguments in `dir` under
// ptrace, counting its writes to files and its renames; with `stop`, ends
// it there.  `started` is false when tracing is not possible here (the
// stops read the registers of an x86-64 process).
inline ChildEnd run_traced(const std::string& dir, const std::vector<std::string>& argv,
                           std::optional<Stop> stop = std::nullopt) {
    ChildEnd e;
#if !defined(__x86_64__)
    (void)dir, (void)argv, (void)stop;
    return e;
#else
    const std::string console = dir + ".console";
    const pid_t pid = detail::spawn(dir, argv, console, true, 0);
    if (pid < 0) return e;
    int ws = 0;
    ::waitpid(pid, &ws, 0);   // stopped at the exec
    if (!WIFSTOPPED(ws)) {
        detail::fill_end(e, ws);
        e.started = !(e.exited && (e.status == detail::kNoTrace || e.status == detail::kNoExec));
        e.console = detail::slurp(console);
        return e;
    }
    e.started = true;
    const std::string where = std::filesystem::canonical(dir).string();
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    bool in_call = false;
    long deliver = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(deliver));
        deliver = 0;
        if (::waitpid(pid, &ws, 0) < 0) break;
        if (WIFEXITED(ws) || WIFSIGNALED(ws)) break;
        const int sig = WSTOPSIG(ws);
        if (sig != (SIGTRAP | 0x80)) {
            deliver = sig;   // a signal of the program's own: passed on
            continue;
        }
        if (!in_call) {
            user_regs_struct regs{};
            ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
            if (auto c = detail::call_of(pid, regs, where)) {
                const unsigned n = *c == Call::Write ? ++e.writes : ++e.renames;
                if (*c == Call::Write && (regs.orig_rax == SYS_write || regs.orig_rax == SYS_pwrite64))
                    e.written += regs.rdx;
                if (stop && stop->call == *c && stop->nth == n) {
                    e.stopped = true;
                    ::kill(pid, stop->signal);
                    if (stop->signal != SIGKILL) ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
                    ::waitpid(pid, &ws, 0);
                    break;
                }
            }
        }
        in_call = !in_call;
    }
    detail::fill_end(e, ws);
    e.console = detail::slurp(console);
    return e;
#endif
}

// Runs the program `argv[0]` with its arguments in `dir` with its address
// space limited to `bytes`.
inline ChildEnd run_limited(const std::string& dir, const std::vector<std::string>& argv, std::uint64_t bytes) {
    ChildEnd e;
    const std::string console = dir + ".console";
    const pid_t pid = detail::spawn(dir, argv, console, false, static_cast<rlim_t>(bytes));
    if (pid < 0) return e;
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    detail::fill_end(e, ws);
    e.started = !(e.exited && e.status == detail::kNoExec);
    e.console = detail::slurp(console);
    return e;
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> n;
    for (const auto& f : std::filesystem::directory_iterator(dir)) n.push_back(f.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
}

// Whether `name` is the temporary the platform writes an output `output`
// (a name without a folder) through: "<output>.<digits>[.<digits>].tmp".
inline bool is_output_temporary(const std::string& name, const std::string& output) {
    if (name.rfind(output + ".", 0) != 0 || name.size() < output.size() + 6) return false;
    if (name.compare(name.size() - 4, 4, ".tmp") != 0) return false;
    const std::string mid = name.substr(output.size() + 1, name.size() - output.size() - 5);
    if (mid.empty() || mid.front() == '.' || mid.back() == '.') return false;
    return std::all_of(mid.begin(), mid.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// The address-space limit tests run a program built without
// AddressSanitizer, whose shadow memory alone exceeds any such limit: in a
// sanitized build the copy "<program>_noasan" beside the program.
inline std::string limit_program(const std::string& bin_dir, const std::string& program) {
#if defined(__SANITIZE_ADDRESS__)
    return bin_dir + "/" + program + "_noasan";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return bin_dir + "/" + program + "_noasan";
#else
    return bin_dir + "/" + program;
#endif
#else
    return bin_dir + "/" + program;
#endif
}

// Where a table of signal cases stops the program: at its first, middle
// or last write to a file of its folder, or at its rename; `writes` is how
// many writes a whole run makes.
enum class Point { FirstWrite, MiddleWrite, LastWrite, Rename };

inline const char* point_name(Point p) {
    switch (p) {
    case Point::FirstWrite: return "FirstWrite";
    case Point::MiddleWrite: return "MiddleWrite";
    case Point::LastWrite: return "LastWrite";
    case Point::Rename: return "Rename";
    }
    return "?";
}

inline const char* signal_name(int sig) {
    switch (sig) {
    case SIGKILL: return "Kill";
    case SIGTERM: return "Term";
    case SIGINT: return "Int";
    case SIGHUP: return "Hup";
    }
    return "?";
}

inline Stop stop_at(Point p, int signal, unsigned writes) {
    Stop stop;
    stop.signal = signal;
    switch (p) {
    case Point::FirstWrite: stop.nth = 1; break;
    case Point::MiddleWrite: stop.nth = writes / 2; break;
    case Point::LastWrite: stop.nth = writes; break;
    case Point::Rename:
        stop.call = Call::Rename;
        stop.nth = 1;
        break;
    }
    return stop;
}

// The smallest address-space limit, in steps of `step` bytes up to 256 MB,
// under which `program` started in `dir` without arguments ends with its
// usage status: the lowest limit at which the program can start at all
// (0 when none).
inline std::uint64_t lowest_start_limit(const std::string& dir, const std::string& program, int usage_status,
                                        std::uint64_t step) {
    for (std::uint64_t lim = step; lim <= 256 * 1024 * 1024ull; lim += step) {
        const ChildEnd e = run_limited(dir, {program}, lim);
        if (e.started && e.exited && e.status == usage_status) return lim;
    }
    return 0;
}

// A memory sweep: `argv` run under address-space limits from `start` up in
// steps of `step`, `count` of them at most, each in the folder `prepare()`
// makes; `check(limit, end, folder)` sees each run.  The sweep ends after
// a run that exits with status 0 or ends by a signal.
template <class Prepare, class Check>
void sweep_limits(const std::vector<std::string>& argv, std::uint64_t start, std::uint64_t step, unsigned count,
                  Prepare prepare, Check check) {
    for (unsigned i = 0; i < count; ++i) {
        const std::uint64_t lim = start + i * step;
        const std::string dir = prepare();
        const ChildEnd e = run_limited(dir, argv, lim);
        check(lim, e, dir);
        if (!e.exited || e.status == 0) return;
    }
}

}  // namespace robust

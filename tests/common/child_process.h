// Child processes for the tests of the platform layer: a forked body whose
// exit status and standard output the test reads back, and the pipes that
// hold a child at a chosen point of its work.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace childtest {

// A pipe; each end closes with the object.
struct Pipe {
    int rd = -1, wr = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) == 0) {
            rd = fds[0];
            wr = fds[1];
        }
    }
    ~Pipe() {
        close_rd();
        close_wr();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void close_rd() {
        if (rd >= 0) ::close(rd);
        rd = -1;
    }
    void close_wr() {
        if (wr >= 0) ::close(wr);
        wr = -1;
    }
    // One byte: the child tells it has reached its point, or the test lets
    // it go on.
    void signal() const {
        const char c = 1;
        (void)!::write(wr, &c, 1);
    }
    // Waits for one byte; false at end of file (the writer is gone).
    bool wait() const {
        char c;
        for (;;) {
            const ssize_t n = ::read(rd, &c, 1);
            if (n == 1) return true;
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
    }
};

// How a child ended.
struct Ended {
    bool exited = false;
    int status = -1;    // exit status when exited
    int signal = 0;     // the signal that ended it otherwise
    std::string out;    // what it wrote to standard output (when captured)
};

// Forks a child that runs `body` and exits with its result (status 120 when
// it throws); the child never returns into the test.
inline pid_t spawn(const std::function<int()>& body, int stdout_fd = -1) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (stdout_fd >= 0) ::dup2(stdout_fd, 1);
    int status = 120;
    try {
        status = body();
    } catch (...) {
    }
    ::_exit(status);
}

inline Ended reap(pid_t pid) {
    Ended e;
    int ws = 0;
    while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(ws)) {
        e.exited = true;
        e.status = WEXITSTATUS(ws);
    } else if (WIFSIGNALED(ws)) {
        e.signal = WTERMSIG(ws);
    }
    return e;
}

// Runs `body` in a child with its standard output captured, to its end.
inline Ended run_captured(const std::function<int()>& body) {
    Pipe out;
    const pid_t pid = spawn(
        [&] {
            ::close(out.rd);
            return body();
        },
        out.wr);
    out.close_wr();
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(out.rd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    Ended e = reap(pid);
    e.out = std::move(text);
    return e;
}

}  // namespace childtest

// Platform layer on POSIX: console, clock, the run's frame, the table of
// temporaries and its signal cleanup, the write fault of the tests, files.
#include "common/sysio.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace zsys {

namespace {

// Writes all n bytes to a descriptor, retrying after signals; false when a
// write fails or writes nothing.  Allocates nothing.
bool write_fd(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t r = ::write(fd, p, n);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- console

StdConsole::StdConsole() = default;
StdConsole::~StdConsole() { flush(); }

void StdConsole::write(std::string_view text) {
    if (text.size() > kBuffer - used_) {
        flush();
        // A text longer than the buffer goes out as it is.
        if (text.size() >= kBuffer) {
            (void)write_fd(1, text.data(), text.size());
            return;
        }
    }
    std::memcpy(out_ + used_, text.data(), text.size());
    used_ += text.size();
}

void StdConsole::flush() {
    // Console writes are not checked: what cannot be written is dropped.
    if (used_ > 0) (void)write_fd(1, out_, used_);
    used_ = 0;
}

bool StdConsole::read_line(std::string& line) {
    flush();
    line.clear();
    int c;
    bool any = false;
    while ((c = std::getchar()) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

bool CaptureConsole::read_line(std::string& line) {
    if (input.empty()) return false;
    line = input.front();
    input.pop_front();
    return true;
}

// ---------------------------------------------------------------- clock

LocalTime clock_now() {
    std::time_t t;
    std::tm tm{};
    const char* sde = std::getenv("SOURCE_DATE_EPOCH");
    if (sde && *sde) {
        char* end = nullptr;
        long long v = std::strtoll(sde, &end, 10);
        t = static_cast<std::time_t>(v);
        gmtime_r(&t, &tm);
    } else {
        t = std::time(nullptr);
        localtime_r(&t, &tm);
    }
    LocalTime lt;
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    lt.second = tm.tm_sec;
    return lt;
}

// ---------------------------------------------------------------- the run

int run_program(int argc, char** argv, ProgramFn fn, std::string_view memory_text, int memory_status) {
    install_signal_cleanup();
    StdConsole console;
    int status;
    try {
        std::vector<std::string> args;
        if (argc > 1) args.assign(argv + 1, argv + argc);
        status = fn(console, args);
    } catch (const ExitRun& e) {
        status = e.status;
    } catch (const std::bad_alloc&) {
        console.write(memory_text);
        status = memory_status;
    } catch (const std::length_error&) {
        console.write(memory_text);
        status = memory_status;
    } catch (...) {
        status = memory_status;
    }
    console.flush();
    return status;
}

// ---------------------------------------------------------------- temporaries

namespace {

// The table of temporaries.  It is the one piece of process-wide state of
// the platform layer: a signal handler can reach nothing else.  It is
// changed only with the cleanup's signals blocked, so the handler always
// sees whole entries; it allocates nothing.
constexpr int kTempSlots = 32;
constexpr std::size_t kTempName = 4096;

struct TempTable {
    volatile sig_atomic_t used[kTempSlots];
    char name[kTempSlots][kTempName];
};
TempTable temp_table;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Blocks the cleanup's signals while it lives.
class CleanupBlock {
public:
    CleanupBlock() {
        sigset_t s;
        sigemptyset(&s);
        for (int sig : kCleanupSignals) sigaddset(&s, sig);
        sigprocmask(SIG_BLOCK, &s, &old_);
    }
    ~CleanupBlock() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    CleanupBlock(const CleanupBlock&) = delete;
    CleanupBlock& operator=(const CleanupBlock&) = delete;

private:
    sigset_t old_;
};

// The name as the table keeps it: absolute, so that a change of the
// current folder does not lose the file.  Written into `out` (kTempName
// bytes); false when it does not fit.
bool table_name(const std::string& name, char* out) {
    std::size_t at = 0;
    if (name.empty() || name[0] != '/') {
        if (!::getcwd(out, kTempName)) return false;
        at = std::strlen(out);
        if (at == 0 || out[at - 1] != '/') out[at++] = '/';
    }
    if (at + name.size() + 1 > kTempName) return false;
    std::memcpy(out + at, name.data(), name.size());
    out[at + name.size()] = '\0';
    return true;
}

// Enters a temporary; its slot, or -1 when the table is full or the name
// too long (the file is then not removed by a signal).  Called with the
// signals blocked.
// How an entry is used: by an output's File, which takes it out itself, or
// for a file of the program's own (create_new), taken out by name.
enum : sig_atomic_t { kFree = 0, kOutput = 1, kOwn = 2 };

int enter_temporary(const std::string& name, sig_atomic_t use) {
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kTempSlots; ++i) {
            if (temp_table.used[i] != kFree) continue;
            if (!table_name(name, temp_table.name[i])) return -1;
            temp_table.used[i] = use;
            return i;
        }
        // Full: the program's own files that are gone (renamed or removed
        // without the table being told) make room.
        for (int i = 0; i < kTempSlots; ++i)
            if (temp_table.used[i] == kOwn && ::access(temp_table.name[i], F_OK) != 0) temp_table.used[i] = kFree;
    }
    return -1;
}

void leave_slot(int slot) {
    if (slot >= 0 && slot < kTempSlots) temp_table.used[slot] = kFree;
}

// The slot of a file of the program's own, or -1.
int slot_of(const std::string& name) {
    char key[kTempName];
    if (!table_name(name, key)) return -1;
    for (int i = 0; i < kTempSlots; ++i)
        if (temp_table.used[i] == kOwn && std::strcmp(temp_table.name[i], key) == 0) return i;
    return -1;
}

void remove_temporaries_and_die(int sig) {
    for (int i = 0; i < kTempSlots; ++i)
        if (temp_table.used[i]) (void)::unlink(temp_table.name[i]);
    // Installed with SA_RESETHAND and SA_NODEFER: the default action is
    // back and the signal is not blocked, so this ends the process.
    (void)::raise(sig);
}

}  // namespace

void install_signal_cleanup() {
    for (int sig : kCleanupSignals) {
        struct sigaction old;
        if (::sigaction(sig, nullptr, &old) != 0) continue;
        if (old.sa_handler == SIG_IGN || old.sa_handler == remove_temporaries_and_die) continue;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = remove_temporaries_and_die;
        sigemptyset(&sa.sa_mask);
        for (int other : kCleanupSignals) sigaddset(&sa.sa_mask, other);
        sigdelset(&sa.sa_mask, sig);
        sa.sa_flags = SA_RESETHAND | SA_NODEFER;
        (void)::sigaction(sig, &sa, nullptr);
    }
}

std::size_t live_temporaries() {
    std::size_t n = 0;
    for (int i = 0; i < kTempSlots; ++i)
        if (temp_table.used[i]) ++n;
    return n;
}

bool rename_temporary(const std::string& from, const std::string& to) {
    CleanupBlock b;
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    leave_slot(slot_of(from));
    return true;
}

// ---------------------------------------------------------------- fault injection

namespace {

// The tests' write fault (see set_write_fault).
struct WriteFault {
    bool armed = false;
    std::uint64_t left = 0;
    int err = 0;
};
WriteFault write_fault;

// One write(2), as the fault lets it through.
ssize_t write_once(int fd, const void* p, std::size_t n) {
    if (!write_fault.armed) return ::write(fd, p, n);
    if (write_fault.left == 0) {
        errno = write_fault.err;
        return -1;
    }
    const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(n, write_fault.left));
    const ssize_t r = ::write(fd, p, m);
    if (r > 0) write_fault.left -= static_cast<std::uint64_t>(r);
    return r;
}

}  // namespace

void set_write_fault(std::uint64_t after, int err) { write_fault = WriteFault{true, after, err}; }
void clear_write_fault() { write_fault = WriteFault{}; }

// ---------------------------------------------------------------- files

namespace {

bool exists_exact(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
}

bool ieq(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return i == a.size() && b[i] == 0;
}

// The entry of the name's folder that matches its last component ignoring
// case, or the name unchanged; the name itself is not looked at.
std::string case_blind_match(const std::string& name) {
    if (name.empty()) return name;
    std::string dir, base;
    auto slash = name.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        base = name;
    } else {
        dir = slash == 0 ? "/" : name.substr(0, slash);
        base = name.substr(slash + 1);
    }
    if (base.empty()) return name;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return name;
    std::string found;
    while (dirent* e = ::readdir(d)) {
        if (ieq(base, e->d_name)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    if (found.empty()) return name;
    return slash == std::string::npos ? found : name.substr(0, slash + 1) + found;
}

FileId id_of(const struct stat& st) {
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Opens an input without waiting: a FIFO with no writer or a device would
// block open(2).  Only a regular file is kept; anything else (a directory,
// a FIFO, a device, a socket) is closed again and the open fails.
int open_regular(const std::string& name, struct stat& st) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK stays set: it changes nothing for a regular file's reads.
    return fd;
}

// Whether the link `name` is one of the process file system's, whose text
// names no path of the file it leads to (/proc/self/fd/1 and the like).
bool in_proc(const std::string& name) {
#ifdef __linux__
    const auto slash = name.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    struct statfs fs;
    return ::statfs(dir.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
#else
    (void)name;
    return false;
#endif
}

// The path a chain of symbolic links starting at `name` ends at (the last
// one may not exist); false with errno set when the chain is too long or
// cannot be read.  `magic` tells that a link of the process file system
// was met: the path found is then no name of the file.
bool follow_links(const std::string& name, std::string& end, bool& magic) {
    end = name;
    magic = false;
    for (int hops = 0; hops < 40; ++hops) {
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(end.c_str(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINVAL || errno == ENOENT) return true;   // not a link, or nothing there
            return false;
        }
        if (static_cast<std::size_t>(n) >= sizeof buf) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (in_proc(end)) {
            magic = true;
            return true;
        }
        std::string link(buf, static_cast<std::size_t>(n));
        if (link.empty()) {
            errno = ENOENT;
            return false;
        }
        if (link[0] == '/') {
            end = std::move(link);
        } else {
            auto slash = end.rfind('/');
            end = (slash == std::string::npos ? std::string() : end.substr(0, slash + 1)) + link;
        }
    }
    errno = ELOOP;
    return false;
}

// The temporary's name for the k-th try: "<output>.<pid>.tmp", then
// "<output>.<pid>.<k>.tmp", in the output's folder, the output's part cut
// so the last component stays within the usual 255 bytes.
std::string temporary_name(const std::string& target, unsigned k) {
    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string suffix = "." + std::to_string(static_cast<long>(::getpid()));
    if (k > 0) suffix += "." + std::to_string(k);
    suffix += ".tmp";
    constexpr std::size_t kNameMax = 255;
    if (base.size() + suffix.size() > kNameMax) base.resize(kNameMax - suffix.size());
    return dir + base + suffix;
}

}  // namespace

std::string resolve_input_name(const std::string& name) {
    if (name.empty() || exists_exact(name)) return name;
    return case_blind_match(name);
}

bool file_exists(const std::string& name) {
    if (exists_exact(name)) return true;
    const std::string found = case_blind_match(name);
    return found != name && exists_exact(found);
}

std::optional<FileId> file_id(const std::string& name) {
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) return id_of(st);
    const std::string found = case_blind_match(name);
    if (found != name && ::stat(found.c_str(), &st) == 0) return id_of(st);
    return std::nullopt;
}

File::~File() {
    // An output neither closed nor discarded is not completed.
    (void)finish(false);
}

File::File(File&& o) noexcept
    : fd_(o.fd_), name_(std::move(o.name_)), temp_(std::move(o.temp_)), target_(std::move(o.target_)),
      slot_(o.slot_), id_(o.id_), target_id_(o.target_id_), size_(o.size_),
      failed_(o.failed_), error_(o.error_) {
    o.fd_ = -1;
    o.temp_.clear();
    o.slot_ = -1;
}

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        (void)finish(false);
        fd_ = o.fd_;
        name_ = std::move(o.name_);
        temp_ = std::move(o.temp_);
        target_ = std::move(o.target_);
        slot_ = o.slot_;
        id_ = o.id_;
        target_id_ = o.target_id_;
        size_ = o.size_;
        failed_ = o.failed_;
        error_ = o.error_;
        o.fd_ = -1;
        o.temp_.clear();
        o.slot_ = -1;
    }
    return *this;
}

bool File::finish(bool complete) {
    if (fd_ < 0) return true;
    bool ok = true;
    if (::close(fd_) != 0) {
        error_ = errno;
        ok = false;
    }
    fd_ = -1;
    if (!temp_.empty()) {
        CleanupBlock b;
        if (complete && ok && !failed_) {
            if (::rename(temp_.c_str(), target_.c_str()) != 0) {
                error_ = errno;
                ok = false;
            }
        }
        if (!(complete && ok && !failed_)) (void)::unlink(temp_.c_str());
        leave_slot(slot_);
        slot_ = -1;
        temp_.clear();
    }
    return ok && !failed_;
}

void File::reset() {
    if (fd_ >= 0) (void)close();
    id_.reset();
    target_id_.reset();
    size_.reset();
    temp_.clear();
    target_.clear();
    slot_ = -1;
    failed_ = false;
    error_ = 0;
}

bool File::open_read(const std::string& name) {
    reset();
    // The exact name first; only when that fails is the folder searched for
    // a case-insensitive match (a name that exists but cannot be opened
    // resolves to itself and stays refused).
    std::string real = name;
    struct stat st;
    fd_ = open_regular(name, st);
    if (fd_ < 0) {
        error_ = errno;
        if (errno == ENOENT) {
            real = case_blind_match(name);
            if (real != name) fd_ = open_regular(real, st);
            if (fd_ < 0) error_ = errno;
        }
    }
    if (fd_ >= 0) {
        id_ = id_of(st);
        size_ = static_cast<std::uint64_t>(st.st_size);
        error_ = 0;
    }
    name_ = std::move(real);
    return fd_ >= 0;
}

bool File::create(const std::string& name) {
    reset();
    name_ = name;
    if (name.empty()) {
        error_ = ENOENT;
        return false;
    }
    // What the name denotes, links followed by the system itself.
    struct stat st;
    const bool exists = ::stat(name.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        error_ = errno;
        return false;
    }
    if (exists) target_id_ = id_of(st);
    if (exists && S_ISDIR(st.st_mode)) {
        error_ = EISDIR;
        return false;
    }
    // A link to a regular file (or to nothing yet): the temporary goes into
    // the folder of the file the links end at.  A link of the system's own
    // (/dev/stdout on a file, /proc/self/fd/N), or one whose text does not
    // lead back to the same file, is written as it is.
    std::string target = name;
    bool direct = exists && !S_ISREG(st.st_mode);
    struct stat lst;
    if (!direct && ::lstat(name.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        bool magic = false;
        if (!follow_links(name, target, magic)) {
            error_ = errno;
            return false;
        }
        struct stat tst;
        if (magic || (exists && (::stat(target.c_str(), &tst) != 0 || !(id_of(tst) == id_of(st))))) direct = true;
    }
    if (direct) {
        // A FIFO or a device takes the bytes as they come.
        fd_ = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
            return false;
        }
        id_ = target_id_;
        return true;
    }
    // A file that may not be written is not replaced either.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        error_ = errno;
        return false;
    }
    for (unsigned k = 0; fd_ < 0; ++k) {
        std::string temp = temporary_name(target, k);
        CleanupBlock b;
        fd_ = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            slot_ = enter_temporary(temp, kOutput);
            temp_ = std::move(temp);
            break;
        }
        if (errno != EEXIST || k >= 1000) {
            error_ = errno;
            return false;
        }
    }
    target_ = std::move(target);
    struct stat tst;
    if (::fstat(fd_, &tst) != 0) {
        error_ = errno;
        (void)finish(false);
        return false;
    }
    id_ = id_of(tst);
    // A replaced file's owner (where the process may give it) and
    // permission bits go over to the new one.
    if (exists && (tst.st_uid != st.st_uid || tst.st_gid != st.st_gid)) (void)!::fchown(fd_, st.st_uid, st.st_gid);
    if (exists && (tst.st_mode & 0777) != (st.st_mode & 0777)) (void)::fchmod(fd_, st.st_mode & 0777);
    return true;
}

bool File::create_new(const std::string& name) {
    reset();
    name_ = name;
    CleanupBlock b;
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    (void)enter_temporary(name, kOwn);
    return true;
}

long File::read(void* buf, std::size_t n) {
    if (fd_ < 0) return -1;
    std::size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
        ssize_t r = ::read(fd_, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return -1;
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<long>(done);
}

long File::read_some(void* buf, std::size_t n) {
    if (fd_ < 0) return -1;
    if (n == 0) return 0;
    for (;;) {
        ssize_t r = ::read(fd_, buf, n);
        if (r >= 0) return static_cast<long>(r);
        if (errno != EINTR) {
            error_ = errno;
            return -1;
        }
    }
}

bool File::read_rest(std::vector<std::uint8_t>& bytes) {
    bytes.resize(static_cast<std::size_t>(size_.value_or(0)) + 1);
    std::size_t have = 0;
    bool ok = true;
    for (;;) {
        if (have == bytes.size()) bytes.resize(bytes.size() * 2);
        const long n = read_some(bytes.data() + have, bytes.size() - have);
        if (n < 0) ok = false;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
        if (have < bytes.size()) break;
    }
    bytes.resize(have);
    return ok;
}

bool File::write(const void* buf, std::size_t n) {
    if (fd_ < 0) return false;
    std::size_t done = 0;
    auto* p = static_cast<const char*>(buf);
    while (done < n) {
        ssize_t r = write_once(fd_, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            failed_ = true;
            return false;
        }
        if (r == 0) {
            error_ = ENOSPC;
            failed_ = true;
            return false;
        }
        done += static_cast<std::size_t>(r);
    }
    return true;
}

bool File::seek(std::uint64_t offset) {
    if (fd_ < 0) return false;
    off_t at = ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET);
    if (at < 0) error_ = errno;
    return at == static_cast<off_t>(offset);
}

std::optional<FileId> File::id() const {
    if (fd_ < 0) return std::nullopt;
    if (id_) return id_;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return id_of(st);
}

bool File::close() {
    const bool ok = finish(true);
    id_.reset();
    size_.reset();
    return ok;
}

void File::discard() {
    (void)finish(false);
    id_.reset();
    size_.reset();
}

bool File::rename_over(const std::string& target) {
    if (fd_ >= 0 && !close()) return false;
    if (!rename_temporary(name_, target)) {
        error_ = errno;
        return false;
    }
    return true;
}

std::string failed_file(const std::string& name, int err) {
    if (err == 0) return name;
    return name + " (" + std::strerror(err) + ")";
}

bool remove_file(const std::string& name) {
    CleanupBlock b;
    const bool ok = ::unlink(name.c_str()) == 0;
    leave_slot(slot_of(name));
    return ok;
}

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& name) {
    File f;
    std::vector<std::uint8_t> data;
    if (!f.open_read(name) || !f.read_rest(data)) return std::nullopt;
    return data;
}

}  // namespace zsys

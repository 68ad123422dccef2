// Platform layer: console, clock and files on POSIX.
#include "common/sysio.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace zsys {

// ---------------------------------------------------------------- console

StdConsole::StdConsole() = default;
StdConsole::~StdConsole() { flush(); }

void StdConsole::write(std::string_view text) {
    out_.append(text);
    if (out_.size() >= 4096) flush();
}

void StdConsole::flush() {
    std::size_t done = 0;
    while (done < out_.size()) {
        ssize_t n = ::write(1, out_.data() + done, out_.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    out_.clear();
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

// ---------------------------------------------------------------- files

static bool exists_exact(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
}

bool file_exists(const std::string& name) { return exists_exact(resolve_input_name(name)); }

static bool ieq(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return i == a.size() && b[i] == 0;
}

std::string resolve_input_name(const std::string& name) {
    if (name.empty() || exists_exact(name)) return name;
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

std::optional<FileId> file_id(const std::string& name) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0 && ::stat(resolve_input_name(name).c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

File::~File() { (void)release(); }

File::File(File&& o) noexcept
    : fd_(o.fd_), name_(std::move(o.name_)), id_(o.id_), size_(o.size_), in_place_(o.in_place_), pos_(o.pos_),
      end_(o.end_), positional_(o.positional_) {
    o.fd_ = -1;
    o.in_place_.reset();
}

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        (void)release();
        fd_ = o.fd_;
        name_ = std::move(o.name_);
        id_ = o.id_;
        size_ = o.size_;
        in_place_ = o.in_place_;
        pos_ = o.pos_;
        end_ = o.end_;
        positional_ = o.positional_;
        o.fd_ = -1;
        o.in_place_.reset();
    }
    return *this;
}

bool File::release() {
    if (fd_ < 0) return true;
    bool ok = true;
    // What lies past the written end is older content and is cut off; a
    // file nothing was written to is cut to empty, which also marks it
    // modified.
    if (in_place_ && (end_ < *in_place_ || end_ == 0))
        ok = ::ftruncate(fd_, static_cast<off_t>(end_)) == 0;
    in_place_.reset();
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    return ok;
}

static FileId id_of(const struct stat& st) {
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Opens an input without waiting: a FIFO with no writer or a device would
// block open(2).  Only a regular file is kept; anything else (a directory,
// a FIFO, a device, a socket) is closed again and the open fails.
static int open_regular(const std::string& name, struct stat& st) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // O_NONBLOCK stays set: it changes nothing for a regular file's reads,
    // and clearing it would cost two calls per input.
    return fd;
}

bool File::open_read(const std::string& name) {
    if (fd_ >= 0) close();
    id_.reset();
    size_.reset();
    // The exact name first; only when that fails is the folder searched for
    // a case-insensitive match (a name that exists but cannot be opened
    // resolves to itself and stays refused).
    std::string real = name;
    struct stat st;
    fd_ = open_regular(name, st);
    if (fd_ < 0) {
        real = resolve_input_name(name);
        if (real != name) fd_ = open_regular(real, st);
    }
    if (fd_ >= 0) {
        id_ = id_of(st);
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    name_ = std::move(real);
    return fd_ >= 0;
}

bool File::create(const std::string& name) {
    if (fd_ >= 0) close();
    id_.reset();
    size_.reset();
    pos_ = end_ = 0;
    // No O_TRUNC: an existing regular file is overwritten from offset 0 and
    // cut at its written end on closing, which spares the truncation's
    // flush and fresh pages.  O_TRUNC would change nothing for a FIFO or a
    // device, and a new file is empty anyway.
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    name_ = name;
    if (fd_ < 0) return false;
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    id_ = id_of(st);
    if (S_ISREG(st.st_mode)) in_place_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool File::create_new(const std::string& name) {
    if (fd_ >= 0) close();
    id_.reset();
    size_.reset();
    pos_ = end_ = 0;
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    name_ = name;
    return fd_ >= 0;
}

// How many of n bytes a read at the descriptor's offset may return: an
// output written in place ends at its written end.
std::size_t File::readable(std::size_t n) const {
    if (!in_place_) return n;
    if (pos_ >= end_) return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - pos_));
}

long File::read(void* buf, std::size_t n) {
    if (fd_ < 0) return -1;
    n = readable(n);
    if (positional_) {
        const long r = read_at(buf, n, pos_);
        if (r > 0) pos_ += static_cast<std::uint64_t>(r);
        return r;
    }
    std::size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
        ssize_t r = ::read(fd_, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
        pos_ += static_cast<std::uint64_t>(r);
    }
    return static_cast<long>(done);
}

long File::read_at(void* buf, std::size_t n, std::uint64_t offset) const {
    if (fd_ < 0) return -1;
    std::size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
        ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<long>(done);
}

File File::duplicate() const {
    File f;
    if (fd_ < 0) return f;
    f.fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (f.fd_ < 0) return f;
    f.name_ = name_;
    f.id_ = id_;
    f.size_ = size_;
    f.positional_ = true;
    return f;
}

long File::read_some(void* buf, std::size_t n) {
    if (fd_ < 0) return -1;
    n = readable(n);
    if (n == 0) return 0;
    for (;;) {
        ssize_t r = positional_ ? ::pread(fd_, buf, n, static_cast<off_t>(pos_)) : ::read(fd_, buf, n);
        if (r >= 0) {
            pos_ += static_cast<std::uint64_t>(r);
            return static_cast<long>(r);
        }
        if (errno != EINTR) return -1;
    }
}

bool File::write(const void* buf, std::size_t n) {
    if (fd_ < 0) return false;
    std::size_t done = 0;
    auto* p = static_cast<const char*>(buf);
    while (done < n) {
        ssize_t r = ::write(fd_, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return false;
        done += static_cast<std::size_t>(r);
        pos_ += static_cast<std::uint64_t>(r);
        if (pos_ > end_) end_ = pos_;
    }
    return true;
}

bool File::seek(std::uint64_t offset) {
    if (fd_ < 0) return false;
    if (positional_) {
        pos_ = offset;
        return true;
    }
    off_t at = ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET);
    if (at >= 0) pos_ = static_cast<std::uint64_t>(at);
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
    id_.reset();
    size_.reset();
    return release();
}

bool remove_file(const std::string& name) { return ::unlink(name.c_str()) == 0; }

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& name) {
    File f;
    if (!f.open_read(name)) return std::nullopt;
    std::vector<std::uint8_t> data;
    std::uint8_t buf[65536];
    for (;;) {
        long n = f.read(buf, sizeof buf);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        data.insert(data.end(), buf, buf + n);
    }
    return data;
}

}  // namespace zsys

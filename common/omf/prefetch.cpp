// Input files read ahead on worker threads: the workers, the hand-over to the run, the guess of a command's inputs.
#include "common/omf/prefetch.h"

#include <algorithm>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zc {

void FileBytes::Free::operator()(unsigned char* p) const noexcept { std::free(p); }

bool FileBytes::allocate(std::size_t n) {
    auto* p = static_cast<unsigned char*>(std::malloc(n == 0 ? 1 : n));
    if (!p) return false;
    ptr_.reset(p);
    len_ = n;
    return true;
}

Prefetch::Prefetch(std::vector<std::string> names, unsigned workers, std::uint64_t max_file)
    : slots_(new Slot[names.size()]), count_(names.size()), max_file_(max_file) {
    for (std::size_t i = 0; i < count_; ++i) slots_[i].name = std::move(names[i]);
    if (count_ < 16) return;   // a short list: not worth a thread
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        pthread_t t;
        if (::pthread_create(&t, nullptr, &Prefetch::work, this) != 0) break;
        threads_.push_back(t);
    }
}

Prefetch::~Prefetch() {
    stop_.store(true);
    cursor_.fetch_add(1);   // wakes the workers waiting for room
    cursor_.notify_all();
    for (pthread_t t : threads_) ::pthread_join(t, nullptr);
    for (std::size_t i = 0; i < count_; ++i) std::free(slots_[i].data);
}

// Whether slot i may be read now: it is the one the run wants next (or
// one passed), or it is within the window and the bytes held leave room.
bool Prefetch::room(std::size_t i) const noexcept {
    const std::size_t c = cursor_.load();
    return i <= c || (i < c + kWindow && held_.load() < kWindowBytes);
}

// A worker: takes the next slot, waits while it is too far ahead of the
// run, reads it, and goes on until the list ends or the run stops it.
void* Prefetch::work(void* self) noexcept {
    auto& p = *static_cast<Prefetch*>(self);
    for (;;) {
        const std::size_t i = p.claim_.fetch_add(1);
        if (i >= p.count_ || p.stop_.load()) break;
        while (!p.stop_.load() && !p.room(i)) {
            const std::size_t c = p.cursor_.load();
            p.idle_.fetch_add(1);
            if (!p.room(i) && !p.stop_.load()) p.cursor_.wait(c);
            p.idle_.fetch_sub(1);
        }
        if (p.stop_.load()) break;
        Slot& s = p.slots_[i];
        if (s.gate.load() == 0) p.read_slot(s);   // not when the run has passed it already
        if (s.data) p.held_.fetch_add(s.size);
        if (s.gate.fetch_add(1) == 1) {
            p.free_slot(s);   // the run passed it while it was read
            s.state.store(kSkipped);
        } else {
            s.state.store(s.data ? kDone : kSkipped);
        }
        s.state.notify_all();
    }
    return nullptr;
}

// Reads one file under its exact name: only a regular file no larger than
// max_file_, in one read of one byte more than its size; anything else is
// left for the run to open (data stays null).
void Prefetch::read_slot(Slot& s) noexcept {
    struct stat st;
    // The name's type first, so that no FIFO or device is ever opened here.
    if (::stat(s.name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const int fd = ::open(s.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > max_file_) {
        ::close(fd);
        return;
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    auto* buf = static_cast<unsigned char*>(std::malloc(size + 1));
    if (!buf) {
        ::close(fd);
        return;
    }
    const ssize_t n = ::read(fd, buf, size + 1);
    const bool closed = ::close(fd) == 0;
    if (n != static_cast<ssize_t>(size)) {
        std::free(buf);
        return;
    }
    s.data = buf;
    s.size = size;
    s.id = zsys::FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    s.close_ok = closed;
}

void Prefetch::free_slot(Slot& s) noexcept {
    if (s.data) held_.fetch_sub(s.size);
    std::free(s.data);
    s.data = nullptr;
    s.size = 0;
}

bool Prefetch::take(const std::string& name, FileBytes& bytes, zsys::FileId& id, bool& close_ok) {
    if (threads_.empty()) return false;
    // The name among the next few of the list; the ones before it are passed.
    const std::size_t from = cursor_.load();
    const std::size_t end = std::min(count_, from + kWindow);
    std::size_t j = from;
    while (j < end && slots_[j].name != name) ++j;
    if (j == end) return false;
    for (std::size_t k = from; k < j; ++k)
        if (slots_[k].gate.fetch_add(1) == 1) free_slot(slots_[k]);   // its worker is done with it
    Slot& s = slots_[j];
    cursor_.store(j);   // slot j may be read now, whatever the window
    int st = s.state.load();
    if (st == kPending && idle_.load()) cursor_.notify_all();   // its worker may be waiting for room
    while (st == kPending) {
        s.state.wait(kPending);
        st = s.state.load();
    }
    const bool got = st == kDone;
    if (got) {
        held_.fetch_sub(s.size);
        bytes = FileBytes(s.data, s.size);
        s.data = nullptr;
        s.size = 0;
        id = s.id;
        close_ok = s.close_ok;
    }
    cursor_.store(j + 1);   // after the bytes are handed over, so the woken workers see the room
    if ((j + 1) % kWakeBatch == 0 && idle_.load()) cursor_.notify_all();
    return got;
}

std::vector<std::string> guess_link_inputs(std::string_view text) {
    std::vector<std::string> names;
    const auto sep = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '&'; };
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && sep(text[i])) ++i;
        std::size_t j = i;
        while (j < text.size() && !sep(text[j])) ++j;
        std::string_view t = text.substr(i, j - i);
        i = j;
        if (t.empty()) continue;
        if (t.size() == 2 && (t[0] == 'T' || t[0] == 't') && (t[1] == 'O' || t[1] == 'o')) break;
        if (t.find_first_of("()@;") != std::string_view::npos) continue;
        std::string n(t);
        const std::size_t slash = n.rfind('/');
        if (n.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) n += ".obj";
        names.push_back(std::move(n));
    }
    return names;
}

std::vector<std::string> guess_link_command_inputs(const std::vector<std::string>& args) {
    if (args.empty()) return {};
    if (!args[0].empty() && args[0][0] == '@') {
        if (args.size() > 1) return {};
        std::string name = args[0].substr(1);
        const std::size_t slash = name.rfind('/');
        if (name.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) name += ".BAT";
        const auto data = zsys::read_whole_file(name);
        if (!data) return {};
        std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
        text = text.substr(0, text.find('\x1A'));   // a DOS text file ends at its first end-of-file mark
        return guess_link_inputs(text);
    }
    std::string line;
    for (const std::string& a : args) {
        line += a;
        line += ' ';
    }
    return guess_link_inputs(line);
}

}  // namespace zc

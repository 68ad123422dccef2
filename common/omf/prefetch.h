// Input files read ahead on worker threads while the run opens them in order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pthread.h>

#include "common/sysio.h"

namespace zc {

// The bytes of a file kept whole, in memory from malloc: a buffer a worker
// filled passes to the run's thread as it is, without a copy.
class FileBytes {
public:
    FileBytes() = default;
    // Takes over p (from malloc, at least n bytes).
    FileBytes(unsigned char* p, std::size_t n) : ptr_(p), len_(n) {}
    const std::uint8_t* data() const { return ptr_.get(); }
    std::uint8_t* data() { return ptr_.get(); }
    std::size_t size() const { return len_; }
    // n bytes of room, contents undefined; false when memory is out.
    bool allocate(std::size_t n);
    // Keeps the first n bytes (n at most the size).
    void shrink(std::size_t n) { len_ = n < len_ ? n : len_; }

private:
    struct Free {
        void operator()(unsigned char* p) const noexcept;
    };
    std::unique_ptr<unsigned char, Free> ptr_;
    std::size_t len_ = 0;
};

// Reads small regular files, named in the order the run is expected to open
// them, on a few worker threads.  The run still opens every file itself in
// its own order; when it asks for a name read ahead it takes those bytes
// instead of reading the file, else it reads the file as before.  Only
// bytes move between the threads: every message comes from the run's own
// thread, at the point where it came before.  The workers never allocate
// with operator new (in the linker each thread that does takes a block
// pool of its own): their buffers come from malloc, and the run takes them
// over as FileBytes.
class Prefetch {
public:
    static constexpr std::size_t kWindow = 256;                  // files read ahead of the run at most
    static constexpr std::uint64_t kWindowBytes = 4 * 1024 * 1024;   // and bytes held at most
    // Workers waiting for room are woken when the run has taken this many
    // more files (or needs the file one of them holds), so a wake-up costs
    // the run one call per batch rather than one per file.
    static constexpr std::size_t kWakeBatch = 32;

    // Starts up to `workers` threads over `names` (none for a short list);
    // `max_file` bounds the size of a file read ahead.
    Prefetch(std::vector<std::string> names, unsigned workers, std::uint64_t max_file);
    ~Prefetch();   // stops the workers and waits for them
    Prefetch(const Prefetch&) = delete;
    Prefetch& operator=(const Prefetch&) = delete;

    // The bytes of `name`, found under that very name, if it is one of the
    // next names of the list and was read whole: waits for its worker,
    // hands them over in `bytes` and sets the file's identity and whether
    // its close succeeded.  The names passed over are dropped.  False when
    // the file was not read ahead (the caller opens it itself).
    bool take(const std::string& name, FileBytes& bytes, zsys::FileId& id, bool& close_ok);

    std::size_t workers() const { return threads_.size(); }

private:
    enum State : int { kPending, kDone, kSkipped };
    // A file of the list.  A worker fills it and then sets `state`; the run
    // reads it only after seeing the state.  `gate` decides who frees a
    // file the run passed over: the second of the worker and the run.
    struct Slot {
        std::string name;
        std::atomic<int> state{kPending};
        std::atomic<int> gate{0};
        unsigned char* data = nullptr;   // malloc'd, size bytes; null unless read whole
        std::size_t size = 0;
        zsys::FileId id;
        bool close_ok = true;
    };

    static void* work(void* self) noexcept;
    bool room(std::size_t i) const noexcept;
    void read_slot(Slot& s) noexcept;
    void free_slot(Slot& s) noexcept;

    std::unique_ptr<Slot[]> slots_;
    std::size_t count_ = 0;
    std::uint64_t max_file_;
    std::atomic<std::size_t> claim_{0};    // next slot a worker takes
    std::atomic<std::size_t> cursor_{0};   // first slot the run has not passed or taken
    std::atomic<std::uint64_t> held_{0};   // bytes read and not yet freed
    std::atomic<unsigned> idle_{0};        // workers waiting for room
    std::atomic<bool> stop_{false};
    std::vector<pthread_t> threads_;
};

// The names of the input files a linker command text lists, as the command
// reader would form them (".obj" added to a name whose last part has no
// dot): the tokens up to TO or the first control.  A guess for reading
// ahead only; a wrong one costs a file read that is never used.
std::vector<std::string> guess_link_inputs(std::string_view text);
// The same for a linker invocation: the text of its "@" file (found and read
// as the command reader does, regular files only), else its arguments; none
// when the command comes from the console.
std::vector<std::string> guess_link_command_inputs(const std::vector<std::string>& args);

}  // namespace zc

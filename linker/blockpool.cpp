// The program's block pool: small blocks cut from huge-page arenas, freed
// blocks kept per size class.
#include "linker/blockpool.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zollink {

namespace {

// Maps kArena bytes on a kArena boundary, so the kernel can back them with
// one huge page; with `touch`, offers them as one and writes one byte of
// every page, so every page is in place and cleared before the arena is
// used.  Null when out of memory.
char* map_arena(bool touch) noexcept {
    void* raw = ::mmap(nullptr, 2 * BlockPool::kArena, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    constexpr std::size_t kArena = BlockPool::kArena;
    const auto at = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = (at + kArena - 1) & ~(std::uintptr_t{kArena} - 1);
    if (start > at) ::munmap(raw, start - at);
    if (start + kArena < at + 2 * kArena) ::munmap(reinterpret_cast<void*>(start + kArena), at + kArena - start);
    char* base = reinterpret_cast<char*>(start);
#ifdef MADV_HUGEPAGE
    // Offered as a huge page only where the helper touches it: a huge page
    // is cleared whole at its first touch, which the serving thread would
    // wait for, while its small pages are cleared one by one as they are used.
    if (touch) ::madvise(base, kArena, MADV_HUGEPAGE);
#endif
    if (touch) {
        const long page = ::sysconf(_SC_PAGESIZE);
        const std::size_t step = page > 0 ? static_cast<std::size_t>(page) : 4096;
        for (std::size_t i = 0; i < kArena; i += step) static_cast<volatile char*>(static_cast<void*>(base))[i] = 0;
    }
    return base;
}

}  // namespace

// The helper thread: keeps touched arenas ready until they are taken, as
// many as the pool has used so far up to kMaxReady (a small link keeps one,
// a large one, whose arenas follow each other quickly, keeps several, since
// the kernel may take longer to clear an arena than the link to fill one);
// it stops when told or when memory is out.  It uses no allocation of the
// pool, so the pool still serves one thread only.
struct BlockPool::Ahead {
    static constexpr std::size_t kMaxReady = 3;
    std::mutex m;
    std::condition_variable cv;
    char* ready[kMaxReady] = {};
    std::size_t count = 0;   // arenas in ready
    std::size_t want = 1;    // arenas to keep ready
    bool stop = false;
    pthread_t thread{};

    static void* run(void* self) noexcept {
        auto& a = *static_cast<Ahead*>(self);
        std::unique_lock<std::mutex> lock(a.m);
        while (!a.stop) {
            if (a.count >= a.want) {
                a.cv.wait(lock);
                continue;
            }
            lock.unlock();
            char* base = map_arena(true);
            lock.lock();
            if (!base) break;
            if (a.stop) {
                ::munmap(base, kArena);
                break;
            }
            a.ready[a.count++] = base;
        }
        return nullptr;
    }
};

// Starts the helper after the first arena; without it (no thread could be
// made), every arena is mapped by new_arena as it is needed.
void BlockPool::start_ahead() noexcept {
    void* mem = std::malloc(sizeof(Ahead));
    if (!mem) return;
    auto* a = ::new (mem) Ahead();
    if (::pthread_create(&a->thread, nullptr, &Ahead::run, a) != 0) {
        a->~Ahead();
        std::free(mem);
        return;
    }
    ahead_ = a;
}

BlockPool::~BlockPool() {
    if (ahead_) {
        {
            std::lock_guard<std::mutex> lock(ahead_->m);
            ahead_->stop = true;
        }
        ahead_->cv.notify_one();
        ::pthread_join(ahead_->thread, nullptr);
        for (std::size_t i = 0; i < ahead_->count; ++i) ::munmap(ahead_->ready[i], kArena);
        ahead_->~Ahead();
        std::free(ahead_);
    }
    while (arenas_) {
        ArenaLink* a = arenas_;
        arenas_ = a->next;
        ::munmap(a, kArena);
    }
}

// A new arena: the oldest the helper has ready, else one mapped here.  Its
// first bytes link it into the list of arenas.
bool BlockPool::new_arena() noexcept {
    char* base = nullptr;
    if (ahead_) {
        {
            std::lock_guard<std::mutex> lock(ahead_->m);
            if (ahead_->count > 0) {
                base = ahead_->ready[0];
                for (std::size_t i = 1; i < ahead_->count; ++i) ahead_->ready[i - 1] = ahead_->ready[i];
                --ahead_->count;
            }
            ahead_->want = std::min(Ahead::kMaxReady, arena_count_ + 1);
        }
        ahead_->cv.notify_one();
    }
    if (!base) base = map_arena(false);
    if (!base) return false;
    if (!ahead_ && arena_count_ == 0) start_ahead();
    auto* link = reinterpret_cast<ArenaLink*>(base);
    link->next = arenas_;
    arenas_ = link;
    ++arena_count_;
    next_ = base + kAlign;
    end_ = base + kArena;
    return true;
}

void* BlockPool::take(std::size_t n) noexcept {
    if (n > kMaxSmall) {
        if (n > SIZE_MAX - kHeader) return nullptr;
        void* p = std::malloc(n + kHeader);
        if (!p) return nullptr;
        *static_cast<std::uint32_t*>(p) = kLarge;
        return static_cast<char*>(p) + kHeader;
    }
    const std::size_t c = n == 0 ? 1 : (n + kAlign - 1) / kAlign;   // 1..kClasses
    if (FreeBlock* b = free_[c]) {
        free_[c] = b->next;
        return b;
    }
    const std::size_t total = kHeader + c * kAlign;
    if (static_cast<std::size_t>(end_ - next_) < total && !new_arena()) return nullptr;
    char* h = next_;
    next_ += total;
    *reinterpret_cast<std::uint32_t*>(h) = static_cast<std::uint32_t>(c);
    return h + kHeader;
}

void BlockPool::give(void* p) noexcept {
    if (!p) return;
    char* h = static_cast<char*>(p) - kHeader;
    const std::uint32_t c = *reinterpret_cast<const std::uint32_t*>(h);
    if (c == kLarge) {
        std::free(h);
        return;
    }
    auto* b = static_cast<FreeBlock*>(p);
    b->next = free_[c];
    free_[c] = b;
}

}  // namespace zollink

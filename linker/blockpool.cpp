// The program's block pool: small and mid blocks cut from huge-page arenas,
// freed blocks kept per size class, the largest blocks mapped on their own.
#include "linker/blockpool.h"

#include <algorithm>
#include <bit>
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

// Maps `len` bytes (a multiple of kArena) on a kArena boundary, with `head`
// bytes (a multiple of the page size) before them in small pages, and
// with `huge` offers the len bytes to the kernel as huge pages: a huge page
// is cleared at its first touch in one go, some ten times faster than its
// small pages one by one (but the kernel may first have to make room for
// it).  Null when out of memory.
char* map_huge(std::size_t len, std::size_t head, bool huge = true) noexcept {
    constexpr std::size_t kArena = BlockPool::kArena;
    const std::size_t total = head + len + kArena;
    void* raw = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = (at + head + kArena - 1) & ~(std::uintptr_t{kArena} - 1);
    if (start - head > at) ::munmap(raw, start - head - at);
    if (start + len < at + total) ::munmap(reinterpret_cast<void*>(start + len), at + total - (start + len));
    char* base = reinterpret_cast<char*>(start);
#ifdef MADV_HUGEPAGE
    if (huge) ::madvise(base, len, MADV_HUGEPAGE);
#endif
    return base;
}

// An arena in huge pages, with the small head page of a mapped block
// before it (never touched), so that an arena the helpers have ready can
// serve as a mapped block of one arena's length too; with `touch`, one
// byte of every page is written, so that every page is in place and
// cleared before the arena is used.
char* map_arena(bool touch) noexcept {
    char* base = map_huge(BlockPool::kArena, BlockPool::kHead);
    if (base && touch) {
        const long page = ::sysconf(_SC_PAGESIZE);
        const std::size_t step = page > 0 ? static_cast<std::size_t>(page) : 4096;
        for (std::size_t i = 0; i < BlockPool::kArena; i += step) static_cast<volatile char*>(static_cast<void*>(base))[i] = 0;
    }
    return base;
}

void unmap_arena(void* base) noexcept {
    ::munmap(static_cast<char*>(base) - BlockPool::kHead, BlockPool::kHead + BlockPool::kArena);
}

// The mid class of a block of n bytes with its header: 0 for 4 KB, 1 for 8 KB, ...
unsigned mid_class(std::size_t total) noexcept {
    const unsigned shift = static_cast<unsigned>(std::bit_width(total - 1));
    return shift <= 12 ? 0 : shift - 12;
}

}  // namespace

// The helper threads: keep touched arenas ready until they are taken, as
// many as the pool has used so far up to kMaxReady (a small link keeps one,
// a large one, whose arenas follow each other quickly, keeps several), two
// threads clearing side by side, since right after another large program
// the kernel may take longer to clear an arena than the link to fill one.
// They stop when told or when memory is out.  They use no allocation of
// the pool, so the pool still serves one thread only.
struct BlockPool::Ahead {
    static constexpr std::size_t kMaxReady = 6;
    static constexpr std::size_t kThreads = 2;
    std::mutex m;
    std::condition_variable cv;
    char* ready[kMaxReady] = {};
    std::size_t count = 0;   // arenas in ready
    std::size_t busy = 0;    // arenas being cleared
    std::size_t want = 1;    // arenas to keep ready
    bool stop = false;
    pthread_t threads[kThreads] = {};
    std::size_t started = 0;

    static void* run(void* self) noexcept {
        auto& a = *static_cast<Ahead*>(self);
        std::unique_lock<std::mutex> lock(a.m);
        while (!a.stop) {
            if (a.count + a.busy >= a.want) {
                a.cv.wait(lock);
                continue;
            }
            ++a.busy;
            lock.unlock();
            char* base = map_arena(true);
            lock.lock();
            --a.busy;
            if (!base) break;
            if (a.stop) {
                unmap_arena(base);
                break;
            }
            a.ready[a.count++] = base;
        }
        return nullptr;
    }

    // The oldest ready arena, or null; asks for `want` arenas to be kept ready.
    char* take(std::size_t new_want) noexcept {
        char* base = nullptr;
        {
            std::lock_guard<std::mutex> lock(m);
            if (count > 0) {
                base = ready[0];
                for (std::size_t i = 1; i < count; ++i) ready[i - 1] = ready[i];
                --count;
            }
            want = std::min(kMaxReady, std::max(want, new_want));
        }
        cv.notify_all();
        return base;
    }
};

// Starts the helpers after the first arena; without them (no thread could
// be made), every arena is mapped by new_arena as it is needed.
void BlockPool::start_ahead() noexcept {
    void* mem = std::malloc(sizeof(Ahead));
    if (!mem) return;
    auto* a = ::new (mem) Ahead();
    while (a->started < Ahead::kThreads && ::pthread_create(&a->threads[a->started], nullptr, &Ahead::run, a) == 0)
        ++a->started;
    if (a->started == 0) {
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
        ahead_->cv.notify_all();
        for (std::size_t i = 0; i < ahead_->started; ++i) ::pthread_join(ahead_->threads[i], nullptr);
        for (std::size_t i = 0; i < ahead_->count; ++i) unmap_arena(ahead_->ready[i]);
        ahead_->~Ahead();
        std::free(ahead_);
    }
    while (arenas_) {
        ArenaLink* a = arenas_;
        arenas_ = a->next;
        if (reinterpret_cast<char*>(a) == first_) ::munmap(a, kArena);
        else unmap_arena(a);
    }
}

// The pool's first arena, in small pages, which a short run clears as it
// uses them: small blocks are cut from its first kFirstArena bytes, mid
// blocks from the kFirstArena bytes after them, and the rest stays unused
// while the helper starts on the arenas after it.  False when out of memory.
bool BlockPool::first_arena() noexcept {
    char* base = map_huge(kArena, 0, false);
    if (!base) return false;
    first_ = base;
    if (helpers_) start_ahead();
    auto* link = reinterpret_cast<ArenaLink*>(base);
    link->next = arenas_;
    arenas_ = link;
    ++arena_count_;
    next_ = base + kAlign;
    end_ = base + kFirstArena;
    mid_next_ = end_;
    mid_end_ = base + 2 * kFirstArena;
    return true;
}

// A new arena after the first: the oldest the helpers have ready, else one
// mapped here.  Its first bytes link it into the list of arenas; the rest
// is free from base + kAlign on.  Null when out of memory.
char* BlockPool::new_arena() noexcept {
    char* base = ahead_ ? ahead_->take(arena_count_ + 1) : nullptr;
    if (!base) base = map_arena(false);
    if (!base) return nullptr;
    auto* link = reinterpret_cast<ArenaLink*>(base);
    link->next = arenas_;
    arenas_ = link;
    ++arena_count_;
    return base;
}

void* BlockPool::take(std::size_t n) noexcept {
    if (n > kMaxSmall) return take_mid(n);
    const std::size_t c = n == 0 ? 1 : (n + kAlign - 1) / kAlign;   // 1..kClasses
    if (FreeBlock* b = free_[c]) {
        free_[c] = b->next;
        return b;
    }
    return carve(next_, end_, kHeader + c * kAlign, static_cast<std::uint32_t>(c));
}

// A block of `total` bytes with its header cut from the region [next, end)
// of one kind of block; a region too short for it is left and the next
// arena taken (the pool's first arena first).  Null when out of memory.
void* BlockPool::carve(char*& next, char*& end, std::size_t total, std::uint32_t code) noexcept {
    if (static_cast<std::size_t>(end - next) < total && arena_count_ == 0 && !first_arena()) return nullptr;
    if (static_cast<std::size_t>(end - next) < total) {   // the first arena's part may be too short
        char* base = new_arena();
        if (!base) return nullptr;
        next = base + kAlign;
        end = base + kArena;
    }
    char* h = next;
    next += total;
    *reinterpret_cast<std::uint32_t*>(h) = code;
    return h + kHeader;
}

// A block of 4 KB to 1 MB with its header, from the free list of its
// power-of-two class or cut from the arena of mid blocks.  What is left of
// an arena too short for the next block stays unused.
void* BlockPool::take_mid(std::size_t n) noexcept {
    if (n > kMaxMid - kHeader) return take_mapped(n);
    const unsigned c = mid_class(n + kHeader);
    if (FreeBlock* b = mid_free_[c]) {
        mid_free_[c] = b->next;
        return b;
    }
    return carve(mid_next_, mid_end_, std::size_t{1} << (kMinMidShift + c), kMid + c);
}

// A block larger than a megabyte: a mapping of its own, the block in huge
// pages from a huge-page boundary on, its header (with the mapping's
// length) at the end of one small page before it; unmapped when it is
// given back.  A block of one arena's length is an arena the helpers
// have ready when there is one, so its pages are cleared already.
void* BlockPool::take_mapped(std::size_t n) noexcept {
    if (n > SIZE_MAX / 2) return nullptr;
    const std::size_t len = (n + kArena - 1) & ~(kArena - 1);
    char* p = len == kArena && ahead_ ? ahead_->take(0) : nullptr;
    if (!p) p = map_huge(len, kHead);
    if (!p) return nullptr;
    char* h = p - kHeader;
    *reinterpret_cast<std::uint32_t*>(h) = kMapped;
    *reinterpret_cast<std::size_t*>(h + 8) = len;
    return p;
}

void BlockPool::give(void* p) noexcept {
    if (!p) return;
    char* h = static_cast<char*>(p) - kHeader;
    const std::uint32_t c = *reinterpret_cast<const std::uint32_t*>(h);
    auto* b = static_cast<FreeBlock*>(p);
    if (c == kMapped) {
        ::munmap(static_cast<char*>(p) - kHead, kHead + *reinterpret_cast<const std::size_t*>(h + 8));
    } else if (c >= kMid) {
        b->next = mid_free_[c - kMid];
        mid_free_[c - kMid] = b;
    } else {
        b->next = free_[c];
        free_[c] = b;
    }
}

}  // namespace zollink

// The program's block pool: small blocks cut from huge-page arenas, freed
// blocks kept per size class.
#include "linker/blockpool.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace zollink {

BlockPool::~BlockPool() {
    while (arenas_) {
        ArenaLink* a = arenas_;
        arenas_ = a->next;
        ::munmap(a, kArena);
    }
}

// An arena of kArena bytes on a kArena boundary, so the kernel can back it
// with one huge page.  Its first bytes link it into the list of arenas.
bool BlockPool::new_arena() noexcept {
    void* raw = ::mmap(nullptr, 2 * kArena, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return false;
    const auto at = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = (at + kArena - 1) & ~(std::uintptr_t{kArena} - 1);
    if (start > at) ::munmap(raw, start - at);
    if (start + kArena < at + 2 * kArena) ::munmap(reinterpret_cast<void*>(start + kArena), at + kArena - start);
    char* base = reinterpret_cast<char*>(start);
#ifdef MADV_HUGEPAGE
    ::madvise(base, kArena, MADV_HUGEPAGE);
#endif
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

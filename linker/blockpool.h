// The linker program's allocator.  A link makes a great many small records
// (names, list blocks, hash nodes) that live until the end: general-purpose
// malloc spends much of a run on them, and spreads them over memory.  Here
// a small block is taken from a free list of its size class or carved from
// the current arena; blocks of up to a megabyte (tables, buffers, vectors
// as they grow) likewise in power-of-two classes, from an arena of their
// own; larger ones get a mapping of their own in huge pages.  Arenas are
// large and aligned: the first is used for a small part in small pages, so
// a short link stays small, and the next ones, which two helper threads of
// the pool's own (they never allocate) map and touch ahead of their use,
// are offered to the kernel as huge pages, so a long link takes few page
// faults and the kernel clears their pages off the serving thread.  One
// pool serves one thread (the program gives each thread that allocates a
// pool of its own, linker/progalloc.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zollink {

class BlockPool {
public:
    static constexpr std::size_t kAlign = 16;       // every block's alignment
    static constexpr std::size_t kMaxSmall = 2048;   // larger blocks: power-of-two classes
    static constexpr std::size_t kArena = 2 * 1024 * 1024;
    static constexpr std::size_t kMaxMid = 1024 * 1024;   // header included; larger: a mapping of their own
    static constexpr std::size_t kFirstArena = 256 * 1024;   // the first arena's part for each kind of block
    static constexpr std::size_t kHead = 4096;   // the small page before a mapped block or a later arena

    BlockPool() = default;
    // Without helpers: every arena is mapped as it is needed (the pool of
    // a worker thread, which allocates little).
    explicit BlockPool(bool helpers) : helpers_(helpers) {}
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;
    ~BlockPool();   // gives the arenas back

    // A block of at least n bytes, 16-byte aligned; null when memory is out.
    void* take(std::size_t n) noexcept;
    // Gives back a block of take (null is ignored).
    void give(void* p) noexcept;

    std::size_t arenas() const { return arena_count_; }

private:
    static constexpr std::size_t kHeader = kAlign;   // holds the size class
    static constexpr std::size_t kClasses = kMaxSmall / kAlign;
    static constexpr unsigned kMinMidShift = 12;   // the smallest mid class: 4 KB with its header
    static constexpr unsigned kMidClasses = 9;     // 4 KB .. 1 MB
    static constexpr std::uint32_t kMid = 0x10000u;        // + shift: a mid block
    static constexpr std::uint32_t kMapped = 0xFFFFFFFEu;  // a mapping of its own, its length after the code

    struct FreeBlock {
        FreeBlock* next;
    };
    struct ArenaLink {
        ArenaLink* next;
    };

    struct Ahead;   // the helper threads and the arenas they have ready

    bool first_arena() noexcept;
    char* new_arena() noexcept;
    void start_ahead() noexcept;
    void* take_mid(std::size_t n) noexcept;
    void* carve(char*& next, char*& end, std::size_t total, std::uint32_t code) noexcept;
    void* take_mapped(std::size_t n) noexcept;

    FreeBlock* free_[kClasses + 1] = {};
    FreeBlock* mid_free_[kMidClasses] = {};
    char* next_ = nullptr;   // the arena small blocks are cut from
    char* end_ = nullptr;
    char* mid_next_ = nullptr;   // the arena mid blocks are cut from
    char* mid_end_ = nullptr;
    ArenaLink* arenas_ = nullptr;   // every arena, for the destructor
    char* first_ = nullptr;         // the first arena, which has no head page
    std::size_t arena_count_ = 0;
    Ahead* ahead_ = nullptr;        // null until the first arena, or when no thread could start
    bool helpers_ = true;           // start the helpers with the first arena
};

}  // namespace zollink

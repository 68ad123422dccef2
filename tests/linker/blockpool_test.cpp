// The program's block allocator: alignment, room for the size asked, reuse
// of given-back blocks within their size class (small and mid), blocks
// mapped on their own, and growth over several arenas without blocks
// overlapping.
#include "linker/blockpool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

using zollink::BlockPool;

TEST(BlockPool, BlocksAreAlignedDistinctAndKeepTheirBytes) {
    BlockPool pool;
    struct Block {
        unsigned char* p;
        std::size_t n;
    };
    std::vector<Block> blocks;
    // Every small size, a few large ones, and enough to need several arenas.
    for (int round = 0; round < 3; ++round)
        for (std::size_t n = 0; n <= BlockPool::kMaxSmall + 40; n += (n < 64 ? 1 : 7))
            blocks.push_back({static_cast<unsigned char*>(pool.take(n)), n});
    for (int i = 0; i < 20000; ++i) blocks.push_back({static_cast<unsigned char*>(pool.take(200)), 200});
    blocks.push_back({static_cast<unsigned char*>(pool.take(100000)), 100000});
    EXPECT_GT(pool.arenas(), 1u);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_NE(blocks[i].p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i].p) % BlockPool::kAlign, 0u);
        std::memset(blocks[i].p, static_cast<int>(i & 0xFF), blocks[i].n);
    }
    // No two blocks overlap.
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> spans;
    for (const Block& b : blocks)
        if (b.n) spans.emplace_back(reinterpret_cast<std::uintptr_t>(b.p), reinterpret_cast<std::uintptr_t>(b.p) + b.n);
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) ASSERT_LE(spans[i - 1].second, spans[i].first);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        for (std::size_t k = 0; k < blocks[i].n; ++k) ASSERT_EQ(blocks[i].p[k], static_cast<unsigned char>(i & 0xFF));
    for (const Block& b : blocks) pool.give(b.p);
    pool.give(nullptr);
}

TEST(BlockPool, GivenBlocksServeTheirSizeClassAgain) {
    BlockPool pool;
    void* a = pool.take(40);
    void* b = pool.take(48);   // same class as 40 (16-byte steps)
    void* c = pool.take(64);
    pool.give(a);
    pool.give(c);
    EXPECT_EQ(pool.take(33), a);   // last given first
    EXPECT_EQ(pool.take(64), c);
    void* d = pool.take(48);
    EXPECT_NE(d, a);
    EXPECT_NE(d, b);
    const std::size_t arenas = pool.arenas();
    // A block given and taken again and again costs no new memory.
    for (int i = 0; i < 100000; ++i) {
        void* p = pool.take(500);
        pool.give(p);
    }
    EXPECT_EQ(pool.arenas(), arenas);
    // Past the small sizes: power-of-two classes (4 KB, 8 KB, ... with the
    // header), a given block serving its class again.
    void* m1 = pool.take(BlockPool::kMaxSmall + 1);
    ASSERT_NE(m1, nullptr);
    std::memset(m1, 1, BlockPool::kMaxSmall + 1);
    pool.give(m1);
    EXPECT_EQ(pool.take(4000), m1);   // 4,000 bytes and the header: the 4 KB class
    void* m2 = pool.take(4096);       // with its header past 4 KB: the next class
    EXPECT_NE(m2, m1);
    std::memset(m2, 2, 4096);
    pool.give(m2);
    EXPECT_EQ(pool.take(5000), m2);
    const std::size_t mid_arenas = pool.arenas();
    for (int i = 0; i < 1000; ++i) {
        void* p = pool.take(300000);
        pool.give(p);
    }
    EXPECT_LE(pool.arenas(), mid_arenas + 1);
    EXPECT_EQ(pool.take(static_cast<std::size_t>(-1)), nullptr);
    for (void* p : {b, d, m1, m2}) pool.give(p);
}

TEST(BlockPool, LargeBlocksOfAnySizeKeepTheirBytes) {
    BlockPool pool;
    const std::size_t arenas = pool.arenas();
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    for (std::size_t n : {std::size_t{1} << 20, (std::size_t{1} << 20) + 1, 2 * BlockPool::kArena, 5 * BlockPool::kArena + 12345}) {
        auto* p = static_cast<unsigned char*>(pool.take(n));
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % BlockPool::kAlign, 0u);
        std::memset(p, static_cast<int>(n & 0xFF), n);
        blocks.emplace_back(p, n);
    }
    for (const auto& [p, n] : blocks) {
        EXPECT_EQ(p[0], static_cast<unsigned char>(n & 0xFF));
        EXPECT_EQ(p[n - 1], static_cast<unsigned char>(n & 0xFF));
    }
    EXPECT_EQ(pool.arenas(), arenas);   // no arena was used
    for (const auto& [p, n] : blocks) pool.give(p);
    EXPECT_EQ(pool.take(static_cast<std::size_t>(-1) - 8), nullptr);
}

TEST(BlockPool, ArenaLengthBlocksAndArenasFromTheHelpersStayApart) {
    // Once the helpers run, a block of one arena's length may be an arena
    // they had ready; it and the arenas cut into small and mid blocks after
    // it must not share a byte.
    BlockPool pool;
    auto* first = static_cast<unsigned char*>(pool.take(64));   // starts the helpers
    ASSERT_NE(first, nullptr);
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    for (int round = 0; round < 6; ++round) {
        const std::size_t sizes[] = {BlockPool::kArena, BlockPool::kMaxMid, 200000, 1500};
        for (std::size_t n : sizes) {
            for (int k = 0; k < (n < 4096 ? 400 : 2); ++k) {
                auto* p = static_cast<unsigned char*>(pool.take(n));
                ASSERT_NE(p, nullptr) << n;
                std::memset(p, static_cast<int>(blocks.size() & 0xFF), n);
                blocks.emplace_back(p, n);
            }
        }
    }
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> spans;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto [p, n] = blocks[i];
        ASSERT_EQ(p[0], static_cast<unsigned char>(i & 0xFF));
        ASSERT_EQ(p[n - 1], static_cast<unsigned char>(i & 0xFF));
        spans.emplace_back(reinterpret_cast<std::uintptr_t>(p), reinterpret_cast<std::uintptr_t>(p) + n);
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) ASSERT_LE(spans[i - 1].second, spans[i].first);
    for (const auto& [p, n] : blocks) pool.give(p);
    pool.give(first);
}

TEST(BlockPool, FirstBlockLargerThanTheFirstArenaPart) {
    // The first arena serves only its first part; a mid block that does not
    // fit there comes from the next arena, and small blocks still fit.
    BlockPool pool;
    auto* big = static_cast<unsigned char*>(pool.take(BlockPool::kFirstArena + 1000));
    ASSERT_NE(big, nullptr);
    std::memset(big, 7, BlockPool::kFirstArena + 1000);
    std::vector<unsigned char*> small;
    for (int i = 0; i < 5000; ++i) {
        small.push_back(static_cast<unsigned char*>(pool.take(100)));
        ASSERT_NE(small.back(), nullptr);
        std::memset(small.back(), 9, 100);
    }
    for (std::size_t k = 0; k < BlockPool::kFirstArena + 1000; ++k) ASSERT_EQ(big[k], 7);
    for (unsigned char* p : small) pool.give(p);
    pool.give(big);
}

TEST(BlockPool, RandomTakesAndGivesKeepEveryLiveBlockIntact) {
    // Blocks of every kind (small, mid, mapped) taken and given back in a
    // random order: a live block never overlaps another and keeps its bytes.
    BlockPool pool;
    struct Live {
        unsigned char* p;
        std::size_t n;
        unsigned char fill;
    };
    std::vector<Live> live;
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    auto next = [&x]() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    auto check = [](const Live& b) {
        const std::size_t step = b.n > 4096 ? 509 : 1;   // large blocks: sampled
        for (std::size_t k = 0; k < b.n; k += step) ASSERT_EQ(b.p[k], b.fill);
        if (b.n) {
            ASSERT_EQ(b.p[b.n - 1], b.fill);
        }
    };
    for (int i = 0; i < 6000; ++i) {
        if (!live.empty() && next() % 3 == 0) {
            const std::size_t k = next() % live.size();
            check(live[k]);
            pool.give(live[k].p);
            live[k] = live.back();
            live.pop_back();
            continue;
        }
        const std::uint64_t r = next() % 100;
        std::size_t n = r < 80   ? next() % (BlockPool::kMaxSmall + 1)
                        : r < 98 ? BlockPool::kMaxSmall + 1 + next() % (BlockPool::kMaxMid - BlockPool::kMaxSmall)
                                 : BlockPool::kMaxMid + next() % (3 * BlockPool::kArena);
        auto* p = static_cast<unsigned char*>(pool.take(n));
        ASSERT_NE(p, nullptr) << n;
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % BlockPool::kAlign, 0u);
        const auto fill = static_cast<unsigned char>(i);
        std::memset(p, fill, n);
        live.push_back({p, n, fill});
    }
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> spans;
    for (const Live& b : live) {
        check(b);
        if (b.n) spans.emplace_back(reinterpret_cast<std::uintptr_t>(b.p), reinterpret_cast<std::uintptr_t>(b.p) + b.n);
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) ASSERT_LE(spans[i - 1].second, spans[i].first);
    for (const Live& b : live) pool.give(b.p);
}

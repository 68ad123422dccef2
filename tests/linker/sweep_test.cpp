// The module sweeps: every index once per sweep, over many sweeps of one
// pool, the lowest faulty index, and ranges beyond the pool's workers.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "linker/sweep.h"

using zollink::SweepPool;

TEST(Sweep, EveryIndexOnceInEverySweepOfOnePool) {
    SweepPool pool;
    std::vector<unsigned> seen(9000, 0);
    // Short sweeps (run here), long ones (on the workers), one after another.
    const std::size_t sizes[] = {0, 1, 2047, 2048, 2049, 9000, 5000, 3, 8191};
    unsigned round = 0;
    for (int rep = 0; rep < 30; ++rep) {
        for (std::size_t n : sizes) {
            ++round;
            zollink::sweep(pool, n, [&seen](std::size_t i) { ++seen[i]; });
            for (std::size_t i = 0; i < seen.size(); ++i) {
                ASSERT_EQ(seen[i], i < n ? 1u : 0u) << "round " << round << " n " << n << " index " << i;
                seen[i] = 0;
            }
        }
    }
}

TEST(Sweep, FirstFaultIsTheLowestFaultyIndex) {
    SweepPool pool;
    const std::size_t n = 10000;
    struct Case {
        std::vector<std::size_t> faults;
        std::size_t want;
    } cases[] = {
        {{}, n},
        {{0}, 0},
        {{n - 1}, n - 1},
        {{9000, 7000, 2500}, 2500},           // in several ranges, the lowest wins
        {{1250, 1249, 8000}, 1249},           // next to a range boundary
    };
    for (const Case& c : cases) {
        std::vector<char> bad(n, 0);
        for (std::size_t f : c.faults) bad[f] = 1;
        EXPECT_EQ(zollink::first_fault(pool, n, [&bad](std::size_t i) { return !bad[i]; }), c.want);
    }
}

TEST(Sweep, RangesBeyondThePoolsWorkersRunOnTheCaller) {
    SweepPool pool;
    for (std::size_t k : {std::size_t{1}, std::size_t{3}, SweepPool::kMaxWorkers + 1, SweepPool::kMaxWorkers + 5}) {
        std::vector<std::atomic<int>> ran(k);
        struct Ctx {
            std::vector<std::atomic<int>>* ran;
        } ctx{&ran};
        pool.run(k, [](void* c, std::size_t r) { ++(*static_cast<Ctx*>(c)->ran)[r]; }, &ctx);
        for (std::size_t r = 0; r < k; ++r) EXPECT_EQ(ran[r].load(), 1) << "k " << k << " range " << r;
        EXPECT_LE(pool.workers(), SweepPool::kMaxWorkers);
    }
}

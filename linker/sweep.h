// Sweeps over the modules on several threads: steps that visit every module
// once and touch each module's records only.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include <pthread.h>

namespace zollink {

// The worker threads of a run's sweeps, started at its first sweep and
// parked between sweeps (a link sweeps its modules several times in a few
// milliseconds, and starting threads for each sweep cost it more than the
// sweeps gained).  The destructor wakes and joins them.  A job that
// allocates (the split second pass) takes from the worker's own block
// pool; a range no thread could be started for runs on the caller.
class SweepPool {
public:
    static constexpr std::size_t kMaxWorkers = 15;

    SweepPool() = default;
    SweepPool(const SweepPool&) = delete;
    SweepPool& operator=(const SweepPool&) = delete;
    ~SweepPool();

    // Calls job(ctx, r) for every r in [0, k): r = 0 on the caller, the
    // others on workers; returns when all have returned.
    void run(std::size_t k, void (*job)(void*, std::size_t), void* ctx) noexcept;

    std::size_t workers() const { return started_; }

private:
    struct Arg {
        SweepPool* pool;
        std::size_t range;
        std::uint32_t seen;   // the round when it started: it takes the next one
    };
    static void* work(void* arg) noexcept;

    std::atomic<std::uint32_t> round_{0};   // bumped for each sweep (and to stop)
    std::atomic<std::uint32_t> left_{0};    // workers still in the sweep
    std::atomic<bool> stop_{false};
    // The sweep at hand: written before round_ moves, read after.
    void (*job_)(void*, std::size_t) = nullptr;
    void* ctx_ = nullptr;
    std::size_t ranges_ = 0;
    std::size_t started_ = 0;
    pthread_t threads_[kMaxWorkers]{};
    Arg args_[kMaxWorkers]{};
};

// Calls fn(i) for every i in [0, n), in ranges of consecutive indexes that
// run side by side on up to kSweepThreads threads of the pool (a short
// sweep, or one on a single processor, runs here in order).  fn may read
// anything the sweep does not change and write only what belongs to index
// i; it must not allocate (a sweep's work is too short to be worth a
// worker's own block pool), report, or throw.  The sweep has ended for
// every index when this returns.
constexpr std::size_t kSweepThreads = 8;
constexpr std::size_t kSweepFrom = 2048;   // indexes below which one thread does it all

template <class Fn>
void sweep(SweepPool& pool, std::size_t n, Fn fn) {
    const unsigned cores = std::thread::hardware_concurrency();
    const std::size_t k = n < kSweepFrom || cores < 2 ? 1 : std::min<std::size_t>(kSweepThreads, cores);
    if (k == 1) {
        for (std::size_t i = 0; i < n; ++i) fn(i);
        return;
    }
    struct Ranges {
        Fn* fn;
        std::size_t n, k;
        static void run(void* self, std::size_t r) {
            auto& c = *static_cast<Ranges*>(self);
            for (std::size_t i = c.n * r / c.k; i < c.n * (r + 1) / c.k; ++i) (*c.fn)(i);
        }
    } ranges{&fn, n, k};
    pool.run(k, &Ranges::run, &ranges);
}

// As sweep, for a step that may find an index at fault: ok(i) tells
// whether index i is sound.  Returns the lowest index at fault (n when
// there is none), as the step run in order would have stopped at; indexes
// past a fault already found may be left out.
template <class Ok>
std::size_t first_fault(SweepPool& pool, std::size_t n, Ok ok) {
    std::atomic<std::size_t> first{n};
    sweep(pool, n, [&first, &ok](std::size_t i) {
        if (i > first.load(std::memory_order_relaxed)) return;
        if (ok(i)) return;
        std::size_t seen = first.load(std::memory_order_relaxed);
        while (i < seen && !first.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
        }
    });
    return first.load();
}

}  // namespace zollink

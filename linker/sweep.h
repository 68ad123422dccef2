// Sweeps over the modules on several threads: steps that visit every module
// once and touch each module's records only.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>

#include <pthread.h>

namespace zollink {

// Calls fn(i) for every i in [0, n), in ranges of consecutive indexes that
// run side by side on up to kSweepThreads threads (a short sweep, or one
// on a single processor, runs here in order).  fn may read anything the
// sweep does not change and write only what belongs to index i; it must
// not allocate (the program's allocator serves one thread), report, or
// throw.  The sweep has ended for every index when this returns.
constexpr std::size_t kSweepThreads = 4;
constexpr std::size_t kSweepFrom = 2048;   // indexes below which one thread does it all

template <class Fn>
void sweep(std::size_t n, Fn fn) {
    struct Range {
        Fn* fn;
        std::size_t lo, hi;
        pthread_t thread;
        bool started;
        static void* run(void* self) noexcept {
            auto& r = *static_cast<Range*>(self);
            for (std::size_t i = r.lo; i < r.hi; ++i) (*r.fn)(i);
            return nullptr;
        }
    };
    const unsigned cores = std::thread::hardware_concurrency();
    const std::size_t k = n < kSweepFrom || cores < 2 ? 1 : std::min<std::size_t>(kSweepThreads, cores);
    Range ranges[kSweepThreads];
    for (std::size_t r = 0; r < k; ++r) ranges[r] = Range{&fn, n * r / k, n * (r + 1) / k, pthread_t{}, false};
    for (std::size_t r = 1; r < k; ++r)
        ranges[r].started = ::pthread_create(&ranges[r].thread, nullptr, &Range::run, &ranges[r]) == 0;
    Range::run(&ranges[0]);
    for (std::size_t r = 1; r < k; ++r) {
        if (ranges[r].started)
            ::pthread_join(ranges[r].thread, nullptr);
        else
            Range::run(&ranges[r]);   // no thread could take it
    }
}

// As sweep, for a step that may find an index at fault: ok(i) tells
// whether index i is sound.  Returns the lowest index at fault (n when
// there is none), as the step run in order would have stopped at; indexes
// past a fault already found may be left out.
template <class Ok>
std::size_t first_fault(std::size_t n, Ok ok) {
    std::atomic<std::size_t> first{n};
    sweep(n, [&first, &ok](std::size_t i) {
        if (i > first.load(std::memory_order_relaxed)) return;
        if (ok(i)) return;
        std::size_t seen = first.load(std::memory_order_relaxed);
        while (i < seen && !first.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
        }
    });
    return first.load();
}

}  // namespace zollink

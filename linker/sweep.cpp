// The worker threads of the module sweeps: started at the first sweep, parked between sweeps.
#include "linker/sweep.h"

namespace zollink {

SweepPool::~SweepPool() {
    stop_.store(true);
    round_.fetch_add(1);
    round_.notify_all();
    for (std::size_t i = 0; i < started_; ++i) ::pthread_join(threads_[i], nullptr);
}

void SweepPool::run(std::size_t k, void (*job)(void*, std::size_t), void* ctx) noexcept {
    while (started_ + 1 < k && started_ < kMaxWorkers) {
        args_[started_] = Arg{this, started_ + 1, round_.load()};
        if (::pthread_create(&threads_[started_], nullptr, &SweepPool::work, &args_[started_]) != 0) break;
        ++started_;
    }
    job_ = job;
    ctx_ = ctx;
    ranges_ = k;
    left_.store(static_cast<std::uint32_t>(started_));
    round_.fetch_add(1);   // after the sweep's fields: a worker reads them once it sees the round
    round_.notify_all();
    job(ctx, 0);
    for (std::size_t r = started_ + 1; r < k; ++r) job(ctx, r);   // ranges no worker could take
    std::uint32_t left;
    while ((left = left_.load()) != 0) left_.wait(left);
}

// A worker: waits for the next round, runs its range of the sweep (a worker
// beyond the sweep's ranges has none) and says it is done.
void* SweepPool::work(void* arg) noexcept {
    const Arg& a = *static_cast<const Arg*>(arg);
    SweepPool& p = *a.pool;
    std::uint32_t seen = a.seen;
    for (;;) {
        std::uint32_t round;
        while ((round = p.round_.load()) == seen) p.round_.wait(seen);
        seen = round;
        if (p.stop_.load()) return nullptr;
        if (a.range < p.ranges_) p.job_(p.ctx_, a.range);
        if (p.left_.fetch_sub(1) == 1) p.left_.notify_one();
    }
}

}  // namespace zollink

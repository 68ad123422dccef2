// The zollink program's operator new and delete: every C++ allocation of
// the process goes to a BlockPool of the thread that makes it.  The run's
// thread (the process's first) has the pool with the helpers; a worker
// thread that allocates gets a pool of its own the first time.  A block
// given back goes to the pool of the thread that gives it (any pool can
// hand out any block of its size class again).  Built into the executable
// only, and not under the sanitizers, which watch malloc themselves.
#include <atomic>
#include <cstdlib>
#include <new>

#include "linker/blockpool.h"

namespace {

// Pools are never destroyed: blocks may still be given back while the
// process ends, and a worker's blocks may outlive the worker.
zollink::BlockPool* claim_pool() noexcept {
    alignas(zollink::BlockPool) static unsigned char storage[sizeof(zollink::BlockPool)];
    static std::atomic<bool> first_taken{false};
    if (!first_taken.exchange(true)) return ::new (storage) zollink::BlockPool();
    void* mem = std::malloc(sizeof(zollink::BlockPool));
    return mem ? ::new (mem) zollink::BlockPool(false) : nullptr;
}

// The calling thread's pool; null when none could be made.
zollink::BlockPool* pool() noexcept {
    thread_local zollink::BlockPool* mine = nullptr;
    if (!mine) mine = claim_pool();
    return mine;
}

void* take(std::size_t n) noexcept {
    zollink::BlockPool* p = pool();
    return p ? p->take(n) : nullptr;
}

void give(void* block) noexcept {
    if (!block) return;
    if (zollink::BlockPool* p = pool()) p->give(block);
}

void* take_or_throw(std::size_t n) {
    for (;;) {
        if (void* p = take(n)) return p;
        std::new_handler h = std::get_new_handler();
        if (!h) throw std::bad_alloc();
        h();
    }
}

}  // namespace

void* operator new(std::size_t n) { return take_or_throw(n); }
void* operator new[](std::size_t n) { return take_or_throw(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, std::size_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t) noexcept { give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }

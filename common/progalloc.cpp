// The programs' operator new and delete (zollink's and vorne's): every C++
// allocation of the process goes to one BlockPool, under a lock, since the
// locator translates on several threads.  Built into those executables
// only, and not under the sanitizers, which watch malloc themselves.
#include <atomic>
#include <new>

#include <sched.h>

#include "common/blockpool.h"

namespace {

// Never destroyed: blocks may still be given back while the process ends.
zsys::BlockPool& pool() {
    alignas(zsys::BlockPool) static unsigned char storage[sizeof(zsys::BlockPool)];
    static zsys::BlockPool* p = ::new (storage) zsys::BlockPool();
    return *p;
}

// A spin lock: the pool's work under it is a few instructions, and a run
// of one thread never finds it taken.  A thread that finds it taken long
// yields the processor.
std::atomic<bool> taken{false};

class Hold {
public:
    Hold() {
        for (unsigned spins = 0; taken.exchange(true, std::memory_order_acquire); ++spins) {
            while (taken.load(std::memory_order_relaxed)) {
                if (++spins > 64) {
                    ::sched_yield();
                    spins = 0;
                } else {
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#endif
                }
            }
        }
    }
    ~Hold() { taken.store(false, std::memory_order_release); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

void* take(std::size_t n) noexcept {
    Hold h;
    return pool().take(n);
}

void give(void* p) noexcept {
    if (!p) return;
    Hold h;
    pool().give(p);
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

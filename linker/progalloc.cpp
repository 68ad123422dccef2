// The zollink program's operator new and delete: every C++ allocation of
// the process goes to one BlockPool (the program runs one thread).  Built
// into the executable only, and not under the sanitizers, which watch
// malloc themselves.
#include <new>

#include "linker/blockpool.h"

namespace {

// Never destroyed: blocks may still be given back while the process ends.
zollink::BlockPool& pool() {
    alignas(zollink::BlockPool) static unsigned char storage[sizeof(zollink::BlockPool)];
    static zollink::BlockPool* p = ::new (storage) zollink::BlockPool();
    return *p;
}

void* take_or_throw(std::size_t n) {
    for (;;) {
        if (void* p = pool().take(n)) return p;
        std::new_handler h = std::get_new_handler();
        if (!h) throw std::bad_alloc();
        h();
    }
}

}  // namespace

void* operator new(std::size_t n) { return take_or_throw(n); }
void* operator new[](std::size_t n) { return take_or_throw(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return pool().take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return pool().take(n); }
void operator delete(void* p) noexcept { pool().give(p); }
void operator delete[](void* p) noexcept { pool().give(p); }
void operator delete(void* p, std::size_t) noexcept { pool().give(p); }
void operator delete[](void* p, std::size_t) noexcept { pool().give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { pool().give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { pool().give(p); }

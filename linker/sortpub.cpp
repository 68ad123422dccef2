// SORT: the publics of the linked module in the order of their names.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include <pthread.h>

#include "linker/header.h"
#include "linker/linker.h"

namespace zollink {

bool pub_less(const pub_entry& a, const pub_entry& b) {
    std::size_t n = std::min(a.name.size(), b.name.size());
    int c = n == 0 ? 0 : std::memcmp(a.name.data(), b.name.data(), n);  // unsigned bytes
    if (c != 0) return c < 0;
    return a.name.size() < b.name.size();
}

namespace {

bool same_name(const pub_entry& a, const pub_entry& b) { return !pub_less(a, b) && !pub_less(b, a); }

// The first eight bytes of a name as one number, most significant first,
// zeros past its end.  Two different keys order their names as pub_less
// does (where one name ends inside the key, the other's byte there is not
// zero, or the keys would agree); equal keys leave it to pub_less.  Most
// comparisons of the sort then touch no name.
std::uint64_t name_key(const std::string& name) {
    std::uint64_t k = 0;
    const std::size_t n = std::min<std::size_t>(name.size(), 8);
    for (std::size_t i = 0; i < 8; ++i)
        k = (k << 8) | (i < n ? static_cast<unsigned char>(name[i]) : 0u);
    return k;
}

using Keyed = PubSortJob::Keyed;

// Fills `keyed` from the first n entries of tab; allocates only when its
// capacity is below n.
void key_entries(const std::vector<std::pair<pub_entry*, module_rec*>>& tab, std::size_t n, std::vector<Keyed>& keyed) {
    keyed.clear();
    keyed.reserve(n);
    for (std::size_t i = 0; i < n; ++i) keyed.push_back({name_key(tab[i].first->name), tab[i]});
}

// The publics SORT writes, module by module and chain by chain, with their
// keys, into keyed.  With `bounded`, false (keyed left short) where one
// more would pass its capacity.
bool collect_keyed(std::deque<module_rec>& modules, std::vector<Keyed>& keyed, bool bounded) {
    keyed.clear();
    // The modules lie kilobytes apart and their publics elsewhere again:
    // the chains of the module after next and the first public of each
    // chain of the next are asked for ahead.
    const std::size_t count = modules.size();
    for (std::size_t k = 0; k < count; ++k) {
        module_rec& m = modules[k];
        if (k + 2 < count) {
            const char* c = reinterpret_cast<const char*>(&modules[k + 2].pubs);
            for (std::size_t o = 0; o < sizeof m.pubs; o += 64) __builtin_prefetch(c + o);
        }
        if (k + 1 < count) {
            for (const auto& chain : modules[k + 1].pubs)
                if (!chain.empty()) __builtin_prefetch(chain[0]);
        }
        for (const auto& chain : m.pubs) {
            for (pub_entry* p : chain) {
                if (p->superseded || p->local || p->base == nullptr) continue;
                if (bounded && keyed.size() == keyed.capacity()) return false;
                keyed.push_back({name_key(p->name), {p, &m}});
            }
        }
    }
    return true;
}

// tab holds the entries of `sorted` in their first order.  A shell sort
// with halving gaps; equal names trade places whenever they meet.  The
// public names of a link are distinct (a second public of a name is
// refused), and then every sort gives the one order by name: that order is
// made in n log n steps, and the shell sort, whose steps can grow with the
// square of n, only runs when two names are equal.  Allocates nothing.
void sort_keyed(std::vector<std::pair<pub_entry*, module_rec*>>& tab, std::vector<Keyed>& sorted) noexcept {
    const std::size_t n = sorted.size();
    if (n < 2) return;
    std::sort(sorted.begin(), sorted.end(), [](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return a.key < b.key;
        return pub_less(*a.entry.first, *b.entry.first);
    });
    bool distinct = true;
    for (std::size_t i = 1; i < n && distinct; ++i)
        distinct = sorted[i - 1].key != sorted[i].key || !same_name(*sorted[i - 1].entry.first, *sorted[i].entry.first);
    if (distinct) {
        for (std::size_t i = 0; i < n; ++i) tab[i] = sorted[i].entry;
        return;
    }
    for (std::size_t g = n / 2; g > 0; g /= 2) {
        for (std::size_t i = g; i < n; ++i) {
            auto gap = static_cast<std::ptrdiff_t>(g);
            for (auto j = static_cast<std::ptrdiff_t>(i) - gap; j >= 0 && !pub_less(*tab[j].first, *tab[j + gap].first);
                 j -= gap) {
                std::swap(tab[j], tab[j + gap]);
            }
        }
    }
}

// The table of keyed entries, sorted into tab.  On the thread (`bounded`)
// nothing allocates: both capacities were taken before it started, and a
// table they cannot hold is left undone (false).
bool build_sorted(std::deque<module_rec>& modules, std::vector<std::pair<pub_entry*, module_rec*>>& tab,
                  std::vector<Keyed>& keyed, bool bounded) {
    if (!collect_keyed(modules, keyed, bounded)) return false;
    // The table in the order of collection, where the sort of equal names
    // starts from.
    tab.resize(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) tab[i] = keyed[i].entry;
    sort_keyed(tab, keyed);
    return true;
}

void* sort_thread(void* self) noexcept {
    auto& job = *static_cast<PubSortJob*>(self);
    job.overflow = !build_sorted(*job.modules, *job.tab, job.keyed, true);
    return nullptr;
}

}  // namespace

// The first n entries of tab in the order of their names (see sort_keyed).
void sort_pub(std::vector<std::pair<pub_entry*, module_rec*>>& tab, std::size_t n) {
    if (n < 2) return;
    std::vector<Keyed> sorted;
    key_entries(tab, n, sorted);
    sort_keyed(tab, sorted);
}

void PubSortJob::join() noexcept {
    if (!running) return;
    ::pthread_join(thread, nullptr);
    running = false;
}

// The table grows with the publics, so every link is sorted; the "not
// sorted due to insufficient memory" warning is left for a real shortage.
// A large link builds and sorts it on a thread (joined by o_pubdef), a
// small one, or one no thread can take, here.
void bld_sort_pub(Linker& L) {
    HeaderState& H = L.hdr;
    PubSortJob& job = H.pub_sort_job;
    job.join();
    H.pub_sort_tab.clear();
    H.pub_sorted = true;
    job.overflow = false;
    // The entries SORT takes are global publics or communal entries.
    const std::size_t bound = L.syms.pubs.size() + L.comm.store.size();
    constexpr std::size_t kThreadFrom = 4096;
    if (bound >= kThreadFrom && std::thread::hardware_concurrency() > 1) {
        H.pub_sort_tab.reserve(bound);
        job.keyed.reserve(bound);
        job.modules = &L.modules;
        job.tab = &H.pub_sort_tab;
        if (::pthread_create(&job.thread, nullptr, &sort_thread, &job) == 0) {
            job.running = true;
            return;
        }
    }
    build_sorted(L.modules, H.pub_sort_tab, job.keyed, false);
}

void finish_sort_pub(Linker& L) {
    PubSortJob& job = L.hdr.pub_sort_job;
    if (!job.running) return;
    job.join();
    if (job.overflow) build_sorted(L.modules, L.hdr.pub_sort_tab, job.keyed, false);
    job.overflow = false;
}

}  // namespace zollink

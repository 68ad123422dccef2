// SORT: the publics of the linked module in the order of their names.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

// The publics SORT writes of modules [from, to), module by module and chain
// by chain, with their keys, to `out`, which has room for `cap`; returns
// how many, `full` set when one more would not fit.
std::size_t collect_range(std::deque<module_rec>& modules, std::size_t from, std::size_t to, Keyed* out,
                          std::size_t cap, bool& full) noexcept {
    // The modules lie kilobytes apart and their publics elsewhere again:
    // the chains of the module after next and the first public of each
    // chain of the next are asked for ahead.
    std::size_t n = 0;
    for (std::size_t k = from; k < to; ++k) {
        module_rec& m = modules[k];
        if (k + 2 < to) {
            const char* c = reinterpret_cast<const char*>(&modules[k + 2].pubs);
            for (std::size_t o = 0; o < sizeof m.pubs; o += 64) __builtin_prefetch(c + o);
        }
        if (k + 1 < to) {
            for (const auto& chain : modules[k + 1].pubs)
                if (!chain.empty()) __builtin_prefetch(chain[0]);
        }
        for (const auto& chain : m.pubs) {
            for (pub_entry* p : chain) {
                if (p->superseded || p->local || p->base == nullptr) continue;
                if (n == cap) {
                    full = true;
                    return n;
                }
                out[n++] = {name_key(p->name), {p, &m}};
            }
        }
    }
    return n;
}

// Entries of the chains of modules [from, to): room enough for their publics.
std::size_t chain_entries(std::deque<module_rec>& modules, std::size_t from, std::size_t to) noexcept {
    std::size_t n = 0;
    for (std::size_t k = from; k < to; ++k)
        for (const auto& chain : modules[k].pubs) n += chain.size();
    return n;
}

// One share of the modules collected on a helper thread into a buffer from
// malloc (no thread but the run's may use the linker's allocator).
struct CollectShare {
    std::deque<module_rec>* modules = nullptr;
    std::size_t from = 0, to = 0;
    Keyed* out = nullptr;
    std::size_t n = 0;
    bool failed = false;   // no room: the share is collected by the caller
    pthread_t thread{};
    bool running = false;
};

void* collect_share(void* self) noexcept {
    auto& s = *static_cast<CollectShare*>(self);
    const std::size_t room = chain_entries(*s.modules, s.from, s.to);
    s.out = static_cast<Keyed*>(std::malloc(std::max<std::size_t>(room, 1) * sizeof(Keyed)));
    if (!s.out) {
        s.failed = true;
        return nullptr;
    }
    bool full = false;
    s.n = collect_range(*s.modules, s.from, s.to, s.out, room, full);
    return nullptr;
}

// Collecting a large link in shares side by side: the walk waits on memory
// at every module.
constexpr std::size_t kShares = 4;
constexpr std::size_t kSharesFrom = 512;   // modules

// The publics SORT writes, module by module and chain by chain, with their
// keys, into keyed.  With `bounded` (on the SORT thread), keyed never grows
// past its capacity (false, keyed left short, where it would) and a large
// link is collected in shares on helper threads, appended in module order.
bool collect_keyed(std::deque<module_rec>& modules, std::vector<Keyed>& keyed, bool bounded) {
    keyed.clear();
    const std::size_t count = modules.size();
    CollectShare shares[kShares];
    std::size_t used = 1;
    if (bounded && count >= kSharesFrom) {
        used = kShares;
        for (std::size_t i = 0; i < kShares; ++i) {
            shares[i].modules = &modules;
            shares[i].from = count * i / kShares;
            shares[i].to = count * (i + 1) / kShares;
        }
        for (std::size_t i = 1; i < kShares; ++i)
            shares[i].running = ::pthread_create(&shares[i].thread, nullptr, &collect_share, &shares[i]) == 0;
    } else {
        shares[0].to = count;
    }
    bool fits = true;
    for (std::size_t i = 0; i < used; ++i) {
        CollectShare& s = shares[i];
        if (s.running) ::pthread_join(s.thread, nullptr);
        if (!fits) {
            std::free(s.out);
            continue;
        }
        if (s.running && !s.failed) {
            if (bounded && keyed.capacity() - keyed.size() < s.n) {
                fits = false;
            } else {
                keyed.insert(keyed.end(), s.out, s.out + s.n);
            }
            std::free(s.out);
            continue;
        }
        // Collected here, straight into keyed: on the SORT thread into the
        // room taken before it started.
        const std::size_t at = keyed.size();
        keyed.resize(bounded ? keyed.capacity() : at + chain_entries(modules, s.from, s.to));
        bool full = false;
        keyed.resize(at + collect_range(modules, s.from, s.to, keyed.data() + at, keyed.size() - at, full));
        if (full) fits = false;
    }
    return fits;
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

// SORT: the publics of the linked module in the order of their names.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

struct Keyed {
    std::uint64_t key;   // name_key of the public's name
    std::pair<pub_entry*, module_rec*> entry;
};

// tab holds the entries of `sorted` in their first order.  A shell sort
// with halving gaps; equal names trade places whenever they meet.  The
// public names of a link are distinct (a second public of a name is
// refused), and then every sort gives the one order by name: that order is
// made in n log n steps, and the shell sort, whose steps can grow with the
// square of n, only runs when two names are equal.
void sort_keyed(std::vector<std::pair<pub_entry*, module_rec*>>& tab, std::vector<Keyed>& sorted) {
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

}  // namespace

// The first n entries of tab in the order of their names (see sort_keyed).
void sort_pub(std::vector<std::pair<pub_entry*, module_rec*>>& tab, std::size_t n) {
    if (n < 2) return;
    std::vector<Keyed> sorted;
    sorted.reserve(n);
    for (std::size_t i = 0; i < n; ++i) sorted.push_back({name_key(tab[i].first->name), tab[i]});
    sort_keyed(tab, sorted);
}

// The publics o_pubdef writes without SORT, in that order, then sorted by
// name.  The table grows with the publics, so every link is sorted; the
// "not sorted due to insufficient memory" warning is left for a real
// shortage.
void bld_sort_pub(Linker& L) {
    HeaderState& H = L.hdr;
    std::vector<Keyed> keyed;
    // The entries are global publics or communal entries.
    keyed.reserve(L.syms.pubs.size() + L.comm.store.size());
    for (module_rec& m : L.modules) {
        for (const auto& chain : m.pubs) {
            for (pub_entry* p : chain) {
                if (p->superseded || p->local || p->base == nullptr) continue;
                keyed.push_back({name_key(p->name), {p, &m}});
            }
        }
    }
    // The table in the order of collection, where the sort of equal names
    // starts from.
    H.pub_sort_tab.resize(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) H.pub_sort_tab[i] = keyed[i].entry;
    sort_keyed(H.pub_sort_tab, keyed);
    H.pub_sorted = true;
}

}  // namespace zollink

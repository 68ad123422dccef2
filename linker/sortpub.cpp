// SORT: the publics of the linked module in the order of their names.
#include <algorithm>
#include <cstring>

#include "linker/eview.h"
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

}  // namespace

// A shell sort with halving gaps; equal names trade places whenever they
// meet.  The public names of a link are distinct (a second public of a name
// is refused), and then every sort gives the one order by name: that order
// is made in n log n steps, and the shell sort, whose steps can grow with
// the square of n, only runs when two names are equal.
void sort_pub(std::vector<std::pair<pub_entry*, module_rec*>>& tab, std::size_t n) {
    if (n < 2) return;
    auto less = [](const auto& a, const auto& b) { return pub_less(*a.first, *b.first); };
    std::vector<std::pair<pub_entry*, module_rec*>> sorted(tab.begin(), tab.begin() + static_cast<std::ptrdiff_t>(n));
    std::sort(sorted.begin(), sorted.end(), less);
    bool distinct = true;
    for (std::size_t i = 1; i < n && distinct; ++i) distinct = !same_name(*sorted[i - 1].first, *sorted[i].first);
    if (distinct) {
        std::copy(sorted.begin(), sorted.end(), tab.begin());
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

// The table grows with the publics, so every link is sorted; the "not
// sorted due to insufficient memory" warning is left for a real shortage.
void bld_sort_pub(Linker& L) {
    HeaderState& H = L.hdr;
    H.pub_sort_tab.clear();
    H.pub_sorted = false;
    for (module_rec& m : L.modules) {
        for (const auto& chain : m.pubs) {
            for (pub_entry* p : chain) {
                if (p->superseded || p->local || p->base == nullptr) continue;
                H.pub_sort_tab.emplace_back(p, &m);
            }
        }
    }
    sort_pub(H.pub_sort_tab, H.pub_sort_tab.size());
    H.pub_sorted = true;
}

}  // namespace zollink

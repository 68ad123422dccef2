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

// Sorts the entries by name and, when their names all differ, puts them in
// that order into the first v.size() entries of tab; false where two names
// are equal (tab left as it is).  The public names of a link are distinct
// (a second public of a name is refused), and then every sort gives the
// one order by name.
bool sort_distinct(std::vector<Keyed>& v, std::vector<std::pair<pub_entry*, module_rec*>>& tab) {
    std::sort(v.begin(), v.end(), [](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return a.key < b.key;
        return pub_less(*a.entry.first, *b.entry.first);
    });
    for (std::size_t i = 1; i < v.size(); ++i)
        if (v[i - 1].key == v[i].key && same_name(*v[i - 1].entry.first, *v[i].entry.first)) return false;
    for (std::size_t i = 0; i < v.size(); ++i) tab[i] = v[i].entry;
    return true;
}

// The first n entries of tab by name: a shell sort with halving gaps, in
// which equal names trade places whenever they meet, so that their order
// comes from the order they had.  Its steps can grow with the square of n:
// it runs only where two names are equal.
void shell_sort(std::vector<std::pair<pub_entry*, module_rec*>>& tab, std::size_t n) {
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

// The first n entries of tab in the order of their names.
void sort_pub(std::vector<std::pair<pub_entry*, module_rec*>>& tab, std::size_t n) {
    if (n < 2) return;
    std::vector<Keyed> sorted;
    sorted.reserve(n);
    for (std::size_t i = 0; i < n; ++i) sorted.push_back({name_key(tab[i].first->name), tab[i]});
    if (!sort_distinct(sorted, tab)) shell_sort(tab, n);
}

// The publics o_pubdef writes without SORT, sorted by name.  Distinct
// names have one order whatever the order collected, so the publics are
// taken from each module's store; only where two names are equal is the
// table collected in the order o_pubdef would write them and sorted from
// there.  The table grows with the publics, so every link is sorted; the
// "not sorted due to insufficient memory" warning is left for a real
// shortage.
void bld_sort_pub(Linker& L) {
    auto& tab = L.hdr.pub_sort_tab;
    std::vector<Keyed> keyed;
    // The entries are global publics or communal entries.
    keyed.reserve(L.syms.pubs.size() + L.comm.store.size());
    for (module_rec& m : L.modules)
        for_each_public(m, [&keyed, &m](pub_entry& p) {
            if (in_pubdefs(p)) keyed.push_back({name_key(p.name), {&p, &m}});
        });
    tab.resize(keyed.size());
    if (sort_distinct(keyed, tab)) return;
    tab.clear();
    for (module_rec& m : L.modules)
        for (const auto& chain : m.pubs)
            for (pub_entry* p : chain)
                if (in_pubdefs(*p)) tab.emplace_back(p, &m);
    shell_sort(tab, tab.size());
}

}  // namespace zollink

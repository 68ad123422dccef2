// The SORT order over names that a short key cannot tell apart: common
// prefixes of eight bytes and more, names that are prefixes of others, NUL
// and high bytes.  The sorted table is the order of pub_less, over the
// publics of one module or of hundreds.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/sysio.h"
#include "linker/header.h"
#include "linker/linker.h"
#include "linker/records.h"
#include "linker/symbols.h"

TEST(SortKey, OrderIsByteOrderShorterFirstWhateverThePrefix) {
    const std::string z(1, '\0');
    std::vector<std::string> names = {
        "", "A", "AB", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGHA", "ABCDEFGH" + z, "ABCDEFGH" + z + "A", "ABCDEFG",
        "ABCDEFG" + z, "AB" + z, "AB" + z + z, "AB" + z + "C", "A\xFF", "A\x80" "BCDEFGHIJ", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
        "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "same_prefix_long_1", "same_prefix_long_10",
        "same_prefix_long_2", "same_prefix_long_", z, z + z, "a", "Z"};
    // Many names alike in their first eight bytes.
    for (int i = 0; i < 300; ++i) names.push_back("LONGNAME" + std::to_string(i * 7919 % 1000));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    std::deque<zollink::pub_entry> pubs;
    for (const std::string& n : names) pubs.emplace_back().name = n;
    std::vector<std::pair<zollink::pub_entry*, zollink::module_rec*>> tab;
    for (auto& p : pubs) tab.emplace_back(&p, nullptr);
    std::mt19937 rng(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(tab.begin(), tab.end(), rng);
        zollink::sort_pub(tab, tab.size());
        for (std::size_t i = 1; i < tab.size(); ++i)
            ASSERT_TRUE(zollink::pub_less(*tab[i - 1].first, *tab[i].first))
                << i << ": " << tab[i - 1].first->name << " / " << tab[i].first->name;
    }
    // Only the first n entries are sorted.
    std::vector<std::pair<zollink::pub_entry*, zollink::module_rec*>> part(tab.rbegin(), tab.rend());
    const auto last = part.back();
    zollink::sort_pub(part, part.size() - 1);
    EXPECT_EQ(part.back(), last);
    for (std::size_t i = 1; i + 1 < part.size(); ++i) ASSERT_TRUE(zollink::pub_less(*part[i - 1].first, *part[i].first));
}

// SORT's table holds every public of the chains, whether the public index
// counts them all or fewer (its room is reserved from that count), in the
// order of their names.  Local publics, superseded entries and publics
// without a base stay out.
TEST(SortKey, TableHoldsEveryPublicOfTheChainsSorted) {
    for (unsigned modules : {1u, 700u})
    for (std::size_t indexed : {5000u, 4096u}) {
        SCOPED_TRACE(modules);
        zsys::CaptureConsole con;
        zollink::Linker L(con);
        std::vector<zollink::pub_base*> bases;
        for (unsigned k = 0; k < modules; ++k) {
            zollink::module_rec& mk = L.modules.emplace_back();
            bases.push_back(zollink::new_pub_base(mk, 0, 1, 0));
        }
        std::vector<std::string> want;
        for (unsigned i = 0; i < 5000; ++i) {
            zollink::module_rec& m = L.modules[i % modules];
            zollink::pub_entry& p = m.pub_store.emplace_back();
            p.module = &m;
            p.base = bases[i % modules];
            p.name = "P" + std::to_string(i * 7919u % 5000u);
            p.local = i % 97 == 5;
            p.superseded = i % 89 == 3;
            if (i % 83 == 1) p.base = nullptr;
            m.pubs[i % zollink::kHashChains].push_back(&p);
            if (i < indexed) L.syms.pubs.insert(&p, true);
            if (!p.local && !p.superseded && p.base) want.push_back(p.name);
        }
        std::sort(want.begin(), want.end());
        zollink::bld_sort_pub(L);
        std::vector<std::string> got;
        for (const auto& [p, mod] : L.hdr.pub_sort_tab) {
            got.push_back(p->name);
            EXPECT_EQ(mod, p->module);
        }
        EXPECT_EQ(got, want) << indexed;
    }
}

// Equal names (which the link refuses for publics, but the table does not
// rely on) are sorted from the order of collection, as sort_pub sorts
// them.
TEST(SortKey, EqualNamesSortFromTheOrderOfCollection) {
    for (auto [count, modules] : {std::pair{5000u, 2u}, std::pair{40u, 2u}, std::pair{7000u, 700u}}) {
        SCOPED_TRACE(count);
        zsys::CaptureConsole con;
        zollink::Linker L(con);
        std::vector<std::pair<zollink::pub_entry*, zollink::module_rec*>> want;
        for (unsigned k = 0; k < modules; ++k) {
            zollink::module_rec& m = L.modules.emplace_back();
            zollink::pub_base* base = zollink::new_pub_base(m, 0, 1, 0);
            for (unsigned i = 0; i < count / modules; ++i) {
                zollink::pub_entry& p = m.pub_store.emplace_back();
                p.module = &m;
                p.base = base;
                p.name = i % 7 == 0 ? "DUP" + std::to_string(i % 3) : "P" + std::to_string(k) + "_" + std::to_string(i);
                m.pubs[i % zollink::kHashChains].push_back(&p);
                L.syms.pubs.insert(&p, true);
            }
        }
        for (zollink::module_rec& m : L.modules)
            for (const auto& chain : m.pubs)
                for (zollink::pub_entry* p : chain) want.emplace_back(p, &m);
        zollink::sort_pub(want, want.size());
        zollink::bld_sort_pub(L);
        EXPECT_EQ(L.hdr.pub_sort_tab, want);
    }
}

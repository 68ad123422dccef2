// The list type of the module records: elements keep their addresses while
// the list grows, indexes and iteration see the order of appending, and an
// empty list holds no memory; the pointer lists of the hash chains.
#include "linker/ptr_list.h"
#include "linker/stable_vec.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using zollink::stable_vec;

TEST(StableVec, AddressesSurviveGrowthAndOrderIsKept) {
    stable_vec<std::string> v;
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.begin(), v.end());
    std::vector<const std::string*> where;
    for (int i = 0; i < 1000; ++i) {
        // Odd items use the reference emplace_back returns, even ones push_back followed by
        // back(). Both arms are lvalues, so s binds to the stored element and not to a temporary,
        // and its address can be kept.
        std::string& s = i % 2 ? v.emplace_back("item " + std::to_string(i)) : (v.push_back("item " + std::to_string(i)), v.back());
        where.push_back(&s);
        ASSERT_EQ(v.size(), static_cast<std::size_t>(i + 1));
    }
    // Checked after all 1000 appends, so an element moved by any later growth would show up as a
    // different address.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(&v[static_cast<std::size_t>(i)], where[static_cast<std::size_t>(i)]);
        EXPECT_EQ(v[static_cast<std::size_t>(i)], "item " + std::to_string(i));
    }
    EXPECT_EQ(v.front(), "item 0");
    EXPECT_EQ(v.back(), "item 999");
    int k = 0;
    for (const std::string& s : v) {
        EXPECT_EQ(&s, where[static_cast<std::size_t>(k)]);
        ++k;
    }
    EXPECT_EQ(k, 1000);
    EXPECT_EQ(v.at(999), "item 999");
    EXPECT_THROW(v.at(1000), std::out_of_range);
}

TEST(StableVec, CopyMoveAndClear) {
    // The sizes cover the empty list, one element, and the steps from 8 to 9 and from 24 to 25,
    // where an off-by-one in copying or moving would show.
    for (std::size_t n : {0u, 1u, 8u, 9u, 24u, 25u, 100u}) {
        SCOPED_TRACE(n);
        stable_vec<std::vector<int>> v;
        // Element i is a vector of i copies of i, so each has its own length and content, and
        // element 0 is an empty vector.
        for (std::size_t i = 0; i < n; ++i) v.emplace_back(i, static_cast<int>(i));
        const stable_vec<std::vector<int>> c(v);
        ASSERT_EQ(c.size(), n);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(c[i], std::vector<int>(i, static_cast<int>(i)));
        // Taken before the move, since v's elements belong to m afterwards. An empty list has no
        // v[0] to point to.
        const std::vector<int>* first = n ? &v[0] : nullptr;
        stable_vec<std::vector<int>> m(std::move(v));
        EXPECT_EQ(m.size(), n);
        if (n) {
            EXPECT_EQ(&m[0], first);   // the blocks move, the elements stay
        }
        stable_vec<std::vector<int>> a;
        // Gives the target an element of its own, so the assignment has to replace old content,
        // even when n is 0 and the result must be empty.
        a.emplace_back(3, 3);
        a = c;
        EXPECT_EQ(a.size(), n);
        a = std::move(m);
        EXPECT_EQ(a.size(), n);
        a.clear();
        EXPECT_TRUE(a.empty());
        // A cleared list must accept new elements, and back() must find the new one and no
        // leftover.
        a.emplace_back(1, 1);
        EXPECT_EQ(a.back(), std::vector<int>(1, 1));
    }
}

TEST(PtrList, AppendIterateEraseAndCopy) {
    zollink::ptr_list<int*> l;
    EXPECT_TRUE(l.empty());
    EXPECT_EQ(l.begin(), l.end());
    EXPECT_EQ(erase_if(l, [](int*) { return true; }), 0u);
    // Sized up front, because the list stores pointers into this vector and a reallocation would
    // leave them dangling.
    std::vector<int> v(100);
    for (int i = 0; i < 100; ++i) {
        v[static_cast<std::size_t>(i)] = i;
        l.push_back(&v[static_cast<std::size_t>(i)]);
        ASSERT_EQ(l.size(), static_cast<std::size_t>(i + 1));
        ASSERT_EQ(l.back(), &v[static_cast<std::size_t>(i)]);
    }
    int k = 0;
    for (int* p : l) EXPECT_EQ(*p, k++);
    const zollink::ptr_list<int*> c(l);
    // Of 0 to 99, the 34 multiples of 3 stay and 66 entries go. The survivors keep their order, so
    // entry i is 3 * i, up to 99 at index 33.
    EXPECT_EQ(erase_if(l, [](int* p) { return *p % 3 != 0; }), 66u);
    ASSERT_EQ(l.size(), 34u);
    for (std::size_t i = 0; i < l.size(); ++i) EXPECT_EQ(*l[i], static_cast<int>(3 * i));
    ASSERT_EQ(c.size(), 100u);   // the copy keeps its own entries
    EXPECT_EQ(*c[99], 99);
    EXPECT_EQ(*c.at(99), 99);
    EXPECT_THROW(c.at(100), std::out_of_range);
    zollink::ptr_list<int*> m(std::move(l));
    EXPECT_EQ(m.size(), 34u);
    // Assigns to a list that was moved from, which must be usable again and take all 100 entries
    // of the copy.
    l = c;
    EXPECT_EQ(l.size(), 100u);
    l.clear();
    EXPECT_TRUE(l.empty());
    l.push_back(&v[5]);
    EXPECT_EQ(*l[0], 5);
}

TEST(PtrList, OneEntryListsAndTheirEnds) {
    int a = 1, b = 2;
    zollink::ptr_list<int*> l;
    l.push_back(&a);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(*l.begin(), &a);
    EXPECT_EQ(l.end() - l.begin(), 1);
    EXPECT_EQ(erase_if(l, [](int*) { return false; }), 0u);
    EXPECT_EQ(l.size(), 1u);
    const zollink::ptr_list<int*> one(l);
    // Removes the last remaining entry. The copy made just before must still hold its own.
    EXPECT_EQ(erase_if(l, [](int* p) { return *p == 1; }), 1u);
    EXPECT_TRUE(l.empty());
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], &a);
    // Appends to a list emptied by erase_if, not by clear, and goes past one entry again.
    l.push_back(&b);
    l.push_back(&a);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], &b);
    EXPECT_EQ(l[1], &a);
    // Going from two entries back to one must drop &b as well as the second place.
    l = one;
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l.back(), &a);
    l.clear();
    EXPECT_TRUE(l.empty());
    EXPECT_EQ(l.begin(), l.end());
}

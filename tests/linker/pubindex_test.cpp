// The index of global publics: lookups under CASE and NOCASE, the first
// public of a name kept, and growth over many names.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "linker/symbols.h"

using zollink::PubIndex;
using zollink::pub_entry;

TEST(PubIndex, CaseRulesAndFirstPublicKept) {
    std::deque<pub_entry> store;
    auto pub = [&](const std::string& n) {
        pub_entry& p = store.emplace_back();
        p.name = n;
        return &p;
    };
    PubIndex exact, folded;
    EXPECT_EQ(exact.find("Main", true), nullptr);
    pub_entry* m1 = pub("Main");
    pub_entry* m2 = pub("MAIN");
    pub_entry* m3 = pub("Main");
    EXPECT_EQ(exact.insert(m1, true), m1);
    EXPECT_EQ(exact.insert(m2, true), m2);   // another name under CASE
    EXPECT_EQ(exact.insert(m3, true), m1);   // the first stays
    EXPECT_EQ(exact.size(), 2u);
    EXPECT_EQ(exact.find("Main", true), m1);
    EXPECT_EQ(exact.find("MAIN", true), m2);
    EXPECT_EQ(exact.find("main", true), nullptr);

    EXPECT_EQ(folded.insert(m1, false), m1);
    EXPECT_EQ(folded.insert(m2, false), m1);   // the same name under NOCASE
    EXPECT_EQ(folded.size(), 1u);
    EXPECT_EQ(folded.find("mAIN", false), m1);
    EXPECT_EQ(folded.find("MAI", false), nullptr);
    EXPECT_EQ(folded.find("MAINS", false), nullptr);
    // Only a-z fold; other bytes compare as they are.
    pub_entry* hi = pub("\xE4x");
    EXPECT_EQ(folded.insert(hi, false), hi);
    EXPECT_EQ(folded.find("\xE4X", false), hi);
    EXPECT_EQ(folded.find("\xC4X", false), nullptr);
    pub_entry* empty = pub("");
    EXPECT_EQ(folded.insert(empty, false), empty);
    EXPECT_EQ(folded.find("", false), empty);
}

TEST(PubIndex, ManyNamesAllFound) {
    std::deque<pub_entry> store;
    PubIndex idx;
    for (int i = 0; i < 50000; ++i) {
        pub_entry& p = store.emplace_back();
        p.name = "sym_" + std::to_string(i);
        ASSERT_EQ(idx.insert(&p, false), &p);
    }
    EXPECT_EQ(idx.size(), 50000u);
    for (int i = 0; i < 50000; i += 7) {
        ASSERT_EQ(idx.find("SYM_" + std::to_string(i), false), &store[static_cast<std::size_t>(i)]);
        ASSERT_EQ(idx.find("sym_" + std::to_string(i) + "x", false), nullptr);
    }
}

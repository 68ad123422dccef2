// The segment map's sort against the Shell sort it stands for: the same
// order for every table, equal addresses and ORDER positions included.
#include <random>

#include "loc_harness.h"

namespace {

// The Shell sort of the segment map, written out as described: gaps
// count/2 down to 1; insertion passes that stop at the first pair in
// order; then, with ORDER, passes that exchange ordered neighbours a gap
// apart over the whole chain.
void shell_reference(std::vector<vorne::seg_desc*>& a, bool ordered) {
    const long n = static_cast<long>(a.size());
    for (long gap = n / 2; gap > 0; gap /= 2)
        for (long i = gap; i < n; ++i)
            for (long j = i - gap; j >= 0; j -= gap) {
                if (a[j + gap]->addr() < a[j]->addr()) std::swap(a[j], a[j + gap]);
                else break;
            }
    if (!ordered) return;
    for (long gap = n / 2; gap > 0; gap /= 2)
        for (long i = gap; i < n; ++i)
            for (long j = i - gap; j >= 0; j -= gap)
                if (a[j]->order_pos != 0 && a[j + gap]->order_pos != 0 && a[j + gap]->order_pos < a[j]->order_pos)
                    std::swap(a[j], a[j + gap]);
}

struct Table {
    std::vector<vorne::seg_desc> segs;
    std::vector<vorne::seg_desc*> ptrs() {
        std::vector<vorne::seg_desc*> p;
        for (auto& s : segs) p.push_back(&s);
        return p;
    }
};

void expect_same(zsys::CaptureConsole& con, Table& t, bool ordered, const std::string& what) {
    vorne::Locator L(con);
    if (ordered) L.set.order_list.push_back({});
    std::vector<vorne::seg_desc*> got = t.ptrs(), want = t.ptrs();
    vorne::sort_segs(L, got);
    shell_reference(want, ordered);
    ASSERT_EQ(got, want) << what;
}

TEST(PrtSort, EqualAddressesTakeTheShellSortsOrder) {
    // HIGH, AA and BB at one address, CC: BB comes before AA.
    Table t;
    t.segs.resize(4);
    t.segs[0].frame = 0x1000;
    t.segs[1].frame = 0x20;
    t.segs[2].frame = 0x20;
    t.segs[3].frame = 0x21;
    zsys::CaptureConsole con;
    vorne::Locator L(con);
    std::vector<vorne::seg_desc*> p = t.ptrs();
    vorne::sort_segs(L, p);
    EXPECT_EQ(p, (std::vector<vorne::seg_desc*>{&t.segs[2], &t.segs[1], &t.segs[3], &t.segs[0]}));
}

TEST(PrtSort, MatchesTheShellSortOnRandomTables) {
    std::mt19937 rng(12345);
    zsys::CaptureConsole con;
    for (int round = 0; round < 300; ++round) {
        const std::size_t n = 1 + rng() % 70;
        Table t;
        t.segs.resize(n);
        // Few distinct addresses, so that many are equal.
        std::vector<std::uint32_t> pos(n);
        for (std::size_t k = 0; k < n; ++k) pos[k] = static_cast<std::uint32_t>(k + 1);
        std::shuffle(pos.begin(), pos.end(), rng);
        for (std::size_t k = 0; k < n; ++k) {
            t.segs[k].frame = 0x20 + rng() % 6;
            t.segs[k].offset = static_cast<std::uint8_t>(rng() % 2);
            t.segs[k].order_pos = rng() % 3 == 0 ? 0 : pos[k];
        }
        expect_same(con, t, false, "round " + std::to_string(round));
        expect_same(con, t, true, "round " + std::to_string(round) + " with ORDER");
    }
}

}  // namespace

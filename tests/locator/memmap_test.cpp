// The memory map: registration with its overlap and reserve warnings,
// first fit, highest fit, reserved ranges, empty ranges.
#include "loc_harness.h"

namespace {

using namespace loctest;
using vorne::kNoRange;
using vorne::seg_desc;

// A Locator with a few named segments and an empty map.
struct MapRig {
    // Declared before L because the Locator takes the console in its constructor, and members are
    // built in declaration order.
    zsys::CaptureConsole con;
    vorne::Locator L{con};
    // A deque keeps its elements in place as it grows. The pointers seg() hands out also serve as
    // range owners, so a container that moves its elements would leave them dangling.
    std::deque<seg_desc> segs;
    std::vector<std::string> names;

    seg_desc* seg(const std::string& name, unsigned align = omf::kAlignByte) {
        names.push_back(name);
        L.lname_tab.push_back(L.pool.store_name(name));
        ++L.lname_count;
        seg_desc& s = segs.emplace_back();
        // The index is the count after the increment, so the name has to be added and counted
        // before the segment refers to it.
        s.name_idx = L.lname_count;
        s.acbp = omf::make_acbp(align, omf::kCombPublic);
        return &s;
    }
    // start, end, kind, owner name of every range.
    std::string dump() const {
        std::string out;
        for (const auto& [start, m] : L.map.ranges) {
            char buf[64];
            // Both ends are inclusive: 0x100 bytes at 0x1000 print as 01000-010FF. The kind is 0
            // for a free reserve, 1 for a segment and 2 for a segment's part inside a reserve.
            std::snprintf(buf, sizeof buf, "%05X-%05X k%u ", m.start, m.end, unsigned{m.kind});
            out += buf;
            // A reserve that no segment has taken has a null owner and shows as "-".
            out += m.owner ? std::string(vorne::seg_name(L, *m.owner)) : "-";
            out += ";";
        }
        return out;
    }
    int warnings(int n) const {
        int k = 0;
        for (const auto& w : L.msg.warnings()) k += w.number == n;
        return k;
    }
};

TEST(LocMemMap, OverlapWarnsAndLeavesThePartToItsFirstOccupant) {
    MapRig m;
    seg_desc* a = m.seg("A");
    seg_desc* b = m.seg("B");
    EXPECT_TRUE(vorne::insert_range(m.L, 0x1000, 0x100, a));
    // B asks for 1080-117F, of which 1080-10FF is already A's. The result is false, yet the rest,
    // 1100-117F, is still registered for B.
    EXPECT_FALSE(vorne::insert_range(m.L, 0x1080, 0x100, b));
    EXPECT_EQ(m.dump(), "01000-010FF k1 A;01100-0117F k1 B;");
    EXPECT_EQ(m.con.out, "\nWarning 36:  Segment overlap\n  Segment:  B\n  Segment:  A\n"
                         "  Low Overlap Address:  1080H\n  High Overlap Address:  10FFH\n");
}

TEST(LocMemMap, RegistrationAcrossTwoSegmentsFillsOnlyTheGaps) {
    MapRig m;
    seg_desc* a = m.seg("A");
    seg_desc* b = m.seg("B");
    seg_desc* c = m.seg("C");
    vorne::insert_range(m.L, 0x1100, 0x100, a);
    vorne::insert_range(m.L, 0x1300, 0x100, b);
    // C spans 1000-14FF over both A and B, so it gets one warning for each and is registered in
    // three pieces around them.
    EXPECT_FALSE(vorne::insert_range(m.L, 0x1000, 0x500, c));
    EXPECT_EQ(m.warnings(36), 2);
    EXPECT_EQ(m.dump(), "01000-010FF k1 C;01100-011FF k1 A;01200-012FF k1 C;01300-013FF k1 B;01400-014FF k1 C;");
}

TEST(LocMemMap, TopOfTheSpace) {
    MapRig m;
    seg_desc* a = m.seg("A");
    // The last byte is FFFFF, the top of the 1 MB space. One byte higher, the range below would
    // end at 100000 and is refused.
    EXPECT_TRUE(vorne::insert_range(m.L, 0xFFFF0, 0x10, a));
    MapRig n;
    seg_desc* b = n.seg("B");
    EXPECT_THROW(vorne::insert_range(n.L, 0xFFFF1, 0x10, b), zsys::ExitRun);
    EXPECT_EQ(n.con.out, "\nError 37:  Input module exceeds 8086 memory\n  Segment:  B\n");
    // The error is raised before anything is registered, so a refused range leaves no partial
    // entry.
    EXPECT_TRUE(n.L.map.ranges.empty());
}

TEST(LocMemMap, ReservedSpaceIsTakenOverWithOneWarning) {
    MapRig m;
    seg_desc* a = m.seg("A");
    seg_desc* b = m.seg("B");
    vorne::add_reserve(m.L, 0x2000, 0x1000);
    // A takes 2800-37FF, half of it inside the reserve 2000-2FFF. Meeting a reserve warns but
    // still returns true; only another segment makes the result false. The reserve is split, and
    // its untouched part stays ownerless.
    EXPECT_TRUE(vorne::insert_range(m.L, 0x2800, 0x1000, a));
    EXPECT_EQ(m.warnings(56), 1);
    EXPECT_EQ(m.dump(), "02000-027FF k0 -;02800-02FFF k2 A;03000-037FF k1 A;");
    // A later segment meeting the taken part: 56 and 36 naming the first.
    EXPECT_FALSE(vorne::insert_range(m.L, 0x2700, 0x200, b));
    EXPECT_EQ(m.warnings(56), 2);
    EXPECT_EQ(m.warnings(36), 1);
    EXPECT_NE(m.con.out.find("  Segment:  B\n  Segment:  A\n  Low Overlap Address:  2800H\n"), std::string::npos);
    EXPECT_EQ(m.dump(), "02000-026FF k0 -;02700-027FF k2 B;02800-02FFF k2 A;03000-037FF k1 A;");
}

TEST(LocMemMap, SegmentCoveringAReservedRange) {
    MapRig m;
    seg_desc* a = m.seg("A");
    vorne::add_reserve(m.L, 0x2000, 0x100);
    // A's 1F00-21FF is cut at the reserve's borders, because the kind differs inside it, although
    // one segment owns all three pieces.
    EXPECT_TRUE(vorne::insert_range(m.L, 0x1F00, 0x300, a));
    EXPECT_EQ(m.dump(), "01F00-01FFF k1 A;02000-020FF k2 A;02100-021FF k1 A;");
}

TEST(LocMemMap, ReservesMergeWhenTheyOverlapButNotWhenTheyTouch) {
    MapRig m;
    vorne::add_reserve(m.L, 0x1000, 0x1000);
    // 1800-2FFF shares 1800-1FFF with the first reserve, so the two become one range. In the
    // second map the ranges 1000-1FFF and 2000-2FFF share no byte and stay apart.
    vorne::add_reserve(m.L, 0x1800, 0x1800);
    EXPECT_EQ(m.dump(), "01000-02FFF k0 -;");
    MapRig n;
    vorne::add_reserve(n.L, 0x1000, 0x1000);
    vorne::add_reserve(n.L, 0x2000, 0x1000);
    EXPECT_EQ(n.dump(), "01000-01FFF k0 -;02000-02FFF k0 -;");
}

TEST(LocMemMap, FirstFitTakesTheFirstGapThatHoldsTheAlignedRange) {
    MapRig m;
    seg_desc* a = m.seg("A");
    seg_desc* b = m.seg("B");
    seg_desc* p = m.seg("P", omf::kAlignPara);
    vorne::insert_range(m.L, 0x200, 0x10, a);
    vorne::insert_range(m.L, 0x215, 0x4B, b);
    // The gap 210-214 between A and B is too small for 0x30 bytes, so the search moves past B's
    // end at 25F to 260, which is already on a paragraph.
    EXPECT_EQ(vorne::alloc_range(m.L, 0x200, 0x30, p), 0x260u);
    seg_desc* g = m.seg("G", omf::kAlignPage);
    // The lower bound 201 is rounded up to the next page, 300.
    EXPECT_EQ(vorne::alloc_range(m.L, 0x201, 0x10, g), 0x300u);
    seg_desc* big = m.seg("BIG");
    EXPECT_EQ(vorne::alloc_range(m.L, 0, 0x100001, big), kNoRange);
    // 0x11 bytes from FFFF0 would end one byte past the top, so no start exists even in empty
    // space.
    EXPECT_EQ(vorne::alloc_range(m.L, 0xFFFF0, 0x11, big), kNoRange);
}

TEST(LocMemMap, HighestFitBelowATop) {
    MapRig m;
    seg_desc* p = m.seg("P", omf::kAlignPara);
    // The top is exclusive: 0x100 bytes below 400 occupy 300-3FF.
    EXPECT_EQ(vorne::alloc_range_top(m.L, 0x400, 0x100, p), 0x300u);
    EXPECT_EQ(vorne::alloc_range_top(m.L, 0x100, 0x100, p), kNoRange);   // never at 0
    // Below a range that ends above the candidate: the next gap down.
    MapRig n;
    seg_desc* a = n.seg("A");
    seg_desc* q = n.seg("Q", omf::kAlignPara);
    vorne::insert_range(n.L, 0x300, 0x80, a);
    // The candidate 300-3FF meets A at 300-37F, so the next one has to end below A's start, giving
    // 200-2FF.
    EXPECT_EQ(vorne::alloc_range_top(n.L, 0x400, 0x100, q), 0x200u);
    // A length greater than the top itself has to give kNoRange rather than a start that wrapped
    // below zero.
    EXPECT_EQ(vorne::alloc_range_top(n.L, 0x400, 0x401, q), kNoRange);
}

TEST(LocMemMap, EmptyRangesMeetNothing) {
    MapRig m;
    seg_desc* a = m.seg("A");
    seg_desc* z = m.seg("Z", omf::kAlignPara);
    vorne::insert_range(m.L, 0x1000, 0x100, a);
    EXPECT_TRUE(vorne::insert_range(m.L, 0x1000, 0, z));
    // 1001 rounds up to 1010, which lies inside A, so even an empty range moves on to A's end at
    // 1100. At 1000, A's very start, it may stay, as the next search shows.
    EXPECT_EQ(vorne::alloc_range(m.L, 0x1001, 0, z), 0x1100u);
    EXPECT_EQ(vorne::alloc_range(m.L, 0x1000, 0, z), 0x1000u);
    EXPECT_EQ(vorne::alloc_range_top(m.L, 0x1000, 0, z), 0x1000u);
    EXPECT_EQ(vorne::alloc_range_top(m.L, 0x1100, 0, z), 0x1100u);
    // Successful searches with length 0 also register nothing, so the map still holds A alone.
    EXPECT_EQ(m.dump(), "01000-010FF k1 A;");
    EXPECT_TRUE(m.L.msg.warnings().empty());
}

TEST(LocMemMap, OverlapCodes) {
    struct C {
        std::uint32_t s, e;
        int code;
    };
    // With inclusive ends against 20-2F: 1 ends before it, 2 runs into its start, 3 is shown by
    // the equal range, 4 starts inside and runs past the end, 5 starts after it, 6 sticks out on
    // both sides.
    const C cases[] = {{0x10, 0x1F, 1}, {0x10, 0x25, 2}, {0x20, 0x2F, 3}, {0x25, 0x35, 4}, {0x30, 0x40, 5}, {0x10, 0x40, 6}};
    for (const C& c : cases) EXPECT_EQ(vorne::range_overlap(c.s, c.e, 0x20, 0x2F), c.code) << c.s << ".." << c.e;
}

// ---------------------------------------------------------------- pool

TEST(LocPool, AlignmentAdjacencyAndRelease) {
    vorne::Pool p;
    std::uint8_t* a = p.pool_alloc_even(4);
    std::uint8_t* b = p.pool_alloc_even(4);
    EXPECT_EQ(b - a, 4);
    const std::size_t mark = p.position();
    p.pool_alloc_odd(3);
    EXPECT_EQ(p.position(), mark + 1 + 3);        // skipped one byte to an odd position
    p.pool_alloc(3);
    p.pool_alloc_odd(2);
    EXPECT_EQ(p.position(), mark + 1 + 3 + 3 + 2);    // after an odd-sized block: none skipped
    std::uint8_t* c = p.pool_alloc(8);
    c[0] = 0x55;
    p.release_to(mark);
    EXPECT_EQ(p.position(), mark);
    // The same sequence of requests after the release has to skip the same bytes, so the last
    // block lands at c again and shows whether the old 0x55 was cleared.
    p.pool_alloc_odd(3);
    p.pool_alloc(3);
    p.pool_alloc_odd(2);
    EXPECT_EQ(p.pool_alloc(8), c);
    EXPECT_EQ(c[0], 0);                           // given back as zero
}

TEST(LocPool, LimitIsExactAndCannotWrap) {
    vorne::Pool p;
    p.limit = 100;
    int exhausted = 0;
    p.on_exhausted = [&]() {
        ++exhausted;
        // The callback leaves by throwing, so the failing pool_alloc never returns a pointer to
        // its caller.
        throw zsys::ExitRun{1};
    };
    p.pool_alloc(60);
    p.pool_alloc(40);   // ends exactly at the limit
    EXPECT_EQ(exhausted, 0);
    EXPECT_THROW(p.pool_alloc(1), zsys::ExitRun);
    vorne::Pool q;
    q.limit = 100;
    // The copied callback refers to the same counter, which is why the final count of 2 covers
    // both pools.
    q.on_exhausted = p.on_exhausted;
    q.pool_alloc(10);
    // Added to the 10 bytes in use, this size would wrap to 9 and seem to fit under 100, so the
    // check must not rely on the plain sum.
    EXPECT_THROW(q.pool_alloc(std::numeric_limits<std::size_t>::max()), zsys::ExitRun);
    EXPECT_EQ(exhausted, 2);
}

TEST(LocPool, GrowsPastTheFirstBlockKeepingParity) {
    vorne::Pool p;
    std::vector<std::uint8_t*> blocks;
    for (int i = 0; i < 3000; ++i) {
        // 3000 blocks of 100 bytes outgrow the pool's first block. The address itself is tested,
        // so parity must hold in memory and not just in the position count.
        std::uint8_t* q = p.pool_alloc_odd(100);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) & 1, 1u);
        q[99] = 1;
        blocks.push_back(q);
    }
    EXPECT_GT(p.position(), 3000u * 100);
    std::string_view n = p.store_name("NAME");
    EXPECT_EQ(n, "NAME");
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(n.data()) & 1, 0u);
    // The length byte sits directly before the text. It takes the odd address, which puts the text
    // on an even one.
    EXPECT_EQ(static_cast<unsigned char>(n.data()[-1]), 4u);
}

TEST(LocPool, ExhaustionIsError4WithTheFilesClosed) {
    Folder f("pool_e4");
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x10}};
    omftest::write_file("prog.lnk", m.image());
    LocRun r;
    r.L.pool.limit = r.L.pool.position() + 4;   // no room for the LNAMES names
    EXPECT_EQ(r.go("prog.lnk TO prog.abs"), 1);
    EXPECT_TRUE(r.said("\nError 4:  Insufficient memory\n")) << r.con.out;
    // Running out of memory ends the run with status 1 and must still close the input module.
    EXPECT_FALSE(r.L.in.is_open());
}

}  // namespace

namespace {

// The bounds that speed up first fit from low addresses never hide a gap:
// a longer range's bound does not hold for a shorter one, and a removal
// frees what it frees.
TEST(LocMemMap, FirstFitBoundsNeverHideAGap) {
    MapRig m;
    seg_desc* a = m.seg("A");
    seg_desc* b = m.seg("B");
    seg_desc* o = m.seg("O");
    vorne::insert_range(m.L, 0x300, 0x100, a);   // gap 0x000-0x2FF, then from 0x400
    vorne::insert_range(m.L, 0x410, 0x10, a);    // gap 0x400-0x40F
    // 0x1000 bytes fit neither 000-2FF nor 400-40F, so they go to 420-141F. What this search
    // learns about low addresses must not make the shorter requests below skip those two gaps.
    EXPECT_EQ(vorne::alloc_range(m.L, 0, 0x1000, b), 0x420u);
    EXPECT_EQ(vorne::alloc_range(m.L, 0, 0x10, b), 0x0u);
    // 010-2FF is exactly 0x2F0 bytes, so this fills the first gap to its last byte; the next 0x10
    // bytes then fill 400-40F.
    EXPECT_EQ(vorne::alloc_range(m.L, 0, 0x2F0, b), 0x10u);
    EXPECT_EQ(vorne::alloc_range(m.L, 0, 0x10, b), 0x400u);
    EXPECT_EQ(vorne::alloc_range(m.L, 0, 0x10, b), 0x1420u);
    // An overlay area taken and dropped again is free for the next search.
    EXPECT_EQ(vorne::alloc_range(m.L, 0, 0x100, o, vorne::kRangeOverlay), 0x1430u);
    EXPECT_EQ(vorne::alloc_range(m.L, 0, 0x100, b), 0x1530u);
    vorne::drop_ovl_ranges(m.L);
    // Dropping the overlay frees 1430-152F, below the range just placed at 1530. A search bound
    // kept from before the drop would miss it.
    EXPECT_EQ(vorne::alloc_range(m.L, 0, 0x100, b), 0x1430u);
    EXPECT_EQ(vorne::find_fit(m.L, 0, 0x10, b), 0x1630u);
    EXPECT_EQ(vorne::find_fit(m.L, 0, 0x10, b), 0x1630u);   // looking registers nothing
}

}  // namespace

// Name pool, per-module name maps, SEGDEF and GRPDEF handling and the
// index maps.
#include <gtest/gtest.h>

#include "linker/firstpass.h"
#include "linker/linker.h"
#include "linker/names.h"
#include "linker/typedesc.h"
#include "support/link_harness.h"
#include "linker/pass2.h"

using lnktest::Bytes;
using lnktest::Rec;
using lnktest::StepRun;
using namespace omftest;

namespace {

using Map = std::vector<std::uint16_t>;

// The current module's type index through the second pass's translation.
std::uint16_t typ_of(zollink::Linker& L, std::uint16_t index) {
    // Wraps the translation in the plain function shape that the Probe table below stores beside
    // seg_loc_glbl and the others. L.cur_module must be set before the call, since the index alone
    // does not say which module it belongs to.
    return zollink::typ_loc_glbl(L, index);
}

// One pool serves both modules. A gives "" 1, CODE 2, DATA 3, then finds CODE as 2 again and adds
// CONST as 4. B finds DATA as 3, adds STACK as 5 and finds CODE and "" as 2 and 1.
TEST(NamePool, NumbersNamesAcrossModulesInOrderOfFirstAppearance) {
    StepRun r("c-names-order");
    ASSERT_TRUE(r.module({theadr("A"), lnames({"", "CODE", "DATA"}), lnames({"CODE", "CONST"}), modend_plain()}));
    ASSERT_TRUE(r.module({theadr("B"), lnames({"DATA", "STACK", "CODE", ""}), modend_plain()}));
    auto& L = r.L;
    // A module's name index i sits at name_map[i - 1]. The repeated CODE keeps its own place in
    // the map, otherwise the index of CONST would shift from 5 to 4.
    EXPECT_EQ(L.modules[0].name_map, (Map{1, 2, 3, 2, 4}));  // two records number on
    EXPECT_EQ(L.modules[1].name_map, (Map{3, 5, 2, 1}));
    ASSERT_EQ(zollink::name_count(L), 5);
    const char* want[] = {"", "CODE", "DATA", "CONST", "STACK"};
    for (std::uint16_t k = 1; k <= 5; ++k) {
        EXPECT_EQ(zollink::global_name(L, k), want[k - 1]);
        EXPECT_EQ(zollink::lookup_name(L, want[k - 1]), k);
    }
    // Pool numbers start at 1, so 0 is free to mean that the name is not in the pool.
    EXPECT_EQ(zollink::lookup_name(L, "code"), 0);  // CASE is the default
    EXPECT_EQ(zollink::lookup_name(L, "NEVER"), 0);
}

TEST(NamePool, NocaseMakesNamesCaselessAndKeepsTheFirstSpelling) {
    StepRun r("c-names-nocase");
    auto& L = r.L;
    // The flag has to be set before the first name is read, because it governs how names are
    // hashed and compared as they enter the pool.
    L.set.case_flag = false;
    ASSERT_TRUE(r.module({lnames({"code", "Data", "{x"}), modend_plain()}));
    ASSERT_TRUE(r.module({lnames({"CODE", "DATA", "[X", "data"}), modend_plain()}));
    // '{' (0x7B) and '[' (0x5B) differ by 0x20, just as a small letter differs from its capital.
    // Folding by that bit alone would merge "{x" with "[X"; here "[X" gets the new number 4, and
    // both "DATA" and "data" find "Data" as 2.
    EXPECT_EQ(L.modules[1].name_map, (Map{1, 2, 4, 2}));  // only a-z fold
    EXPECT_EQ(zollink::name_count(L), 4);
    EXPECT_EQ(zollink::global_name(L, 1), "code");
    EXPECT_EQ(zollink::global_name(L, 2), "Data");
    EXPECT_EQ(zollink::lookup_name(L, "cOdE"), 1);
    EXPECT_EQ(zollink::hash_name(L, "code"), zollink::hash_name(L, "CODE"));
    // Without the mark, 'a' is folded to 'A' before it is summed, which gives 65 % 30 = 5.
    EXPECT_EQ(zollink::hash_name(L, "a"), 65 % 30);
    // The mark turns 0x61 into 0xE1, or 225, which is outside a-z and so is not folded: 225 % 30 =
    // 15. In the next case only the 'b' folds, to 0x42, giving (225 + 66) % 30 = 21.
    EXPECT_EQ(zollink::hash_name(L, "a", true), (0x61 | 0x80) % 30);  // the marked byte is no letter
    EXPECT_EQ(zollink::hash_name(L, "ab", true), ((0x61 | 0x80) + 0x42) % 30);
}

TEST(NamePool, LongNamesAndHighFirstBytesStayDistinct) {
    // Names of 64 characters and more, and names whose first byte has bit 7
    // set, are whole names: no part of them is a flag.
    StepRun r("c-names-long");
    auto& L = r.L;
    // The lengths are chosen to collide if only the low six bits of a length counted: 70 would
    // become 6 and 64 would become 0.
    const std::string n70(70, 'Q'), n6(6, 'Q'), n64(64, 'Q');
    // 0xC1 is 'A' with bit 7 set, so the two names differ in that bit only. The literal is split
    // because B and C are hex digits and would otherwise be taken into the \x escape.
    const std::string high = "\xC1" "BC", plain = "ABC";
    std::uint16_t a = zollink::intern_name(L, n6);
    std::uint16_t b = zollink::intern_name(L, n70);
    std::uint16_t c = zollink::intern_name(L, n64);
    std::uint16_t d = zollink::intern_name(L, plain);
    std::uint16_t e = zollink::intern_name(L, high);
    EXPECT_EQ((std::vector<std::uint16_t>{a, b, c, d, e}), (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
    // Entering a known name hands back its existing number and adds nothing.
    EXPECT_EQ(zollink::intern_name(L, n70), b);
    EXPECT_EQ(zollink::global_name(L, b), n70);
    EXPECT_EQ(zollink::global_name(L, e), high);
    // The empty name was not entered, so it must not be found; a 64-character name stored with its
    // length cut to six bits would answer here.
    EXPECT_EQ(zollink::lookup_name(L, std::string(0, 'Q')), 0);
}

// The local flag sets bit 7 of the first byte before summing, so "AB" gives 193 + 66 = 259 and 259
// % 30 = 19. An empty name has no byte to mark and stays 0. The 300-byte case shows the wrap:
// 76500 becomes 10964 in 16 bits, which gives 14, while the unwrapped sum would give 0.
TEST(NamePool, HashIsTheByteSumModulo30) {
    StepRun r("c-names-hash");
    auto& L = r.L;
    struct Case {
        std::string name;
        bool local;
        int hash;
    } cases[] = {
        {"", false, 0},
        {"", true, 0},
        {"A", false, 65 % 30},
        {"a", false, 97 % 30},                 // CASE: no folding
        {"a", true, (0x61 | 0x80) % 30},       // a local name: first byte marked
        {"AB", true, ((0x41 | 0x80) + 0x42) % 30},
        {"\xC1" "B", true, (0xC1 + 0x42) % 30},  // already high: the mark changes nothing
        {std::string(300, '\xFF'), false, (300 * 255) % 65536 % 30},  // 16-bit sum
    };
    for (const Case& c : cases) EXPECT_EQ(zollink::hash_name(L, c.name, c.local), c.hash) << c.name.size();
}

TEST(NamePool, FortyCharacterNamesPassAndLongerOnesAreBadObject) {
    StepRun ok("c-names-40");
    ASSERT_TRUE(ok.module({lnames({std::string(40, 'N')}), modend_plain()}));
    EXPECT_EQ(zollink::global_name(ok.L, 1), std::string(40, 'N'));

    StepRun bad("c-names-41");
    // "OK" comes first so that the failure can only come from the second name, one character over
    // the limit.
    EXPECT_FALSE(bad.module({lnames({"OK", std::string(41, 'N')}), modend_plain()}));
    EXPECT_TRUE(bad.bad_object()) << bad.con.out;
    EXPECT_NE(bad.con.out.find("RECORD TYPE : 96"), std::string::npos) << bad.con.out;

    // A name whose characters would take the checksum byte, or run past it.
    for (int over : {1, 3}) {
        SCOPED_TRACE(over);
        StepRun past("c-names-past");
        Rec r(LNAMES);
        // The length byte claims 3 or 5 characters while only "AB" follows. A claim of 3 reaches
        // exactly the checksum, and 5 goes two bytes beyond it. Both are far below 40, so the
        // limit on name length cannot be what rejects them.
        r.name("OK").b(static_cast<std::uint8_t>(2 + over)).str("AB");
        EXPECT_FALSE(past.module({r, modend_plain()}));
        EXPECT_TRUE(past.bad_object()) << past.con.out;
    }
}

TEST(NamePool, TablesGrowPastTheOldLimitsAndStopAtTheIndexLimit) {
    StepRun r("c-names-many");
    auto& L = r.L;
    // 3000 names in one module (beyond a 2048-entry map), over two modules
    // 6000 distinct names (beyond a 5120-entry table).
    auto many = [](int from, int n) {
        std::vector<Rec> recs;
        Rec cur(LNAMES);
        for (int i = from; i < from + n; ++i) {
            cur.name("N" + std::to_string(i));
            // Splits the names over many LNAMES records, each closed soon after its body passes
            // 900 bytes. The module's numbering runs on across records, so the split does not show
            // in name_map.
            if (cur.body().size() > 900) { recs.push_back(cur); cur = Rec(LNAMES); }
        }
        recs.push_back(cur);
        recs.push_back(modend_plain());
        return recs;
    };
    ASSERT_TRUE(r.module(many(0, 3000)));
    // N1000 to N2999 are repeats and N3000 to N5999 are new, so 5000 names add only 3000 to the
    // pool.
    ASSERT_TRUE(r.module(many(1000, 5000)));
    EXPECT_EQ(zollink::name_count(L), 6000);
    EXPECT_EQ(L.modules[0].name_map.size(), 3000u);
    // Numbers start at 1, so N1000 is name 1001. Entry 2000 of this map is N3000, the first name
    // that the first module did not have.
    EXPECT_EQ(L.modules[1].name_map[0], 1001);   // N1000 was entered by the first module
    EXPECT_EQ(L.modules[1].name_map[2000], 3001);  // N3000 is new
    EXPECT_EQ(zollink::global_name(L, 6000), "N5999");

    // Name numbers are 15-bit indexes of the linked module.
    for (int i = 6000; i < 0x7FFF; ++i) zollink::intern_name(L, "N" + std::to_string(i));
    // The pool is now exactly full: 0x7FFF is the largest value that fits in 15 bits.
    EXPECT_EQ(zollink::name_count(L), 0x7FFF);
    // One more new name ends the run with status 2 and a message of its own, rather than giving
    // out a number that no index could hold.
    EXPECT_FALSE(r.step([&] { zollink::intern_name(L, "ONE MORE"); }));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.con.out.find("Too many names"), std::string::npos) << r.con.out;
}

// The modules alone enter CODE 1, DGROUP 2 and X 3; the header names MAIN and OTHER do not enter
// the pool by themselves, as the case without controls shows. Whatever the controls add therefore
// starts at 4.
TEST(NamePool, ControlNamesEnterThePool) {
    struct Case {
        const char* what;
        bool overlay;
        std::string ovl_name;
        std::vector<std::pair<std::string, std::string>> renames;
        std::string want_ovl;  // "" when no OVERLAY
        std::uint16_t want_count;
    };
    const std::vector<Case> cases{
        {"OVERLAY without a name takes the first module's name", true, "", {}, "MAIN", 4},
        {"OVERLAY with a name", true, "OV1", {}, "OV1", 4},
        {"OVERLAY naming a known name", true, "CODE", {}, "CODE", 3},
        {"RENAMEGROUPS enters the new names only", false, "", {{"DGROUP", "DATA"}, {"CGROUP", "CODE"}}, "", 4},
        {"no controls", false, "", {}, "", 3},
    };
    for (const Case& c : cases) {
        StepRun r("c-ctl-names");
        auto& L = r.L;
        L.set.ovl_name.on = c.overlay;
        L.set.ovl_name.name = c.ovl_name;
        L.set.rename_list = c.renames;
        ASSERT_TRUE(r.module({theadr("MAIN"), lnames({"CODE", "DGROUP"}), modend_plain()}));
        ASSERT_TRUE(r.module({theadr("OTHER"), lnames({"X"}), modend_plain()}));
        // Runs after the modules are read, so names from the controls take numbers behind theirs.
        // The last check of the loop, that X is still 3, depends on this order.
        zollink::ctl_names(L);
        EXPECT_EQ(zollink::name_count(L), c.want_count) << c.what;
        if (c.overlay) {
            EXPECT_EQ(zollink::global_name(L, L.names.ovl_number), c.want_ovl) << c.what;
        } else {
            // 0 is never a name's number, so it stands for no overlay name.
            EXPECT_EQ(L.names.ovl_number, 0) << c.what;
        }
        for (const auto& [old_name, new_name] : c.renames) {
            EXPECT_NE(zollink::lookup_name(L, new_name), 0) << c.what;
            // The old name of a rename is not entered. DGROUP is found only because a module lists
            // it, and CGROUP, which no module lists, stays unknown.
            EXPECT_EQ(zollink::lookup_name(L, old_name) != 0, old_name == "DGROUP") << c.what;
        }
        EXPECT_EQ(zollink::global_name(L, 3), "X") << c.what;
    }
}

// ---------------------------------------------------------------- SEGDEF

TEST(Segdef, StoresEachAlignmentForm) {
    // Covers how the bytes after the attribute byte change with the alignment: A=0 and A=6 put
    // extra fields before the length, and A=5 also leaves the names out. Reading one form as
    // another would shift every later field.
    StepRun r("c-seg-forms");
    ASSERT_TRUE(r.module({
        lnames({"", "CODE", "CLS", "OVL"}),
        Rec(SEGDEF).b(acbp(0, 0)).w(0x1234).b(5).w(0x10).idx(2).idx(3).idx(1),        // absolute
        Rec(SEGDEF).b(acbp(5, 0)).w(0xABCD).b(5).w(0x20),                            // no names
        Rec(SEGDEF).b(acbp(6, 2)).raw({0x01, 0x00, 0x80, 0x34, 0x12}).w(0x30).idx(2).idx(3).idx(4),
        segdef(acbp(3, 2, true), 0, 2, 3, 1),                                        // B: 64K
        Rec(SEGDEF).b(acbp(1, 5, false, true)).w(0x40).raw({0x80, 0x00}).idx(3).idx(1),  // name 0 in two bytes
        modend_plain(),
    }));
    const auto& s = r.L.modules[0].segs;
    // The checks below index up to s[4], so a wrong count has to stop the test here.
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(r.L.names.segdef_count, 5u);

    // A=0: frame kept, offset dropped, names read.
    EXPECT_EQ(s[0].frame_data[0], 0x34);
    // The frame 0x1234 is kept low byte first. The next byte would hold the offset, and its 0
    // shows that the 5 in the record was not stored.
    EXPECT_EQ(s[0].frame_data[1], 0x12);
    EXPECT_EQ(s[0].frame_data[2], 0);
    EXPECT_EQ(s[0].length, 0x10u);
    EXPECT_EQ((std::array<int, 3>{s[0].seg_name, s[0].cls_name, s[0].ovl_name}), (std::array<int, 3>{2, 3, 1}));
    // A=5: frame and offset kept, no names.
    EXPECT_EQ(s[1].frame_data[0], 0xCD);
    EXPECT_EQ(s[1].frame_data[1], 0xAB);
    EXPECT_EQ(s[1].frame_data[2], 5);
    EXPECT_EQ(s[1].length, 0x20u);
    EXPECT_EQ(s[1].seg_name + s[1].cls_name + s[1].ovl_name, 0);
    // A=6: the five LTL bytes.
    EXPECT_EQ(s[2].frame_data, (std::array<std::uint8_t, 5>{0x01, 0x00, 0x80, 0x34, 0x12}));
    EXPECT_EQ(s[2].ovl_name, 4);
    // B set with length 0 is 64K.
    EXPECT_EQ(s[3].length, 0x10000u);
    EXPECT_EQ(s[3].acbp, acbp(3, 2, true));
    // Name index 0 is accepted in a SEGDEF and means no name; the two-byte form 0x80 0x00 reads
    // the same as a single 0.
    EXPECT_EQ(s[4].seg_name, 0);
    for (const auto& seg : s) {
        EXPECT_EQ(seg.module, &r.L.modules[0]);
        // Reading a module does not assign a number in the linked module; gseg stays 0 until a
        // later step sets it.
        EXPECT_EQ(seg.gseg, 0);
    }
}

// ---------------------------------------------------------------- GRPDEF

TEST(Grpdef, KeepsEveryDescriptorKindAsRead) {
    StepRun r("c-grp-kinds");
    ASSERT_TRUE(r.module({
        lnames({"DGROUP", "D", "CLS"}),
        segdef(acbp(1, 2), 4, 2, 3, 0),
        segdef(acbp(1, 2), 4, 2, 3, 0),
        extdef({"X"}),
        Rec(GRPDEF).idx(1)
            .raw({0xFF, 0x01})                    // segment
            .raw({0xFF, 0x80, 0x02})              // segment, index in two bytes
            .raw({0xFE, 0x01})                    // external
            .raw({0xFD, 0x02, 0x00, 0x03})        // names
            .raw({0xFB, 0x01, 0x02, 0x00, 0x04, 0x05})  // LTL data (holds a 0 byte)
            .raw({0xFA, 0x00, 0x10, 0x00})        // frame and offset
            .raw({0x11}),                         // other kind: passes unchanged
        Rec(GRPDEF).idx(1),                       // no descriptors
        modend_plain(),
    }));
    const auto& m = r.L.modules[0];
    ASSERT_EQ(m.grps.size(), 2u);
    EXPECT_EQ(r.L.names.grpdef_count, 2u);
    // The descriptors are stored byte for byte, with one 0 byte added as an end mark. The mark
    // cannot be found by searching for 0, because the names, LTL and frame descriptors hold 0
    // bytes themselves; the list has to be walked by descriptor length.
    const Bytes want{0xFF, 0x01, 0xFF, 0x80, 0x02, 0xFE, 0x01, 0xFD, 0x02, 0x00, 0x03, 0xFB, 0x01, 0x02,
                     0x00, 0x04, 0x05, 0xFA, 0x00, 0x10, 0x00, 0x11, 0x00};
    EXPECT_EQ(m.grps[0].desc, want);
    EXPECT_EQ(m.grps[0].name_idx, 1u);
    // A group without descriptors is valid and holds the end mark alone.
    EXPECT_EQ(m.grps[1].desc, Bytes{0x00});

    struct D {
        int kind, a, b, c;
        std::size_t len;
    };
    std::vector<D> got;
    // The walk keeps its place here, in the caller, and next_grp_desc moves it on by the length of
    // each descriptor.
    std::size_t pos = 0;
    zollink::grp_desc d;
    while (zollink::next_grp_desc(m.grps[0], pos, d)) got.push_back({d.kind, d.idx[0], d.idx[1], d.idx[2], d.len});
    // The length counts the kind byte and the index bytes as read, so FF 80 02 is index 2 with
    // length 3. A names descriptor fills all three indexes, while the LTL, frame and unknown kinds
    // leave them 0.
    const std::vector<D> expect{{0xFF, 1, 0, 0, 2}, {0xFF, 2, 0, 0, 3}, {0xFE, 1, 0, 0, 2}, {0xFD, 2, 0, 3, 4},
                                {0xFB, 0, 0, 0, 6}, {0xFA, 0, 0, 0, 4}, {0x11, 0, 0, 0, 1}};
    // The loop below runs over got and indexes expect with the same number, so the sizes must
    // agree first.
    ASSERT_EQ(got.size(), expect.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, expect[i].kind) << i;
        EXPECT_EQ(got[i].a, expect[i].a) << i;
        EXPECT_EQ(got[i].b, expect[i].b) << i;
        EXPECT_EQ(got[i].c, expect[i].c) << i;
        EXPECT_EQ(got[i].len, expect[i].len) << i;
    }
    // The lengths add up to 2 + 3 + 2 + 4 + 6 + 4 + 1 = 22, so the walk stops on the end mark of
    // the 23 stored bytes and does not step over it.
    EXPECT_EQ(pos, want.size() - 1);
}

// ---------------------------------------------------------------- bad indexes

struct BadCase {
    const char* what;
    std::vector<Rec> recs;
    // Usually the type of the record that holds the bad index. A group's external index is the
    // exception: it is checked only at the end of the module, so the error names MODEND, 8A. A
    // descriptor cut off before that index is still reported at the GRPDEF, 9A.
    const char* record;  // the record the error names
};

// Names and segments must be defined before the record that uses them, so the same records in
// another order fail.
TEST(BadIndex, EveryIndexOutsideItsModuleIsBadObject) {
    const Rec names = lnames({"G", "S", "C"});
    const Rec seg = segdef(acbp(1, 2), 4, 2, 3, 0);
    // Takes the body as raw bytes, so that a case can stop in the middle of a descriptor. The
    // first byte is the index of the group's name.
    auto grp = [](std::initializer_list<int> body) { return Rec(GRPDEF).raw(body); };
    const BadCase cases[] = {
        {"segment name beyond names", {names, segdef(acbp(1, 2), 4, 4, 3, 0)}, "98"},
        {"class name beyond names", {names, segdef(acbp(1, 2), 4, 2, 4, 0)}, "98"},
        {"overlay name beyond names", {names, segdef(acbp(1, 2), 4, 2, 3, 0x84)}, "98"},
        {"name from a later LNAMES", {lnames({"G"}), segdef(acbp(1, 2), 4, 2, 1, 1), names}, "98"},
        {"group name 0", {names, seg, grp({0x00, 0xFF, 0x01})}, "9A"},
        {"group name beyond names", {names, seg, grp({0x04, 0xFF, 0x01})}, "9A"},
        {"group segment 0", {names, seg, grp({0x01, 0xFF, 0x00})}, "9A"},
        {"group segment beyond segments", {names, seg, grp({0x01, 0xFF, 0x02})}, "9A"},
        {"group segment defined later", {names, grp({0x01, 0xFF, 0x01}), seg}, "9A"},
        {"group names beyond names", {names, seg, grp({0x01, 0xFD, 0x02, 0x03, 0x04})}, "9A"},
        {"group external beyond externals", {names, seg, extdef({"X"}), grp({0x01, 0xFE, 0x02})}, "8A"},
        {"group external 0", {names, seg, grp({0x01, 0xFE, 0x00})}, "8A"},
        {"truncated segment descriptor", {names, seg, grp({0x01, 0xFF})}, "9A"},
        {"truncated two-byte index", {names, seg, grp({0x01, 0xFF, 0x80})}, "9A"},
        {"truncated names descriptor", {names, seg, grp({0x01, 0xFD, 0x01, 0x02})}, "9A"},
        {"truncated LTL descriptor", {names, seg, grp({0x01, 0xFB, 1, 2, 3, 4})}, "9A"},
        {"truncated frame descriptor", {names, seg, grp({0x01, 0xFA, 1, 2})}, "9A"},
        {"truncated external descriptor", {names, seg, grp({0x01, 0xFE})}, "9A"},
        {"group record without name", {names, seg, grp({})}, "9A"},
        {"SEGDEF cut short", {names, Rec(SEGDEF).b(acbp(1, 2)).w(4).idx(2)}, "98"},
    };
    for (const BadCase& c : cases) {
        StepRun r("c-bad-index");
        std::vector<Rec> recs = c.recs;
        // Needed for more than a complete module: the two cases that expect 8A fail only when this
        // record is reached.
        recs.push_back(modend_plain());
        EXPECT_FALSE(r.module(recs)) << c.what;
        EXPECT_TRUE(r.bad_object()) << c.what << "\n" << r.con.out;
        EXPECT_NE(r.con.out.find(std::string("RECORD TYPE : ") + c.record), std::string::npos)
            << c.what << "\n" << r.con.out;
    }
}

TEST(BadIndex, IndexMapsCheckTheCurrentModule) {
    StepRun r("c-index-maps");
    ASSERT_TRUE(r.module({lnames({"G", "S"}), segdef(acbp(1, 2), 4, 2, 2, 0), segdef(acbp(1, 2), 4, 2, 1, 0),
                          Rec(GRPDEF).idx(1).raw({0xFF, 0x02}), lnktest::typdef({0x00, 0x80}), modend_plain()}));
    auto& L = r.L;
    auto& m = L.modules[0];
    // The global numbers are set by hand and differ from the local indexes, so a map that merely
    // returned its argument would be caught.
    m.segs[0].gseg = 7;
    m.segs[1].gseg = 9;
    m.grps[0].ggrp = 3;
    m.types[0].gtype = 12;
    L.cur_module = &m;
    EXPECT_EQ(zollink::seg_loc_glbl(L, 1), 7);
    EXPECT_EQ(zollink::seg_loc_glbl(L, 2), 9);
    EXPECT_EQ(zollink::grp_loc_glbl(L, 1), 3);
    // Name 0, no name, passes through as 0 instead of being looked up, which would fail as out of
    // range.
    EXPECT_EQ(zollink::name_loc_glbl(L, 0), 0);
    EXPECT_EQ(zollink::name_loc_glbl(L, 2), 2);
    // Type 0 becomes type 1, the same description that stands for all types under NOTYPE.
    EXPECT_EQ(typ_of(L, 0), 1);
    EXPECT_EQ(typ_of(L, 1), 12);
    L.set.obj_type = false;  // NOTYPE: one description stands for all
    EXPECT_EQ(typ_of(L, 1), 1);
    // With types off the index is not checked at all: the module has one type, yet 999 gives 1 and
    // does not end the run.
    EXPECT_EQ(typ_of(L, 999), 1);

    // Index 0 is bad for segments and groups, unlike names and types, where the checks above
    // accept it. The other probes lie past the two segments, two names, one group and one type of
    // the module.
    struct Probe {
        const char* what;
        std::uint16_t (*f)(zollink::Linker&, std::uint16_t);
        std::uint16_t index;
    } probes[] = {
        {"segment 0", zollink::seg_loc_glbl, 0},   {"segment 3", zollink::seg_loc_glbl, 3},
        {"group 0", zollink::grp_loc_glbl, 0},     {"group 2", zollink::grp_loc_glbl, 2},
        {"name 3", zollink::name_loc_glbl, 3},     {"type 2", typ_of, 2},
        {"segment 32767", zollink::seg_loc_glbl, 0x7FFF},
    };
    for (const Probe& p : probes) {
        // A bad index ends the run, so each probe needs a Linker of its own; otherwise the status
        // and message of an earlier probe could satisfy the check for a later one.
        StepRun fresh("c-index-maps-bad");
        ASSERT_TRUE(fresh.module({lnames({"G", "S"}), segdef(acbp(1, 2), 4, 2, 2, 0),
                                  segdef(acbp(1, 2), 4, 2, 1, 0), Rec(GRPDEF).idx(1).raw({0xFF, 0x02}),
                                  lnktest::typdef({0x00, 0x80}), modend_plain()}));
        fresh.L.cur_module = &fresh.L.modules[0];
        EXPECT_FALSE(fresh.step([&] { p.f(fresh.L, p.index); })) << p.what;
        EXPECT_TRUE(fresh.bad_object()) << p.what;
    }
}

}  // namespace

// Communal variables: the largest declaration wins, a public supersedes,
// and the allocation into C_COMMON, FAR_BSS_n and HUGE_BSS_n.
#include <gtest/gtest.h>

#include "linker/communal.h"
#include "linker/firstpass.h"
#include "linker/library.h"
#include "linker/linker.h"
#include "linker/names.h"
#include "linker/symbols.h"
#include "linker/typedesc.h"
#include "support/librarian.h"
#include "support/link_harness.h"

using lnktest::Bytes;
using lnktest::Rec;
using lnktest::StepRun;
using namespace omftest;

namespace {

// COMDEF size field.
void size_field(Rec& r, std::uint32_t v) {
    // The lead byte tells the reader how many bytes follow, so a value must take the smallest form
    // that holds it. Bytes below 0x80 are their own value, which is why 0x80 already needs the
    // 0x81 form. The 24-bit form writes the low word before the high byte: 65536 becomes 0x84, the
    // word 0 and the byte 1.
    if (v < 0x80)
        r.b(v);
    else if (v <= 0xFFFF)
        r.b(0x81).w(v);
    else if (v <= 0xFFFFFF)
        r.b(0x84).w(v & 0xFFFF).b(v >> 16);
    else
        r.b(0x88).dw(v);
}
// The byte 0x62 marks a NEAR communal and is followed by a single size field. The type index comes
// before it, with 0 for no type.
Rec near_c(std::string_view name, std::uint32_t size, unsigned type = 0) {
    Rec r(COMDEF);
    r.name(name).idx(type).b(0x62);
    size_field(r, size);
    return r;
}
// The byte 0x61 marks a FAR communal, which carries two size fields, the element count and then
// the element size. The size to allocate is their product, so count 100 and element 10 ask for
// 1000 bytes.
Rec far_c(std::string_view name, std::uint32_t count, std::uint32_t elem, unsigned type = 0) {
    Rec r(COMDEF);
    r.name(name).idx(type).b(0x61);
    size_field(r, count);
    size_field(r, elem);
    return r;
}

// An EXTDEF of another name with a predefined type: it makes a description
// in its module before the COMDEF does.
Rec exts_typed_rec(unsigned type) { return lnktest::exts_typed(EXTDEF, {{"OTHER", type}}); }

// A segment with its name indexes already turned into text, so that a whole list can be compared
// with one EXPECT_EQ. In acbp, 0x48 is word-aligned and public, 0x60 is paragraph-aligned and
// private, and 0x62 is 0x60 with the big bit for a full 64K segment.
struct Seg {
    std::string name, cls;
    unsigned acbp;
    std::uint32_t length;
    bool operator==(const Seg&) const = default;
};
// Lets a failed comparison print readable segments. The stream is set back to decimal before the
// length, as hex would otherwise stick.
std::ostream& operator<<(std::ostream& o, const Seg& s) {
    return o << s.name << "/" << s.cls << " acbp " << std::hex << s.acbp << " len " << std::dec << s.length;
}

// A step-by-step link with a view of the communal module. Read every object module with module()
// first, then call alloc() once, and look at the results after that.
class CommRun : public StepRun {
public:
    using StepRun::StepRun;
    bool alloc() { return step([&] { zollink::comproc(L); }); }
    // The communal module is the one appended last, so this refers to it only after alloc().
    // Before that it would give the last object module read.
    zollink::module_rec& cm() { return L.modules.back(); }
    std::string lname(std::uint16_t local) {
        // Local name indexes count from 1 while name_map counts from 0. An index of 0 wraps to a
        // huge position, which at() rejects.
        return zollink::global_name(L, cm().name_map.at(local - 1u));
    }
    std::vector<Seg> segs() {
        std::vector<Seg> out;
        // The order of creation is kept, so entry i here is the segment that where() reports as i
        // + 1.
        for (auto& s : cm().segs) out.push_back({lname(s.seg_name), lname(s.cls_name), s.acbp, s.length});
        return out;
    }
    // Segment (local index) and offset of the communal public of a name.
    std::pair<unsigned, unsigned> where(const std::string& name) {
        for (auto& chain : cm().pubs)
            for (auto* p : chain)
                if (p->name == name) return {p->base->seg, p->offset};
        // Segment numbers start at 1, so {0, 0} can't be mistaken for the place of a communal that
        // was found.
        return {0, 0};
    }
};

TEST(Communal, WithoutComdefTheCommunalModuleIsEmpty) {
    CommRun r("d-comm-none");
    ASSERT_TRUE(r.module({theadr("A"), extdef({"X"}), modend_plain()}));
    ASSERT_TRUE(r.alloc());
    // The communal module is appended even when there is nothing to allocate, so one object module
    // gives two modules.
    ASSERT_EQ(r.L.modules.size(), 2u);
    zollink::module_rec& m = r.cm();
    EXPECT_TRUE(m.is_comm_module);
    EXPECT_EQ(m.file, "");
    EXPECT_EQ(m.name, std::optional<std::string>(""));
    EXPECT_TRUE(m.segs.empty());
    EXPECT_TRUE(m.grps.empty());
    // The single name is the empty one at local index 1, and the single type is the default
    // description. X stays pending because an EXTDEF alone defines nothing.
    ASSERT_EQ(m.name_map.size(), 1u);
    EXPECT_EQ(r.lname(1), "");
    ASSERT_EQ(m.types.size(), 1u);
    EXPECT_EQ(m.types[0].desc, (Bytes{0x00, 0x80}));
    EXPECT_EQ(r.pending(0), std::vector<std::string>{"X"});
}

TEST(Communal, NearCommunalsShareCCommonInDgroup) {
    CommRun r("d-comm-near");
    ASSERT_TRUE(r.module({theadr("A"), near_c("X", 2), modend_plain()}));
    ASSERT_TRUE(r.module({theadr("B"), near_c("X", 4), extdef({"X"}), modend_plain()}));
    ASSERT_TRUE(r.alloc());
    // Sizes 2 and 4 of the same name give one variable of 4 bytes, not 6: the declarations are
    // merged, not added up.
    EXPECT_EQ(r.segs(), (std::vector<Seg>{{"C_COMMON", "BSS", 0x48, 4}}));
    EXPECT_EQ(r.lname(r.cm().segs[0].ovl_name), "");
    ASSERT_EQ(r.cm().grps.size(), 1u);
    EXPECT_EQ(r.lname(static_cast<std::uint16_t>(r.cm().grps[0].name_idx)), "DGROUP");
    // In a group description 0xFF introduces a segment index, here 1 for C_COMMON.
    EXPECT_EQ(r.cm().grps[0].desc, (Bytes{0xFF, 0x01, 0x00}));
    zollink::pub_entry* x = r.cm().pubs[static_cast<std::size_t>(zollink::hash_name(r.L, "X"))].at(0);
    EXPECT_EQ(x->base->grp, 1u);
    EXPECT_EQ(x->module, &r.cm());
    // A COMDEF takes an external number just as an EXTDEF does, so module B has two externals for
    // X. All three must end at the same public entry.
    for (auto* e : {&r.ext(0, 1), &r.ext(1, 1), &r.ext(1, 2)}) {
        EXPECT_TRUE(e->resolved);
        EXPECT_EQ(e->pub, x);
    }
    EXPECT_TRUE(r.pending(0).empty());
    EXPECT_EQ(r.queued_count(), 0u);
}

TEST(Communal, OffsetsFollowHashChainsAndEvenSizesAreWordAligned) {
    // ABC, ACB, BAC, BCA share one chain: allocation in declaration order.
    CommRun r("d-comm-align");
    ASSERT_TRUE(r.module({theadr("A"), near_c("ABC", 3), near_c("ACB", 4), modend_plain()}));
    ASSERT_TRUE(r.module({theadr("B"), near_c("BAC", 3), near_c("BCA", 5), near_c("B", 2), near_c("A", 1),
                          modend_plain()}));
    ASSERT_TRUE(r.alloc());
    // A (hash 5) and B (hash 6) come before the chain of ABC (hash 18).
    struct Want {
        const char* name;
        unsigned offset;
    } wants[] = {{"A", 0}, {"B", 2}, {"ABC", 4}, {"ACB", 8}, {"BAC", 12}, {"BCA", 15}};
    // A takes 0 to 1. B has an even size and moves up from 1 to 2, ending at 4. ABC is odd-sized
    // and starts at 4, ending at 7. ACB is even and moves up to 8, ending at 12. BAC runs from 12
    // to 15, and BCA, being odd, starts right there at 15 and ends at 20, the segment length.
    for (const Want& w : wants) EXPECT_EQ(r.where(w.name).second, w.offset) << w.name;
    EXPECT_EQ(r.segs().at(0).length, 20u);
}

TEST(Communal, FarAndHugeCommunalsGetSegmentsOfTheirOwn) {
    // Each case gives the declarations of one module, the segments expected in order of creation,
    // and the segment number and offset expected for each name.
    struct Case {
        const char* what;
        std::vector<Rec> decls;
        std::vector<Seg> segs;
        std::vector<std::pair<const char*, std::pair<unsigned, unsigned>>> at;
    } cases[] = {
        {"element count times element size", {far_c("F", 100, 10)},
         {{"FAR_BSS_1", "FAR_BSS", 0x60, 1000}}, {{"F", {1, 0}}}},
        {"a second FAR_BSS segment when 64K are passed", {far_c("F", 40000, 1), far_c("G", 1, 30000)},
         {{"FAR_BSS_1", "FAR_BSS", 0x60, 40000}, {"FAR_BSS_2", "FAR_BSS", 0x60, 30000}},
         {{"F", {1, 0}}, {"G", {2, 0}}}},
        {"exactly 64K sets the big bit", {far_c("F", 2, 0x4000), far_c("G", 0x8000, 1)},
         {{"FAR_BSS_1", "FAR_BSS", 0x62, 65536}}, {{"F", {1, 0}}, {"G", {1, 0x8000}}}},
        {"two whole 64K and a rest", {far_c("H", 2 * 65536 + 5, 1)},
         {{"HUGE_BSS_1", "HUGE_BSS", 0x62, 65536}, {"HUGE_BSS_2", "HUGE_BSS", 0x62, 65536},
          {"HUGE_BSS_3", "HUGE_BSS", 0x60, 5}},
         {{"H", {1, 0}}}},
        {"huge and far together, F (hash 10) before H (hash 12)", {far_c("H", 65536, 2), far_c("F", 7, 1)},
         {{"FAR_BSS_1", "FAR_BSS", 0x60, 7}, {"HUGE_BSS_1", "HUGE_BSS", 0x62, 65536},
          {"HUGE_BSS_2", "HUGE_BSS", 0x62, 65536}},
         {{"H", {2, 0}}, {"F", {1, 0}}}},
        {"the counter character runs on past 9", {far_c("H", 10, 65536)},
         {{"HUGE_BSS_1", "HUGE_BSS", 0x62, 65536}, {"HUGE_BSS_2", "HUGE_BSS", 0x62, 65536},
          {"HUGE_BSS_3", "HUGE_BSS", 0x62, 65536}, {"HUGE_BSS_4", "HUGE_BSS", 0x62, 65536},
          {"HUGE_BSS_5", "HUGE_BSS", 0x62, 65536}, {"HUGE_BSS_6", "HUGE_BSS", 0x62, 65536},
          {"HUGE_BSS_7", "HUGE_BSS", 0x62, 65536}, {"HUGE_BSS_8", "HUGE_BSS", 0x62, 65536},
          {"HUGE_BSS_9", "HUGE_BSS", 0x62, 65536}, {"HUGE_BSS_:", "HUGE_BSS", 0x62, 65536}},
         {{"H", {1, 0}}}},
        {"a NEAR declaration makes it NEAR, a FAR one never makes it FAR",
         {far_c("N", 10, 1), near_c("N", 4), far_c("N", 20, 1)},
         {{"C_COMMON", "BSS", 0x48, 20}}, {{"N", {1, 0}}}},
    };
    // FAR communals share a segment while their sum stays within 64K: 0x8000 + 0x8000 just fits,
    // 40000 + 30000 does not. A larger one is cut into 64K pieces plus a rest, so 131077 bytes
    // give two full segments and one of 5, and its public lies at the start of the first piece.
    // The name counter is one character that is stepped up, and ':' follows '9' in ASCII. In the
    // last case the sizes 10, 4 and 20 end as a NEAR variable of 20 bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommRun r("d-comm-far");
        std::vector<Rec> recs = {theadr("A")};
        recs.insert(recs.end(), c.decls.begin(), c.decls.end());
        recs.push_back(modend_plain());
        ASSERT_TRUE(r.module(recs)) << r.con.out;
        ASSERT_TRUE(r.alloc()) << r.con.out;
        EXPECT_EQ(r.segs(), c.segs);
        for (auto& [name, at] : c.at) EXPECT_EQ(r.where(name), at) << name;
        // DGROUP is made for C_COMMON alone; FAR and HUGE segments belong to no group.
        EXPECT_EQ(r.cm().grps.empty(), c.segs[0].name != "C_COMMON");
    }
}

// The order of the public and the communal must not matter, nor whether they stand in the same
// module or in different ones.
TEST(Communal, APublicOfTheNameSupersedesTheCommunal) {
    struct Case {
        const char* what;
        std::vector<std::vector<Rec>> modules;
    } cases[] = {
        {"public before", {{theadr("A"), pubdef(0, 0, {{"V", 8}})}, {theadr("B"), near_c("V", 2)}}},
        {"public after", {{theadr("A"), near_c("V", 2)}, {theadr("B"), far_c("V", 3, 3), pubdef(0, 0, {{"V", 8}})}}},
        {"public in a later module", {{theadr("A"), near_c("V", 2)}, {theadr("B"), pubdef(0, 0, {{"V", 8}})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommRun r("d-comm-super");
        // The records are taken by value because two more are appended. The added EXTDEF checks
        // that plain externals of V bind like those made by a COMDEF.
        for (auto recs : c.modules) {
            recs.push_back(extdef({"V"}));
            recs.push_back(modend_plain());
            ASSERT_TRUE(r.module(recs));
        }
        ASSERT_TRUE(r.alloc());
        EXPECT_TRUE(r.cm().segs.empty());
        for (auto& chain : r.cm().pubs) EXPECT_TRUE(chain.empty());
        // The two object modules come first and the communal module third. Offset 8 is that of the
        // PUBDEF, which shows that the externals did not bind to a communal.
        for (std::size_t m = 0; m < 2; ++m)
            for (auto& e : r.mod(m).exts) {
                EXPECT_TRUE(e.resolved);
                EXPECT_EQ(e.pub->offset, 8u);
            }
    }
}

TEST(Communal, AnEnteredPublicSupersedesTheCommunal) {
    // What ASSIGN does once the first module is read.
    CommRun r("d-comm-assign");
    ASSERT_TRUE(r.module({theadr("A"), near_c("V", 2), modend_plain()}));
    zollink::module_rec& a = r.mod(0);
    r.L.cur_module = &a;
    // The public is entered between the reading of A and B, so A's external for V exists before it
    // and B's comes after it. Both must point to this very entry, and B's larger size of 6 must
    // not bring the communal back.
    zollink::pub_entry* p = zollink::enter_public(r.L, a, zollink::new_pub_base(a, 0, 0, 0x123), 4,
                                                  zollink::dflt_type(r.L), "V");
    ASSERT_TRUE(r.module({theadr("B"), near_c("V", 6), modend_plain()}));
    ASSERT_TRUE(r.alloc());
    EXPECT_TRUE(r.cm().segs.empty());
    EXPECT_EQ(r.ext(0, 1).pub, p);
    EXPECT_EQ(r.ext(1, 1).pub, p);
}

// The type that a communal's public gets, seen through an external of a second module. A
// predefined index keeps its description, whereas an index into the declaring module's TYPDEFs
// gives the default description 00 80. That default matches any external type tried here, so
// message 9 is queued just for 0x81 against 0x82.
TEST(Communal, CommunalPublicTypes) {
    struct Case {
        const char* what;
        std::vector<Rec> decl;
        unsigned ext_type;  // of an EXTDEF in a second module
        Bytes desc;         // the communal public's description
        bool mismatch;
    } cases[] = {
        {"type 0", {near_c("C", 2, 0)}, 0x81, {0x00, 0x80}, false},
        {"type 0 after other descriptions of the module",
         {exts_typed_rec(0x82), near_c("C", 2, 0)}, 0x81, {0x00, 0x80}, false},
        {"predefined 16-bit integer", {near_c("C", 2, 0x81)}, 0x81, {0x00, 0x7B, 0x10, 0x7D}, false},
        {"predefined against a 32-bit external", {near_c("C", 2, 0x81)}, 0x82, {0x00, 0x7B, 0x10, 0x7D}, true},
        {"an index of the declaring module's TYPDEF",
         {lnktest::typdef({0x00, 0x7B, 0x20, 0x7D}), near_c("C", 2, 1)}, 0x81, {0x00, 0x80}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommRun r("d-comm-type");
        std::vector<Rec> recs = {theadr("A")};
        recs.insert(recs.end(), c.decl.begin(), c.decl.end());
        recs.push_back(modend_plain());
        ASSERT_TRUE(r.module(recs)) << r.con.out;
        ASSERT_TRUE(r.module({theadr("B"), lnktest::exts_typed(EXTDEF, {{"C", c.ext_type}}), modend_plain()}));
        ASSERT_TRUE(r.alloc()) << r.con.out;
        zollink::pub_entry* p = r.ext(1, 1).pub;
        ASSERT_NE(p, nullptr);
        // The type is an index, counted from 1, into the communal module's own type list, so its
        // range is checked before it is used as a subscript.
        ASSERT_GE(p->type, 1u);
        ASSERT_LE(p->type, r.cm().types.size());
        EXPECT_EQ(r.cm().types[p->type - 1u].desc, c.desc);
        EXPECT_EQ(r.queued(9).size(), c.mismatch ? 1u : 0u);
    }
}

TEST(Communal, SizeErrors) {
    struct Case {
        const char* what;
        std::vector<Rec> decls;
        // The expected error number, or 0 when the link must succeed. Error 23 stops the reading
        // of the module, while 78 and 79 appear only at allocation, when the final sizes are
        // known.
        int error;
    } cases[] = {
        {"NEAR of 64K", {near_c("N", 65536)}, 78},
        {"NEAR of 64K made by a second declaration", {near_c("N", 2), near_c("N", 70000)}, 78},
        {"NEAR communals above 64K together", {near_c("N", 40000), near_c("M", 30000)}, 79},
        {"NEAR communals of exactly 64K together", {near_c("N", 32768), near_c("M", 32768)}, 0},
        {"FAR product beyond 32 bits", {far_c("F", 0xFFFFFFFF, 0xFFFFFFFF)}, 23},
        {"FAR product beyond the 1-MB space", {far_c("F", 0x100001, 1)}, 23},
        {"FAR of the whole 1-MB space", {far_c("F", 0x10, 0x10000)}, 0},
        {"NEAR size beyond the 1-MB space", {near_c("N", 0x01000000)}, 23},
        {"bad size field", {Rec(COMDEF).name("N").idx(0).b(0x62).b(0x82).w(1)}, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommRun r("d-comm-err");
        std::vector<Rec> recs = {theadr("A")};
        recs.insert(recs.end(), c.decls.begin(), c.decls.end());
        recs.push_back(modend_plain());
        // The limits are inclusive: 32768 + 32768 fills C_COMMON exactly and passes, and 0x10 *
        // 0x10000 is exactly 1 MB and passes, while 0x100001 fails. A single NEAR variable of
        // 65536 bytes is refused with 78.
        const bool read = r.module(recs);
        EXPECT_EQ(read, c.error != 23) << r.con.out;
        if (read) {
            EXPECT_EQ(r.alloc(), c.error == 0) << r.con.out;
        }
        if (c.error != 0) {
            EXPECT_TRUE(r.error(c.error)) << r.con.out;
        }
    }
    CommRun r("d-comm-78");
    ASSERT_TRUE(r.module({theadr("A"), near_c("BIG", 65536), modend_plain()}));
    ASSERT_FALSE(r.alloc());
    EXPECT_NE(r.con.out.find("ERROR 78:  0b0h NEAR/HUGE conflict\n  SYMBOL:  BIG\n"), std::string::npos) << r.con.out;
}

TEST(Communal, CCommonIndexInDgroupIsAnIndexField) {
    // 130 FAR communals of hash 0 (each in a FAR_BSS segment of its own)
    // are allocated before the NEAR one, whose segment becomes number 131.
    CommRun r("d-comm-index");
    std::vector<Rec> recs = {theadr("A")};
    int made = 0;
    // The names are found by trial, so the test does not depend on which ones hash to 0. Two
    // blocks of 40000 bytes exceed 64K, so no two of them can share a segment.
    for (int i = 0; made < 130; ++i) {
        const std::string n = "F" + std::to_string(i);
        if (zollink::hash_name(r.L, n) != 0) continue;
        recs.push_back(far_c(n, 40000, 1));
        ++made;
    }
    std::string near_name;
    // Chain 29 is allocated after chain 0, which puts C_COMMON behind all the FAR segments.
    for (int i = 0; near_name.empty(); ++i)
        if (zollink::hash_name(r.L, "N" + std::to_string(i)) == 29) near_name = "N" + std::to_string(i);
    recs.push_back(near_c(near_name, 2));
    recs.push_back(modend_plain());
    ASSERT_TRUE(r.module(recs));
    ASSERT_TRUE(r.alloc());
    ASSERT_EQ(r.cm().segs.size(), 131u);
    EXPECT_EQ(r.segs().back().name, "C_COMMON");
    // An index above 127 takes two bytes: the high bit of the first marks the long form, and the
    // rest holds the number. So 131 is written as 0x80, 131, where a single byte would be misread.
    EXPECT_EQ(r.cm().grps.at(0).desc, (Bytes{0xFF, 0x80, 131, 0x00}));
    EXPECT_EQ(r.L.names.segdef_count, 131u);
    EXPECT_EQ(r.L.names.grpdef_count, 1u);
}

}  // namespace

// Bad input found by fuzzing and by reading the code: each case ends with
// the linker's own error and status 2, never a crash, a hang or a wrong
// module.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "support/link_harness.h"
#include "support/linked_reader.h"

using namespace omftest;
using lnktest::Folder;
using lnktest::LinkRun;

namespace {

// COMDEF entry of a FAR communal: element count and element size fields.
void far_comm(Rec& r, const std::string& name, std::uint32_t count, std::uint32_t elem) {
    r.name(name).idx(0).b(0x61);
    r.b(0x84).w(count & 0xFFFF).b(count >> 16);
    r.b(elem);
}

// Huge communals each take up to 16 segments (and names) of the communal
// module; more of them than the linked module can number end the link with
// the limit's message, before the module's 16-bit segment count wraps.
TEST(BadInput, HugeCommunalsPastTheSegmentLimit) {
    Folder f("bad-huge-comm");
    Rec comdef(COMDEF);
    for (int i = 0; i < 4096; ++i) far_comm(comdef, "H" + std::to_string(i), 0xFFFFF, 1);
    f.put("a.obj", {theadr("A"), comdef, modend_plain()});
    LinkRun r;
    EXPECT_EQ(r.go("a.obj", zollink::LinkStage::All), 2) << r.con.out;
    EXPECT_TRUE(r.said("\n*** Too many names in one module: the linked module allows at most 32767 ***\n"))
        << r.con.out;
}

}  // namespace

namespace {

// A description of `n` index leaves naming the module's next n
// descriptions, which follow it (forward references), each a distinct
// number leaf.  An EN byte 0 opens each group of eight leaves.
std::vector<Bytes> wide_type_module(const std::string& name, unsigned n) {
    Rec wide(TYPDEF);
    wide.b(0);  // empty name
    for (unsigned i = 0; i < n; ++i) {
        if (i % 8 == 0) wide.b(0);
        wide.b(0x83).idx(2 + i);
    }
    std::vector<Bytes> recs{theadr(name), wide};
    for (unsigned i = 0; i < n; ++i) recs.push_back(Rec(TYPDEF).b(0).b(0).b(0x81).w(i));
    recs.push_back(lnames({"", "S"}));
    recs.push_back(segdef(acbp(1, 2), 2, 2, 2, 1));
    recs.push_back(Rec(PUBDEF).idx(0).idx(1).name("P" + name).w(0).idx(1));
    recs.push_back(modend_plain());
    return recs;
}

}  // namespace

// The type merge keys a description by the numbers of the descriptions it
// names; a wide description must not be keyed again each time one of
// those gets its number (that made two such modules take half a minute).
TEST(BadInput, WideTypeDescriptionMergesInLinearTime) {
    constexpr unsigned kLeaves = 20000;
    Folder f("bad-wide-type");
    f.put("a.obj", wide_type_module("A", kLeaves));
    f.put("b.obj", wide_type_module("B", kLeaves));
    LinkRun r;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(r.go("a.obj, b.obj TYPE", zollink::LinkStage::All), 0) << r.con.out;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(secs, 10.0);
    std::size_t typdefs = 0;
    for (const ParsedRec& p : split_records(read_file("a.lnk")).recs) typdefs += p.type == TYPDEF;
    // The two modules' descriptions are one set: the wide one, its n, and
    // the linker's own default description (numbers whose bytes hold 83h
    // stay numbers, so each module's n merge with the other's).
    EXPECT_EQ(typdefs, kLeaves + 2);
}

// An 83h byte is an index leaf only where a leaf begins: inside a number
// or a string, or as an EN byte, it is data.  Taken for an index it was
// rewritten with another description's number (exit 0, a changed type) or
// refused as a bad object file.
TEST(BadInput, TypeMergeTakesIndexLeavesOnlyWhereALeafBegins) {
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"number 0283h", {0x00, 0x7B, 0x81, 0x83, 0x02, 0x7D}},
        {"number 018302h", {0x00, 0x77, 0x84, 0x02, 0x83, 0x01}},
        {"number ending in 83h", {0x00, 0x7B, 0x81, 0x00, 0x83}},
        {"string holding 83h 02h", {0x00, 0x82, 0x03, 'A', 0x83, 0x02, 0x7D}},
        {"EN byte 83h", {0x83, 0x80}},
    };
    for (const auto& [what, desc] : cases) {
        SCOPED_TRACE(what);
        Folder f("bad-type-83");
        // Module A numbers three descriptions first, so B's second one
        // (which a misread index 2 would name) gets global number 5.
        f.put("a.obj", {theadr("A"), Rec(TYPDEF).b(0).raw({0x00, 0x7B, 0x08, 0x7D}),
                        Rec(TYPDEF).b(0).raw({0x00, 0x7B, 0x10, 0x7D}),
                        Rec(TYPDEF).b(0).raw({0x00, 0x7B, 0x20, 0x7D}), modend_plain()});
        f.put("b.obj", {theadr("B"), Rec(TYPDEF).b(0).raw(desc), Rec(TYPDEF).b(0).raw({0x00, 0x7B, 0x10, 0x7C}),
                        modend_plain()});
        LinkRun r;
        ASSERT_EQ(r.go("a.obj, b.obj TO p.lnk", zollink::LinkStage::All), 0) << r.con.out;
        Bytes want{0x00};
        want.insert(want.end(), desc.begin(), desc.end());
        std::vector<Bytes> bodies;
        for (const ParsedRec& p : split_records(read_file("p.lnk")).recs)
            if (p.type == TYPDEF) bodies.push_back(p.body);
        EXPECT_EQ(bodies.size(), 6u);  // and the linker's default description
        EXPECT_NE(std::find(bodies.begin(), bodies.end(), want), bodies.end());
    }
}

// LEDATA bytes past the end of their own segment piece would overwrite the
// next module's piece of the combined segment without a word: error 56.
TEST(BadInput, DataPastItsPieceIsRefused) {
    struct Case {
        const char* what;
        unsigned combine;  // of the segment, in both modules
        unsigned offset, count;
        int status;
    };
    const Case cases[] = {
        {"ends at the piece's end", 2, 2, 2, 0},
        {"one byte past", 2, 2, 3, 2},
        {"offset past the piece", 2, 4, 1, 2},
        {"common segment", 6, 0, 5, 2},
        {"stack segment may run on", 5, 0, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f("bad-data-piece");
        f.put("a.obj", {theadr("A"), lnames({"", "CODE"}), segdef(acbp(1, c.combine), 4, 2, 2, 1),
                        ledata(1, c.offset, Bytes(c.count, 0xAA)), modend_plain()});
        f.put("b.obj", {theadr("B"), lnames({"", "CODE"}), segdef(acbp(1, c.combine), 4, 2, 2, 1),
                        ledata(1, 0, Bytes(4, 0xBB)), modend_plain()});
        LinkRun r;
        EXPECT_EQ(r.go("a.obj, b.obj TO p.lnk", zollink::LinkStage::All), c.status) << r.con.out;
        if (c.status != 0) {
            EXPECT_TRUE(r.said("\nERROR 56:  Data address outside segment boundaries\n  FILE:  a.obj\n"
                               "  MODULE:  A\n  SEGMENT:  CODE\n"))
                << r.con.out;
        }
    }
}

// The second pass copies a module's records from its THEADR on: a record
// it would copy that comes before the module's THEADR would stand outside
// every module body of the linked module (before its first THEADR, or in
// the body of the module before).  Definitions may come first.
TEST(BadInput, BodyRecordsBeforeTheTheadrAreBadObject) {
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"LEDATA", ledata(1, 0, {1, 2})},
        {"FIXUPP", Rec(FIXUPP).raw({0x84, 0x00, 0x54, 0x01})},
        {"LINNUM", Rec(LINNUM).b(0).b(1).w(1).w(0)},
        {"BLKEND", Rec(BLKEND)},
        {"COMENT", Rec(COMENT).b(0).b(0).str("x")},
    };
    for (bool second : {false, true}) {
        for (const auto& [what, rec] : cases) {
            SCOPED_TRACE(std::string(what) + (second ? " in the second module" : ""));
            Folder f("bad-before-theadr");
            f.put("a.obj", {theadr("A"), lnames({"", "CODE"}), segdef(acbp(1, 2), 4, 2, 2, 1), modend_plain()});
            f.put("b.obj", {lnames({"", "CODE"}), segdef(acbp(1, 2), 4, 2, 2, 1), rec, theadr("B"), modend_plain()});
            LinkRun r;
            EXPECT_EQ(r.go(second ? "a.obj, b.obj TO p.lnk" : "b.obj, a.obj TO p.lnk", zollink::LinkStage::All), 2);
            EXPECT_TRUE(r.said("\nERROR 23:  Bad object file\n  FILE:  b.obj\n  RECORD TYPE")) << r.con.out;
        }
    }
    // Definitions before the THEADR stay accepted.
    Folder f("bad-before-theadr-defs");
    f.put("b.obj", {lnames({"", "CODE"}), segdef(acbp(1, 2), 4, 2, 2, 1), theadr("B"), ledata(1, 0, {1, 2}),
                    modend_plain()});
    LinkRun r;
    EXPECT_EQ(r.go("b.obj TO p.lnk", zollink::LinkStage::All), 0) << r.con.out;
    EXPECT_TRUE(read_linked_file("p.lnk").ok());
}

// A FIXUP refers to the last data record of its module: without one it
// would patch the data of the module before (or stand before any data).
// THREAD subrecords need no data record.
TEST(BadInput, FixupBeforeAnyDataRecordIsBadObject) {
    const Bytes thread = Rec(FIXUPP).b(0x00).idx(1).body();             // target thread 0: segment 1
    const Bytes fixup = Rec(FIXUPP).whi(0xC400).b(0x54).idx(1).body();  // offset at 0, target segment 1
    struct Case {
        const char* what;
        std::vector<Bytes> body;  // module B's records after its SEGDEF
        int status;
    };
    const Case cases[] = {
        {"fixup first", {Rec(FIXUPP).raw(fixup), ledata(1, 0, {0, 0})}, 2},
        {"thread, then data and its fixup", {Rec(FIXUPP).raw(thread), ledata(1, 0, {0, 0}), Rec(FIXUPP).raw(fixup)}, 0},
        {"thread and fixup in one record, no data", {Rec(FIXUPP).raw(thread).raw(fixup)}, 2},
        // A second THEADR begins a new body in the linked module.
        {"data, THEADR, fixup", {ledata(1, 0, {0, 0}), theadr("B2"), Rec(FIXUPP).raw(fixup)}, 2},
        {"data, THEADR, data, fixup", {ledata(1, 0, {0, 0}), theadr("B2"), ledata(1, 2, {0, 0}), Rec(FIXUPP).raw(fixup)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f("bad-fixup-first");
        f.put("a.obj", {theadr("A"), lnames({"", "CODE"}), segdef(acbp(1, 2), 4, 2, 2, 1), ledata(1, 0, {1, 2, 3, 4}),
                        modend_plain()});
        std::vector<Bytes> b{theadr("B"), lnames({"", "CODE"}), segdef(acbp(1, 2), 4, 2, 2, 1)};
        b.insert(b.end(), c.body.begin(), c.body.end());
        b.push_back(modend_plain());
        f.put("b.obj", b);
        LinkRun r;
        EXPECT_EQ(r.go("a.obj, b.obj TO p.lnk", zollink::LinkStage::All), c.status) << r.con.out;
        if (c.status == 0) EXPECT_TRUE(read_linked_file("p.lnk").ok());
        else EXPECT_TRUE(r.said("\nERROR 23:  Bad object file\n  FILE:  b.obj\n  MODULE:  B\n")) << r.con.out;
    }
}

// PEDATA and PIDATA pass through the second pass unchanged, but not
// without their frame word and offset byte.
TEST(BadInput, PhysicalDataWithoutItsHeadIsBadObject) {
    struct Case {
        const char* what;
        Bytes rec;
        int status;
    };
    const Case cases[] = {
        {"PEDATA, empty body", Rec(PEDATA), 2},
        {"PEDATA, frame only", Rec(PEDATA).w(0x1000), 2},
        {"PIDATA, one byte", Rec(PIDATA).b(0x10), 2},
        {"PEDATA, head and no data", Rec(PEDATA).w(0x1000).b(5), 0},
        {"PEDATA with data", pedata(0x1000, 5, {1, 2, 3}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f("bad-phys-data");
        f.put("a.obj", {theadr("A"), c.rec, modend_plain()});
        LinkRun r;
        EXPECT_EQ(r.go("a.obj TO p.lnk", zollink::LinkStage::All), c.status) << r.con.out;
        if (c.status == 0) EXPECT_TRUE(read_linked_file("p.lnk").ok());
        else EXPECT_TRUE(r.said("\nERROR 23:  Bad object file\n  FILE:  a.obj\n  MODULE:  A\n")) << r.con.out;
    }
}

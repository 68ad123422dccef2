// Second pass: the module bodies of the linked module.
#include <gtest/gtest.h>

#include "p2_harness.h"

using namespace p2test;

namespace {

// The zero type byte says that no start address follows, so the body is this single byte.
Rec modend() { return Rec(MODEND).b(0); }

// Joins the records in order into the bytes of one input file, and each record's framing comes
// from the builder. A fault record placed between a good THEADR and a good MODEND is therefore the
// one thing wrong with its file.
Bytes image(std::initializer_list<Rec> recs) {
    Image img;
    for (const auto& r : recs) img.add(r);
    return img.data;
}

// The body records (everything before the final MODEND).
std::vector<ParsedRec> body_of(const std::vector<ParsedRec>& recs) {
    // Works on a copy, so a caller may pass the temporary that records() returns. The MODEND of an
    // input module is not copied to the output. The single one that closes the linked module is
    // dropped here, and an empty list stays empty.
    std::vector<ParsedRec> v(recs.begin(), recs.end());
    if (!v.empty() && v.back().type == MODEND) v.pop_back();
    return v;
}

}  // namespace

// Four modules are queued and two bodies must come out. Module B stands after both skipped
// entries, so the test also shows that a skip does not end the walk over the modules.
TEST(Pass2Modules, SkipsCommunalAndPublicsOnlyModulesAndKeepsOrder) {
    Harness h("p2_skip");
    h.module(image({theadr("A"), modend()}), {}, {}, "A");
    auto& po = h.module(image({theadr("P"), modend()}), {}, {}, "P");
    po.is_pubonly = true;
    // Added directly rather than through module(), which would give it a file. With its file name
    // empty, an attempt to read this entry would end the run instead of passing unnoticed.
    h.L->modules.emplace_back();  // the communal module: no file
    h.L->modules.back().is_comm_module = true;
    h.module(image({theadr("B"), modend()}), {}, {}, "B");
    auto recs = body_of(h.records());
    // The size must be asserted, not just expected, because the next lines index the vector.
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].body, Rec(THEADR).name("A").body());
    EXPECT_EQ(recs[1].body, Rec(THEADR).name("B").body());
}

TEST(Pass2Modules, LibraryMembersAreReadAtTheirPositions) {
    Harness h("p2_lib");
    // One file holding three modules at scattered positions, and two
    // entries naming one object file (each read from its start).
    Image lib;
    // This leading record moves ONE away from the start of the file, so pos1 is not 0 and a reader
    // that ignored the position would not land on it.
    lib.add(Rec(0xA4).raw(Bytes(20, 0)));
    std::uint32_t pos1 = static_cast<std::uint32_t>(lib.data.size());
    lib.add(theadr("ONE")).add(modend());
    // The gap after ONE means that TWO cannot be reached by reading on from the previous module.
    // THREE follows TWO directly, so both layouts are covered.
    lib.pad_to(1500);
    std::uint32_t pos2 = static_cast<std::uint32_t>(lib.data.size());
    lib.add(theadr("TWO")).add(modend());
    std::uint32_t pos3 = static_cast<std::uint32_t>(lib.data.size());
    lib.add(theadr("THREE")).add(modend());
    std::string libfile = h.dir + "/x.lib";
    write_file(libfile, lib.data);
    Bytes obj = image({theadr("OBJ"), modend()});
    std::string objfile = h.dir + "/o.obj";
    write_file(objfile, obj);

    // The image argument is empty because a given file name makes the harness write nothing. The
    // order differs from the layout on purpose: the library is left for the object file and
    // entered again, going back from TWO to ONE and then forward to THREE.
    h.module({}, {}, {}, "TWO", libfile, pos2);
    h.module({}, {}, {}, "OBJ", objfile, 0);
    h.module({}, {}, {}, "OBJ", objfile, 0);
    h.module({}, {}, {}, "ONE", libfile, pos1);
    h.module({}, {}, {}, "THREE", libfile, pos3);
    std::vector<std::string> names;
    for (auto& r : body_of(h.records())) {
        // Each module holds nothing but a THEADR and a MODEND, so each body record is a THEADR and
        // its name tells which module was read.
        BodyReader br(r.body);
        names.push_back(br.name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"TWO", "OBJ", "OBJ", "ONE", "THREE"}));
}

TEST(Pass2Modules, MissingInputFileIsFileErrorOne) {
    Harness h("p2_missing");
    // Passing a file name keeps the harness from creating the file. The pass leaves by throwing
    // ExitRun, which run_status() turns into the status compared below.
    h.module({}, {}, {}, "M", h.dir + "/gone.obj");
    EXPECT_EQ(h.run_status(), 2);
    EXPECT_NE(h.con.out.find("FILE DOESN'T EXIST"), std::string::npos) << h.con.out;
}

TEST(Pass2Records, TheadrNamesAreCutToTheBaseName) {
    // The expected names fit a cut at the dot first, even when it lies in a directory, and then
    // the loss of everything up to the last backslash or colon. D:\A.B\MAIN becomes D:\A and then
    // A, not MAIN. A name without these characters stays whole, as does an empty one.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"D:\\WORK\\START.ASM", "START"},
        {"START", "START"},
        {std::string(46, 'Q'), std::string(46, 'Q')},
        {"C:MAIN.C", "MAIN"},
        {"\\TOP", "TOP"},
        {"D:\\A.B\\MAIN", "A"},
        {"", ""},
    };
    for (bool src : {false, true}) {
        Harness h(src ? "p2_theadr_src" : "p2_theadr");
        // With this flag set the header names must pass through uncut, so the same inputs are
        // compared with themselves.
        h.L->set.srcheader_flag = src;
        // Each case is a module of the same run, so record i answers case i. The size check below
        // guards that pairing.
        for (const auto& c : cases) h.module(image({theadr(c.in), modend()}));
        auto recs = body_of(h.records());
        ASSERT_EQ(recs.size(), std::size(cases));
        for (std::size_t i = 0; i < recs.size(); ++i) {
            BodyReader br(recs[i].body);
            EXPECT_EQ(br.name(), src ? cases[i].in : cases[i].out) << cases[i].in;
        }
    }
}

TEST(Pass2Records, DataRecordsAreRebasedIntoTheCombinedSegment) {
    Harness h("p2_data");
    Bytes bytes{1, 2, 3, 4};
    Rec lidata(LIDATA);
    // Segment index 2 is the piece at base 0x20, and 0xFFF0 + 0x20 is 0x10010, of which the 16-bit
    // offset field keeps 0x0010. The iterated data after the offset must not change.
    lidata.idx(2).w(0xFFF0).raw({0x03, 0x00, 0x00, 0x00, 0x01, 0xAA});
    Rec redata(REDATA);
    redata.idx(1).idx(1).w(0x10).raw(bytes);
    Rec rabs(RIDATA);
    // With group and segment both 0 a frame number follows, here 0x1234. Such data is absolute, so
    // no piece base may be added to its offset 0x10.
    rabs.idx(0).idx(0).w(0x1234).w(0x10).raw(bytes);
    // Segment 1 maps to global 7 at base 0x120, segment 2 to global 200 at base 0x20, and group 1
    // to global 3. The first record's offset 0x10 thus becomes 0x130 in segment 7. The last data
    // record must come out byte for byte as it went in.
    h.module(image({theadr("M"), ledata(1, 0x10, bytes), lidata, redata, rabs, pedata(0x2000, 5, bytes), modend()}),
             {{7, 0x120}, {200, 0x20}}, {3});
    auto recs = body_of(h.records());
    ASSERT_EQ(recs.size(), 6u);
    EXPECT_EQ(recs[1].type, LEDATA);
    EXPECT_EQ(recs[1].body, Rec(LEDATA).idx(7).w(0x130).raw(bytes).body());
    // Global index 200 takes two bytes; the offset wraps at 64K.
    EXPECT_EQ(recs[2].body, Rec(LIDATA).idx(200).w(0x0010).raw({0x03, 0x00, 0x00, 0x00, 0x01, 0xAA}).body());
    EXPECT_EQ(recs[3].body, Rec(REDATA).idx(3).idx(7).w(0x130).raw(bytes).body());
    EXPECT_EQ(recs[4].body, Rec(RIDATA).idx(0).idx(0).w(0x1234).w(0x10).raw(bytes).body());
    EXPECT_EQ(recs[5].body, pedata(0x2000, 5, bytes).body());
}

TEST(Pass2Records, LongDataRecordIsCopiedWhole) {
    Harness h("p2_long");
    Bytes big(60000);
    // Since 7 is odd, the pattern runs through 256 different values before it repeats. A block
    // lost, doubled or moved during copying shows up either in the contents or in the length.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    h.module(image({theadr("M"), ledata(1, 0, big), modend()}), {{1, 0x10}});
    auto recs = body_of(h.records());
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1].body, Rec(LEDATA).idx(1).w(0x10).raw(big).body());
}

TEST(Pass2Records, CommentsFollowTheCommentsSettingAndTheNoPurgeBit) {
    for (bool comments : {true, false}) {
        Harness h(comments ? "p2_com_on" : "p2_com_off");
        h.L->set.obj_comments = comments;
        Rec keep(COMENT);
        // The first byte holds the no-purge bit, 0x80. A comment with it survives when comments
        // are switched off, while the one below has it clear and goes. The kept one comes first in
        // the module, so com[0] is the same record in both runs.
        keep.b(0x80).b(0x01).str("kept");
        Rec purge(COMENT);
        purge.b(0x00).b(0x9F).str("lib");
        h.module(image({theadr("M"), keep, purge, modend()}));
        auto recs = body_of(h.records());
        auto com = of_type(recs, COMENT);
        ASSERT_EQ(com.size(), comments ? 2u : 1u);
        EXPECT_EQ(com[0].body, keep.body());
        if (comments) {
            EXPECT_EQ(com[1].body, purge.body());
        }
    }
}

TEST(Pass2Records, PublicsGiveCodeViewTypeCommentsOnlyBeforeAnyTypdef) {
    Rec pub(PUBDEF);
    // Type indexes on both sides of the limit: 600 and 512 each give a comment, 0x7F gives none.
    pub.idx(0).idx(1).name("BIG").w(0).idx(600).name("SMALL").w(2).idx(0x7F).name("EDGE").w(4).idx(512);
    Rec abs(PUBDEF);
    // Group and segment 0 put a frame number, 0x40, before the name. It must be stepped over
    // correctly for the type 1000 to be found, and an absolute public gets its comment like the
    // others.
    abs.idx(0).idx(0).w(0x40).name("ABS").w(0).idx(1000);
    Rec typdef(TYPDEF);
    typdef.b(0).b(0x80);
    struct Case {
        const char* tag;
        bool comments;
        bool typdef_first;
        std::vector<std::pair<std::string, unsigned>> want;
    } cases[] = {
        {"p2_pt_a", true, false, {{"BIG", 600}, {"EDGE", 512}, {"ABS", 1000}}},
        {"p2_pt_b", true, true, {}},
        {"p2_pt_c", false, false, {}},
    };
    for (const auto& c : cases) {
        Harness h(c.tag);
        h.L->set.obj_comments = c.comments;
        // The order within the module decides: a TYPDEF ahead of the publics suppresses their type
        // comments, while one after them comes too late to matter. The publics themselves are
        // dropped either way.
        if (c.typdef_first) h.module(image({theadr("M"), typdef, pub, abs, modend()}), {{1, 0}});
        else h.module(image({theadr("M"), pub, abs, typdef, modend()}), {{1, 0}});
        auto recs = body_of(h.records());
        EXPECT_TRUE(of_type(recs, PUBDEF).empty());
        EXPECT_TRUE(of_type(recs, TYPDEF).empty());
        auto com = of_type(recs, COMENT);
        ASSERT_EQ(com.size(), c.want.size()) << c.tag;
        for (std::size_t i = 0; i < com.size(); ++i) {
            Rec want(COMENT);
            // The comment carries the public's name and then its type as a plain word, not as an
            // index of one or two bytes.
            want.b(0x40).b(0xC7).name(c.want[i].first).w(c.want[i].second);
            EXPECT_EQ(com[i].body, want.body());
        }
    }
}

TEST(Pass2Records, DefinitionRecordsAreDropped) {
    Harness h("p2_drop");
    h.L->fp.init_kind = 5;  // the first pass saw the DS value
    Rec ovl(OVLDEF);
    ovl.name("OV").dw(0).b(0);
    // One record of each kind stands between the THEADR and the REGINT, so a kind that slipped
    // through would appear in the list of types. The piece passed at the end backs segment index
    // 1, which the REGINT refers to.
    h.module(image({Rec(LHEADR).name("M"), theadr("M"), lnames({"", "CODE"}), segdef(0x48, 4, 2, 1, 1),
                    Rec(GRPDEF).idx(2).b(0xFF).idx(1), extdef({"X"}), pubdef(0, 1, {{"P", 0}}),
                    Rec(TYPDEF).b(0).b(0x80), Rec(COMDEF).name("C").idx(0).b(0x62).b(4),
                    Rec(LEXTDEF).name("L").idx(0), Rec(LPUBDEF).idx(0).idx(1).name("LP").w(0).idx(0), ovl,
                    Rec(REGINT).b(0x80).idx(0).idx(1), modend()}),
             {{1, 0}});
    auto recs = body_of(h.records());
    EXPECT_EQ(types_of(recs), (std::vector<std::uint8_t>{THEADR, REGINT}));
}

TEST(Pass2Records, LocalSymbolsOfAnyLengthPassThroughRebased) {
    Harness h("p2_locsym");
    // 255 is the longest name that a one-byte length can state. Long and short names alternate so
    // that a length misread in one entry spoils the entries after it.
    std::string long_name(255, 'L');
    std::vector<std::string> names = {"A", long_name, std::string(200, 'x'), long_name, "B"};
    Rec loc(LOCSYM);
    loc.idx(0).idx(1);
    // Symbol i has offset 2i and type index 1 or 2 by turns. For i = 3 that is offset 6 and type
    // 2, which must come out as 0x106 and global type 3.
    for (std::size_t i = 0; i < names.size(); ++i) loc.name(names[i]).w(static_cast<unsigned>(i * 2)).idx(i % 2 + 1);
    auto& m = h.module(image({theadr("M"), loc, modend()}), {{4, 0x100}});
    Harness::types(m, {9, 3});
    auto recs = body_of(h.records());
    auto out = of_type(recs, LOCSYM);
    ASSERT_EQ(out.size(), 1u);
    Rec want(LOCSYM);
    want.idx(0).idx(4);
    for (std::size_t i = 0; i < names.size(); ++i)
        want.name(names[i]).w(static_cast<unsigned>(0x100 + i * 2)).idx(i % 2 ? 3 : 9);
    EXPECT_EQ(out[0].body, want.body());
}

TEST(Pass2Records, SymbolAndLineRecordsFollowTheirSettings) {
    Rec loc(LOCSYM);
    loc.idx(0).idx(1).name("A").w(0).idx(0);
    Rec lin(LINNUM);
    // 32767 is the highest line number accepted; the fault cases below show 0x8000 refused. The
    // two offsets, 0 and 0x10, move by the base 0x30 while the line numbers stay.
    lin.idx(1).idx(1).w(1).w(0).w(32767).w(0x10);
    Rec deb(DEBSYM);
    deb.b(0).idx(0).idx(1).name("D").w(2).idx(0);
    // Mode 0 keeps everything, mode 1 turns symbols off and mode 2 turns lines off. LOCSYM and
    // DEBSYM share one setting, and neither setting may affect the records of the other.
    for (int mode = 0; mode < 3; ++mode) {
        Harness h("p2_settings" + std::to_string(mode));
        h.L->set.obj_symbols = mode != 1;
        h.L->set.obj_lines = mode != 2;
        h.module(image({theadr("M"), loc, lin, deb, modend()}), {{2, 0x30}}, {5});
        auto recs = body_of(h.records());
        EXPECT_EQ(of_type(recs, LOCSYM).size(), mode == 1 ? 0u : 1u);
        EXPECT_EQ(of_type(recs, DEBSYM).size(), mode == 1 ? 0u : 1u);
        auto l = of_type(recs, LINNUM);
        ASSERT_EQ(l.size(), mode == 2 ? 0u : 1u);
        if (!l.empty()) {
            EXPECT_EQ(l[0].body, Rec(LINNUM).idx(5).idx(2).w(1).w(0x30).w(32767).w(0x40).body());
        }
    }
}

TEST(Pass2Records, DebugSymbolsTakeTheBaseOfTheirExternal) {
    Harness h("p2_debsym");
    // Gives every head the same two symbols, so the results differ just in the head and in the
    // amount added to the offsets.
    auto sym = [](Rec r) { return r.name("S1").w(0x02).idx(1).name("S2").w(0x10).idx(0); };
    Rec by_seg = sym(Rec(DEBSYM).b(0x08).idx(1).idx(2));
    Rec by_res = sym(Rec(DEBSYM).b(0x09).idx(1));
    Rec by_grp = sym(Rec(DEBSYM).b(0x11).idx(2));
    Rec by_unres = sym(Rec(DEBSYM).b(0x01).idx(3));
    Rec by_abs = sym(Rec(DEBSYM).b(0x01).idx(4));
    Rec by_idx = sym(Rec(DEBSYM).b(0x02).idx(0x123));
    auto& m = h.module(image({theadr("M"), by_seg, by_res, by_grp, by_unres, by_abs, by_idx, modend()}),
                       {{1, 0}, {6, 0x100}}, {2});
    Harness::types(m, {4});
    // A public at offset 40h of a piece based at 100h: 140h in its segment.
    Harness::resolved(m, "R", 0, 6, 0, 0x140);
    // The order of these calls fixes the external indexes used above: R is 1, G is 2, U is 3 and A
    // is 4. Unlike the others, A has neither group nor segment, just a frame.
    Harness::resolved(m, "G", 2, 6, 0, 0x20);
    Harness::unresolved(m, "U", 9);
    Harness::resolved(m, "A", 0, 0, 0x1234, 0x56);
    auto recs = of_type(body_of(h.records()), DEBSYM);
    ASSERT_EQ(recs.size(), 6u);
    auto want = [](Rec head, unsigned add) {
        // Type index 1 maps to global type 4, and type index 0 is written as 1. That holds for
        // each form of head, including those whose offsets stay as they are.
        return head.name("S1").w(0x02 + add).idx(4).name("S2").w(0x10 + add).idx(1).body();
    };
    EXPECT_EQ(recs[0].body, want(Rec(DEBSYM).b(0x08).idx(2).idx(6), 0x100));
    // A resolved external is replaced by the base of its public: the low bits of the method byte
    // turn from 1 to 0 while the upper ones stay (0x09 to 0x08, 0x11 to 0x10), and the public's
    // offset goes into the symbols. S1 at 0x02 thus lands at 0x142.
    EXPECT_EQ(recs[1].body, want(Rec(DEBSYM).b(0x08).idx(0).idx(6), 0x140));
    EXPECT_EQ(recs[2].body, want(Rec(DEBSYM).b(0x10).idx(2).idx(6), 0x20));
    // An unresolved external has no base yet, so the record keeps its external form with the
    // global index 9 and the offsets are left alone.
    EXPECT_EQ(recs[3].body, want(Rec(DEBSYM).b(0x01).idx(9), 0));
    // The public has no segment, so group 0 and segment 0 are followed by its frame, and its
    // offset 0x56 is added to each symbol.
    EXPECT_EQ(recs[4].body, want(Rec(DEBSYM).b(0x00).idx(0).idx(0).w(0x1234), 0x56));
    EXPECT_EQ(recs[5].body, want(Rec(DEBSYM).b(0x02).idx(0x123), 0));
}

TEST(Pass2Records, BlocksAreRebasedWithTheirOptionalFields) {
    Harness h("p2_blkdef");
    Rec proc(BLKDEF);
    // The 0x80 byte announces a further word, here 6, and a type index comes after it. The block
    // below has a 0 byte and an empty name, and carries neither; reading them anyway would run
    // past its end.
    proc.idx(1).idx(1).name("PROC").w(0x10).w(0x20).b(0x80).w(0x06).idx(1);
    Rec block(BLKDEF);
    block.idx(0).idx(1).name("").w(0x30).w(0x04).b(0x00);
    auto& m = h.module(image({theadr("M"), proc, block, Rec(BLKEND).b(0), modend()}), {{3, 0x200}}, {2});
    Harness::types(m, {7});
    auto recs = body_of(h.records());
    ASSERT_EQ(recs.size(), 4u);
    // The start offset is rebased, 0x10 + 0x200 = 0x210, but the length 0x20 and the word after
    // the 0x80 byte are not positions in the combined segment and stay.
    EXPECT_EQ(recs[1].body, Rec(BLKDEF).idx(2).idx(3).name("PROC").w(0x210).w(0x20).b(0x80).w(0x06).idx(7).body());
    EXPECT_EQ(recs[2].body, Rec(BLKDEF).idx(0).idx(3).name("").w(0x230).w(0x04).b(0x00).body());
    EXPECT_EQ(recs[3].type, BLKEND);
}

TEST(Pass2Records, EndRecordsAndOverlayEnds) {
    Harness h("p2_endrec");
    h.module(image({theadr("ROOT"), Rec(ENDREC).b(0), modend()}));
    auto& m = h.module(image({theadr("OV"), Rec(ENDREC).b(1), Rec(ENDREC).b(0), modend()}));
    // Owning an overlay entry is what makes this an overlay module. The first module has none, so
    // its ENDREC 0 vanishes and nothing takes its place.
    m.ovl = std::make_unique<zollink::ovl_entry>();
    m.ovl->name = "OV";
    auto recs = h.records();
    // ENDREC 1 is kept, ENDREC 0 dropped; an overlay module ends with
    // ENDREC 0 written at its MODEND.
    ASSERT_EQ(types_of(recs), (std::vector<std::uint8_t>{THEADR, THEADR, ENDREC, ENDREC, MODEND}));
    EXPECT_EQ(recs[2].body, Bytes{1});
    EXPECT_EQ(recs[3].body, Bytes{0});
    // The entry's location is filled in during the pass with the output offset at which the
    // overlay's first record, its THEADR, begins.
    EXPECT_EQ(m.ovl->location, recs[1].offset);
}

TEST(Pass2Records, FaultsAreBadObjectFile) {
    // The module below has two segments, one group, one type and one external. The indexes 3, 2, 2
    // and 2 used here are thus each the first one out of range, which catches a limit that is off
    // by one. The last case ends after its segment index, where an offset is still due.
    struct Case {
        const char* what;
        Rec rec;
    } cases[] = {
        {"unknown record type", Rec(0x7F).b(0)},
        {"segment index beyond the module", ledata(3, 0, {1})},
        {"segment index 0", ledata(0, 0, {1})},
        {"group without segment", Rec(REDATA).idx(1).idx(0).w(0).b(1)},
        {"group index beyond the module", Rec(LOCSYM).idx(2).idx(1).name("A").w(0).idx(0)},
        {"line number 0", Rec(LINNUM).idx(0).idx(1).w(0).w(0)},
        {"line number 8000h", Rec(LINNUM).idx(0).idx(1).w(0x8000).w(0)},
        {"DEBSYM method 3", Rec(DEBSYM).b(0x03).idx(1)},
        {"DEBSYM external 0", Rec(DEBSYM).b(0x01).idx(0)},
        {"DEBSYM external beyond the module", Rec(DEBSYM).b(0x01).idx(2)},
        {"type index beyond the module", Rec(LOCSYM).idx(0).idx(1).name("A").w(0).idx(2)},
        {"field past the record", Rec(LEDATA).idx(1)},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fault ends the whole run, so each case needs its own linker, console and directory.
        Harness h("p2_fault" + std::to_string(n++));
        auto& m = h.module(image({theadr("M"), c.rec, modend()}), {{1, 0}, {2, 0}}, {1});
        Harness::types(m, {1});
        Harness::unresolved(m, "X", 1);
        EXPECT_EQ(h.run_status(), 2) << c.what;
        EXPECT_NE(h.con.out.find("ERROR 23:  Bad object file"), std::string::npos) << c.what << "\n" << h.con.out;
    }
}

TEST(Pass2Records, BadChecksumIsErrorSix) {
    Harness h("p2_chk");
    Image img;
    // Just the data record has a wrong checksum; its contents are valid, so nothing but the
    // checksum test can stop the run.
    img.add(theadr("M")).add(ledata(1, 0, {1, 2}).bytes_bad_checksum()).add(modend());
    h.module(img.data, {{1, 0}});
    EXPECT_EQ(h.run_status(), 2);
    EXPECT_NE(h.con.out.find("ERROR 6:"), std::string::npos) << h.con.out;
}

TEST(Pass2Records, OutputRecordBeyondSixtyFourKIsAClearFatalError) {
    // Every input FIXUP without displacement gains one on output: a
    // FIXUPP near the length limit outgrows it.
    Harness h("p2_toolong");
    Rec fix(FIXUPP);
    // Each entry takes 4 bytes, 48000 in all, which fits a record. A two-byte displacement added
    // to each makes it 6 bytes, or 72000, more than the 16-bit length field can state.
    for (int i = 0; i < 12000; ++i) fix.b(0xC4).b(0x00).b(0x54).idx(1);  // F5, T4 segment 1
    h.module(image({theadr("M"), ledata(1, 0, {0, 0}), fix, modend()}), {{1, 0}});
    EXPECT_EQ(h.run_status(), 2);
    EXPECT_NE(h.con.out.find("RECORD TOO LONG"), std::string::npos) << h.con.out;
}

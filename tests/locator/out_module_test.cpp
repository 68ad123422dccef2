// The absolute module's header records, the translation of the body's
// symbol, line, comment and block records, and overlays.
#include "out_support.h"

namespace {

using namespace outtest;
using omftest::AbsModule;

// Four kinds of segment go in: plain ones, a grouped one, an absolute one at a fixed frame and
// offset, and a stack whose zero length with the big bit means 64K. The tests that follow read
// their order back through one-based indexes.
Linked header_module() {
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x20, .page = true},
              {.name = "DATA", .cls = "DATA", .length = 0x10, .align = omf::kAlignWord},
              {.name = "ABS", .cls = "", .length = 0x10, .align = omf::kAlignAbs, .comb = omf::kCombPrivate,
               .page = true, .frame = 0x1234, .offset = 5},
              {.name = "STK", .cls = "STACK", .length = 0, .comb = omf::kCombStack, .big = true}};
    m.grps = {{.name = "DGROUP", .members = {"DATA"}}};
    // The numbers given to pubdef are a group index and a segment index, both counted from one,
    // with 0 for no group: DVAR is based on DGROUP and DATA, ENTRY on CODE alone.
    m.body = {Rec(omftest::TYPDEF).b(0).b(0x80), omftest::extdef({"EXT1"}),
              omftest::pubdef(1, 2, {{"DVAR", 4}}), omftest::pubdef(0, 1, {{"ENTRY", 2}}),
              omftest::theadr("M1"), omftest::ledata(1, 0, {1, 2, 3, 4})};
    return m;
}

TEST(OutHeader, SegmentsGroupsAndPublicsArePhysical) {
    Folder f("out_header");
    Out o;
    // NOIC keeps the start-up code's SEGDEF out, so the one entry added to the four input segments
    // is the bootstrap's.
    locate_all(o, header_module(), "NOIC BOOTSTRAP");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    const AbsModule& a = o.abs;
    ASSERT_TRUE(a.ok()) << a.report();
    EXPECT_EQ(a.header_type, omftest::LHEADR);
    EXPECT_EQ(a.mod_name, "PROG");
    ASSERT_EQ(a.segs.size(), 5u);

    // A relocatable segment keeps only the big bit; an absolute one its
    // ACBP as read; the bootstrap entry is unnamed at FFFF:0.
    const std::uint32_t code = o.run.addr("CODE");
    // The body is ACBP, frame word, offset byte, length word, then the segment, class and overlay
    // name indexes. The address is split so that the offset stays below 16: 12345H would give the
    // bytes 34H, 12H and 05H.
    const Bytes want_code{0x00, static_cast<std::uint8_t>(code >> 4), static_cast<std::uint8_t>(code >> 12),
                          static_cast<std::uint8_t>(code & 15), 0x20, 0x00,
                          static_cast<std::uint8_t>(a.name_index("CODE")), static_cast<std::uint8_t>(a.name_index("CODE")),
                          static_cast<std::uint8_t>(a.name_index(""))};
    // The SEGDEFs start at record 2, so this is CODE's.
    EXPECT_EQ(o.abs.recs[2].body, want_code);
    EXPECT_EQ(a.segs[1].addr(), o.run.addr("DATA"));
    EXPECT_EQ(a.segs[2].acbp, omftest::acbp(0, 0, false, true));
    // Frame 1234H times 16 plus offset 5.
    EXPECT_EQ(a.segs[2].addr(), 0x12345u);
    // Only the big bit is left; the stack combination is gone. With that bit set, a length word of
    // 0 stands for 10000H, not for an empty segment.
    EXPECT_EQ(a.segs[3].acbp, 0x02u);
    EXPECT_EQ(a.segs[3].length_word, 0u);
    EXPECT_EQ(a.segs[4].acbp, 0xA0u);
    EXPECT_EQ(a.segs[4].addr(), 0xFFFF0u);
    // Five bytes hold one far jump: the opcode, an offset word and a segment word. The entry is
    // present even though no jump gets written in this test.
    EXPECT_EQ(a.segs[4].length, 5u);
    EXPECT_FALSE(a.segs[4].has_names);

    EXPECT_EQ(a.typdefs.size(), 1u);
    ASSERT_EQ(a.exts.size(), 1u);
    ASSERT_EQ(a.grps.size(), 1u);
    const vorne::grp_desc* g = o.run.grp("DGROUP");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(a.grps[0].frame, g->frame);
    // Members are SEGDEF indexes counted from one, so 2 is DATA, which is segs[1] here.
    EXPECT_EQ(a.grps[0].members, std::vector<unsigned>{2});

    // A public based on a group: the group's frame and the offset from it;
    // on a segment only: the segment's frame.
    ASSERT_NE(a.pub("DVAR"), nullptr);
    // The same physical address can be written with many frames, so the frame and the address are
    // checked separately: the right address on the wrong frame would still be an error.
    EXPECT_EQ(a.pub("DVAR")->frame, g->frame);
    EXPECT_EQ(a.pub("DVAR")->addr(), o.run.addr("DATA") + 4);
    ASSERT_NE(a.pub("ENTRY"), nullptr);
    EXPECT_EQ(a.pub("ENTRY")->frame, o.run.seg("CODE").frame);
    EXPECT_EQ(a.pub("ENTRY")->addr(), code + 2);

    // No start anywhere: warnings 66 and 19, and no jump at FFFF:0.
    EXPECT_EQ(o.run.warning_count(66), 1);
    EXPECT_EQ(o.run.warning_count(19), 1);
    EXPECT_FALSE(a.bootstrap);
    EXPECT_EQ(a.image.read(code, 4), (Bytes{1, 2, 3, 4}));
}

// A is set to 10000H, which no longer fits the length word: the word becomes 0 and the big bit
// goes on. B starts as 64K and loses 10H, so it is FFF0H and the bit must be cleared. C has no
// SEGSIZE entry and keeps its length.
TEST(OutHeader, SegsizeResultsSetTheBigBitByTheirLength) {
    Folder f("out_segsize");
    Linked m;
    m.segs = {{.name = "A", .length = 0x100}, {.name = "B", .length = 0, .big = true}, {.name = "C", .length = 0x30}};
    Out o;
    locate_all(o, m, "NOIC SEGSIZE(A(10000H), B(-10H))");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    ASSERT_TRUE(o.abs.ok()) << o.abs.report();
    EXPECT_EQ(o.abs.segs[0].acbp & 2u, 2u);
    EXPECT_EQ(o.abs.segs[0].length_word, 0u);
    EXPECT_EQ(o.abs.segs[1].acbp & 2u, 0u);
    EXPECT_EQ(o.abs.segs[1].length_word, 0xFFF0u);
    EXPECT_EQ(o.abs.segs[2].length_word, 0x30u);
}

TEST(OutHeader, NoExtdefOrTypdefWhenTheInputHasNone) {
    Folder f("out_noext");
    Linked m;
    m.segs = {{.name = "CODE", .length = 2}};
    m.body = {omftest::theadr("M")};
    Out o;
    locate_all(o, m, "NOIC");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    EXPECT_TRUE(o.abs.ok()) << o.abs.report();
    EXPECT_EQ(o.abs.extdef_records, 0u);
    EXPECT_TRUE(o.abs.typdefs.empty());
}

// The object-file switches: which body records survive.
struct SwitchCase {
    const char* name;
    const char* controls;
    // The number of records of each kind expected in the absolute module, in the order the table
    // below fills them.
    std::size_t pubdefs, locsyms, lines, debsyms, coments;
};
// GoogleTest finds this by argument lookup and prints the case's name; without it a failing case
// would show as raw bytes.
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class OutObjectSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(OutObjectSwitches, KeepOrDropRecords) {
    Folder f(std::string("out_sw_") + GetParam().name);
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x10}};
    m.body = {omftest::pubdef(0, 1, {{"P", 1}}),
              omftest::theadr("M"),
              Rec(omftest::COMENT).b(0x00).b(0x00).str("dropped by NOCOMMENTS"),
              Rec(omftest::COMENT).b(0x80).b(0x00).str("kept always"),
              Rec(omftest::LOCSYM).idx(0).idx(1).name("L").w(2).idx(0),
              Rec(omftest::DEBSYM).b(0).idx(0).idx(1).name("D").w(3).idx(0),
              Rec(omftest::LINNUM).idx(0).idx(1).w(10).w(4)};
    Out o;
    // PRINT is needed for the map checks at the end.
    locate_all(o, m, std::string("NOIC PRINT ") + GetParam().controls);
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    ASSERT_TRUE(o.abs.ok()) << o.abs.report();
    // The THEADR is no subject of the switches: even PURGE leaves the module in place, only
    // emptied.
    ASSERT_EQ(o.abs.modules.size(), 1u);
    const omftest::AModule& mod = o.abs.modules[0];
    EXPECT_EQ(o.abs.pubdef_records, GetParam().pubdefs);
    EXPECT_EQ(mod.locsyms.size(), GetParam().locsyms);
    EXPECT_EQ(mod.lines.size(), GetParam().lines);
    EXPECT_EQ(mod.debsyms.size(), GetParam().debsyms);
    EXPECT_EQ(mod.coments.size(), GetParam().coments);
    // The print file lists what the print side keeps, whatever the object side does.
    if (std::string(GetParam().controls).find("OBJECTCONTROLS") != std::string::npos) {
        // These hold for the case whose expected object counts are all 0 apart from the protected
        // comment, so a listing built from the surviving object records would fail here.
        EXPECT_NE(o.map.find("PUB  P"), std::string::npos) << o.map;
        EXPECT_NE(o.map.find("LIN  10"), std::string::npos) << o.map;
        EXPECT_NE(o.map.find("SYM  D"), std::string::npos) << o.map;
    }
}

// NOSYMBOLS takes out both LOCSYM and DEBSYM, and no switch brings the comments below 1. The last
// lambda turns the case name into the test name, so names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Switches, OutObjectSwitches,
    ::testing::Values(SwitchCase{"Defaults", "", 1, 1, 1, 1, 2},
                      SwitchCase{"NoPublics", "NOPUBLICS", 0, 1, 1, 1, 2},
                      SwitchCase{"NoSymbols", "NOSYMBOLS", 1, 0, 1, 0, 2},
                      SwitchCase{"NoLines", "NOLINES", 1, 1, 0, 1, 2},
                      SwitchCase{"NoComments", "NOCOMMENTS", 1, 1, 1, 1, 1},
                      SwitchCase{"Purge", "PURGE", 0, 0, 0, 0, 1},
                      SwitchCase{"ObjectPurgeOnly", "OBJECTCONTROLS(PURGE)", 0, 0, 0, 0, 1}),
    [](const ::testing::TestParamInfo<SwitchCase>& i) { return std::string(i.param.name); });

TEST(OutBody, SymbolRecordsRebasedAndCopied) {
    Folder f("out_body");
    Linked m;
    // Byte alignment matters: after 25 bytes of start-up code at 200H, CODE lies at 219H, frame
    // 21H and offset 9. On a paragraph boundary the offset would be 0, and a missing rebase would
    // go unseen.
    m.segs = {{.name = "CODE", .length = 0x10, .align = omf::kAlignByte},
              {.name = "DATA", .cls = "DATA", .length = 0x10}};
    m.grps = {{.name = "DGROUP", .members = {"DATA"}}};
    // A BLKDEF carries a type index only when the block has a name, and a return offset only when
    // bit 80H is set, so the two blocks cover both layouts.
    m.body = {omftest::theadr("M"),
              Rec(omftest::BLKDEF).idx(0).idx(1).name("").w(1).w(5).b(0),
              Rec(omftest::BLKDEF).idx(0).idx(1).name("PROC1").w(2).w(6).b(0x80).w(0x44).idx(0),
              Rec(omftest::BLKEND).b(0),
              Rec(omftest::DEBSYM).b(2).idx(1).name("ONSTACK").w(0xFFFE).idx(0),
              Rec(omftest::DEBSYM).b(1).idx(1).name("VIAEXT").w(7).idx(0),
              Rec(omftest::DEBSYM).b(0x80).idx(1).idx(2).name("BASED").w(3).idx(0),
              Rec(omftest::ENDREC).b(1)};
    // The external must come first to be index 1, which VIAEXT refers to.
    m.body.insert(m.body.begin(), omftest::extdef({"X"}));
    Out o;
    // CODE is byte aligned after the start-up code: a segment offset of 9.
    locate_all(o, m, "PRINT");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    ASSERT_TRUE(o.abs.ok()) << o.abs.report();
    const omftest::AModule& mod = o.abs.modules[0];
    const vorne::seg_desc& code = o.run.seg("CODE");
    ASSERT_EQ(mod.blkdefs.size(), 2u);
    EXPECT_EQ(mod.blkdefs[0].frame, code.frame);
    // The block's own offset 1 is added to the segment's: 9 + 1 = 10.
    EXPECT_EQ(mod.blkdefs[0].offset, code.offset + 1u);
    EXPECT_FALSE(mod.blkdefs[0].type);
    // The return offset is copied as it is, unlike the block's start.
    EXPECT_EQ(mod.blkdefs[1].ret_offset, 0x44u);
    // The index itself is 0, so this asks whether the field is present, not what it holds.
    EXPECT_TRUE(mod.blkdefs[1].type);
    ASSERT_EQ(mod.debsyms.size(), 3u);
    EXPECT_EQ(mod.debsyms[0].method(), 2u);
    EXPECT_EQ(mod.debsyms[0].syms[0].offset, 0xFFFEu);   // stack based: not moved
    EXPECT_EQ(mod.debsyms[1].syms[0].offset, 7u);        // external based: copied
    const vorne::grp_desc* g = o.run.grp("DGROUP");
    // The symbol names both a group and a segment, and the group's frame wins. Its offset must
    // then include DATA's distance from the group base, which the physical address below proves.
    EXPECT_EQ(mod.debsyms[2].frame, g->frame);
    EXPECT_EQ(AbsModule::phys({mod.debsyms[2].frame, mod.debsyms[2].syms[0].offset}), o.run.addr("DATA") + 3);
    // The print file: a stack symbol shows STACK, the external one is not listed.
    EXPECT_NE(o.map.find("STACK   FFFEH  SYM  ONSTACK"), std::string::npos) << o.map;
    EXPECT_EQ(o.map.find("VIAEXT"), std::string::npos);
    // A symbol with a base is listed as BAS, where plain and stack ones are listed as SYM.
    EXPECT_NE(o.map.find("BAS  BASED"), std::string::npos);
}

TEST(OutBody, OffsetsPastTheFrameWarnAndKeepTheirLowBits) {
    Folder f("out_offwarn");
    Linked m;
    m.segs = {{.name = "LOW", .length = 0x10, .align = omf::kAlignByte}, {.name = "HIGH", .cls = "DATA", .length = 0x10}};
    m.grps = {{.name = "G", .members = {"LOW", "HIGH"}}};
    // The body has one overflow for each path: a public on its segment, a public on its group and
    // a line number. Each must give its own warning.
    m.body = {omftest::pubdef(0, 1, {{"FAR1", 0xFFFF}}), omftest::pubdef(1, 2, {{"INGRP", 0}}),
              omftest::theadr("M"), Rec(omftest::LINNUM).idx(0).idx(1).w(3).w(0xFFFF)};
    Out o;
    // LOW at 201H (offset 1), HIGH 10000H higher: beyond the 64K of G.
    locate_all(o, m, "NOIC ADDRESSES(SEGMENTS(LOW(201H), HIGH(10200H)))");
    // An offset that does not fit is only a warning, so the output is still written.
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    EXPECT_EQ(o.run.warning_count(15), 1);   // FAR1: 1 + 0xFFFF
    EXPECT_EQ(o.run.warning_count(55), 1);   // INGRP through G
    EXPECT_EQ(o.run.warning_count(17), 1);   // the line
    EXPECT_EQ(o.run.warning_count(18), 1);   // G spans more than 64K
    ASSERT_NE(o.abs.pub("FAR1"), nullptr);
    // 1 + FFFFH is 10000H, and its low 16 bits are 0.
    EXPECT_EQ(o.abs.pub("FAR1")->offset, 0u);
    // The module named is PROG, not M, whose THEADR comes only after the publics.
    EXPECT_TRUE(o.run.said("Warning 55:  Undefinable symbol address\n  Segment:  HIGH\n  Module:  PROG")) << o.run.con.out;
}

// ---------------------------------------------------------------- overlays

// Rewrites the OVLDEF locations of a linked module image (records keep
// their sizes).
Bytes with_ovl_locations(const Bytes& img, const std::vector<std::uint32_t>& locs) {
    // The locations are file offsets of THEADRs, known only once the image is built, hence this
    // second pass. A location has a fixed width, so replacing it moves nothing and the offsets
    // stay valid.
    omftest::Split sp = omftest::split_records(img);
    omftest::Image out;
    // Counts the OVLDEFs met so far: the n-th takes the n-th location, and those beyond the list
    // are copied unchanged.
    std::size_t k = 0;
    for (const omftest::ParsedRec& r : sp.recs) {
        if (r.type == omftest::OVLDEF && k < locs.size()) {
            omftest::BodyReader br(r.body);
            std::string name = br.name();
            // Skips the old location, so that the bytes left are just the fields behind it.
            br.dw();
            Rec n(omftest::OVLDEF);
            n.name(name).dw(locs[k++]).raw(br.take(br.left()));
            out.add(n);
            continue;
        }
        Rec n(r.type);
        n.raw(r.body);
        out.add(n);
    }
    return out.data;
}

std::vector<std::size_t> theadr_offsets(const Bytes& img) {
    std::vector<std::size_t> v;
    for (const auto& r : omftest::split_records(img).recs)
        if (r.type == omftest::THEADR) v.push_back(r.offset);
    return v;
}

// The modules A and B belong to ROOT and C to OV1, with an ENDREC closing each overlay. The ten
// small segments lengthen the output header: an output SEGDEF has three address bytes that a
// relocatable one lacks, which the padding test relies on.
Linked overlay_module(unsigned pad) {
    Linked m;
    m.overlays = {"ROOT", "OV1"};
    m.segs = {{.name = "RCODE", .length = 4, .ovl = "ROOT"}, {.name = "OCODE", .length = 4, .ovl = "OV1"}};
    for (int i = 0; i < 10; ++i) m.segs.push_back({.name = "S" + std::to_string(i), .length = 2, .ovl = "ROOT"});
    m.body = {omftest::theadr("A")};
    // A record has three header bytes and a checksum, and the comment two bytes of its own, so the
    // whole record is exactly pad bytes: 40 gives 34 letters. The pad must be 0 or at least 6, or
    // the subtraction wraps.
    if (pad) m.body.push_back(Rec(omftest::COMENT).b(0).b(0).raw(Bytes(pad - 6, 'x')));
    m.body.push_back(omftest::theadr("B"));
    m.body.push_back(omftest::ledata(1, 0, {1, 2, 3, 4}));
    m.body.push_back(Rec(omftest::ENDREC).b(0));
    m.body.push_back(omftest::theadr("C"));
    m.body.push_back(omftest::ledata(2, 0, {5, 6, 7, 8}));
    m.body.push_back(Rec(omftest::ENDREC).b(0));
    return m;
}

Out locate_overlays(const Linked& m, const std::string& controls) {
    Bytes img = m.image();
    std::vector<std::size_t> th = theadr_offsets(img);
    // Entry 0 is A, the first module of ROOT, and entry 2 is C, the first of OV1. The image must
    // therefore hold at least three THEADRs.
    omftest::write_file("prog.lnk", with_ovl_locations(img, {static_cast<std::uint32_t>(th[0]),
                                                             static_cast<std::uint32_t>(th[2])}));
    Out o;
    o.run.go("prog.lnk TO prog.abs NOPRINT " + controls);
    // A failed run leaves no output; abs then stays empty and the caller can still check the
    // status and messages.
    if (std::filesystem::exists("prog.abs")) o.abs = omftest::read_absmod_file("prog.abs");
    return o;
}

TEST(OutOverlays, OvldefsPointAtEachOverlaysFirstTheadr) {
    Folder f("out_ovl");
    Out o = locate_overlays(overlay_module(0), "NOIC BOOTSTRAP START(0, 100H)");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    const AbsModule& a = o.abs;
    ASSERT_TRUE(a.ok()) << a.report();
    // With overlays the header is an RHEADR, where a module without them gets an LHEADR.
    EXPECT_EQ(a.header_type, omftest::RHEADR);
    ASSERT_EQ(a.ovldefs.size(), 2u);
    ASSERT_EQ(a.modules.size(), 3u);
    EXPECT_EQ(a.ovldefs[0].name, "ROOT");
    // The input held input offsets, so equality with the output offset shows that the location was
    // translated.
    EXPECT_EQ(a.ovldefs[0].location, a.modules[0].file_offset);
    EXPECT_EQ(a.ovldefs[1].location, a.modules[2].file_offset);
    // Ahead of the bootstrap jump and MODEND.
    ASSERT_TRUE(a.bootstrap);
    EXPECT_LT(a.first_ovldef_offset, a.bootstrap->file_offset);
    // Both overlays share memory: OV1's code stands at RCODE's class address.
    EXPECT_EQ(a.image.overwrites, 0u);
}

TEST(OutOverlays, ALocationIsMatchedOnce) {
    // A second THEADR of the root whose input offset equals the output
    // offset that the first one got must not move the root's location.
    Folder f("out_ovl_once");
    // A first run without padding tells where A lands in the output. Padding placed after A cannot
    // change that.
    Out probe = locate_overlays(overlay_module(0), "NOIC");
    ASSERT_EQ(probe.status(), 0) << probe.run.con.out;
    const std::size_t out_a = probe.abs.modules[0].file_offset;
    const std::vector<std::size_t> th0 = theadr_offsets(overlay_module(0).image());
    // Pad so that THEADR B begins at out_a in the input.
    ASSERT_GT(out_a, th0[1] + 6);
    // A pad of this size moves B from th0[1] to th0[1] + pad, which is out_a.
    const unsigned pad = static_cast<unsigned>(out_a - th0[1]);
    Linked m = overlay_module(pad);
    ASSERT_EQ(theadr_offsets(m.image())[1], out_a);
    Out o = locate_overlays(m, "NOIC NOCOMMENTS");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    ASSERT_TRUE(o.abs.ok()) << o.abs.report();
    // A second match would have put B's output offset here.
    EXPECT_EQ(o.abs.ovldefs[0].location, o.abs.modules[0].file_offset);
}

TEST(OutOverlays, EndrecPastTheOverlaysIsInvalid) {
    Folder f("out_ovl_endrec");
    Linked m = overlay_module(0);
    // Both overlays are already closed by their own ENDRECs, so these two have nothing left to
    // close.
    m.body.push_back(Rec(omftest::ENDREC).b(0));
    m.body.push_back(Rec(omftest::ENDREC).b(0));
    Out o = locate_overlays(m, "NOIC");
    EXPECT_EQ(o.status(), 1);
    EXPECT_TRUE(o.run.said("Error 12:  Invalid input module")) << o.run.con.out;
    // The error must not leave a partial module behind.
    EXPECT_FALSE(std::filesystem::exists("prog.abs"));
}

}  // namespace

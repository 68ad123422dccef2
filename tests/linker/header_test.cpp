// Header records of the linked module: their exact bytes, the module name,
// RHEADR, the start-up code segment, the type merge, PUBDEF selection and
// order, and the limits of single records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "support/link_harness.h"
#include "linker/combine.h"
#include "linker/header.h"
#include "linker/names.h"

namespace {

using namespace lnktest;
using namespace omftest;

// The body is compared without its checksum, which is checked separately, so a wrong checksum and
// wrong contents show up as different failures.
void expect_rec(const ParsedRec& got, const Rec& want, const char* what) {
    EXPECT_EQ(got.type, want.type()) << what;
    EXPECT_EQ(got.body, want.body()) << what;
    EXPECT_TRUE(got.checksum_ok) << what;
}

// The leading zero is the length byte of an empty name; desc supplies everything after it.
// typdef({0x00, 0x80}) therefore has the body 00 00 80.
Rec typdef(std::initializer_list<int> desc) { return Rec(TYPDEF).b(0).raw(desc); }

// The two CODE pieces combine to 4 + 3 = 7 bytes. B's piece starts at 4, so SUB at offset 1 is
// written at 5. B's CODE reuses the name A brought in, and the publics and the external end up
// with type 1, the one TYPDEF written.
TEST(HeaderRecords, ExactBytesOfASmallLink) {
    Folder d("hdr-bytes");
    d.put_raw("a.obj", module("A", {lnames({"", "CODE", "DATA", "DGROUP"}), segdef(acbp(1, 2), 4, 2, 2, 1),
                                 segdef(acbp(2, 2), 2, 3, 3, 1), grpdef(4, {2}), pubdef(0, 1, {{"MAIN", 0}}),
                                 extdef({"EXTRA"})}));
    d.put_raw("b.obj", module("B", {lnames({"", "CODE"}), segdef(acbp(1, 2), 3, 2, 2, 1), pubdef(1 - 1, 1, {{"SUB", 1}})}));
    LinkRun r = link("a.obj, b.obj TO p.lnk");
    ASSERT_EQ(r.status, 0) << r.console;
    std::vector<ParsedRec> h = r.header();
    ASSERT_EQ(h.size(), 9u);
    expect_rec(h[0], lheadr("A"), "LHEADR");
    expect_rec(h[1], lnames({"", "CODE", "DATA", "DGROUP"}), "LNAMES");
    expect_rec(h[2], segdef(0x28, 7, 2, 2, 1), "SEGDEF CODE");
    expect_rec(h[3], segdef(0x48, 2, 3, 3, 1), "SEGDEF DATA");
    expect_rec(h[4], typdef({0x00, 0x80}), "TYPDEF");
    expect_rec(h[5], Rec(EXTDEF).name("EXTRA").idx(1), "EXTDEF");
    expect_rec(h[6], Rec(GRPDEF).idx(4).b(0xFF).idx(2), "GRPDEF");
    expect_rec(h[7], Rec(PUBDEF).idx(0).idx(1).name("MAIN").w(0).idx(1), "PUBDEF MAIN");
    expect_rec(h[8], Rec(PUBDEF).idx(0).idx(1).name("SUB").w(5).idx(1), "PUBDEF SUB");
    // Entry 9 is the first record after the nine header records. Adding 0 passes a plain value to
    // the macro instead of a reference to the constant.
    EXPECT_EQ(r.recs[9].type, THEADR + 0);
}

TEST(HeaderRecords, SegdefFormsByAlignment) {
    Folder d("hdr-segforms");
    // An LTL segment (A=6) carries its LTL byte, maximum length, group offset and length, in that
    // order, before the names.
    Rec ltl(SEGDEF);
    ltl.b(acbp(6, 0)).b(0x81).w(0x300).w(0x20).w(0x100).idx(4).idx(3).idx(1);
    // The four alignments keep different fields. A=0 loses its offset 7, which is written as 0,
    // while A=5 keeps its offset 9 and has no name indexes. The last one has the B bit set: 60h
    // for A=3, 8 for C=2 and 2 for B make 6Ah, with a length field of 0 meaning 64K.
    d.put_raw("a.obj", module("A", {lnames({"", "ABS", "DATA", "LTL", "FULL"}),
                                 segdef_abs(acbp(0, 0), 0x1234, 7, 0x10, 2, 3, 1),  // offset not kept
                                 segdef_abs(acbp(5, 0), 0xB800, 9, 0x20),           // no names
                                 ltl, segdef(acbp(3, 2, true), 0, 5, 3, 1)}));
    LinkRun r = link("a.obj TO p.lnk");
    ASSERT_EQ(r.status, 0) << r.console;
    auto segs = r.of_type(SEGDEF);
    ASSERT_EQ(segs.size(), 4u);
    expect_rec(segs[0], Rec(SEGDEF).b(0x00).w(0x1234).b(0).w(0x10).idx(2).idx(3).idx(1), "A=0");
    expect_rec(segs[1], Rec(SEGDEF).b(0xA0).w(0xB800).b(9).w(0x20), "A=5");
    expect_rec(segs[2], Rec(SEGDEF).b(0xC0).b(0x81).w(0x300).w(0x20).w(0x100).idx(4).idx(3).idx(1), "A=6");
    expect_rec(segs[3], Rec(SEGDEF).b(0x6A).w(0).idx(5).idx(3).idx(1), "B set");
}

TEST(HeaderRecords, AbsolutePublicAndGroupBase) {
    Folder d("hdr-abs");
    // With group 0 and segment 0 a PUBDEF holds a frame number between the base indexes and the
    // name. ABS therefore keeps 1234h there, while INSEG keeps its group and segment and has no
    // such field.
    d.put_raw("a.obj", module("A", {lnames({"", "G", "S"}), segdef(acbp(1, 2), 0x10, 3, 3, 1), grpdef(2, {1}),
                                 pubdef(0, 0, {{"ABS", 5}}, 0x1234), pubdef(1, 1, {{"INSEG", 3}})}));
    LinkRun r = link("a.obj TO p.lnk");
    ASSERT_EQ(r.status, 0) << r.console;
    auto pubs = r.of_type(PUBDEF);
    ASSERT_EQ(pubs.size(), 2u);
    expect_rec(pubs[0], Rec(PUBDEF).idx(0).idx(0).w(0x1234).name("ABS").w(5).idx(1), "ABS");
    expect_rec(pubs[1], Rec(PUBDEF).idx(1).idx(1).name("INSEG").w(3).idx(1), "INSEG");
}

TEST(HeaderRecords, NameControlNamesTheModule) {
    Folder d("hdr-name");
    d.put_raw("a.obj", module("FIRST", {lnames({""})}));
    d.put_raw("b.obj", module("SECOND", {lnames({""})}));
    // Without NAME the linked module takes the name of the first input, not of the last.
    EXPECT_EQ(link("a.obj, b.obj TO p.lnk").lm.mod_name, "FIRST");
    LinkRun r = link("a.obj, b.obj TO p.lnk NAME(LINKED)");
    EXPECT_EQ(r.lm.header_type, LHEADR);
    EXPECT_EQ(r.lm.mod_name, "LINKED");
}

// A length of 0 with big set stands for 64K. Bit 0 of ltl_data does the same for max_len, which is
// how a maximum of 0 can count as 10000h. The index seg serves as both segment name and class
// name.
Rec ltl_segdef(unsigned ltl_data, unsigned max_len, unsigned length, unsigned seg, bool big = false) {
    return Rec(SEGDEF).b(acbp(6, 0, big)).b(ltl_data).w(max_len).w(0).w(length).idx(seg).idx(seg).idx(1);
}

TEST(HeaderRecords, RheadrForOverlaysWithLtlSizes) {
    Folder d("hdr-rheadr");
    // An OVLDEF in the input is enough to get an RHEADR; this link has no OVERLAY control.
    Rec ovl = Rec(OVLDEF).name("OVA").dw(0).b(0);
    // The first segment has maximum 200h. The second has maximum 0 with the LTL bit set and counts
    // 10000h. The third, in module B, has maximum 0 with the bit clear and adds nothing, although
    // its length counts 10000h through the B bit.
    d.put_raw("a.obj", module("A", {lnames({"", "L1", "L2", "G"}), ovl, ltl_segdef(0, 0x200, 0x100, 2),
                                 ltl_segdef(1, 0, 0x10, 3), grpdef(4, {1})}));
    d.put_raw("b.obj", module("B", {lnames({"", "L3"}), Rec(OVLDEF).name("OVB").dw(0).b(0), ltl_segdef(0, 0, 0, 2, true)}));
    LinkRun r = link("a.obj, b.obj TO p.lnk NAME(ROOT)");
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.lm.header_type, RHEADR);
    EXPECT_EQ(r.lm.mod_name, "ROOT");
    EXPECT_EQ(r.lm.rh_segs, 3u);
    EXPECT_EQ(r.lm.rh_grps, 1u);
    EXPECT_EQ(r.lm.rh_ovls, 2u);
    // s = 100h + 10h + 10000h; m = 200h + 10000h + 0
    const std::uint32_t s = 0x10110, mx = 0x10200;
    EXPECT_EQ(r.lm.rh_sizes[0], s);
    EXPECT_EQ(r.lm.rh_sizes[1], mx);
    EXPECT_EQ(r.lm.rh_sizes[2], s);
    EXPECT_EQ(r.lm.rh_sizes[3], mx);
    // The position is the record's offset plus 3 bytes for type and length, 1 for the name's
    // length byte and 4 for the letters of ROOT. Another NAME changes the last number.
    EXPECT_EQ(r.L.hdr.rheadr_attr_pos, r.recs[0].offset + 3 + 1 + 4);
    EXPECT_NE(r.lm.rh_ovl_offset, 0u) << "patched at the end";
}

TEST(HeaderRecords, NoLtlSegmentsNoSizes) {
    Folder d("hdr-rheadr0");
    // This segment has A=1, so its 4 bytes do not count towards the RHEADR sizes. The OVERLAY
    // control alone makes the module one overlay.
    d.put_raw("a.obj", module("A", {lnames({"", "S"}), segdef(acbp(1, 2), 4, 2, 2, 1)}));
    LinkRun r = link("a.obj TO p.lnk OVERLAY");
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.lm.header_type, RHEADR);
    EXPECT_EQ(r.lm.rh_ovls, 1u);
    for (std::uint32_t v : r.lm.rh_sizes) EXPECT_EQ(v, 0u);
}

// ---------------------------------------------------------------- start-up code

Bytes regint_module(std::initializer_list<std::string_view> names, bool ss_sp, bool ds, bool cs_ip) {
    // Each register subrecord is a type byte, a group index of 0 and a segment index; DS has no
    // offset after them. SS:SP points to 100h in segment 2, the length of that segment and so its
    // upper end. The second and third names passed in become the code and the stack segment.
    Rec reg(REGINT);
    if (cs_ip) reg.b(0x00).idx(0).idx(1).w(0x10);
    if (ss_sp) reg.b(0x40).idx(0).idx(2).w(0x100);
    if (ds) reg.b(0x80).idx(0).idx(2);
    return module("A", {lnames(names), segdef(acbp(1, 2), 0x20, 2, 2, 1), segdef(acbp(2, 5), 0x100, 3, 3, 1), reg});
}

TEST(InitCode, SegmentAddedLastWithItsNameLast) {
    struct Case {
        bool ss_sp, ds, cs_ip;
        unsigned length;
    };
    // The lengths add up as 1 byte, plus 10 for SS:SP, 7 for DS and 5 for CS:IP: 1 + 10 + 7 = 18,
    // 1 + 10 = 11, 1 + 7 + 5 = 13 and 23 for all three.
    for (Case c : {Case{true, true, false, 18}, Case{true, false, false, 11}, Case{false, true, true, 13},
                   Case{true, true, true, 23}}) {
        Folder d("init-seg");
        d.put_raw("a.obj", regint_module({"", "CODE", "STACK"}, c.ss_sp, c.ds, c.cs_ip));
        LinkRun r = link("a.obj TO p.lnk INITCODE");
        ASSERT_EQ(r.status, 0) << r.console;
        ASSERT_EQ(r.lm.names.size(), 4u);
        // The new name goes last so that the indexes of the input names stay as they are. It
        // becomes index 4 after the empty name, CODE and STACK.
        EXPECT_EQ(r.lm.names.back(), "??INITCODE");
        ASSERT_EQ(r.lm.segs.size(), 3u);
        const LSeg& s = r.lm.segs.back();
        EXPECT_EQ(s.acbp, 0x48u);
        EXPECT_EQ(s.length, c.length);
        EXPECT_EQ(s.name, 4u);
        EXPECT_EQ(s.cls, 1u);  // the empty name
        EXPECT_EQ(s.ovl, 1u);
        EXPECT_TRUE(r.L.hdr.init_made);
    }
}

TEST(InitCode, NothingAddedForCsIpAloneOrWithoutInitcode) {
    Folder d("init-none");
    // CS:IP alone gives the start-up code no segment register to load, so INITCODE leaves names
    // and segments as they were.
    d.put_raw("a.obj", regint_module({"", "CODE", "STACK"}, false, false, true));
    LinkRun r = link("a.obj TO p.lnk INITCODE");
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.lm.names.size(), 3u);
    EXPECT_EQ(r.lm.segs.size(), 2u);
    EXPECT_FALSE(r.L.hdr.init_made);

    // The reverse case: SS:SP and DS are present but the control is not, so the values stay in the
    // REGINT record.
    d.put_raw("b.obj", regint_module({"", "CODE", "STACK"}, true, true, false));
    LinkRun r2 = link("b.obj TO p.lnk");
    ASSERT_EQ(r2.status, 0) << r2.console;
    EXPECT_EQ(r2.lm.names.size(), 3u);
    EXPECT_EQ(r2.lm.segs.size(), 2u);
    EXPECT_TRUE(r2.lm.regint.has_value());
}

TEST(InitCode, InputNamingInitcodeKeepsTheLinkerFromMakingIt) {
    Folder d("init-named");
    d.put_raw("a.obj", regint_module({"", "??INITCODE", "STACK"}, true, true, false));
    LinkRun r = link("a.obj TO p.lnk INITCODE");
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(std::count(r.lm.names.begin(), r.lm.names.end(), "??INITCODE"), 1);
    EXPECT_EQ(r.lm.segs.size(), 2u);
    EXPECT_FALSE(r.L.hdr.init_made);
    // Without INITCODE the name means nothing: the register values still
    // go out as REGINT.
    LinkRun r2 = link("a.obj TO p.lnk");
    ASSERT_EQ(r2.status, 0) << r2.console;
    EXPECT_FALSE(r2.L.fp.no_init_seg);
    ASSERT_TRUE(r2.lm.regint.has_value());
    // The two entries are SS:SP and DS.
    EXPECT_EQ(r2.lm.regint->size(), 2u);
}

// The communal module always brings the empty name; a link state without
// one shows how the start-up code segment still gets names the locator
// accepts.
TEST(InitCode, EmptyNameAppendedWhenNoModuleHasOne) {
    std::string dir = temp_dir("init-empty");
    zsys::CaptureConsole con;
    zollink::Linker L(con);
    zollink::init_names(L);
    // Interning CODE alone leaves the name table without an empty name, the state this test needs.
    zollink::intern_name(L, "CODE");
    L.set.initcode_flag = true;
    L.fp.init_kind = 8;
    ASSERT_TRUE(L.out.of_create(dir + "/o.lnk"));
    // The call order matters: o_lnames writes its record at once, so both added names have to be
    // in the table by then. add_initcode then makes the segment that o_segdef writes.
    zollink::o_lnames(L);
    zollink::add_initcode(L);
    zollink::o_segdef(L);
    // The output is closed before it is read back, so that buffered bytes are in the file.
    ASSERT_TRUE(L.out.close());
    auto recs = split_records(read_file(dir + "/o.lnk")).recs;
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].body, lnames({"CODE", "", "??INITCODE"}).body());
    EXPECT_EQ(recs[1].body, segdef(0x48, 18, 3, 2, 2).body());
    EXPECT_EQ(zollink::name_count(L), 3u);
}

// ---------------------------------------------------------------- types

std::vector<Bytes> typdef_bodies(const LinkRun& r) {
    std::vector<Bytes> v;
    for (const ParsedRec& t : r.of_type(TYPDEF)) v.push_back(t.body);
    return v;
}

TEST(TypeMerge, EqualDescriptionsMergeAcrossModules) {
    struct Case {
        const char* what;
        std::vector<Rec> a, b;                 // TYPDEF records of the two modules
        // Each list ends with 00 00 80, the default description that the communal module brings,
        // after those of both inputs.
        std::vector<Bytes> want;               // TYPDEF bodies written
        // Each public is typed with the last TYPDEF of its own module, so these are the numbers
        // that description has after the merge.
        unsigned type_a, type_b;               // PUBDEF types of PA and PB
    };
    // The byte 83h introduces an index to another description of the same module. In index-targets
    // B's leaf 83 01 names B's first description, which becomes number 3 in the link, so the leaf
    // is rewritten to 83 03. A and B then differ although their input bytes were equal, and PB
    // gets type 4.
    std::vector<Case> cases = {
        {"byte-equal", {typdef({0, 0x7B, 0x10, 0x7D})}, {typdef({0, 0x7B, 0x10, 0x7D})},
         {{0, 0, 0x7B, 0x10, 0x7D}, {0, 0, 0x80}}, 1, 1},
        {"different", {typdef({0, 0x7B, 0x10, 0x7D})}, {typdef({0, 0x7B, 0x20, 0x7D})},
         {{0, 0, 0x7B, 0x10, 0x7D}, {0, 0, 0x7B, 0x20, 0x7D}, {0, 0, 0x80}}, 1, 2},
        // An index written in one byte and in two names equal descriptions.
        {"index-widths", {typdef({0, 0x7B, 0x10, 0x7D}), typdef({0, 0x7A, 0x83, 0x01})},
         {typdef({0, 0x7B, 0x10, 0x7D}), typdef({0, 0x7A, 0x83, 0x80, 0x01})},
         {{0, 0, 0x7B, 0x10, 0x7D}, {0, 0, 0x7A, 0x83, 0x01}, {0, 0, 0x80}}, 2, 2},
        // Leaves naming different descriptions differ.
        {"index-targets", {typdef({0, 0x7B, 0x10, 0x7D}), typdef({0, 0x7A, 0x83, 0x01})},
         {typdef({0, 0x7B, 0x20, 0x7D}), typdef({0, 0x7A, 0x83, 0x01})},
         {{0, 0, 0x7B, 0x10, 0x7D}, {0, 0, 0x7A, 0x83, 0x01}, {0, 0, 0x7B, 0x20, 0x7D}, {0, 0, 0x7A, 0x83, 0x03},
          {0, 0, 0x80}},
         2, 4},
        // A leaf naming a later description of its module: kept apart in
        // the first numbering, merged in the second.
        {"forward", {typdef({0, 0x7A, 0x83, 0x02}), typdef({0, 0x7B, 0x10, 0x7D})},
         {typdef({0, 0x7A, 0x83, 0x02}), typdef({0, 0x7B, 0x10, 0x7D})},
         {{0, 0, 0x7A, 0x83, 0x02}, {0, 0, 0x7B, 0x10, 0x7D}, {0, 0, 0x80}}, 2, 2},
        // A description naming itself is compared before it has a number of
        // its own, so two of them stay apart.
        {"self", {typdef({0, 0x79, 0x83, 0x01})}, {typdef({0, 0x79, 0x83, 0x01})},
         {{0, 0, 0x79, 0x83, 0x01}, {0, 0, 0x79, 0x83, 0x02}, {0, 0, 0x80}}, 1, 2},
    };
    for (const Case& c : cases) {
        Folder d(std::string("typ-") + c.what);
        std::vector<Rec> ra = {lnames({"", "S"}), segdef(acbp(1, 2), 4, 2, 2, 1)};
        ra.insert(ra.end(), c.a.begin(), c.a.end());
        // The type index is the number of TYPDEF records, that is, the last one of the module.
        ra.push_back(Rec(PUBDEF).idx(0).idx(1).name("PA").w(0).idx(static_cast<unsigned>(c.a.size())));
        std::vector<Rec> rb = {lnames({"", "S"}), segdef(acbp(1, 2), 4, 2, 2, 1)};
        rb.insert(rb.end(), c.b.begin(), c.b.end());
        rb.push_back(Rec(PUBDEF).idx(0).idx(1).name("PB").w(0).idx(static_cast<unsigned>(c.b.size())));
        d.put_raw("a.obj", module("A", ra));
        d.put_raw("b.obj", module("B", rb));
        LinkRun r = link("a.obj, b.obj TO p.lnk");
        ASSERT_EQ(r.status, 0) << c.what << r.console;
        EXPECT_EQ(typdef_bodies(r), c.want) << c.what;
        // A null result would be dereferenced in the next line, so the test stops here instead.
        ASSERT_NE(r.lm.pub("PA"), nullptr);
        EXPECT_EQ(r.lm.pub("PA")->type, c.type_a) << c.what;
        EXPECT_EQ(r.lm.pub("PB")->type, c.type_b) << c.what;
    }
}

TEST(TypeMerge, NoDescriptionsNoTypdef) {
    // The communal module always has its default description, so the only
    // way to a link without any is NOTYPE's fixed record.
    Folder d("typ-notype");
    d.put_raw("a.obj", module("A", {lnames({"", "S"}), segdef(acbp(1, 2), 4, 2, 2, 1), typdef({0, 0x7B, 0x10, 0x7D}),
                                 typdef({0, 0x7B, 0x20, 0x7D}), Rec(PUBDEF).idx(0).idx(1).name("P").w(0).idx(2),
                                 Rec(EXTDEF).name("X").idx(2)}));
    LinkRun r = link("a.obj TO p.lnk NOTYPE");
    ASSERT_EQ(r.status, 0) << r.console;
    auto t = r.of_type(TYPDEF);
    ASSERT_EQ(t.size(), 1u);
    // The whole record, framing included: type 8Eh, length 4, an empty name, 00 80 and the
    // checksum. 8E + 04 + 80 + EE is 200h, whose low byte is 0 as the format requires.
    Bytes framed = {0x8E, 0x04, 0x00, 0x00, 0x00, 0x80, 0xEE};
    EXPECT_EQ(Bytes(r.out.begin() + static_cast<long>(t[0].offset), r.out.begin() + static_cast<long>(t[0].offset) + 7),
              framed);
    // Both symbols had type 2 in the input. With a single description left, their indexes must
    // drop to 1 to stay in range.
    EXPECT_EQ(r.lm.pub("P")->type, 1u);
    EXPECT_EQ(r.lm.exts[0].type, 1u);
}

TEST(TypeMerge, BadIndexLeafIsBadObjectFile) {
    // Three ways to break the leaf: no index after 83h, a two-byte index (high bit set in 85h)
    // without its second byte, and index 5 in a module with one description.
    for (std::vector<int> desc : {std::vector<int>{0, 0x7A, 0x83}, std::vector<int>{0, 0x7A, 0x83, 0x85},
                                  std::vector<int>{0, 0x7A, 0x83, 0x05}}) {
        Folder d("typ-bad");
        Rec t(TYPDEF);
        t.b(0);
        // The bytes are appended one by one because typdef() takes an initializer list, which
        // cannot be made from a vector.
        for (int x : desc) t.b(static_cast<unsigned>(x));
        d.put_raw("a.obj", module("A", {lnames({"", "S"}), segdef(acbp(1, 2), 4, 2, 2, 1), t,
                                     Rec(PUBDEF).idx(0).idx(1).name("P").w(0).idx(1)}));
        LinkRun r = link("a.obj TO p.lnk");
        EXPECT_EQ(r.status, 2) << r.console;
        // The error must be reported exactly once, not again at a later step.
        EXPECT_EQ(r.errors(23), 1) << r.console;
    }
}

TEST(TypeMerge, SymbolTypeBeyondItsModuleIsBadObjectFile) {
    Folder d("typ-renum");
    // The module has no TYPDEF record of its own, so type 5 on Q is beyond its range.
    d.put_raw("a.obj", module("A", {lnames({"", "S"}), segdef(acbp(1, 2), 4, 2, 2, 1), pubdef(0, 1, {{"P", 0}}),
                                 Rec(PUBDEF).idx(0).idx(1).name("Q").w(0).idx(5)}));
    LinkRun r = link("a.obj TO p.lnk");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.errors(23), 1) << r.console;
}

// ---------------------------------------------------------------- publics

std::vector<std::string> pub_names(const LinkRun& r) {
    std::vector<std::string> v;
    for (const LPub& p : r.lm.pubs) v.push_back(p.name);
    return v;
}

Bytes abc_module() {
    // The definition order B, AB, A is not the sorted order, so the selection test also notices a
    // list left unsorted.
    return module("A", {lnames({"", "S"}), segdef(acbp(1, 2), 4, 2, 2, 1), pubdef(0, 1, {{"B", 0}, {"AB", 1}, {"A", 2}})});
}

TEST(Publics, SelectionByPublicsAndExcept) {
    struct Case {
        const char* controls;
        std::vector<std::string> want;
    };
    Folder d("pub-sel");
    d.put_raw("a.obj", abc_module());
    // EXCEPT reverses the control it follows: after PUBLICS it removes the names, after NOPUBLICS
    // it keeps them. NOPUBLICS and PURGE by themselves leave an empty list.
    for (const Case& c : {Case{"", {"A", "AB", "B"}}, Case{"PUBLICS EXCEPT(A)", {"AB", "B"}},
                          Case{"PUBLICS EXCEPT(A, B)", {"AB"}}, Case{"NOPUBLICS", {}},
                          Case{"NOPUBLICS EXCEPT(A)", {"A"}}, Case{"NOPUBLICS EXCEPT(A,AB,B)", {"A", "AB", "B"}},
                          Case{"PURGE", {}}}) {
        LinkRun r = link(std::string("a.obj TO p.lnk ") + c.controls);
        ASSERT_EQ(r.status, 0) << c.controls << r.console;
        EXPECT_EQ(pub_names(r), c.want) << c.controls;
    }
}

TEST(Publics, SortOrdersByUnsignedBytesShorterFirst) {
    Folder d("pub-sort");
    // The name C1h tells the comparisons apart: as an unsigned byte it sorts after a (61h), while
    // as a signed char it would be negative and come first. A before AB checks that a prefix goes
    // ahead of the longer name.
    d.put_raw("a.obj", module("A", {lnames({"", "S"}), segdef(acbp(1, 2), 4, 2, 2, 1),
                                 pubdef(0, 1, {{"B", 0}, {"AB", 1}, {"\xC1", 0}, {"A", 2}, {"ZZ", 0}, {"a", 0}})}));
    LinkRun r = link("a.obj TO p.lnk");
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(pub_names(r), (std::vector<std::string>{"A", "AB", "B", "ZZ", "a", "\xC1"}));
    // NOSORT: chain order (hash of the name, then definition order).
    LinkRun r2 = link("a.obj TO p.lnk NOSORT");
    ASSERT_EQ(r2.status, 0) << r2.console;
    // This list depends on the name hash, so changing the hash function changes it even when the
    // sort code is untouched.
    EXPECT_EQ(pub_names(r2), (std::vector<std::string>{"ZZ", "A", "B", "a", "AB", "\xC1"}));
}

TEST(Publics, SortTradesPlacesOfEqualNames) {
    // Names are distinct in a link; should two be equal, the sort still
    // orders them the one way its steps give: equal names trade places.
    zollink::pub_entry a1, a2, b;
    a1.name = "A";
    a2.name = "A";
    b.name = "B";
    // The module pointers are null, so sort_pub has to order by the entries alone and must not
    // follow them.
    std::vector<std::pair<zollink::pub_entry*, zollink::module_rec*>> tab = {{&b, nullptr}, {&a1, nullptr},
                                                                                {&a2, nullptr}};
    zollink::sort_pub(tab, tab.size());
    // a1 went in ahead of a2 and comes out behind it: the sort is not stable, and this fixes the
    // order it gives.
    EXPECT_EQ(tab[0].first, &a2);
    EXPECT_EQ(tab[1].first, &a1);
    EXPECT_EQ(tab[2].first, &b);
}

TEST(Publics, LocalAndSupersededOnesAreNotWritten) {
    Folder d("pub-local");
    // LOC comes from a local PUBDEF and must not reach the output.
    Rec lpub(LPUBDEF);
    lpub.idx(0).idx(1).name("LOC").w(0).idx(0);
    // A near communal of 4 bytes. The PUBDEF of the same name in module B takes its place, so
    // SHARED is listed once instead of twice.
    Rec comdef(COMDEF);
    comdef.name("SHARED").idx(0).b(0x62).b(4);
    d.put_raw("a.obj", module("A", {lnames({"", "S"}), segdef(acbp(1, 2), 4, 2, 2, 1), lpub, comdef}));
    d.put_raw("b.obj", module("B", {lnames({"", "S"}), segdef(acbp(1, 2), 4, 2, 2, 1), pubdef(0, 1, {{"SHARED", 0}})}));
    LinkRun r = link("a.obj, b.obj TO p.lnk");
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(pub_names(r), (std::vector<std::string>{"SHARED"}));
}

TEST(Publics, ManyPublicsAreSortedAll) {
    // No fixed sort table: past 4095 publics the order is still by name and
    // no shortage is reported.
    for (unsigned count : {4095u, 4096u, 9000u}) {
        Folder d("pub-many");
        std::vector<Rec> recs = {lnames({"", "S"}), segdef(acbp(1, 2), 4, 2, 2, 1)};
        std::vector<std::string> names;
        for (unsigned i = 0; i < count; ++i) {
            // A new PUBDEF record starts every 500 names, which keeps each one far below the 64K
            // limit: 500 entries of 9 bytes are 4500. As this is true for i = 0, recs.back() below
            // is a PUBDEF from the first name on.
            if (i % 500 == 0) recs.push_back(Rec(PUBDEF).idx(0).idx(1));
            char n[16];
            // Names are made in descending order, so an unsorted result cannot pass. The highest
            // is P8999, so four digits suffice and byte order equals numeric order.
            std::snprintf(n, sizeof n, "P%04u", count - 1 - i);
            names.push_back(n);
            recs.back().name(n).w(0).idx(0);
        }
        d.put_raw("a.obj", module("A", recs));
        LinkRun r = link("a.obj TO p.lnk");
        ASSERT_EQ(r.status, 0) << r.console;
        std::vector<std::string> want = names;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(r.warnings(64), 0);
        EXPECT_EQ(pub_names(r), want) << count;
    }
}

// ---------------------------------------------------------------- limits and files

std::string long_name(char c, unsigned i) {
    char n[48];
    std::snprintf(n, sizeof n, "%c%039u", c, i);
    return n;
}

TEST(RecordLimits, TooManyNamesForOneLnamesEndsTheRunClearly) {
    Folder d("lim-lnames");
    for (int k = 0; k < 2; ++k) {
        Rec ln(LNAMES);
        // One module's names take 850 * 41 = 34850 bytes, which fits in a record. The two modules
        // together need 69700, more than the 16-bit length field can hold. The different first
        // letters keep the names from merging.
        for (unsigned i = 0; i < 850; ++i) ln.name(long_name(static_cast<char>('A' + k), i));
        d.put_raw("m" + std::to_string(k) + ".obj", module("M", {ln}));
    }
    LinkRun r = link("m0.obj, m1.obj TO p.lnk");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.console.find("LNAMES RECORD OF THE LINKED MODULE TOO LONG"), std::string::npos) << r.console;
    // Nothing of the record was written.
    for (const ParsedRec& rec : r.recs) EXPECT_NE(rec.type, LNAMES + 0);
}

TEST(RecordLimits, TooManyUnresolvedExternalsForOneExtdef) {
    Folder d("lim-extdef");
    for (int k = 0; k < 2; ++k) {
        Rec ex(EXTDEF);
        // Each entry takes 42 bytes with its type index: 35700 for one module, which fits, and
        // 71400 for both, which does not.
        for (unsigned i = 0; i < 850; ++i) ex.name(long_name(static_cast<char>('A' + k), i)).idx(0);
        d.put_raw("m" + std::to_string(k) + ".obj", module("M", {lnames({""}), ex}));
    }
    LinkRun r = link("m0.obj, m1.obj TO p.lnk NOMAP");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.console.find("EXTDEF RECORD OF THE LINKED MODULE TOO LONG"), std::string::npos) << r.console;
}

TEST(OutputFiles, OutputNeverReplacesAnInput) {
    Folder d("out-input");
    Bytes a = module("A", {lnames({""})});
    d.put_raw("a.obj", a);
    // The directory has to exist before the links, so that the paths going through sub/.. can
    // resolve to a.obj.
    std::filesystem::create_directories(d.path("sub"));
    d.put_raw("sub/b.obj", module("B", {lnames({""})}));
    // Each output names an input in another spelling, so comparing the names as text would not
    // notice that they are the same file.
    for (const char* cmd : {"a.obj TO ./a.obj", "a.obj, sub/b.obj TO sub/../sub/b.obj", "a.obj TO sub/../a.obj"}) {
        LinkRun r = link(cmd, "none.lnk", "none.mp1");
        EXPECT_EQ(r.status, 2) << cmd << r.console;
        // The input must be intact byte for byte; a check made after the output was opened would
        // already have emptied it.
        EXPECT_EQ(read_file(d.path("a.obj")), a) << cmd;
        EXPECT_FALSE(read_file(d.path("sub/b.obj")).empty()) << cmd;
    }
}

}  // namespace

namespace {

// The output and the print file are created by the step between the
// passes; a failure there is the file-error exit of its kind.
struct TransitionFailure : ::testing::Test {
    std::string dir = temp_dir("trans-fail");
    // The console has to be declared before the linker: members are constructed in declaration
    // order, and L is built from con.
    zsys::CaptureConsole con;
    zollink::Linker L{con};

    // Builds the least state that the step needs, the name table and one input module, and then
    // runs it. The result is 0 when no ExitRun is thrown, so a failure that goes unreported fails
    // the tests that expect 2.
    int run() {
        zollink::init_names(L);
        L.modules.emplace_back();
        L.modules.back().file = dir + "/a.obj";
        L.modules.back().name = "A";
        try {
            zollink::transition(L);
        } catch (const zsys::ExitRun& e) {
            return e.status;
        }
        return 0;
    }
};

TEST_F(TransitionFailure, OutputNotCreatedIsKind3) {
    // The directory in this path does not exist, so creating the output fails. With the print file
    // turned off below, nothing else can raise the file error.
    L.cmd.out_name = dir + "/missing/p.lnk";
    L.cmd.print_name.kind = zc::PrintName::None;
    EXPECT_EQ(run(), 2);
    EXPECT_NE(con.out.find("ERROR 3 : I/O ERROR"), std::string::npos) << con.out;
    EXPECT_NE(con.out.find("CAN'T CREATE A NEW FILE :  " + dir + "/missing/p.lnk"), std::string::npos) << con.out;
}

TEST_F(TransitionFailure, PrintFileNotCreatedIsKind2) {
    // This output path can be created, so the error must come from the print file, whose directory
    // does not exist.
    L.cmd.out_name = dir + "/p.lnk";
    L.cmd.print_name.kind = zc::PrintName::Named;
    L.cmd.print_name.name = dir + "/missing/p.mp1";
    EXPECT_EQ(run(), 2);
    EXPECT_NE(con.out.find("ERROR 2 : I/O ERROR"), std::string::npos) << con.out;
    EXPECT_NE(con.out.find(dir + "/missing/p.mp1"), std::string::npos);
}

TEST_F(TransitionFailure, PrintFileSameAsOutputIsError75) {
    L.cmd.out_name = dir + "/p.lnk";
    L.cmd.print_name.kind = zc::PrintName::Named;
    // The same file as the output, spelled with an extra ./ so that the paths differ as text and
    // have to be compared as files.
    L.cmd.print_name.name = dir + "/./p.lnk";
    EXPECT_EQ(run(), 2);
    EXPECT_NE(con.out.find("ERROR 75:"), std::string::npos) << con.out;
}

}  // namespace

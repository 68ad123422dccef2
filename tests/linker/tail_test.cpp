// The tail of the linked module: overlays, start-up code, register
// initialization and MODEND.
#include <gtest/gtest.h>

#include "linker/names.h"
#include "p2_harness.h"

using namespace p2test;

namespace {

// Neither the main bit nor the start bit is set, so a start address in the linked MODEND must come
// from the registers.
Rec modend() { return Rec(MODEND).b(0); }

// The module's registers: CS:IP logical (F0/T0 segment 1, 10h), SS:SP in
// base form (segment 2, SP 100h), DS logical (F1/T1 group 1), ES base.
Rec cs_ip() { return Rec(REGINT).b(0x01).b(0x00).idx(1).idx(1).w(0x10); }
// The top two bits of the first byte give the register: 01h is 0 (CS:IP), 40h is 1 (SS:SP), 81h is
// 2 (DS) and C0h is 3 (ES). The low bit, set in 01h and 81h, marks the logical form.
Rec ss_sp() { return Rec(REGINT).b(0x40).idx(0).idx(2).w(0x100); }
Rec ds() { return Rec(REGINT).b(0x81).b(0x15).idx(1).idx(1); }
// With segment index 0 the word that follows is the frame, B800h, and ES has no offset after it.
Rec es() { return Rec(REGINT).b(0xC0).idx(0).idx(0).w(0xB800); }

// Pieces: segment 1 -> global 2 at 10h, segment 2 -> global 3 at 0.
const std::vector<Piece> kPieces = {{2, 0x10}, {3, 0}};

// The decoded form carries the assertions; the console text is kept beside it for the warning
// checks.
struct Link {
    std::vector<ParsedRec> recs;
    LinkedModule lm;  // decoded tail (no header in these runs)
    std::string console;
};

// Links the modules (each a list of records between THEADR and MODEND)
// with the first-pass register kind and start-up code state given.
Link link(const std::string& tag, const std::vector<std::vector<Rec>>& mods, bool initcode, std::uint16_t kind,
          bool init_made, std::size_t segments = 3) {
    // The first pass is not run here. What it would have decided is put straight into the linker,
    // so a test can also combine states that do not agree, such as several registers with no
    // start-up code made.
    Harness h(tag);
    h.L->set.initcode_flag = initcode;
    h.L->fp.init_kind = kind;
    h.L->hdr.init_made = init_made;
    // The table must reach the highest global segment that kPieces maps to, 3 by default; the last
    // segment also serves as the start-up segment.
    h.L->comb.glb_seg_tab.resize(segments);
    int n = 0;
    for (const auto& recs : mods) {
        Image img;
        img.add(theadr("M" + std::to_string(n)));
        for (const auto& r : recs) {
            // The register number is the top two bits of the first body byte. A record with two
            // registers marks just its first one as seen.
            img.add(r);
            // First-pass bookkeeping (the first register of each record
            // is enough for these cases).
            if (r.type() == REGINT) h.L->fp.reg_init_tab[r.body()[0] >> 6].seen = true;
        }
        img.add(modend());
        // The list {4} maps the module's group 1 to global group 4, which is why the expected
        // fixups name F1(4) for an input that says group 1.
        h.module(img.data, kPieces, {4}, "M" + std::to_string(n++));
    }
    Link out;
    out.recs = h.records();
    out.console = h.con.out;
    // Decode with a header that makes every index valid.
    Image full;
    full.add(lheadr("X")).add(lnames({"", "??INITCODE"}));
    for (std::size_t i = 0; i < segments; ++i) full.add(segdef(0x48, 0, i + 1 == segments ? 2 : 1, 1, 1));
    // Four groups are needed because the pieces' group maps to global index 4.
    for (int i = 0; i < 4; ++i) full.add(Rec(GRPDEF).idx(1));
    full.add(read_file(h.out_path()));
    out.lm = read_linked(full.data);
    return out;
}

// In the cases below kind is a sum: 1 for CS:IP, 3 for SS:SP and 5 for DS, so 9 is all three and 8
// is SS:SP with DS. The entry is the offset behind the value words, two bytes for each of SS and
// DS: 4 with both, 2 with one.
struct InitCase {
    std::uint16_t kind;
    bool cs, ss, dsr;
    Bytes code;
    std::vector<unsigned> fixup_offsets;
    unsigned entry;
};

}  // namespace

TEST(TailStartupCode, CodeAndFixupsForEveryRegisterSet) {
    // The fixups are compared in the order they are written, not by offset. With all registers the
    // SS word at 0 and its users at 8 and 0Bh come first, then the DS word at 2 and its user at
    // 10h, and last the jump at 13h.
    const InitCase cases[] = {
        {9, true, true, true,
         {0, 0, 0, 0, 0xFA, 0x2E, 0x8E, 0x16, 0, 0, 0xBC, 0, 0, 0x2E, 0x8E, 0x1E, 0, 0, 0xEA, 0, 0, 0, 0},
         {0x00, 0x08, 0x0B, 0x02, 0x10, 0x13}, 4},
        {4, true, true, false, {0, 0, 0xFA, 0x2E, 0x8E, 0x16, 0, 0, 0xBC, 0, 0, 0xEA, 0, 0, 0, 0},
         {0x00, 0x06, 0x09, 0x0C}, 2},
        {6, true, false, true, {0, 0, 0xFA, 0x2E, 0x8E, 0x1E, 0, 0, 0xEA, 0, 0, 0, 0}, {0x00, 0x06, 0x09}, 2},
        {3, false, true, false, {0, 0, 0xFA, 0x2E, 0x8E, 0x16, 0, 0, 0xBC, 0, 0}, {0x00, 0x06, 0x09}, 2},
        {5, false, false, true, {0, 0, 0xFA, 0x2E, 0x8E, 0x1E, 0, 0}, {0x00, 0x06}, 2},
        {8, false, true, true, {0, 0, 0, 0, 0xFA, 0x2E, 0x8E, 0x16, 0, 0, 0xBC, 0, 0, 0x2E, 0x8E, 0x1E, 0, 0},
         {0x00, 0x08, 0x0B, 0x02, 0x10}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<Rec> regs;
        // The registers go in as DS, CS:IP, SS:SP, while the code deals with SS:SP, then DS, then
        // CS:IP. The order of the input records must not show in the result.
        if (c.dsr) regs.push_back(ds());
        if (c.cs) regs.push_back(cs_ip());
        if (c.ss) regs.push_back(ss_sp());
        Link l = link("tail_init" + std::to_string(c.kind), {regs}, true, c.kind, true);
        ASSERT_TRUE(l.lm.ok()) << l.lm.problems.front();
        // Start-up code takes the place of the REGINT; a register set must not travel both ways.
        EXPECT_FALSE(l.lm.regint.has_value());
        ASSERT_TRUE(l.lm.init_code.has_value());
        const LData& d = *l.lm.init_code;
        // The code goes into the last segment, number 3 here, starting at offset 0 with the value
        // words.
        EXPECT_EQ(d.seg, 3u);
        EXPECT_EQ(d.offset, 0u);
        EXPECT_EQ(d.data, c.code);
        std::vector<unsigned> offsets;
        for (auto& f : d.fixups) offsets.push_back(f.data_offset);
        EXPECT_EQ(offsets, c.fixup_offsets);
        // MODEND starts the code after its value words.
        EXPECT_EQ(l.lm.modend_type, 0xC1u);
        ASSERT_TRUE(l.lm.start_logical.has_value());
        // The start address must skip the value words, or execution would begin in data.
        EXPECT_EQ(describe(*l.lm.start_logical), "fixdat 50h F5 T0(3) disp " + std::string(c.entry == 4 ? "04h" : "02h"));
    }
}

TEST(TailStartupCode, FixupBodiesOfTheFullCode) {
    Link l = link("tail_init_bodies", {{cs_ip(), ss_sp(), ds()}}, true, 9, true);
    ASSERT_TRUE(l.lm.ok()) << l.lm.problems.front();
    const auto& f = l.lm.init_code->fixups;
    ASSERT_EQ(f.size(), 6u);
    std::vector<std::pair<unsigned, std::string>> got;
    for (auto& s : f) got.push_back({s.loc, describe(s.body)});
    // The displacements show the translation. The two fixups that address the value words carry
    // 00h and 02h, the offsets of the SS and DS words in the start-up segment. The jump gets 20h:
    // offset 10h from the record plus 10h where the module's piece begins in segment 2.
    std::vector<std::pair<unsigned, std::string>> want = {
        // SS value word: the SS:SP base (segment 3, SP 100h) as a fixup.
        {2, "fixdat 00h F0(3) T0(3) disp 100h"},
        {1, "fixdat 50h F5 T0(3) disp 00h"},
        {1, "fixdat 00h F0(3) T0(3) disp 100h"},
        // DS value word: the group, displacement 0 appended.
        {2, "fixdat 11h F1(4) T1(4) disp 00h"},
        {1, "fixdat 50h F5 T0(3) disp 02h"},
        // The far jump: CS:IP as translated (segment 2 at 10h, +10h).
        {3, "fixdat 00h F0(2) T0(2) disp 20h"},
    };
    EXPECT_EQ(got, want);
}

// With CS:IP as the sole register there is nothing to load before the jump, so neither code nor a
// REGINT is made and the value moves into MODEND.
TEST(TailStartupCode, CsIpAloneBecomesTheStartAddress) {
    // Logical and base-form CS:IP.
    Link a = link("tail_csip", {{cs_ip()}}, true, 1, false);
    ASSERT_TRUE(a.lm.ok()) << a.lm.problems.front();
    EXPECT_FALSE(a.lm.regint.has_value());
    EXPECT_FALSE(a.lm.init_code.has_value());
    EXPECT_EQ(a.lm.modend_type, 0xC1u);
    EXPECT_EQ(describe(*a.lm.start_logical), "fixdat 00h F0(2) T0(2) disp 20h");

    // The first byte 00h is CS:IP again, now in base form: group 1, segment 1, offset 30h. It must
    // come out as a logical start all the same, with the group as frame and 30h + 10h = 40h as
    // displacement.
    Rec base_cs = Rec(REGINT).b(0x00).idx(1).idx(1).w(0x30);
    Link b = link("tail_csip_base", {{base_cs}}, true, 1, false);
    ASSERT_TRUE(b.lm.ok()) << b.lm.problems.front();
    EXPECT_EQ(b.lm.modend_type, 0xC1u);
    // Group 4, segment 2 (piece at 10h): a valid fixup body.
    EXPECT_EQ(describe(*b.lm.start_logical), "fixdat 10h F1(4) T0(2) disp 40h");
}

// Kind 4 asks for CS:IP and SS:SP, but no start-up segment was made. The values then fall back to
// a REGINT, and CS:IP is given a second time as the start address.
TEST(TailStartupCode, ValuesOfLaterModulesAreKeptWhenNoCodeIsMade) {
    // CS:IP in the first module and SS:SP in the second: whatever the
    // first pass decided, no value is lost and the start stays CS:IP.
    Link l = link("tail_late", {{cs_ip()}, {ss_sp()}}, true, 4, false);
    ASSERT_TRUE(l.lm.ok()) << l.lm.problems.front();
    EXPECT_FALSE(l.lm.init_code.has_value());
    ASSERT_TRUE(l.lm.regint.has_value());
    ASSERT_EQ(l.lm.regint->size(), 2u);
    EXPECT_EQ((*l.lm.regint)[0].reg(), 0u);
    EXPECT_EQ((*l.lm.regint)[1].reg(), 1u);
    EXPECT_EQ(l.lm.modend_type, 0xC1u);
    EXPECT_EQ(describe(*l.lm.start_logical), "fixdat 00h F0(2) T0(2) disp 20h");
}

// Four registers from three records in two modules become one record, sorted by register number
// whatever order they came in.
TEST(TailRegint, OneMergedRecordInRegisterOrder) {
    // One REGINT may hold several registers one after the other; this record holds ES and then DS.
    Rec es_ds = Rec(REGINT).raw(es().body()).raw(ds().body());
    Link l = link("tail_regint", {{es_ds, cs_ip()}, {ss_sp()}}, false, 9, false);
    ASSERT_TRUE(l.lm.ok()) << l.lm.problems.front();
    ASSERT_TRUE(l.lm.regint.has_value());
    const auto& r = *l.lm.regint;
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].reg_type, 0x01u);
    EXPECT_EQ(describe(r[0].value), "fixdat 00h F0(2) T0(2) disp 20h");
    EXPECT_EQ(r[1].reg_type, 0x40u);
    // The base is group, segment, frame. Segment 2 of the module became global 3, and its offset
    // stays 100h since that piece starts at 0.
    EXPECT_EQ(r[1].base, (LBase{0, 3, 0}));
    EXPECT_EQ(r[1].offset, 0x100u);
    EXPECT_EQ(r[2].reg_type, 0x81u);
    EXPECT_EQ(describe(r[2].value), "fixdat 15h F1(4) T5(4)");  // base location: no displacement
    EXPECT_EQ(r[3].reg_type, 0xC0u);
    // An absolute frame names no segment, so translation leaves B800h as it is.
    EXPECT_EQ(r[3].base, (LBase{0, 0, 0xB800}));
    EXPECT_FALSE(r[3].offset.has_value());
    // Without INITCODE the start stays in the REGINT, and MODEND has neither the main bit nor a
    // start.
    EXPECT_EQ(l.lm.modend_type, 0u);
}

TEST(TailRegint, EsTravelsOnlyWithAnotherRegister) {
    // ES alone makes no REGINT, with or without INITCODE; beside CS:IP it
    // goes into the REGINT of a NOINITCODE link, while under INITCODE
    // CS:IP alone is the start address and nothing else is written.
    struct Case {
        const char* what;
        bool initcode;
        std::uint16_t kind;
        std::vector<Rec> regs;
        std::vector<unsigned> regint;  // registers of the REGINT; empty: none
        unsigned modend;
    } cases[] = {
        {"ES alone", false, 0, {es()}, {}, 0x00},
        {"ES alone under INITCODE", true, 0, {es()}, {}, 0x00},
        {"CS:IP and ES", false, 1, {es(), cs_ip()}, {0, 3}, 0x00},
        {"CS:IP and ES under INITCODE", true, 1, {es(), cs_ip()}, {}, 0xC1},
    };
    int n = 0;
    for (const auto& c : cases) {
        Link l = link("tail_es" + std::to_string(n++), {c.regs}, c.initcode, c.kind, false);
        ASSERT_TRUE(l.lm.ok()) << c.what << ": " << l.lm.problems.front();
        std::vector<unsigned> regs;
        if (l.lm.regint) for (auto& e : *l.lm.regint) regs.push_back(e.reg());
        EXPECT_EQ(regs, c.regint) << c.what;
        // The list alone cannot tell a missing REGINT from an empty one, so its presence is
        // checked separately.
        EXPECT_EQ(l.lm.regint.has_value(), !c.regint.empty()) << c.what;
        EXPECT_EQ(l.lm.modend_type, c.modend) << c.what;
        if (c.modend == 0xC1) {
            ASSERT_TRUE(l.lm.start_logical.has_value()) << c.what;
            EXPECT_EQ(describe(*l.lm.start_logical), "fixdat 00h F0(2) T0(2) disp 20h") << c.what;
        }
    }
}

// The first value of a register stands. When a record repeats one, reading of that record stops
// there, and registers behind the repeated one are lost too.
TEST(TailRegint, SecondValueIsIgnoredWithTheRestOfItsRecord) {
    // CS:IP a second time, in base form, followed by a DS that has not been given before. The DS
    // must vanish with it, which the single entry in the REGINT shows.
    Rec again = Rec(REGINT).b(0x00).idx(0).idx(2).w(0x99).raw(ds().body());
    Link l = link("tail_twice", {{cs_ip()}, {again}}, false, 6, false);
    ASSERT_TRUE(l.lm.ok()) << l.lm.problems.front();
    ASSERT_EQ(l.lm.regint->size(), 1u);
    EXPECT_EQ(describe((*l.lm.regint)[0].value), "fixdat 00h F0(2) T0(2) disp 20h");
    EXPECT_NE(l.console.find("WARNING 32:  Extra register initialization record ignored"), std::string::npos);
    // The warning names M1, the module with the repeated value, not the one that gave the first.
    EXPECT_NE(l.console.find("MODULE:  M1"), std::string::npos) << l.console;
}

// With DS given alone under INITCODE, warnings 66 and 67 appear for what is missing and 68 does
// not. Modules that repeat DS must not multiply them.
TEST(TailRegint, MissingRegistersAreWarnedUnderInitcode) {
    Link l = link("tail_missing", {{ds()}}, true, 5, true);
    EXPECT_NE(l.console.find("WARNING 66:"), std::string::npos);
    EXPECT_NE(l.console.find("WARNING 67:"), std::string::npos);
    EXPECT_EQ(l.console.find("WARNING 68:"), std::string::npos);
    // A record cut short by warning 32 is not checked again.
    Link twice = link("tail_missing_twice", {{ds()}, {ds()}}, true, 5, true);
    auto count = [](const std::string& s, const std::string& w) {
        std::size_t n = 0;
        // The search resumes one character behind each hit, so the loop ends when the text holds
        // no further match.
        for (std::size_t p = s.find(w); p != std::string::npos; p = s.find(w, p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(twice.console, "WARNING 32:"), 1u);
    EXPECT_EQ(count(twice.console, "WARNING 66:"), 1u) << twice.console;
    EXPECT_EQ(count(twice.console, "WARNING 67:"), 1u);
    // Without INITCODE missing registers are no concern. The search text stops after the 6, so it
    // matches 66, 67 and 68 alike.
    Link quiet = link("tail_missing_off", {{ds()}}, false, 5, false);
    EXPECT_EQ(quiet.console.find("WARNING 6"), std::string::npos) << quiet.console;
}

// The module's segment 1 becomes global 200, past the 127 that fits one byte. C8h is then written
// as 80h C8h, once for the frame and once for the target, and the body grows to eight bytes.
TEST(TailRegint, LogicalValueWithALargeIndexIsStoredWithTwoBytes) {
    Harness h("tail_bigidx");
    h.L->fp.init_kind = 1;
    // The table is made larger than 200 so that the mapped segment exists.
    h.L->comb.glb_seg_tab.resize(300);
    Image img;
    img.add(theadr("M")).add(Rec(REGINT).b(0x01).b(0x00).idx(1).idx(1).w(0)).add(modend());
    h.module(img.data, {{200, 0}});
    auto recs = h.records();
    auto reg = of_type(recs, REGINT);
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0].body, (Bytes{0x01, 0x00, 0x80, 0xC8, 0x80, 0xC8, 0x00, 0x00}));
}

// All inputs end in a single MODEND. The main bit is kept if any module sets it, the last start
// address wins, and the logical bit means something only beside a start: 81h without one becomes
// 80h, and 01h becomes 00h.
TEST(TailModend, TypeAndStartFollowTheLastStart) {
    Rec phys = modend_phys(0x1000, 0x20);                        // C0h
    Rec logi = Rec(MODEND).b(0xC1).b(0x00).idx(1).idx(1).w(4);   // logical, F0/T0
    struct Case {
        const char* what;
        std::vector<Rec> ends;
        unsigned type;
        bool logical;
    } cases[] = {
        {"physical then logical", {phys, logi}, 0xC1, true},
        {"logical then physical", {logi, phys}, 0xC0, false},
        {"main without start, then a start", {Rec(MODEND).b(0x80), Rec(MODEND).b(0x40).w(1).w(2)}, 0xC0, false},
        {"the lone L bit", {Rec(MODEND).b(0x01)}, 0x00, false},
        {"no main, no start", {Rec(MODEND).b(0x00), Rec(MODEND).b(0x00)}, 0x00, false},
        {"main with a stray L bit, no start", {Rec(MODEND).b(0x81)}, 0x80, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        Harness h("tail_modend" + std::to_string(n++));
        for (const auto& e : c.ends) {
            Image img;
            img.add(theadr("M")).add(e);
            h.module(img.data, kPieces);
        }
        auto recs = h.records();
        ASSERT_EQ(of_type(recs, MODEND).size(), 1u);
        const ParsedRec& me = recs.back();
        ASSERT_EQ(me.type, MODEND);
        EXPECT_EQ(me.body[0], c.type) << c.what;
        if (c.type & 0x40) {
            // The logical start was segment 1, offset 4. Its piece sits at 10h in global segment
            // 2, so the body names 2 as frame and target and holds 14h. A physical start is the
            // type byte and two words, five bytes in all.
            if (c.logical) EXPECT_EQ(me.body, (Bytes{0xC1, 0x00, 0x02, 0x02, 0x14, 0x00})) << c.what;
            else EXPECT_EQ(me.body.size(), 5u) << c.what;
        } else {
            // Without a start the type byte stands alone; address bytes left over from an input
            // would make it longer.
            EXPECT_EQ(me.body.size(), 1u) << c.what;
        }
    }
}

namespace {

// An RHEADR as the header writer leaves it: attribute 1, overlay record
// offset 0; returns the attribute's position.
std::uint32_t put_rheadr(zollink::Linker& L, unsigned ovl_count) {
    // The header is written by hand because the second pass goes back to it: the overlay tests
    // expect the attribute and the overlay offset to have changed by the end of the run.
    L.out.put_byte(RHEADR);
    L.out.put_word(0);
    L.out.put_name("ROOT");
    // The position is taken while writing, after the name, since the name's length decides where
    // the attribute falls.
    std::uint32_t pos = L.out.position();
    L.out.put_byte(1);
    L.out.put_word(0);
    L.out.put_word(0);
    L.out.put_word(static_cast<std::uint16_t>(ovl_count));
    for (int i = 0; i < 5; ++i) L.out.put_dword(0);
    L.out.end_record();
    // The single empty name gives the segments below a valid name index 1.
    L.out.put_byte(LNAMES);
    L.out.put_word(0);
    L.out.put_name("");
    L.out.end_record();
    // Three segments are needed, as kPieces maps into global segments 2 and 3.
    for (int i = 0; i < 3; ++i) {
        L.out.put_byte(SEGDEF);
        L.out.put_word(0);
        for (int b : {0x48, 0, 0, 1, 1, 1}) L.out.put_byte(static_cast<std::uint8_t>(b));
        L.out.end_record();
    }
    return pos;
}

}  // namespace

// Each module is its own overlay, so each gets an ENDREC and an OVLDEF that points back at its
// body. The round without fixups expects the header attribute to turn from 1 into 2; a single
// fixup in the second module is enough to keep it at 1.
TEST(TailOverlays, OneOvldefPerOverlayModule) {
    for (bool fixups : {false, true}) {
        Harness h(fixups ? "tail_ovl_fix" : "tail_ovl");
        // The output file is opened here, ahead of the run, because the header has to stand before
        // the module bodies.
        ASSERT_TRUE(h.L->out.of_create(h.out_path()));
        h.L->hdr.rheadr_attr_pos = put_rheadr(*h.L, 2);
        const char* names[] = {"OVA", "OVB"};
        for (int i = 0; i < 2; ++i) {
            Image img;
            img.add(theadr(names[i])).add(ledata(1, 0, {0, 0}));
            if (fixups && i == 1) img.add(Rec(FIXUPP).whi(0xC400).b(0x54).idx(1));
            img.add(modend());
            auto& m = h.module(img.data, kPieces, {}, names[i]);
            m.ovl = std::make_unique<zollink::ovl_entry>();
            m.ovl->name = names[i];
            // The attributes 4 and 5 differ, so a mix-up between the two overlays would show.
            m.ovl->attr = static_cast<std::uint8_t>(i + 4);
        }
        LinkedModule lm = read_linked(h.run());
        ASSERT_TRUE(lm.ok()) << lm.problems.front();
        EXPECT_EQ(lm.rh_attr, fixups ? 1u : 2u);
        ASSERT_EQ(lm.modules.size(), 2u);
        EXPECT_TRUE(lm.modules[0].ends_overlay);
        EXPECT_TRUE(lm.modules[1].ends_overlay);
        ASSERT_EQ(lm.ovldefs.size(), 2u);
        // The header was written with overlay offset 0; after the run it must hold the place of
        // the first OVLDEF.
        EXPECT_EQ(lm.rh_ovl_offset, lm.first_ovldef_offset);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(lm.ovldefs[i].name, names[i]);
            EXPECT_EQ(lm.ovldefs[i].location, lm.modules[i].file_offset);
            EXPECT_EQ(lm.ovldefs[i].attr, static_cast<unsigned>(i + 4));
        }
    }
}

// With the overlay control on, all modules together form one overlay. Just the last module ends
// it, and the one OVLDEF points at the first body.
TEST(TailOverlays, OverlayControlWritesOneOvldef) {
    Harness h("tail_ovl_ctl");
    h.L->set.ovl_name.on = true;
    h.L->set.ovl_name.name = "OVX";
    // Under NOCASE the control's name joins an input's spelling of it in
    // the name pool: the OVLDEF bears the pooled spelling.
    h.L->set.case_flag = false;
    zollink::init_names(*h.L);
    // The mixed spelling enters the pool first. Interning OVX afterwards under NOCASE finds that
    // entry, and so OvX is what the OVLDEF must show.
    zollink::intern_name(*h.L, "OvX");
    h.L->names.ovl_number = zollink::intern_name(*h.L, "OVX");
    ASSERT_TRUE(h.L->out.of_create(h.out_path()));
    h.L->hdr.rheadr_attr_pos = put_rheadr(*h.L, 1);
    for (const char* n : {"A", "B"}) {
        Image img;
        img.add(theadr(n)).add(ledata(1, 0, {0, 0})).add(Rec(FIXUPP).whi(0xC400).b(0x54).idx(1)).add(modend());
        h.module(img.data, kPieces, {}, n);
    }
    Bytes out = h.run();
    LinkedModule lm = read_linked(out);
    ASSERT_TRUE(lm.ok()) << lm.problems.front();
    EXPECT_EQ(lm.rh_attr, 1u);
    ASSERT_EQ(lm.modules.size(), 2u);
    EXPECT_FALSE(lm.modules[0].ends_overlay);
    EXPECT_TRUE(lm.modules[1].ends_overlay);  // the ENDREC before the OVLDEF
    ASSERT_EQ(lm.ovldefs.size(), 1u);
    EXPECT_EQ(lm.ovldefs[0].name, "OvX");
    EXPECT_EQ(lm.ovldefs[0].location, lm.modules[0].file_offset);
    EXPECT_EQ(lm.ovldefs[0].attr, 0u);
    EXPECT_EQ(lm.rh_ovl_offset, lm.first_ovldef_offset);
}

// Modules without a THEADR give the overlay no body: its ENDREC and the
// OVLDEF still close it, and the linked module reads clean.
TEST(TailOverlays, OverlayWithoutModuleBodiesStillEnds) {
    Harness h("tail_ovl_empty");
    h.L->set.ovl_name.on = true;
    h.L->set.ovl_name.name = "OVX";
    zollink::init_names(*h.L);
    h.L->names.ovl_number = zollink::intern_name(*h.L, "OVX");
    ASSERT_TRUE(h.L->out.of_create(h.out_path()));
    h.L->hdr.rheadr_attr_pos = put_rheadr(*h.L, 1);
    for (const char* n : {"A", "B"}) {
        Image img;
        // Each input is a bare MODEND. With no THEADR there is no module body to write, though two
        // modules still pass through the linker.
        img.add(modend());
        h.module(img.data, kPieces, {}, n);
    }
    Bytes out = h.run();
    LinkedModule lm = read_linked(out);
    ASSERT_TRUE(lm.ok()) << lm.problems.front();
    EXPECT_TRUE(lm.modules.empty());
    ASSERT_EQ(lm.ovldefs.size(), 1u);
    // No other spelling was put into the pool in this run, so the control's name comes out as
    // given.
    EXPECT_EQ(lm.ovldefs[0].name, "OVX");
}

// Both modules set CS:IP, which makes the second one raise warning 32. The test follows that
// warning into the print file, where its line starts with the number instead of the word WARNING.
TEST(TailWarnings, QueuedWarningsGoIntoThePrintFile) {
    Harness h("tail_prt");
    std::string prt = h.dir + "/out.mp1";
    ASSERT_TRUE(h.L->prn.open(prt));
    Image a;
    a.add(theadr("A")).add(cs_ip()).add(modend());
    Image b;
    b.add(theadr("B")).add(cs_ip()).add(modend());
    h.module(a.data, kPieces, {4}, "A");
    h.module(b.data, kPieces, {4}, "B");
    h.run();
    Bytes text = read_file(prt);
    std::string s(text.begin(), text.end());
    EXPECT_NE(s.find("32 Extra register initialization record"), std::string::npos) << s;
    // The run itself must close the print, output and input files; the text read back above is
    // complete only once the print file has been written out.
    EXPECT_FALSE(h.L->prn.is_open());
    EXPECT_FALSE(h.L->out.is_open());
    EXPECT_FALSE(h.L->in.is_open());
}

namespace {

// A module for whole links: code, a stack piece and the given REGINT
// records.  Names: 1 "", 2 CODE, 3 STACK.
Bytes reg_module(const std::string& name, std::vector<Rec> regints, bool main = false) {
    // Segment 1 is four bytes of code and segment 2 a stack of 80h bytes. The register records
    // follow the SEGDEFs because they refer to these segments by index.
    Image img;
    img.add(theadr(name)).add(lnames({"", "CODE", "STACK"}));
    img.add(segdef(acbp(1, 2), 4, 2, 2, 1)).add(segdef(acbp(3, 5), 0x80, 3, 3, 1));
    for (auto& r : regints) img.add(r);
    img.add(ledata(1, 0, {0x90, 0x90, 0x90, 0xC3}));
    img.add(main ? Rec(MODEND).b(0x80) : Rec(MODEND).b(0x00));
    return img.data;
}

// This goes through run_link with command arguments, so the first pass makes the decisions that
// link() above sets by hand. The console pointer may be null when a test has no use for the text.
LinkedModule whole_link(const std::string& tag, const std::vector<Bytes>& mods, bool initcode, std::string* console) {
    std::string dir = temp_dir(tag);
    std::string list;
    for (std::size_t i = 0; i < mods.size(); ++i) {
        std::string f = dir + "/m" + std::to_string(i) + ".obj";
        write_file(f, mods[i]);
        list += (i ? "," : "") + f;
    }
    std::string out = dir + "/out.lnk";
    std::vector<std::string> args = {list, "TO", out};
    if (initcode) args.push_back("INITCODE");
    zsys::CaptureConsole con;
    int status = zollink::run_link(con, args);
    if (console) *console = con.out;
    // ASSERT cannot be used in a function that returns a value, so a failed link is recorded here
    // and the output is still read.
    EXPECT_EQ(status, 0) << con.out;
    return read_linked_file(out);
}

// CS:IP logical at offset 2 of the code, SS:SP by base, DS by base.
Rec w_cs() { return Rec(REGINT).b(0x01).b(0x00).idx(1).idx(1).w(2); }
// SP is 80h, the full length of the module's stack segment.
Rec w_ss() { return Rec(REGINT).b(0x40).idx(0).idx(2).w(0x80); }
Rec w_ds() { return Rec(REGINT).b(0x80).idx(0).idx(2); }

}  // namespace

// The registers are spread over two modules, and the linker adds a segment of its own behind the
// others to hold the start-up code.
TEST(TailWholeLink, InitcodeMakesTheStartupSegmentAndItsCode) {
    std::string console;
    LinkedModule lm = whole_link("tail_whole_init", {reg_module("A", {w_ss(), w_ds()}, true), reg_module("B", {w_cs()})},
                                 true, &console);
    ASSERT_TRUE(lm.ok()) << lm.problems.front();
    ASSERT_FALSE(lm.segs.empty());
    const LSeg& init = lm.segs.back();
    EXPECT_EQ(lm.name_of(init.name), "??INITCODE");
    EXPECT_EQ(init.acbp, 0x48u);
    // Two value words (4 bytes) and 19 bytes of instructions: the length of the full code for
    // SS:SP, DS and CS:IP. The segment must be sized for exactly the data written into it.
    EXPECT_EQ(init.length, 23u);
    ASSERT_TRUE(lm.init_code.has_value());
    // Segment indexes count from 1, so the number of segments is also the index of the last one.
    EXPECT_EQ(lm.init_code->seg, lm.segs.size());
    EXPECT_EQ(lm.init_code->data.size(), 23u);
    EXPECT_EQ(lm.init_code->fixups.size(), 6u);
    EXPECT_FALSE(lm.regint.has_value());
    EXPECT_EQ(lm.modend_type, 0xC1u);
    ASSERT_TRUE(lm.start_logical.has_value());
    EXPECT_EQ(lm.start_logical->target_datum, lm.segs.size());
    EXPECT_EQ(lm.start_logical->disp, 4u);
    // The far jump goes to CS:IP: the code segment at offset 2 of B's piece.
    const LSub& jmp = lm.init_code->fixups.back();
    EXPECT_EQ(jmp.loc, 3u);
    unsigned code = lm.seg_index("CODE", "CODE");
    EXPECT_EQ(jmp.body.target_datum, code);
    // A's code fills bytes 0 to 3, B's piece starts at 4, and CS:IP lies 2 bytes into it.
    EXPECT_EQ(jmp.body.disp, 4u + 2u);
}

// DS comes from the first module and CS:IP and SS:SP from the second, and still a single REGINT
// lists them by number. The start is in the REGINT, so MODEND says no more than that a main module
// exists.
TEST(TailWholeLink, WithoutInitcodeOneRegintCarriesEveryRegister) {
    LinkedModule lm = whole_link("tail_whole_noinit",
                                 {reg_module("A", {w_ds()}, true), reg_module("B", {w_cs(), w_ss()})}, false, nullptr);
    ASSERT_TRUE(lm.ok()) << lm.problems.front();
    EXPECT_EQ(lm.seg_index("??INITCODE"), 0u);
    ASSERT_TRUE(lm.regint.has_value());
    std::vector<unsigned> regs;
    for (auto& e : *lm.regint) regs.push_back(e.reg());
    EXPECT_EQ(regs, (std::vector<unsigned>{0, 1, 2}));
    EXPECT_EQ(lm.modend_type, 0x80u);  // main, no start address
}

// After module A alone, CS:IP would simply become the start address. SS:SP and DS arrive with B,
// so deciding too early would leave no start-up segment for them.
TEST(TailWholeLink, LaterRegistersAreNeverLostAfterAModuleWithCsIpAlone) {
    std::string console;
    LinkedModule lm = whole_link("tail_whole_late", {reg_module("A", {w_cs()}, true), reg_module("B", {w_ss(), w_ds()})},
                                 true, &console);
    ASSERT_TRUE(lm.ok()) << lm.problems.front();
    EXPECT_EQ(lm.modend_type, 0xC1u);
    ASSERT_TRUE(lm.start_logical.has_value());
    // The decision follows all modules: start-up code for all three
    // registers, started at its entry.
    unsigned init = lm.seg_index("??INITCODE");
    // seg_index gives 0 when there is no such segment, so this must hold before the value is used
    // as the expected start.
    ASSERT_NE(init, 0u) << console;
    ASSERT_TRUE(lm.init_code.has_value());
    EXPECT_EQ(lm.init_code->data.size(), 23u);
    EXPECT_EQ(lm.start_logical->target_datum, init);
    EXPECT_FALSE(lm.regint.has_value());
}

TEST(TailWholeLink, AnInputNamingTheStartupSegmentKeepsItsRegisters) {
    // The name is taken, so no start-up code can be made: the register
    // values go on as a REGINT and the start is CS:IP.
    Image img;
    img.add(theadr("A")).add(lnames({"", "CODE", "STACK", "??INITCODE"}));
    img.add(segdef(acbp(1, 2), 4, 2, 2, 1)).add(segdef(acbp(3, 5), 0x80, 3, 3, 1)).add(segdef(acbp(1, 2), 2, 4, 2, 1));
    img.add(w_ss()).add(w_ds()).add(w_cs()).add(ledata(1, 0, {0x90, 0x90, 0x90, 0xC3})).add(Rec(MODEND).b(0x80));
    LinkedModule lm = whole_link("tail_whole_taken", {img.data}, true, nullptr);
    ASSERT_TRUE(lm.ok()) << lm.problems.front();
    EXPECT_FALSE(lm.init_code.has_value());
    ASSERT_TRUE(lm.regint.has_value());
    EXPECT_EQ(lm.regint->size(), 3u);
    // Both routes are used here: the REGINT holds all three registers, and CS:IP is repeated in
    // MODEND as a logical start.
    EXPECT_EQ(lm.modend_type, 0xC1u);
    ASSERT_TRUE(lm.start_logical.has_value());
    EXPECT_EQ(lm.start_logical->target_datum, lm.seg_index("CODE", "CODE"));
    // With a single module the code piece begins at 0, so the offset 2 from the record comes
    // through unchanged.
    EXPECT_EQ(lm.start_logical->disp, 2u);
}

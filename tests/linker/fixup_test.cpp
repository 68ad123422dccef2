// Fixup translation: FIXUP and THREAD subrecords in the global numbering.
#include <gtest/gtest.h>

#include "p2_harness.h"

using namespace p2test;

namespace {

// The module every case runs in:
//   segment 1 -> global 5 at piece base 200h; segment 2 -> global 200 at 0
//   group 1 -> global 3
//   external 1 unresolved (global 7)
//   external 2 -> public in segment 5 at 140h, no group
//   external 3 -> public in group 3, segment 6 at 20h
//   external 4 -> absolute public, frame 1234h offset 56h
//   external 5 -> public in group 3, segment 6 at 30h
//   external 6 -> public in group 3, segment 5 at 40h
void setup(zollink::module_rec& m) {
    // The order of these calls sets the external indexes 1 to 6 that the fix data below uses, so a
    // new external belongs after the last one. It would also make index 7 valid, which
    // FaultsAreBadObjectFile relies on being out of range.
    Harness::unresolved(m, "U", 7);
    Harness::resolved(m, "S", 0, 5, 0, 0x140);
    Harness::resolved(m, "G", 3, 6, 0, 0x20);
    Harness::resolved(m, "A", 0, 0, 0x1234, 0x56);
    Harness::resolved(m, "G2", 3, 6, 0, 0x30);
    Harness::resolved(m, "G3", 3, 5, 0, 0x40);
}

// Entry i places local segment i + 1. The base 200h makes the relocation visible in a result:
// displacement 10h has to come out as 210h. Global segment 200 (C8h) is above 7Fh, so its index
// takes the two-byte form 80 C8.
const std::vector<Piece> kPieces = {{5, 0x200}, {200, 0}};

// When the run ends in a fatal error, subs stays empty and status holds the exit status. The
// console text is filled in either way, so a failed case can still print it.
struct FixRun {
    std::vector<LSub> subs;
    std::string console;
    int status = 0;
};

// Links one module whose LEDATA is followed by `fixupp` (and `more`).
FixRun link_fixupp(const std::string& tag, const Rec& fixupp, std::vector<Rec> more = {}) {
    Harness h(tag);
    Image img;
    // The LEDATA has to come before the fixups, because the location in a FIXUP is an offset into
    // the data record ahead of it. Its 16 bytes cover the offsets 0, 2, 4 and 6 used by the tests.
    img.add(theadr("M")).add(ledata(1, 0, Bytes(16, 0))).add(fixupp);
    for (auto& r : more) img.add(r);
    img.add(Rec(MODEND).b(0));
    // The list {3} maps local group 1 to global group 3, which leaves group 2 as the first index
    // out of range.
    auto& m = h.module(img.data, kPieces, {3});
    setup(m);
    FixRun r;
    // A fatal link error arrives as an ExitRun exception. Catching it here turns it into a status,
    // so the fault tests can check the exit status together with the console text.
    try {
        auto recs = h.records();
        std::vector<std::string> problems;
        for (auto& f : of_type(recs, FIXUPP)) {
            auto s = decode_fixupp(f.body, problems);
            r.subs.insert(r.subs.end(), s.begin(), s.end());
        }
        // The message is evaluated only when the check fails, so front() is called only on a
        // vector that has an element.
        EXPECT_TRUE(problems.empty()) << problems.front();
    } catch (const zsys::ExitRun& e) {
        r.status = e.status;
    }
    r.console = h.con.out;
    return r;
}

struct FixCase {
    const char* what;
    // Used for the input and for the expected result, since translation has to leave the location
    // word as it was. In C400h the location is a 16-bit offset at data offset 0, in C800h a base,
    // and in 8402h a self-relative offset at data offset 2.
    unsigned locat;
    Bytes in;      // fix data and what follows it
    Bytes want;    // the translated fix data and what follows it
    // True when warning 13 must appear, false when it must not; both directions are checked.
    bool warn13;
};

// The first byte of in and want is the fix data: bits 6-4 give the frame method, bit 2 says that
// no displacement follows, and bits 1-0 give the target method. So 54h is F5 with T0 and no
// displacement (T4), and 50h is the same pair with one. The F and T bits, 80h and 08h, stay clear
// here; threads have their own test.
std::vector<FixCase> cases() {
    // The displacement grows by the piece base or by the public's offset: external 3 at 20h with
    // 10h gives 30h, and the absolute external 4 at 56h gives 66h. With frame external 3, target
    // external 5 draws no warning because both lie in global segment 6. Target external 6 shares
    // group 3 but lies in segment 5, so it warns and yields 40h + 10h = 50h.
    return {
        {"F0/T0 segment: global index, displacement plus piece base", 0xC400,
         {0x00, 0x01, 0x01, 0x10, 0x00}, {0x00, 0x05, 0x05, 0x10, 0x02}, false},
        {"base fixup keeps no displacement", 0xC800,
         {0x00, 0x01, 0x01, 0x10, 0x00}, {0x04, 0x05, 0x05}, false},
        {"T4 gains the piece base as displacement", 0xC400,
         {0x54, 0x01}, {0x50, 0x05, 0x00, 0x02}, false},
        {"two-byte global segment index", 0xC400,
         {0x00, 0x02, 0x02, 0x05, 0x00}, {0x00, 0x80, 0xC8, 0x80, 0xC8, 0x05, 0x00}, false},
        {"T2 unresolved keeps its external, global index", 0xC400,
         {0x52, 0x01, 0x10, 0x00}, {0x52, 0x07, 0x10, 0x00}, false},
        {"T2 absolute public becomes T3 with its frame", 0xC400,
         {0x02, 0x01, 0x04, 0x10, 0x00}, {0x03, 0x05, 0x34, 0x12, 0x66, 0x00}, false},
        {"F2/T2 one external with a group: F1 group, T0 segment", 0xC400,
         {0x22, 0x03, 0x03, 0x10, 0x00}, {0x10, 0x03, 0x06, 0x30, 0x00}, false},
        {"F2/T2 one external without group: F0, T0", 0xC400,
         {0x22, 0x02, 0x02, 0x10, 0x00}, {0x00, 0x05, 0x05, 0x50, 0x01}, false},
        {"F3 and a public in a group: T0 with the segment", 0xC400,
         {0x32, 0x00, 0x10, 0x03, 0x10, 0x00}, {0x30, 0x00, 0x10, 0x06, 0x30, 0x00}, false},
        {"F6 and a public in a group: T0 with the segment, warning", 0xC400,
         {0x62, 0x03, 0x10, 0x00}, {0x60, 0x06, 0x30, 0x00}, true},
        {"F2 unresolved, target resolved elsewhere: target as it resolves, warning", 0xC400,
         {0x22, 0x01, 0x03, 0x10, 0x00}, {0x20, 0x07, 0x06, 0x30, 0x00}, true},
        {"F2 resolved, target unresolved: T2 global", 0xC400,
         {0x22, 0x03, 0x01, 0x10, 0x00}, {0x12, 0x03, 0x07, 0x10, 0x00}, false},
        {"F2 resolved, target of the same group and segment", 0xC400,
         {0x22, 0x03, 0x05, 0x10, 0x00}, {0x10, 0x03, 0x06, 0x40, 0x00}, false},
        {"F2 resolved, target elsewhere in the group: warning", 0xC400,
         {0x22, 0x03, 0x06, 0x10, 0x00}, {0x10, 0x03, 0x05, 0x50, 0x00}, true},
        {"F5 takes the group of the target's public", 0xC400,
         {0x52, 0x03, 0x10, 0x00}, {0x10, 0x03, 0x06, 0x30, 0x00}, false},
        {"F5 takes the segment of the target's public", 0xC400,
         {0x52, 0x02, 0x10, 0x00}, {0x00, 0x05, 0x05, 0x50, 0x01}, false},
        {"F5 takes the frame of an absolute public", 0xC400,
         {0x52, 0x04, 0x10, 0x00}, {0x33, 0x34, 0x12, 0x34, 0x12, 0x66, 0x00}, false},
        {"F4 and T6: T0 with the public's offset", 0xC400,
         {0x46, 0x02}, {0x40, 0x05, 0x40, 0x01}, false},
        {"F0 and T6 on a public in a group: its segment", 0xC400,
         {0x06, 0x01, 0x03}, {0x00, 0x05, 0x06, 0x20, 0x00}, false},
        {"F1 and T2 on a public in a group: T0 with the segment", 0xC400,
         {0x12, 0x01, 0x03, 0x10, 0x00}, {0x10, 0x03, 0x06, 0x30, 0x00}, false},
        {"F1/T1 group", 0xC400, {0x11, 0x01, 0x01, 0x10, 0x00}, {0x11, 0x03, 0x03, 0x10, 0x00}, false},
        {"T5 gains a zero displacement", 0xC400, {0x15, 0x01, 0x01}, {0x11, 0x03, 0x03, 0x00, 0x00}, false},
        {"F3/T3 frames unchanged", 0xC400,
         {0x33, 0x00, 0x10, 0x00, 0x20, 0x10, 0x00}, {0x33, 0x00, 0x10, 0x00, 0x20, 0x10, 0x00}, false},
        {"T7 becomes T3 with displacement 0", 0xC400,
         {0x37, 0x00, 0x10, 0x00, 0x20}, {0x33, 0x00, 0x10, 0x00, 0x20, 0x00, 0x00}, false},
        {"self-relative locat kept", 0x8402,
         {0x50, 0x01, 0x04, 0x00}, {0x50, 0x05, 0x04, 0x02}, false},
    };
}

}  // namespace

TEST(FixupTranslation, FrameAndTargetMethods) {
    int n = 0;
    for (const auto& c : cases()) {
        Rec in(FIXUPP);
        in.whi(c.locat).raw(c.in);
        FixRun r = link_fixupp("fx_case" + std::to_string(n++), in);
        // The ASSERT checks leave the test at the first failure, because the lines after them
        // index subs[0]. A warning alone must still leave the status at 0.
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.console;
        ASSERT_EQ(r.subs.size(), 1u) << c.what;
        EXPECT_EQ(r.subs[0].locat, c.locat) << c.what;
        Rec want(FIXUPP);
        want.whi(c.locat).raw(c.want);
        std::vector<std::string> p;
        // The expected bytes go through the same decoder as the linker's output, so a mismatch is
        // reported as two readable descriptions instead of raw bytes.
        auto dec = decode_fixupp(want.body(), p);
        ASSERT_EQ(dec.size(), 1u);
        EXPECT_EQ(describe(r.subs[0].body), describe(dec[0].body)) << c.what;
        // Compares the encoded length too, so an index written in a wider form than expected fails
        // even where its decoded value agrees.
        EXPECT_EQ(r.subs[0].body.size, c.want.size()) << c.what;
        bool warned = r.console.find("WARNING 13:  Improper fixup") != std::string::npos;
        EXPECT_EQ(warned, c.warn13) << c.what << "\n" << r.console;
        if (c.warn13) {
            EXPECT_NE(r.console.find("Improper fixup\n  FILE:  "), std::string::npos) << c.what << "\n" << r.console;
            EXPECT_NE(r.console.find("\n  MODULE:  M\n"), std::string::npos) << c.what << "\n" << r.console;
        }
    }
}

TEST(FixupTranslation, ThreadsAreTranslatedAndKeptOrWrittenOut) {
    // In a THREAD byte bit 7 is clear, 40h marks a frame thread, bits 4-2 hold the method and bits
    // 1-0 the thread number; frame thread 2 on a group is 40h + 4 + 2 = 46h. In the fix data 80h
    // and 08h select threads: A9h names frame thread 2 and target thread 1.
    Rec fix(FIXUPP);
    fix.b(0x00 | (0 << 2) | 1).idx(1)         // target thread 1: segment 1
        .b(0x40 | (1 << 2) | 2).idx(1)        // frame thread 2: group 1
        .b(0x00 | (2 << 2) | 2).idx(3)        // target thread 2: external 3 (group public)
        .b(0x40 | (2 << 2) | 3).idx(3)        // frame thread 3: external 3
        .b(0x40 | (4 << 2) | 0)               // frame thread 0: F4, no datum
        .b(0x40 | (3 << 2) | 1).w(0x4321)     // frame thread 1: frame number
        .whi(0xC400).b(0xA9).w(0x10)          // frame thread 2, target thread 1: both kept
        .whi(0xC402).b(0xBA).w(0x10)          // frame thread 3 (external), target thread 2 (external)
        .whi(0xC404).b(0x8D)                  // frame thread 0, target thread 1 with P: T4 via thread
        .whi(0xC806).b(0x99).w(0x10);         // base fixup: P set, no displacement
    FixRun r = link_fixupp("fx_threads", fix);
    ASSERT_EQ(r.status, 0) << r.console;
    // Six threads and four fixups, in input order: entries 0 to 5 are the threads and 6 to 9 the
    // fixups.
    ASSERT_EQ(r.subs.size(), 10u);
    // An empty datum stands for a frame method that carries none, as F4 does. The trace adds the
    // entry number to a failure, since the calls share these lines.
    auto thread = [&](int i, bool frame, unsigned method, unsigned number, std::optional<unsigned> datum) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(r.subs[i].is_thread);
        EXPECT_EQ(r.subs[i].thread_frame, frame);
        EXPECT_EQ(r.subs[i].thread_method, method);
        EXPECT_EQ(r.subs[i].thread_number, number);
        EXPECT_EQ(r.subs[i].thread_datum, datum);
    };
    thread(0, false, 0, 1, 5u);
    thread(1, true, 1, 2, 3u);
    thread(2, false, 0, 2, 6u);   // a target thread on an external names its segment
    thread(3, true, 1, 3, 3u);    // a frame thread on an external names its group
    thread(4, true, 4, 0, std::nullopt);
    thread(5, true, 3, 1, 0x4321u);

    // With a thread in use, the method fields hold the thread number: frame thread 2 and target
    // thread 1. The displacement is relocated all the same, 10h + 200h = 210h, because a thread
    // carries no offset.
    const LFixBody& a = r.subs[6].body;
    EXPECT_TRUE(a.frame_thread);
    EXPECT_TRUE(a.target_thread);
    EXPECT_EQ(a.frame_method, 2u);
    EXPECT_EQ(a.target_method & 3, 1u);
    EXPECT_EQ(a.disp, 0x210u);

    // External 3 lies at 20h in its segment, and the translated thread names just segment 6. The
    // explicit fixup carries the offset: 20h + 10h = 30h.
    const LFixBody& b = r.subs[7].body;  // external threads are written out
    EXPECT_FALSE(b.frame_thread);
    EXPECT_FALSE(b.target_thread);
    EXPECT_EQ(b.frame_method, 1u);
    EXPECT_EQ(b.frame_datum, 3u);
    EXPECT_EQ(b.target_method, 0u);
    EXPECT_EQ(b.target_datum, 6u);
    EXPECT_EQ(b.disp, 0x30u);

    // The input had no displacement, but the piece base of 200h has to go somewhere, so the fixup
    // gains one while keeping both threads.
    const LFixBody& c = r.subs[8].body;
    EXPECT_TRUE(c.frame_thread);
    EXPECT_TRUE(c.target_thread);
    EXPECT_FALSE(c.no_disp);
    EXPECT_EQ(c.disp, 0x200u);

    // A base fixup drops the displacement 10h, and the piece base is not added in its place.
    const LFixBody& d = r.subs[9].body;
    EXPECT_TRUE(d.no_disp);
    EXPECT_FALSE(d.disp.has_value());
}

// Each entry breaks one limit of the setup: two segments, one group, six externals, four frame and
// target threads undefined at the start. The last one ends before its frame and target indexes.
TEST(FixupTranslation, FaultsAreBadObjectFile) {
    struct Case {
        const char* what;
        Rec fix;
    } bad[] = {
        {"undefined target thread", Rec(FIXUPP).whi(0xC400).b(0x08).idx(1).w(0)},
        {"undefined frame thread", Rec(FIXUPP).whi(0xC400).b(0x90).idx(1).w(0)},
        {"frame method 7", Rec(FIXUPP).whi(0xC400).b(0x70).idx(1).w(0)},
        {"external 0", Rec(FIXUPP).whi(0xC400).b(0x52).idx(0).w(0)},
        {"external beyond the module", Rec(FIXUPP).whi(0xC400).b(0x52).idx(7).w(0)},
        {"frame external beyond the module", Rec(FIXUPP).whi(0xC400).b(0x20).idx(9).idx(1).w(0)},
        {"segment beyond the module", Rec(FIXUPP).whi(0xC400).b(0x50).idx(3).w(0)},
        {"group beyond the module", Rec(FIXUPP).whi(0xC400).b(0x11).idx(2).idx(2).w(0)},
        {"thread on a segment beyond the module", Rec(FIXUPP).b(0x00).idx(3)},
        {"thread on an external beyond the module", Rec(FIXUPP).b(0x48).idx(8)},
        {"fixup cut short", Rec(FIXUPP).whi(0xC400).b(0x00)},
    };
    int n = 0;
    for (const auto& c : bad) {
        FixRun r = link_fixupp("fx_bad" + std::to_string(n++), c.fix);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_NE(r.console.find("ERROR 23:  Bad object file"), std::string::npos) << c.what << "\n" << r.console;
    }
}

TEST(FixupTranslation, ThreadsDoNotCarryOverToTheNextModule) {
    Harness h("fx_thread_module");
    Image a;
    // Module A defines target thread 1 on its segment 1 and is valid by itself.
    a.add(theadr("A")).add(ledata(1, 0, {0, 0})).add(Rec(FIXUPP).b(0x01).idx(1)).add(Rec(MODEND).b(0));
    Image b;
    // Fix data 59h asks for F5 and target thread 1, which module B does not define. If A's thread
    // were still set, this fixup would link without an error.
    b.add(theadr("B")).add(ledata(1, 0, {0, 0})).add(Rec(FIXUPP).whi(0xC400).b(0x59).w(0)).add(Rec(MODEND).b(0));
    h.module(a.data, {{1, 0}}, {}, "A");
    h.module(b.data, {{1, 0}}, {}, "B");
    EXPECT_EQ(h.run_status(), 2);
    EXPECT_NE(h.con.out.find("ERROR 23"), std::string::npos);
    // The error has to name B, which shows that A was accepted first.
    EXPECT_NE(h.con.out.find("MODULE:  B"), std::string::npos) << h.con.out;
}

TEST(FixupTranslation, ModulesWithFixupsAreMarked) {
    Harness h("fx_marks");
    Image a;
    a.add(theadr("A")).add(ledata(1, 0, {0, 0})).add(Rec(FIXUPP).whi(0xC400).b(0x54).idx(1)).add(Rec(MODEND).b(0));
    Image b;
    // B has a FIXUPP record with an empty body. The mark depends on a fixup being present, not on
    // the record type.
    b.add(theadr("B")).add(ledata(1, 0, {0, 0})).add(Rec(FIXUPP)).add(Rec(MODEND).b(0));
    // The reference ma is read after module B is added, so the harness must keep references to
    // earlier modules valid.
    auto& ma = h.module(a.data, {{1, 0}}, {}, "A");
    auto& mb = h.module(b.data, {{1, 0}}, {}, "B");
    h.run();
    EXPECT_TRUE(ma.has_fixup);
    EXPECT_FALSE(mb.has_fixup);
}

// Libraries: which members are loaded and in what order, root members,
// faulty library directories; publics-only files.
#include <gtest/gtest.h>

#include <chrono>

#include "linker/combine.h"
#include "support/linked_reader.h"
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
using lnktest::pubs_abs;
using namespace omftest;

namespace {

// A module that defines `pubs` (absolute publics) and needs `exts`.
Bytes obj(std::string_view name, std::vector<std::string> pubs, std::vector<std::string> exts) {
    Image img;
    img.add(theadr(name));
    // An empty list writes no record at all, so a module without externals or publics carries
    // neither an EXTDEF nor a PUBDEF.
    if (!exts.empty()) {
        Rec e(EXTDEF);
        // The position in `exts` becomes the external index, counted from 1. The tests rely on
        // this when they ask for `r.ext(module, 1)`, where the module number counts from 0.
        for (auto& n : exts) e.name(n).idx(0);
        img.add(e);
    }
    if (!pubs.empty()) {
        Rec p(PUBDEF);
        // Group index 0 and segment index 0 make the base absolute, and only then does a frame
        // word follow, here 0x40. Each public adds offset 0 and type index 0.
        p.idx(0).idx(0).w(0x40);
        for (auto& n : pubs) p.name(n).w(0).idx(0);
        img.add(p);
    }
    img.add(modend_plain());
    return img.data;
}

// PUBDEF with an absolute base of the one public X with type index t.
Rec pubs_rec(unsigned t) { return lnktest::pubs_abs(PUBDEF, 0x100, {{"X", 2, t}}); }

std::vector<std::string> module_names(const StepRun& r) {
    std::vector<std::string> out;
    // A module without a name shows up as "?", so the list keeps one entry per module and its
    // positions match those in `r.L.modules`.
    for (const auto& m : r.L.modules) out.push_back(m.name.value_or("?"));
    return out;
}

// Each case links MAIN followed by one library. In the second case A, member 1, is loaded first
// and asks for X. Both member 0 and member 2 define X, and X0 wins because the search goes back to
// member 0 instead of going on to X2. In the fourth case AB comes before D although MAIN names D
// first: the member number decides, not the order of the externals.
TEST(Library, MembersAreLoadedAsTheyBecomeNeededLowestNumberFirst) {
    struct Case {
        const char* what;
        std::vector<LibMember> members;
        std::vector<std::string> main_needs;
        std::vector<std::string> loaded;  // module names after MAIN, in load order
    } cases[] = {
        {"P needs Q needs R, stored R, Q, P",
         {member("R", obj("R", {"R"}, {})), member("Q", obj("Q", {"Q"}, {"R"})), member("P", obj("P", {"P"}, {"Q"}))},
         {"P"}, {"P", "Q", "R"}},
        {"after a load the search starts again at the first member",
         {member("X0", obj("X0", {"X"}, {})), member("A", obj("A", {"A"}, {"X"})), member("X2", obj("X2", {"X"}, {}))},
         {"A"}, {"A", "X0"}},
        {"a member that satisfies nothing is not loaded",
         {member("U", obj("U", {"UNUSED"}, {})), member("B", obj("B", {"B"}, {}))}, {"B"}, {"B"}},
        {"a member of many names is loaded once",
         {member("AB", obj("AB", {"A", "B", "C"}, {})), member("D", obj("D", {"D"}, {"B", "C"}))},
         {"D", "A"}, {"AB", "D"}},
        {"nothing needed", {member("A", obj("A", {"A"}, {}))}, {"Z"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepRun r("d-lib-order");
        ASSERT_TRUE(r.input(obj("MAIN", {}, c.main_needs)));
        Library lib = build_library(c.members);
        ASSERT_TRUE(r.input(lib.data)) << r.con.out;
        std::vector<std::string> want = {"MAIN"};
        want.insert(want.end(), c.loaded.begin(), c.loaded.end());
        EXPECT_EQ(module_names(r), want);
        // Starts at 1 because module 0 is MAIN, which came from its own file and has no library
        // position.
        for (std::size_t i = 1; i < r.L.modules.size(); ++i) {
            // In these cases each module has the same name as its member, so looking the name up
            // gives the stored number k, and `lib.positions[k]` is where that member must have
            // been read. This ties the load order to the right bytes and not just to the right
            // names.
            std::size_t k = 0;
            while (c.members[k].name != *r.L.modules[i].name) ++k;
            EXPECT_EQ(r.L.modules[i].position, lib.positions[k]);
            EXPECT_EQ(r.L.modules[i].file, r.file(1));
        }
    }
}

TEST(Library, MembersNeverLoadedAreNeverRead) {
    StepRun r("d-lib-unread");
    ASSERT_TRUE(r.input(obj("MAIN", {}, {"B"})));
    // A member whose bytes are no records: the dictionary claims a name nobody needs.
    std::vector<LibMember> ms = {{"JUNK", Bytes(300, 0xEE), {"NOBODY"}}, member("B", obj("B", {"B"}, {}))};
    // The input succeeds only if the choice is made from the dictionary: taking the 300 bytes of
    // JUNK as records would stop the run before B is loaded.
    ASSERT_TRUE(r.input(build_library(ms).data)) << r.con.out;
    EXPECT_EQ(module_names(r), (std::vector<std::string>{"MAIN", "B"}));
}

TEST(Library, CountZeroIsAcceptedAndContributesNothing) {
    StepRun r("d-lib-empty");
    ASSERT_TRUE(r.input(obj("MAIN", {}, {"B"})));
    ASSERT_TRUE(r.input(libhed(0, 0, 0).bytes()));  // nothing after LIBHED is read
    EXPECT_EQ(r.L.modules.size(), 1u);
}

// Four inputs in turn: M1, a library, M2, a second library. An external is served by a library
// read after it, and the first library is not searched again when M2 arrives.
TEST(Library, OnlyExternalsWaitingWhileTheLibraryIsReadCount) {
    StepRun r("d-lib-twice");
    const Bytes lib = build_library({member("A", obj("A", {"A"}, {})), member("B", obj("B", {"B"}, {}))}).data;
    ASSERT_TRUE(r.input(obj("M1", {}, {"A"})));
    ASSERT_TRUE(r.input(lib));
    // B is needed only after the library was searched; a local external
    // never pulls a member.
    Image m2;
    m2.add(theadr("M2")).add(extdef({"B", "A"})).add(lnktest::exts_typed(LEXTDEF, {{"LOC", 0}})).add(modend_plain());
    ASSERT_TRUE(r.input(m2.data));
    EXPECT_EQ(module_names(r), (std::vector<std::string>{"M1", "A", "M2"}));
    // L comes first here, so it would be loaded ahead of B if the local external LOC counted. A is
    // not loaded a second time, since M2's external A was already met by the A from the first
    // library.
    const Bytes lib2 = build_library({member("L", obj("L", {"LOC"}, {})), member("B", obj("B", {"B"}, {})),
                                      member("A", obj("A", {"A"}, {}))}).data;
    ASSERT_TRUE(r.input(lib2));
    EXPECT_EQ(module_names(r), (std::vector<std::string>{"M1", "A", "M2", "B"}));
    // Module 2 is M2, and its last external is LOC, because the LEXTDEF follows the EXTDEF with B
    // and A.
    EXPECT_FALSE(r.mod(2).exts.back().resolved);
}

// ROOTM defines X and Y and is on the root list, so it is passed over and the externals waiting
// for X and Y are marked instead. Z is an ordinary member of the same library and is loaded, which
// shows that the two treatments work side by side in one scan.
TEST(Library, RootMembersAreNotLoadedAndMarkWhatTheyDefine) {
    StepRun r("d-lib-root");
    r.L.set.assumeroot_flag = true;
    // ROOTM stands second, so a match must be found beyond the first entry of the list.
    r.L.set.root_mod_list = {"OTHER", "ROOTM"};
    ASSERT_TRUE(r.input(obj("M1", {}, {"Y"})));
    ASSERT_TRUE(r.input(obj("M2", {}, {"X", "Z"})));
    const Bytes lib = build_library({member("ROOTM", obj("ROOTM", {"X", "Y"}, {"NEVER"})),
                                     member("Z", obj("Z", {"Z"}, {}))}).data;
    ASSERT_TRUE(r.input(lib));
    EXPECT_EQ(module_names(r), (std::vector<std::string>{"M1", "M2", "Z"}));
    // `ext(0, 1)` is M1's Y, `ext(1, 1)` is M2's X and `ext(1, 2)` is M2's Z. Marked and resolved
    // are separate states: X is marked yet unresolved, Z is resolved and unmarked.
    EXPECT_TRUE(r.ext(0, 1).in_root);
    EXPECT_TRUE(r.ext(1, 1).in_root);
    EXPECT_FALSE(r.ext(1, 1).resolved);
    EXPECT_FALSE(r.ext(1, 2).in_root);
    EXPECT_TRUE(r.ext(1, 2).resolved);
    // A later public of a root name does not resolve the marked external.
    ASSERT_TRUE(r.input(obj("M3", {"X"}, {})));
    EXPECT_FALSE(r.ext(1, 1).resolved);
    // M3 is the fourth input, hence `file(3)`. The warning names the file, the module and the
    // public that met a marked external.
    EXPECT_EQ(r.queued(10), (std::vector<std::vector<std::string>>{{r.file(3), "M3", "X"}}));
    // Compacting must come before the lists are compared: it leaves the externals that still wait.
    // Z has been resolved and is gone, while the marked X and Y stay.
    zollink::compact_pending(r.L);
    EXPECT_EQ(r.pending(0), std::vector<std::string>{"Y"});
    EXPECT_EQ(r.pending(1), std::vector<std::string>{"X"});
    // Both keep an external index of the linked module for their fixups.
    ASSERT_TRUE(r.step([&] { zollink::up_ext(r.L); }));
    // Index 0 means that none was given. Y and X are different names, so their indexes must differ
    // as well.
    EXPECT_NE(r.ext(0, 1).gext, 0u);
    EXPECT_NE(r.ext(1, 1).gext, 0u);
    EXPECT_NE(r.ext(0, 1).gext, r.ext(1, 1).gext);
}

// Root-marked externals still wait: a later member of the same name is
// loaded for them (and its public leaves them unresolved with warning 10);
// a root member met mid-scan does not stop the scan or change its order.
TEST(Library, RootMarkedExternalsStillPullLaterMembers) {
    // In the second case MAIN needs X and Z. The scan passes A, which nobody needs yet, marks X at
    // ROOTM and goes on to load Z. Z needs A and Y, so the search returns to member 0 and loads A.
    // The order is therefore Z, A, and no warning is drawn because no loaded member defines X or
    // Y.
    struct Case {
        const char* what;
        std::vector<LibMember> members;
        std::vector<std::string> main_needs;
        std::vector<std::string> loaded;  // after MAIN
        std::size_t warnings10;
    } cases[] = {
        {"a second definer of a root name",
         {member("ROOTM", obj("ROOTM", {"X"}, {})), member("XB", obj("XB", {"X"}, {}))}, {"X"}, {"XB"}, 1},
        {"root member between loaded ones",
         {member("A", obj("A", {"A"}, {})), member("ROOTM", obj("ROOTM", {"X", "Y"}, {})),
          member("Z", obj("Z", {"Z"}, {"A", "Y"}))},
         {"X", "Z"}, {"Z", "A"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepRun r("d-lib-rootpull");
        r.L.set.assumeroot_flag = true;
        r.L.set.root_mod_list = {"ROOTM"};
        ASSERT_TRUE(r.input(obj("MAIN", {}, c.main_needs)));
        ASSERT_TRUE(r.input(build_library(c.members).data)) << r.con.out;
        std::vector<std::string> want = {"MAIN"};
        want.insert(want.end(), c.loaded.begin(), c.loaded.end());
        EXPECT_EQ(module_names(r), want);
        // MAIN's first external is X in both cases. Loading XB for it changes neither its mark nor
        // its unresolved state.
        EXPECT_TRUE(r.ext(0, 1).in_root);
        EXPECT_FALSE(r.ext(0, 1).resolved);
        EXPECT_EQ(r.queued(10).size(), c.warnings10);
    }
}

TEST(Library, RootNamesCompareAsWholeNames) {
    // A member name of 70 characters that begins with a root module's name
    // is no root module; nor is one that differs only in letter case.
    const std::string root = "ABCDEF";
    // The first name is 6 + 64 = 70 characters long. A comparison that stopped after the 6
    // characters of the root name would take it for ABCDEF.
    for (const std::string& name : {root + std::string(64, 'Z'), std::string("abcdef")}) {
        SCOPED_TRACE(name);
        StepRun r("d-lib-rootname");
        r.L.set.assumeroot_flag = true;
        r.L.set.root_mod_list = {root};
        ASSERT_TRUE(r.input(obj("M1", {}, {"X"})));
        // The member's name in the library is the one under test, while the module inside calls
        // itself MX. The loaded module is therefore listed as MX.
        ASSERT_TRUE(r.input(build_library({member(name, obj("MX", {"X"}, {}))}).data));
        EXPECT_EQ(module_names(r), (std::vector<std::string>{"M1", "MX"}));
        EXPECT_FALSE(r.ext(0, 1).in_root);
    }
}

// The root list is filled but `assumeroot_flag` is left as it is by default, so ROOTM is loaded
// like any other member.
TEST(Library, RootListIsConsultedOnlyUnderAssumeroot) {
    StepRun r("d-lib-noroot");
    r.L.set.root_mod_list = {"ROOTM"};
    ASSERT_TRUE(r.input(obj("M1", {}, {"X"})));
    ASSERT_TRUE(r.input(build_library({member("ROOTM", obj("ROOTM", {"X"}, {}))}).data));
    EXPECT_EQ(module_names(r), (std::vector<std::string>{"M1", "ROOTM"}));
}

// Builds a library whose directory can be wrong in a chosen way. `count` goes into the header
// unchecked against the records, so a case can make the two disagree.
Bytes lib_with(const std::vector<Rec>& dir_records, unsigned count) {
    // LIBHED, one member at 128, the directory records at 256.
    Bytes d = libhed(count, 2, 0).bytes();
    // The padding puts the member and the directory where the header and the LIBLOC entries point:
    // directory position 2, 0 stands for 2 * 128 + 0 = 256. The header and the member must each
    // fit in 128 bytes, since `resize` would cut off anything longer.
    d.resize(128, 0);
    Bytes m = obj("A", {"A"}, {});
    d.insert(d.end(), m.begin(), m.end());
    d.resize(256, 0);
    for (const Rec& r : dir_records) {
        Bytes b = r.bytes();
        d.insert(d.end(), b.begin(), b.end());
    }
    return d;
}

TEST(Library, FaultyDirectoriesAreRefused) {
    // These three records describe one member A at 128 and form the sound directory. Each faulty
    // case drops, alters or replaces something in it, so the sound case shows that the rest of the
    // library is in order.
    const Rec nam = libnam({"A"}), loc = libloc({128}), dic = libdic({{"A"}});
    // The second argument of `lib_with` is the number of members the header claims, and the
    // LIBNAM, LIBLOC and LIBDIC entries are each held against it, both too few and too many. The
    // LIBLOC cut short has three bytes where an entry takes two words.
    struct Case {
        const char* what;
        Bytes data;
        int error;  // 0: links
    } cases[] = {
        {"sound", lib_with({nam, loc, dic}, 1), 0},
        {"LIBNAM missing", lib_with({loc, dic}, 1), 26},
        {"LIBLOC missing", lib_with({nam, dic}, 1), 26},
        {"LIBDIC missing", lib_with({nam, loc}, 1), 26},
        {"fewer LIBLOC entries", lib_with({libnam({"A", "B"}), loc, libdic({{"A"}, {}})}, 2), 26},
        {"more LIBLOC entries", lib_with({nam, libloc({128, 128}), dic}, 1), 26},
        {"LIBLOC entry cut short", lib_with({nam, Rec(LIBLOC).w(1).b(0), dic}, 1), 26},
        {"fewer LIBNAM names", lib_with({libnam({"A"}), libloc({128, 128}), libdic({{"A"}, {}})}, 2), 26},
        {"more LIBNAM names", lib_with({libnam({"A", "B"}), loc, dic}, 1), 26},
        {"fewer dictionary groups", lib_with({libnam({"A", "B"}), libloc({128, 128}), libdic({{"A"}})}, 2), 26},
        {"more dictionary groups", lib_with({nam, loc, libdic({{"A"}, {"B"}})}, 1), 26},
        {"dictionary name of 41", lib_with({nam, loc, libdic({{std::string(41, 'D')}})}, 1), 26},
        {"dictionary group without its end", lib_with({nam, loc, Rec(LIBDIC).name("A")}, 1), 26},
        {"LIBNAM beyond the end of the file", libhed(1, 40, 0).bytes(), 26},
        {"directory cut off", [&] {
             // The last 5 bytes belong to the LIBDIC record, so the file ends in the middle of it
             // while LIBNAM and LIBLOC are still whole.
             const Bytes d = lib_with({nam, loc, dic}, 1);
             return Bytes(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(d.size() - 5));
         }(), 26},
        {"checksum of LIBLOC", [&] {
             // LIBNAM is sound and LIBLOC follows with a bad checksum. The expected number is 6
             // and not 26: a damaged record is reported as such, not as a faulty directory.
             Bytes d = lib_with({nam}, 1);
             Bytes b = loc.bytes_bad_checksum();
             Bytes e = dic.bytes();
             d.insert(d.end(), b.begin(), b.end());
             d.insert(d.end(), e.begin(), e.end());
             return d;
         }(), 6},
        {"member beyond the end of the file", lib_with({nam, libloc({9000}), dic}, 1), 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepRun r("d-lib-bad");
        // MAIN needs A, so the sound library has a member to load and the one with location 9000
        // has a reason to go there.
        ASSERT_TRUE(r.input(obj("MAIN", {}, {"A"})));
        // The fixed file name lets the message be compared with the full path below.
        const bool ok = r.input(c.data, false, "bad.lib");
        EXPECT_EQ(ok, c.error == 0) << r.con.out;
        if (c.error != 0) {
            EXPECT_TRUE(r.error(c.error)) << r.con.out;
        }
        if (c.error == 26 || c.error == 6) {
            EXPECT_NE(r.con.out.find("  FILE:  " + r.dir + "/bad.lib\n"), std::string::npos) << r.con.out;
        }
    }
}

TEST(Library, LibraryUnderPublicsOnlyIsError30) {
    StepRun r("d-lib-po");
    // The second argument reads the file as publics-only. No module comes before it, so the
    // library is `file(0)` and the refusal does not depend on any external.
    ASSERT_FALSE(r.input(build_library({member("A", obj("A", {"A"}, {}))}).data, true));
    EXPECT_TRUE(r.error(30)) << r.con.out;
    EXPECT_NE(r.con.out.find("Library is not allowed with publiconly control\n  FILE:  " + r.file(0)),
              std::string::npos);
}

TEST(Library, NamesBeyondTheNameBufferEndTheRun) {
    for (std::size_t count : {999u, 1000u}) {
        // 999 names of 40 characters fill 40959 bytes with the closing byte.
        StepRun r("d-lib-names");
        std::vector<std::string> names;
        for (std::size_t i = 0; i < count; ++i) {
            // The number in front keeps the names distinct, and the padding brings each to 40
            // characters, a length still accepted.
            std::string n = std::to_string(i);
            names.push_back(n + std::string(40 - n.size(), 'N'));
        }
        // All entries point at the same place and all dictionary groups are empty. With no
        // external waiting either, no member is loaded and only the size of the names matters.
        std::vector<std::uint32_t> pos(count, 128);
        std::vector<std::vector<std::string>> groups(count);
        const bool ok = r.input(lib_with({libnam(names), libloc(pos), libdic(groups)}, static_cast<unsigned>(count)));
        // Each name takes 41 bytes and one more byte closes the list: 999 * 41 + 1 = 40960 just
        // fits, while 1000 * 41 + 1 = 41001 does not.
        if (count * 41 + 1 <= 40960) {
            EXPECT_TRUE(ok) << r.con.out;
        } else {
            EXPECT_FALSE(ok);
            // This limit ends the run with status 2 and a message of its own, so the text is
            // looked for instead of an error number.
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.con.out.find(" in libfl bnumber >= 40960 \n"), std::string::npos);
        }
    }
}

TEST(Library, LongChainsOfMembersLoadWithoutRescanning) {
    // Member i needs member i+1's name; stored last needed first, the
    // member to load next is always the lowest-numbered one.
    const int n = 3000;
    auto nm = [](int i) { return "CHAIN" + std::to_string(i); };
    std::vector<LibMember> ms;
    // Counting down stores C2999 as member 0 and C0 as member 2999. MAIN needs CHAIN0, so the last
    // member is loaded first, and each load asks for the member stored just before it.
    for (int i = n - 1; i >= 0; --i) {
        std::vector<std::string> needs;
        // C2999 needs nothing, which ends the chain.
        if (i + 1 < n) needs.push_back(nm(i + 1));
        ms.push_back(member("C" + std::to_string(i), obj("C" + std::to_string(i), {nm(i)}, needs)));
    }
    StepRun r("d-lib-chain");
    ASSERT_TRUE(r.input(obj("MAIN", {}, {nm(0)})));
    // The measured time includes building the library image as well as loading the members. The
    // limit of 30 seconds is wide, so only a cost that grows far too fast with 3000 members
    // exceeds it.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(r.input(build_library(ms).data));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Checked with ASSERT because the loop below indexes `modules` up to n.
    ASSERT_EQ(r.L.modules.size(), static_cast<std::size_t>(n + 1));
    for (int i = 0; i < n; ++i) EXPECT_EQ(*r.L.modules[static_cast<std::size_t>(i + 1)].name, "C" + std::to_string(i));
    EXPECT_LT(secs, 30.0);
}

TEST(PublicsOnly, OnlyAbsolutePublicsAreTaken) {
    StepRun r("d-po-take");
    ASSERT_TRUE(r.input(obj("MAIN", {}, {"ABS1", "ABS2", "INSEG", "ABS3"})));
    // The file mixes what is taken with what must be passed over: INSEG has a segment base, INGRP
    // a group base, and an external, data and a communal come along. Just ABS1 and ABS2 have group
    // 0 and segment 0. ABS3 would be taken too if reading went on after MODEND.
    Image po;
    // Publics of type index 0 would be refused when they resolve an
    // external: these carry the type of the file's TYPDEF.
    po.add(theadr("PO"))
        .add(lnktest::typdef({0x00, 0x7B, 0x10, 0x7D}))
        .add(lnames({"", "CODE"}))
        .add(segdef(acbp(1, 2), 16, 2, 2, 1))
        .add(pubdef(0, 1, {{"INSEG", 0}}))
        .add(Rec(PUBDEF).idx(1).idx(1).name("INGRP").w(0).idx(0))
        .add(Rec(PUBDEF).idx(0).idx(0).w(0x1234).name("ABS1").w(5).idx(1).name("ABS2").w(6).idx(1))
        .add(extdef({"WHATEVER"}))
        .add(ledata(1, 0, {1, 2, 3}))
        .add(Rec(COMDEF).name("C").idx(0).b(0x62).b(2))
        .add(modend_plain())
        .add(pubdef(0, 0, {{"ABS3", 0}}));  // after MODEND: never read
    ASSERT_TRUE(r.input(po.data, true)) << r.con.out;
    ASSERT_EQ(r.L.modules.size(), 2u);
    zollink::module_rec& m = r.mod(1);
    EXPECT_TRUE(m.is_pubonly);
    EXPECT_EQ(m.name, std::optional<std::string>("PO"));
    EXPECT_EQ(r.L.fp.module_count, 1u);  // publics-only modules are not counted
    EXPECT_TRUE(m.exts.empty());
    EXPECT_TRUE(m.segs.empty());
    ASSERT_NE(r.pub(1, "ABS1"), nullptr);
    // The frame is the word that follows the two zero indexes in the PUBDEF, and both publics of
    // that record share it.
    EXPECT_EQ(r.pub(1, "ABS1")->base->frame, 0x1234u);
    EXPECT_EQ(r.pub(1, "ABS2")->offset, 6u);
    EXPECT_EQ(r.pub(1, "INSEG"), nullptr);
    EXPECT_EQ(r.pub(1, "INGRP"), nullptr);
    // The external points at the very public record held by the publics-only module, so the
    // comparison is between pointers and not names.
    EXPECT_EQ(r.ext(0, 1).pub, r.pub(1, "ABS1"));
    EXPECT_EQ(r.ext(0, 2).pub, r.pub(1, "ABS2"));
    EXPECT_EQ(r.pending(0), (std::vector<std::string>{"INSEG", "ABS3"}));
    // The COMDEF of C left no entry among the communals.
    ASSERT_TRUE(r.L.comm.index.empty());
}

TEST(PublicsOnly, PublicsSatisfyExternalsAndKeepTheirTypeIndexes) {
    // The publics-only file is read first and MAIN second. TYPDEFs count from 1, so with one of
    // them type index 1 is valid, 2 lies beyond and 0 names none.
    struct Case {
        const char* what;
        std::vector<Rec> body;
        int error;  // when MAIN's external X resolves
    } cases[] = {
        {"type of its TYPDEF", {lnktest::typdef({0x00, 0x7B, 0x10, 0x7D}), pubs_rec(1)}, 0},
        {"type index 0 names no description", {pubs_rec(0)}, 23},
        {"type index beyond the TYPDEFs", {lnktest::typdef({0x00, 0x7B, 0x10, 0x7D}), pubs_rec(2)}, 23},
        {"record type outside the list", {Rec(0xC2).b(0)}, 23},
        {"name of 41", {Rec(PUBDEF).idx(0).idx(0).w(0).name(std::string(41, 'X')).w(0).idx(0)}, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepRun r("d-po-types");
        Image po;
        po.add(theadr("PO"));
        for (const Rec& x : c.body) po.add(x);
        po.add(modend_plain());
        // A faulty case may fail at this input or not until MAIN's X is resolved. Both are
        // accepted here, and the number is checked below.
        ASSERT_TRUE(r.input(po.data, true) || c.error == 23) << r.con.out;
        // The status is tested first so that MAIN is not read into a run that has already ended.
        const bool ok = r.status == 0 && r.input(obj("MAIN", {}, {"X"}));
        EXPECT_EQ(ok, c.error == 0) << r.con.out;
        if (ok) {
            EXPECT_EQ(r.ext(1, 1).pub, r.pub(0, "X"));
        } else {
            EXPECT_TRUE(r.error(c.error)) << r.con.out;
        }
    }
}

// MAIN already defines X, so PO's X draws the warning and is not entered. Reading goes on to Y,
// which ends the run. The warning must therefore be queued before the error comes.
TEST(PublicsOnly, DuplicatesDrawWarning10AndTheFirstStands) {
    StepRun r("d-po-dup");
    ASSERT_TRUE(r.input(obj("MAIN", {"X"}, {"Y"})));
    Image po;
    po.add(theadr("PO")).add(Rec(PUBDEF).idx(0).idx(0).w(0).name("X").w(1).idx(0).name("Y").w(2).idx(0));
    po.add(modend_plain());
    // Y resolves MAIN's external, but its type index 0 names no
    // description: the type check refuses it.
    ASSERT_FALSE(r.input(po.data, true));
    EXPECT_EQ(r.queued(10), (std::vector<std::vector<std::string>>{{r.file(1), "PO", "X"}}));
    EXPECT_EQ(r.pub(1, "X"), nullptr);
    EXPECT_TRUE(r.error(23)) << r.con.out;
}

// Assembled modules, a library made of three of them, a whole link.
TEST(LibraryLink, AssembledMembersAreLoadedInTheOrderTheyAreNeeded) {
    if (!lnktest::have_nasm()) GTEST_SKIP() << "nasm not installed";
    lnktest::Folder d("d-lib-nasm");
    const std::string src = "tests/linker/asm_d";
    lnktest::nasm(src, "main");
    const std::vector<LibMember> ms = {member("DEEP", lnktest::nasm(src, "deep")),
                                       member("UNUSED", lnktest::nasm(src, "unused")),
                                       member("HELPER", lnktest::nasm(src, "helper"))};
    // The dictionary names come from the assembled module itself. If they were wrong, the library
    // would not offer `helper` and the link below would fail for another reason.
    ASSERT_EQ(ms[2].publics, std::vector<std::string>{"helper"});
    write_library("tools.lib", ms);
    lnktest::LinkRun r = lnktest::link("main.obj,tools.lib TO out.lnk", "out.lnk", "out.mp1");
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_FALSE(r.said("WARNING")) << r.console;
    const LinkedModule& lm = r.lm;
    ASSERT_TRUE(lm.ok()) << lm.problems.front();
    std::vector<std::string> bodies;
    for (const LModule& m : lm.modules) bodies.push_back(m.name);
    // DEEP is stored first but comes last, so it became needed only once helper was loaded. UNUSED
    // stands between the two and is skipped.
    EXPECT_EQ(bodies, (std::vector<std::string>{"main", "helper", "deep"}));
    EXPECT_TRUE(lm.exts.empty());
    for (const char* p : {"start", "helper", "deep", "counter", "table"}) EXPECT_NE(lm.pub(p), nullptr) << p;
    EXPECT_EQ(lm.pub("unused"), nullptr);
    // The communals: counter in C_COMMON of DGROUP (the larger of 2 and 4
    // bytes), table of 100 elements of 10 bytes in FAR_BSS_1.
    const unsigned cc = lm.seg_index("C_COMMON", "BSS"), fb = lm.seg_index("FAR_BSS_1", "FAR_BSS");
    ASSERT_NE(cc, 0u);
    ASSERT_NE(fb, 0u);
    // `seg_index` counts from 1 and gives 0 when nothing is found, hence the ASSERTs above and the
    // `- 1` here.
    EXPECT_EQ(lm.segs[cc - 1].length, 4u);
    EXPECT_EQ(lm.segs[fb - 1].length, 1000u);
    const unsigned dg = lm.grp_index("DGROUP");
    ASSERT_NE(dg, 0u);
    // The base holds the group, the segment and the frame. `counter` is addressed through DGROUP,
    // while `table` has group 0 because its far segment belongs to no group.
    EXPECT_EQ(lm.pub("counter")->base, (LBase{dg, cc, 0}));
    EXPECT_EQ(lm.pub("table")->base, (LBase{0, fb, 0}));
    EXPECT_NE(r.map.find("main.obj(main)\ntools.lib(helper)\ntools.lib(deep)\n"), std::string::npos) << r.map;
}

// The same modules as above with the library named first. When it is read no external is waiting,
// so nothing is loaded, and it is not searched again after main.obj.
TEST(LibraryLink, ALibraryServesOnlyExternalsOfFilesBeforeIt) {
    if (!lnktest::have_nasm()) GTEST_SKIP() << "nasm not installed";
    lnktest::Folder d("d-lib-nasm-first");
    const std::string src = "tests/linker/asm_d";
    lnktest::nasm(src, "main");
    write_library("tools.lib", {member("DEEP", lnktest::nasm(src, "deep")), member("HELPER", lnktest::nasm(src, "helper"))});
    lnktest::LinkRun r = lnktest::link("tools.lib,main.obj TO out.lnk", "out.lnk", "out.mp1");
    // An unresolved symbol is a warning, so the link still ends with status 0 and writes its
    // output.
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_TRUE(r.said("WARNING 12:  Unresolved symbols\n  FILE:  main.obj\n  MODULE:  main\n")) << r.console;
    const LinkedModule& lm = r.lm;
    ASSERT_TRUE(lm.ok()) << lm.problems.front();
    // Only `helper` is left over. `deep` does not appear because the module that needs it was
    // never loaded.
    ASSERT_EQ(lm.exts.size(), 1u);
    EXPECT_EQ(lm.exts[0].name, "helper");
    EXPECT_EQ(lm.modules.size(), 1u);
}

}  // namespace

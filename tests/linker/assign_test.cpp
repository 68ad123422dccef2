// ASSIGN (absolute publics of the first module) and ASSUMEROOT (module
// names of the root file).
#include <gtest/gtest.h>

#include "support/link_harness.h"
#include "linker/settings.h"
#include "support/librarian.h"

namespace {

using namespace lnktest;
using namespace omftest;
using zollink::LinkStage;
using zollink::pub_entry;

// Runs the linker on small object files made in a scratch folder and inspects its settings,
// modules and messages afterwards. Tests of command parsing stop at LinkStage::Command, while
// those about publics let the link go on until modules and externals are filled in. The ASSIGN
// tests look publics up by exact name, so they must ask for the upper-cased spelling, and a null
// result means the module has no such public. The ASSUMEROOT tests need only the command stage,
// since the root file is read while the command is.
const pub_entry* find_pub(const zollink::module_rec& m, const std::string& name) {
    for (const auto& chain : m.pubs)
        for (const pub_entry* p : chain)
            if (p->name == name) return p;
    return nullptr;
}

// Stands where a THEADR would in an overlay module. Only the name and the overlay count vary; the
// other fields are zero, and their widths and order must stay as they are for the count to land in
// its place.
Rec rheadr(const std::string& name, unsigned ovl_count) {
    return Rec(RHEADR).name(name).b(0).w(0).w(0).w(ovl_count).dw(0).dw(0).dw(0).dw(0).dw(0);
}

TEST(LinkAssign, EntriesAccumulateInOrder) {
    Folder f("asg-parse");
    f.put("a.obj", tiny_module("A"));
    LinkRun r;
    // Two ASSIGN controls, the second abbreviated, stand around an unrelated one, so the list must
    // grow across controls and not restart. 0FFFFFH is the top of the 20-bit range; SyntaxErrors
    // shows 100000H refused.
    ASSERT_EQ(r.go("a.obj ASSIGN(VECT(100H), x(12345H)) NOLINES AS(LAST(0FFFFFH))", LinkStage::Command), 0)
        << r.con.out;
    const auto& l = r.L.set.assign_list;
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].name, "VECT");
    EXPECT_EQ(l[0].address, 0x100u);
    EXPECT_EQ(l[1].name, "X");  // the command is read upper-cased
    EXPECT_EQ(l[1].address, 0x12345u);
    EXPECT_EQ(l[2].name, "LAST");
    EXPECT_EQ(l[2].address, 0xFFFFFu);
    // Shows that NOLINES between the two ASSIGN controls took effect as well.
    EXPECT_FALSE(r.L.set.obj_lines);
}

TEST(LinkAssign, SyntaxErrors) {
    // One name of 41 characters, kept apart from the table because its check also covers where the
    // echoed command stops.
    const std::string n41(41, 'N');
    const char* const tails[] = {
        "ASSIGN(X(100000H))", "ASSIGN(X)",       "ASSIGN(X(1)",  "ASSIGN(X(1) Y(2))", "ASSIGN X(1)",
        "ASSIGN(X(1G))",      "ASSIGN((1))",     "ASSIGN(X())",  "ASSIGN(X(1),)",     "ASSUMEROOT(R$T)",
        "ASSUMEROOT R",       "ASSUMEROOT(R",    "AR()",
    };
    Folder f("asg-syntax");
    f.put("a.obj", tiny_module("A"));
    for (const char* t : tails) {
        SCOPED_TRACE(t);
        LinkRun r;
        EXPECT_EQ(r.go(std::string("a.obj ") + t, LinkStage::Command), 2);
        EXPECT_TRUE(r.said("\nERROR 22:  ")) << r.con.out;
    }
    LinkRun r;
    EXPECT_EQ(r.go("a.obj ASSIGN(" + n41 + "(1))", LinkStage::Command), 2);
    // The echo ends in # right after the name, before its address, so the length itself is refused
    // and not what follows.
    EXPECT_TRUE(r.said("  A.OBJ ASSIGN(" + n41 + "#\n")) << r.con.out;
}

TEST(LinkAssign, PublicsOfTheFirstModule) {
    Folder f("asg-pubs");
    // The first module waits for VECT itself; the second one for X.
    f.put("a.obj", {theadr("A"), extdef({"VECT"}), modend_plain()});
    f.put("b.obj", {theadr("B"), extdef({"X"}), modend_plain()});
    LinkRun r;
    // Each address splits into a frame of address / 16 and an offset of address % 16: 12345H gives
    // frame 1234H and offset 5, 100H gives frame 10H and offset 0.
    ASSERT_EQ(r.go("a.obj, b.obj ASSIGN(VECT(100H)) ASSIGN(X(12345H))"), 0) << r.con.out;
    ASSERT_EQ(r.L.modules.size(), 2u);
    const auto& a = r.L.modules[0];
    struct Want {
        const char* name;
        unsigned frame, offset;
    } wants[] = {{"VECT", 0x10, 0}, {"X", 0x1234, 5}};
    ASSERT_EQ(a.bases.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(wants[i].name);
        const pub_entry* p = find_pub(a, wants[i].name);
        ASSERT_NE(p, nullptr);
        // Compares addresses, not values: if adding a later base moved the earlier ones, the first
        // public would point at a stale place and fail here.
        EXPECT_EQ(p->base, &a.bases[i]);  // bases in the order of the entries
        EXPECT_EQ(p->base->grp, 0);
        EXPECT_EQ(p->base->seg, 0);
        EXPECT_EQ(p->base->frame, wants[i].frame);
        EXPECT_EQ(p->offset, wants[i].offset);
        EXPECT_FALSE(p->local);
        EXPECT_NE(p->type, 0);  // the module's default type
    }
    // Only module B asks for X, yet the public belongs to module A; being asked for does not
    // decide where it goes.
    EXPECT_EQ(find_pub(r.L.modules[1], "X"), nullptr);
    // Both waiting externals are resolved by the new publics.
    EXPECT_TRUE(a.exts[0].resolved);
    EXPECT_EQ(a.exts[0].pub, find_pub(a, "VECT"));
    EXPECT_TRUE(r.L.modules[1].exts[0].resolved);
    // B's external points at the very entry held by A, not at a copy.
    EXPECT_EQ(r.L.modules[1].exts[0].pub, find_pub(a, "X"));
}

// The module's own 0500:0020 wins over the assigned 100H, and the clash is a warning, so the link
// still returns 0. The warning's number depends on whether the module has overlays.
TEST(LinkAssign, NameTheModuleDefinesKeepsTheModulesPublic) {
    struct Case {
        const char* what;
        std::vector<Bytes> first;
        const char* warning;
    };
    const Case cases[] = {
        {"plain module", {theadr("A"), pubdef(0, 0, {{"VECT", 0x20}}, 0x500), modend_plain()},
         "\nWARNING 10:  Different value for\n  FILE:  a.obj\n  MODULE:  A\n  SYMBOL:  VECT\n"},
        {"overlay module",
         {rheadr("A", 1), Rec(OVLDEF).name("OA").dw(0).b(0), pubdef(0, 0, {{"VECT", 0x20}}, 0x500), modend_plain()},
         "\nWARNING 37:  Defferent publics for external in root\n  FILE:  a.obj\n  MODULE:  A\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f("asg-dup");
        f.put("a.obj", c.first);
        LinkRun r;
        ASSERT_EQ(r.go("a.obj ASSIGN(VECT(100H), OTHER(20H))"), 0) << r.con.out;
        EXPECT_TRUE(r.said(c.warning)) << r.con.out;
        const pub_entry* p = find_pub(r.L.modules[0], "VECT");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->offset, 0x20u);
        EXPECT_EQ(p->base->frame, 0x500);
        // The next entry is still made.
        ASSERT_NE(find_pub(r.L.modules[0], "OTHER"), nullptr);
        // One base comes from the module's PUBDEF and one from OTHER; the refused VECT entry must
        // leave none behind.
        EXPECT_EQ(r.L.modules[0].bases.size(), 2u);
    }
}

TEST(LinkAssign, AssignSupersedesACommunal) {
    Folder f("asg-comm");
    f.put("a.obj", {theadr("A"), Rec(COMDEF).name("CV").b(0).b(0x62).b(4), modend_plain()});
    LinkRun r;
    ASSERT_EQ(r.go("a.obj ASSIGN(CV(200H))"), 0) << r.con.out;
    // The communal stays in the store and is only marked, so code that walks the store has to look
    // at the flag.
    ASSERT_EQ(r.L.comm.store.size(), 1u);
    EXPECT_TRUE(r.L.comm.store.front().superseded);
    ASSERT_NE(find_pub(r.L.modules[0], "CV"), nullptr);
}

TEST(LinkAssign, OnlyTheFirstObjectModuleGetsThePublics) {
    Folder f("asg-first");
    f.put("a.obj", tiny_module("A"));
    f.put("b.obj", tiny_module("B"));
    LinkRun r;
    ASSERT_EQ(r.go("a.obj, b.obj ASSIGN(V(10H))"), 0) << r.con.out;
    EXPECT_NE(find_pub(r.L.modules[0], "V"), nullptr);
    EXPECT_EQ(find_pub(r.L.modules[1], "V"), nullptr);
    // Not even an unused base may be left in a module that gets no publics.
    EXPECT_TRUE(r.L.modules[1].bases.empty());
}

// A library given first loads nothing (no external waits yet), so the
// object file after it holds the first module of the link and gets the
// publics; a library member read after the first module never does.
TEST(LinkAssign, LibraryBeforeTheFirstObjectModule) {
    Folder f("asg-lib");
    Image lib_mod;
    lib_mod.add(theadr("M1")).add(pubdef(0, 0, {{"NEED", 0}}, 0x100)).add(modend_plain());
    write_library("l.lib", {member("M1", lib_mod.data)});
    f.put("a.obj", {theadr("A"), extdef({"NEED"}), modend_plain()});
    struct Case {
        const char* cmd;
        std::size_t modules;
    };
    // In the first order NEED finds no definition, because the library was passed before a.obj
    // asked for it, and the run still returns 0. In the second order M1 is loaded as module two.
    const Case cases[] = {{"l.lib, a.obj ASSIGN(V(10H))", 1}, {"a.obj, l.lib ASSIGN(V(10H))", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        LinkRun r;
        ASSERT_EQ(r.go(c.cmd), 0) << r.con.out;
        ASSERT_EQ(r.L.modules.size(), c.modules);
        EXPECT_EQ(*r.L.modules[0].name, "A");
        EXPECT_NE(find_pub(r.L.modules[0], "V"), nullptr);
        // With the library first there is no second module to index.
        if (c.modules == 2) {
            EXPECT_EQ(find_pub(r.L.modules[1], "V"), nullptr);
        }
    }
}

// ---------------------------------------------------------------- ASSUMEROOT

std::vector<Bytes> root_file(bool with_ovldef, const std::string& second = "ROOTB") {
    // PROG, the name in the RHEADR, is not among the names the tests expect; only those from
    // THEADR records are. The LEDATA between them must be passed over.
    std::vector<Bytes> recs{rheadr("PROG", 1), lnames({"", "CODE"}), theadr("ROOTA"),
                            Rec(LEDATA).b(1).w(0).b(0x90), theadr(second)};
    // Leaving this record out makes the file unfit as a root file, which BadRootFiles expects as
    // error 61.
    if (with_ovldef) recs.push_back(Rec(OVLDEF).name("ROOT").dw(0).b(0));
    recs.push_back(modend_plain());
    // Never read: after the first MODEND.
    recs.push_back(theadr("AFTER"));
    return recs;
}

TEST(LinkAssumeRoot, ReadsTheRootModuleNames) {
    Folder f("asr-read");
    f.put("a.obj", tiny_module("A"));
    f.put("root.lnk", root_file(true));
    f.put("other.lnk", root_file(true, "ROOTC"));
    LinkRun r;
    ASSERT_EQ(r.go("a.obj OVERLAY ASSUMEROOT(root.lnk)", LinkStage::Command), 0) << r.con.out;
    EXPECT_TRUE(r.L.set.assumeroot_flag);
    // The rest of the command is upper-cased, but a file name must keep its case or it would not
    // open on a case-sensitive file system.
    EXPECT_EQ(r.L.set.root_file, "root.lnk");  // as typed
    EXPECT_EQ(r.L.set.root_mod_list, (std::vector<std::string>{"ROOTA", "ROOTB"}));
    EXPECT_FALSE(r.L.in.is_open());
    // A later ASSUMEROOT replaces the names.
    LinkRun r2;
    // OV and AR are the short forms. Had the second control appended, the list would hold ROOTA
    // twice and ROOTB as well.
    ASSERT_EQ(r2.go("a.obj OV AR(root.lnk) AR(other.lnk)", LinkStage::Command), 0) << r2.con.out;
    EXPECT_EQ(r2.L.set.root_mod_list, (std::vector<std::string>{"ROOTA", "ROOTC"}));
}

TEST(LinkAssumeRoot, BeforeOverlayOnlyWarns) {
    Folder f("asr-warn");
    f.put("a.obj", tiny_module("A"));
    LinkRun r;
    // The file is not even looked at.
    ASSERT_EQ(r.go("a.obj ASSUMEROOT(NOFILE.LNK) OVERLAY", LinkStage::Command), 0) << r.con.out;
    EXPECT_TRUE(r.said("\nWARNING 62:  Assumeroot control meaningful only with overlays\n")) << r.con.out;
    // The flag is set although no names were read, so a set flag does not promise a filled list.
    EXPECT_TRUE(r.L.set.assumeroot_flag);
    EXPECT_TRUE(r.L.set.root_mod_list.empty());
    ASSERT_EQ(r.L.msg.warnings().size(), 1u);
    EXPECT_TRUE(r.L.msg.warnings()[0].args.empty());
}

TEST(LinkAssumeRoot, BadRootFiles) {
    // When write is false the file is never created, which tests a missing file, not an empty one.
    struct Case {
        const char* what;
        std::vector<Bytes> recs;
        bool write;
        std::string expect;
    };
    // Each row fails a different check. The 41-letter name is reported with type 80, the THEADR
    // that holds it, and the last row shows that an OVLDEF does not excuse a file that ends before
    // its MODEND.
    const Case cases[] = {
        {"missing", {}, false, "\nERROR 59:  I/O error with root-file in assumeroot control\n  FILE:  root.lnk\n"},
        {"no OVLDEF", root_file(false), true,
         "\nERROR 61:  Root-file in assumeroot control is not proper object file\n  FILE:  root.lnk\n"},
        {"module name of 41", root_file(true, std::string(41, 'M')), true,
         "\nERROR 23:  Bad object file\n  FILE:  root.lnk\n  RECORD TYPE : 80  \n"},
        {"checksum", {theadr("R"), Rec(LEDATA).b(1).w(0).bytes_bad_checksum(), modend_plain()}, true,
         "\nERROR 6:  Check sum error\n  FILE:  root.lnk\n"},
        {"no MODEND", {theadr("R"), Rec(OVLDEF).name("ROOT").dw(0).b(0)}, true, "\nERROR 23:  Bad object file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f("asr-bad");
        f.put("a.obj", tiny_module("A"));
        if (c.write) f.put("root.lnk", c.recs);
        LinkRun r;
        // OVERLAY must come first here, or the linker would only warn and never open the root
        // file.
        EXPECT_EQ(r.go("a.obj OVERLAY ASSUMEROOT(root.lnk)", LinkStage::Command), 2);
        EXPECT_TRUE(r.said(c.expect)) << r.con.out;
    }
}

}  // namespace

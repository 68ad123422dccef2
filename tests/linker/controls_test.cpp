// The linker's controls: every keyword and abbreviation with its setting,
// the argument forms, and the syntax errors.
#include <gtest/gtest.h>

#include <functional>

#include "support/link_harness.h"
#include "linker/settings.h"

namespace {

using namespace lnktest;
using namespace omftest;
using zollink::LinkStage;
using zollink::Linker;
using zollink::NoWarn;
using zollink::Settings;

// True when the settings are those of a command without controls. It serves the rows whose control
// is accepted without any effect, such as NOBIND or ORDER.
bool defaults(const Settings& s) {
    const Settings d;
    return s.obj_comments == d.obj_comments && s.obj_lines == d.obj_lines && s.obj_symbols == d.obj_symbols &&
           s.obj_type == d.obj_type && s.prt_comments == d.prt_comments && s.prt_lines == d.prt_lines &&
           s.prt_symbols == d.prt_symbols && s.prt_type == d.prt_type && s.map_flag == d.map_flag &&
           s.obj_publics.publics_on && s.prt_publics.publics_on && !s.obj_publics.has_except &&
           s.symbol_columns == 2 && !s.has_out_mod_name && !s.ovl_name.on && s.rename_list.empty() &&
           !s.initcode_flag && s.case_flag && s.sort_flag && !s.srcheader_flag && !s.fastload_flag &&
           s.nowarn_mode == NoWarn::None && s.assign_list.empty() && !s.assumeroot_flag;
}

// Compares the comments, lines, symbols and type switches for the linked module and for the print
// file. The publics are kept in a structure of their own, so callers that test PURGE check them
// separately.
bool four(const Settings& s, bool obj, bool prt) {
    return s.obj_comments == obj && s.obj_lines == obj && s.obj_symbols == obj && s.obj_type == obj &&
           s.prt_comments == prt && s.prt_lines == prt && s.prt_symbols == prt && s.prt_type == prt;
}

// Runs each control in three spellings and looks at the setting it leaves behind. The rows double
// as a check of the keyword table, so a new keyword needs a row at the same position.
TEST(LinkControls, EveryKeywordAndAbbreviation) {
    using Check = std::function<bool(const Linker&)>;
    struct Row {
        const char* word;
        const char* abbr;
        // Many switches are on by default, so the opposite control goes first; otherwise the row
        // would pass even if the control did nothing.
        const char* before;  // controls written first
        const char* args;    // written right after the control
        // 0 for an accepted command, 2 for a syntax error as with EXCEPT standing alone, and 1 for
        // BIND and PCEXE.
        int status;
        // Null for the rows whose command is not accepted, where there is no setting to look at.
        Check check;
    };
    const Row rows[] = {
        {"BIND", "BI", "", "", 1, nullptr},
        {"NOBIND", "NOBI", "", "", 0, [](const Linker& L) { return defaults(L.set); }},
        {"COMMENTS", "CM", "NOCOMMENTS", "", 0,
         [](const Linker& L) { return L.set.obj_comments && L.set.prt_comments; }},
        {"NOCOMMENTS", "NOCM", "", "", 0,
         [](const Linker& L) { return !L.set.obj_comments && !L.set.prt_comments && L.set.obj_lines; }},
        {"LINES", "LI", "NOLINES", "", 0, [](const Linker& L) { return L.set.obj_lines && L.set.prt_lines; }},
        {"NOLINES", "NOLI", "", "", 0,
         [](const Linker& L) { return !L.set.obj_lines && !L.set.prt_lines && L.set.obj_comments; }},
        {"MAP", "MA", "NOMAP", "", 0, [](const Linker& L) { return L.set.map_flag; }},
        {"NOMAP", "NOMA", "", "", 0, [](const Linker& L) { return !L.set.map_flag; }},
        {"MEMPOOL", "MP", "", "", 0, [](const Linker& L) { return defaults(L.set); }},
        {"NAME", "NA", "", "(PROG)", 0,
         [](const Linker& L) { return L.set.has_out_mod_name && L.set.out_mod_name == "PROG"; }},
        {"OBJECTCONTROLS", "OC", "", "(NOLINES)", 0,
         [](const Linker& L) { return !L.set.obj_lines && L.set.prt_lines; }},
        {"ORDER", "OD", "", "", 0, [](const Linker& L) { return defaults(L.set); }},
        {"OVERLAY", "OV", "", "", 0, [](const Linker& L) { return L.set.ovl_name.on && !L.set.ovl_name.named(); }},
        {"NOOVERAY", "NOOV", "OVERLAY(X)", "", 0,
         [](const Linker& L) { return !L.set.ovl_name.on && L.set.ovl_name.name.empty(); }},
        {"PRINT", "PR", "NOPRINT", "", 0,
         [](const Linker& L) { return L.cmd.print_name.kind == zc::PrintName::Named && L.cmd.print_name.name == "a.mp1"; }},
        {"NOPRINT", "NOPR", "", "", 0,
         [](const Linker& L) { return L.cmd.print_name.is_none() && !L.set.map_flag; }},
        {"PRINTCONTROLS", "PC", "", "(NOTYPE)", 0, [](const Linker& L) { return L.set.obj_type && !L.set.prt_type; }},
        {"PUBLICS", "PL", "NOPUBLICS", "", 0,
         [](const Linker& L) { return L.set.obj_publics.publics_on && L.set.prt_publics.publics_on; }},
        {"NOPUBLICS", "NOPL", "", "", 0,
         [](const Linker& L) { return !L.set.obj_publics.publics_on && !L.set.prt_publics.publics_on; }},
        {"PURGE", "PU", "", "", 0,
         [](const Linker& L) {
             // PURGE is the sum of the NO forms of the four switches and of the publics, for both
             // the linked module and the print file.
             return four(L.set, false, false) && !L.set.obj_publics.publics_on && !L.set.prt_publics.publics_on;
         }},
        {"NOPURGE", "NOPU", "PURGE", "", 0,
         [](const Linker& L) {
             return four(L.set, true, true) && L.set.obj_publics.publics_on && L.set.prt_publics.publics_on;
         }},
        {"RENAMEGROUPS", "RG", "", "(A TO B)", 0,
         [](const Linker& L) {
             return L.set.rename_list == std::vector<std::pair<std::string, std::string>>{{"A", "B"}};
         }},
        {"SEGSIZE", "SS", "", "", 0, [](const Linker& L) { return defaults(L.set); }},
        {"SYMBOLS", "SB", "NOSYMBOLS", "", 0, [](const Linker& L) { return L.set.obj_symbols && L.set.prt_symbols; }},
        {"NOSYMBOLS", "NOSB", "", "", 0,
         [](const Linker& L) { return !L.set.obj_symbols && !L.set.prt_symbols && L.set.obj_type; }},
        {"SYMBOLCOLUMNS", "SC", "", "(3)", 0, [](const Linker& L) { return L.set.symbol_columns == 3; }},
        {"TYPE", "TY", "NOTYPE", "", 0, [](const Linker& L) { return L.set.obj_type && L.set.prt_type; }},
        {"NOTYPE", "NOTY", "", "", 0,
         [](const Linker& L) { return !L.set.obj_type && !L.set.prt_type && L.set.obj_symbols; }},
        {"PUBLICSONLY", "PO", "", "(p.obj)", 0,
         [](const Linker& L) {
             // The file is appended to the input list behind a.obj and carries the flag itself;
             // the ordinary input keeps its own flag off.
             const auto& in = L.cmd.input_list;
             return in.size() == 2 && !in[0].pubonly && in[1].pubonly && in[1].name == "p.obj";
         }},
        {"EXCEPT", "EC", "", "(A)", 2, nullptr},
        {"ASSIGN", "AS", "", "(X(10H))", 0,
         [](const Linker& L) {
             // The trailing H makes the number hexadecimal, so 10H is stored as 16.
             return L.set.assign_list.size() == 1 && L.set.assign_list[0].name == "X" &&
                    L.set.assign_list[0].address == 0x10;
         }},
        {"ASSUMEROOT", "AR", "", "(ROOT.LNK)", 0,
         [](const Linker& L) { return L.set.assumeroot_flag && L.set.root_file == "ROOT.LNK"; }},
        {"FASTLOAD", "FL", "", "", 0, [](const Linker& L) { return L.set.fastload_flag; }},
        {"NOFASTLOAD", "NOFL", "FASTLOAD", "", 0, [](const Linker& L) { return !L.set.fastload_flag; }},
        {"INITCODE", "IC", "", "", 0, [](const Linker& L) { return L.set.initcode_flag; }},
        {"PCEXE", "PCEXE", "", "", 1, nullptr},
        {"CASE", "CA", "NOCASE", "", 0, [](const Linker& L) { return L.set.case_flag; }},
        {"NOCASE", "NOCA", "", "", 0, [](const Linker& L) { return !L.set.case_flag; }},
        {"SORT", "ST", "NOSORT", "", 0, [](const Linker& L) { return L.set.sort_flag; }},
        {"NOSORT", "NOST", "", "", 0, [](const Linker& L) { return !L.set.sort_flag; }},
        {"WARNINGS", "WA", "NOWARNINGS", "", 0, [](const Linker& L) { return L.set.nowarn_mode == NoWarn::None; }},
        {"NOWARNINGS", "NOWA", "", "", 0, [](const Linker& L) { return L.set.nowarn_mode == NoWarn::All; }},
        {"SRCHEADER", "SH", "", "", 0, [](const Linker& L) { return L.set.srcheader_flag; }},
    };
    // This must hold before the loop, which uses the row number as a subscript into the keyword
    // table.
    ASSERT_EQ(std::size(rows), zollink::lnk_keywords().size());
    Folder f("ctl-keywords");
    f.put("a.obj", tiny_module("A"));
    f.put("p.obj", tiny_module("P"));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        // The control number is the row's position.
        EXPECT_EQ(zollink::lnk_keywords()[i].word, row.word);
        std::string lower(row.abbr);
        // The cast to unsigned char is needed because tolower is undefined for negative values.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The lower-case abbreviation shows that controls are recognized in either case.
        for (const std::string& spelling : {std::string(row.word), std::string(row.abbr), lower}) {
            SCOPED_TRACE(spelling);
            // A fresh run for each spelling, so that no setting of an earlier command can make a
            // check pass.
            LinkRun r;
            // The row for COMMENTS, for example, gives "a.obj NOCOMMENTS CM". The arguments follow
            // the control with no blank between.
            const std::string cmd = std::string("a.obj ") + row.before + " " + spelling + row.args;
            EXPECT_EQ(r.go(cmd, LinkStage::Command), row.status) << r.con.out;
            if (row.check) {
                EXPECT_TRUE(row.check(r.L)) << cmd;
            }
        }
    }
}

TEST(LinkControls, SyntaxErrorsMarkTheScanPosition) {
    // One character more than the 40 that a name in RENAMEGROUPS or EXCEPT may have. There it is
    // an error, while NAME and OVERLAY cut a long name instead.
    const std::string n41(41, 'N');
    struct Case {
        std::string tail;
        // The mark stands right after the token that could not be accepted. In NAME(A$B) the token
        // is the whole of A$B, but in OVERLAY(A-B) the '-' ends the name and is itself the
        // offending token. A control without arguments already fails at the opening parenthesis,
        // hence "ORDER(#".
        std::string marked;  // the command text up to the mark
    };
    const Case cases[] = {
        {"FOO", "FOO#"},
        {"ORDER(X)", "ORDER(#"},
        {"NOBIND(X)", "NOBIND(#"},
        {"EXCEPT(A)", "EXCEPT#"},
        {"PUBLICS,LINES", "PUBLICS,#"},
        {"PUBLICS)", "PUBLICS)#"},
        {"PUBLICS EXCEPT A", "PUBLICS EXCEPT A#"},
        {"PUBLICS EXCEPT(A B)", "PUBLICS EXCEPT(A B#"},
        {"OVERLAY(A$B)", "OVERLAY(A$B#"},
        {"OVERLAY(A-B)", "OVERLAY(A-#"},
        {"NAME X", "NAME X#"},
        {"NAME(A$B)", "NAME(A$B#"},
        {"NAME(X", "NAME(X#"},
        {"SYMBOLCOLUMNS(0)", "SYMBOLCOLUMNS(0#"},
        {"SYMBOLCOLUMNS(5)", "SYMBOLCOLUMNS(5#"},
        {"SC(4X)", "SC(4X#"},
        {"SC(80000000H)", "SC(80000000H#"},
        {"RENAMEGROUPS(A TOO B)", "RENAMEGROUPS(A TOO#"},
        {"RG(A TO B C TO D)", "RG(A TO B C#"},
        {"RG(A TO)", "RG(A TO)#"},
        {"RG(" + n41 + " TO B)", "RG(" + n41 + "#"},
        {"RG(A TO " + n41 + ")", "RG(A TO " + n41 + "#"},
        {"PL EXCEPT(" + n41 + ")", "PL EXCEPT(" + n41 + "#"},
        {"NOWARNINGS(12,X)", "NOWARNINGS(12,X#"},
        {"NOWARNINGS()", "NOWARNINGS()#"},
        {"OC(MAP)", "OC(MAP#"},
        {"OC(LINES", "OC(LINES#"},
        {"OC LINES", "OC LINES#"},
        {"PC(PUBLICS EXCEPT(A) NOLINES)", "PC(PUBLICS EXCEPT(A) NOLINES#"},
        {"PRINT(", "PRINT(#"},
        {"PRINT(P.MP1 X", "PRINT(P.MP1 X#"},
        {"PO(", "PO(#"},
        {"PO(P.OBJ X)", "PO(P.OBJ X#"},
    };
    Folder f("ctl-syntax");
    f.put("a.obj", tiny_module("A"));
    f.put("p.obj", tiny_module("P"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        LinkRun r;
        EXPECT_EQ(r.go("a.obj " + c.tail, LinkStage::Command), 2);
        // The echoed command is in upper case although a.obj is typed in lower case, and it stops
        // at the mark. The rest of the tail must not appear, which the newline after it makes sure
        // of.
        EXPECT_TRUE(r.said("\nERROR 22:  Invalid syntax, error in command tail near #\n  A.OBJ " + c.marked + "\n"))
            << r.con.out;
    }
}

TEST(LinkControls, PublicsSettings) {
    struct Case {
        const char* tail;
        // The expected state is given once for the linked module and once for the print file, as
        // OBJECTCONTROLS and PRINTCONTROLS can make them differ.
        bool obj_on;
        std::vector<std::string> obj_except;
        bool prt_on;
        std::vector<std::string> prt_except;
    };
    // A control outside OC and PC sets both sides, and one inside sets its own side. After
    // NOPUBLICS OC(PUBLICS) the linked module therefore has publics and the print file has none. A
    // later PUBLICS without EXCEPT empties the list, but an unrelated control such as NOLINES
    // leaves it alone. NOPUBLICS keeps its exceptions too.
    const Case cases[] = {
        {"PUBLICS EXCEPT(A,B)", true, {"A", "B"}, true, {"A", "B"}},
        {"NOPUBLICS EXCEPT(MAIN)", false, {"MAIN"}, false, {"MAIN"}},
        {"PL EC(X)", true, {"X"}, true, {"X"}},
        {"NOPUBLICS OC(PUBLICS)", true, {}, false, {}},
        {"OC(NOPUBLICS, LINES)", false, {}, true, {}},
        {"OC(NOPUBLICS EXCEPT(K), NOLINES)", false, {"K"}, true, {}},
        {"PC(NOPL)", true, {}, false, {}},
        {"PUBLICS EXCEPT(A) PUBLICS", true, {}, true, {}},
        {"PUBLICS EXCEPT(A) NOLINES", true, {"A"}, true, {"A"}},
    };
    Folder f("ctl-publics");
    f.put("a.obj", tiny_module("A"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        LinkRun r;
        ASSERT_EQ(r.go(std::string("a.obj ") + c.tail, LinkStage::Command), 0) << r.con.out;
        EXPECT_EQ(r.L.set.obj_publics.publics_on, c.obj_on);
        EXPECT_EQ(r.L.set.obj_publics.except, c.obj_except);
        // The flag and the list must agree: the flag is set exactly when the list has names.
        EXPECT_EQ(r.L.set.obj_publics.has_except, !c.obj_except.empty());
        EXPECT_EQ(r.L.set.prt_publics.publics_on, c.prt_on);
        EXPECT_EQ(r.L.set.prt_publics.except, c.prt_except);
    }
}

// PURGE inside PRINTCONTROLS clears the print side, and the same result is then reached from the
// other direction.
TEST(LinkControls, PrintControlsPurgeLeavesTheLinkedModuleAlone) {
    Folder f("ctl-pcpurge");
    f.put("a.obj", tiny_module("A"));
    LinkRun r;
    ASSERT_EQ(r.go("a.obj PRINTCONTROLS(PURGE)", LinkStage::Command), 0);
    EXPECT_TRUE(four(r.L.set, true, false));
    EXPECT_TRUE(r.L.set.obj_publics.publics_on);
    EXPECT_FALSE(r.L.set.prt_publics.publics_on);
    LinkRun r2;
    // Controls take effect from left to right: PURGE clears both sides first, then OC(NOPURGE)
    // restores the linked module's side.
    ASSERT_EQ(r2.go("a.obj PURGE OC(NOPURGE)", LinkStage::Command), 0);
    EXPECT_TRUE(four(r2.L.set, true, false));
    EXPECT_TRUE(r2.L.set.obj_publics.publics_on);
}

TEST(LinkControls, NamesAndLaterControlsWin) {
    Folder f("ctl-names");
    f.put("a.obj", tiny_module("A"));
    // Ten characters above the limit of 40, to show that NAME and OVERLAY keep the first 40 and
    // report no error.
    const std::string n50(50, 'Q');
    struct Case {
        std::string tail;
        // The checks hold their own EXPECT macros, so they return nothing and a failure points at
        // the setting concerned.
        std::function<void(const Settings&)> check;
    };
    // A repeated control replaces the earlier one as a whole. A bare OVERLAY after OVERLAY(A)
    // drops the name, and a second RENAMEGROUPS starts a new list instead of adding to the first.
    // Numbers may carry a base letter: 4D is decimal and 100B is binary, both giving 4 columns.
    // Names are stored in upper case.
    const Case cases[] = {
        {"NAME(" + n50 + ")", [](const Settings& s) { EXPECT_EQ(s.out_mod_name, std::string(40, 'Q')); }},
        {"OVERLAY(" + n50 + ")", [](const Settings& s) { EXPECT_EQ(s.ovl_name.name, std::string(40, 'Q')); }},
        {"NAME(a?@:._9)", [](const Settings& s) { EXPECT_EQ(s.out_mod_name, "A?@:._9"); }},
        {"NAME(A) NAME(B)", [](const Settings& s) { EXPECT_EQ(s.out_mod_name, "B"); }},
        {"OVERLAY(root)", [](const Settings& s) { EXPECT_EQ(s.ovl_name.name, "ROOT"); }},
        {"OVERLAY(A) OVERLAY",
         [](const Settings& s) {
             EXPECT_TRUE(s.ovl_name.on);
             EXPECT_FALSE(s.ovl_name.named());
         }},
        {"OVERLAY(A) NOOVERAY OVERLAY(B)", [](const Settings& s) { EXPECT_EQ(s.ovl_name.name, "B"); }},
        {"RENAMEGROUPS(DGROUP TO DATA, CGROUP to CODE)",
         [](const Settings& s) {
             // The pairs keep the order in which they were typed. A comma may separate them, and
             // the word TO is also accepted in lower case.
             const std::vector<std::pair<std::string, std::string>> want{{"DGROUP", "DATA"}, {"CGROUP", "CODE"}};
             EXPECT_EQ(s.rename_list, want);
         }},
        {"RG(A TO B) RG(C TO D)",
         [](const Settings& s) {
             const std::vector<std::pair<std::string, std::string>> want{{"C", "D"}};
             EXPECT_EQ(s.rename_list, want);
         }},
        {"SYMBOLCOLUMNS(4)", [](const Settings& s) { EXPECT_EQ(s.symbol_columns, 4); }},
        {"SC(4D)", [](const Settings& s) { EXPECT_EQ(s.symbol_columns, 4); }},
        {"SC(1) SC(100B)", [](const Settings& s) { EXPECT_EQ(s.symbol_columns, 4); }},
        {"NOLINES LINES NOLINES", [](const Settings& s) { EXPECT_FALSE(s.obj_lines); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        LinkRun r;
        ASSERT_EQ(r.go("a.obj " + c.tail, LinkStage::Command), 0) << r.con.out;
        c.check(r.L.set);
    }
}

TEST(LinkControls, WarningSuppression) {
    Folder f("ctl-nowarn");
    f.put("a.obj", tiny_module("A"));
    std::string many = "NOWARNINGS(";
    // The list holds the number 9 three hundred times, so warning 9 is the one it may hide.
    for (int i = 0; i < 300; ++i) many += (i ? "," : "") + std::string("9");
    many += ")";
    struct Case {
        std::string tail;
        // Warning numbers that must still be reported, and those that must be suppressed, once the
        // command has been read.
        std::vector<int> shown, hidden;
    };
    // A new NOWARNINGS list replaces the old one, so after (9) and then (10) warning 9 shows
    // again. 1001B, 0AH and 11Q are 9, 10 and 9 in binary, hexadecimal and octal. 65545 is 65536 +
    // 9, which leaves 9 in the low 16 bits.
    const Case cases[] = {
        {"", {9, 10, 73}, {}},
        {"NOWARNINGS", {}, {9, 10, 73}},
        {"NOWARNINGS(9,10)", {11, 73}, {9, 10}},
        {"NOWARNINGS(9,10) WARNINGS", {9, 10, 73}, {}},
        {"NOWARNINGS WARNINGS", {9, 10, 73}, {}},
        {"NOWARNINGS(9) NOWARNINGS(10)", {9}, {10}},
        {"NOWARNINGS(1001B, 0AH, 11Q)", {8}, {9, 10}},
        {"NOWA(65545)", {10}, {9}},  // the low 16 bits count
        // However many numbers the list holds, it never means "all".
        {many, {10, 73}, {9}},
    };
    for (const Case& c : cases) {
        // The tail with 300 numbers would swamp the trace, so its first 40 characters stand for
        // it.
        SCOPED_TRACE(c.tail.substr(0, 40));
        LinkRun r;
        ASSERT_EQ(r.go("a.obj " + c.tail, LinkStage::Command), 0) << r.con.out;
        for (int n : c.shown) EXPECT_TRUE(zollink::warn_on(r.L, n)) << n;
        for (int n : c.hidden) EXPECT_FALSE(zollink::warn_on(r.L, n)) << n;
    }
}

TEST(LinkControls, SuppressedWarningLeavesNoTraceAndErrorsStillShow) {
    Folder f("ctl-nowarn-run");
    f.put("a.obj", tiny_module("A"));
    f.put("bad.obj", {theadr("B"), Rec(0xC0).b(0)});
    LinkRun r;
    // OVERLAY together with INITCODE raises warning 73, which the list suppresses. The status must
    // be 0 as for a link without warnings.
    ASSERT_EQ(r.go("a.obj OVERLAY INITCODE NOWARNINGS(73)"), 0);
    EXPECT_FALSE(r.said("WARNING"));
    // A suppressed warning must be missing from the stored list as well as from the console.
    EXPECT_TRUE(r.L.msg.warnings().empty());
    EXPECT_FALSE(r.L.set.initcode_flag);  // the switch still goes off
    LinkRun e;
    // A bare NOWARNINGS hides every warning, but errors do not pass through that filter: the bad
    // object still gives its message and status 2.
    EXPECT_EQ(e.go("bad.obj NOWARNINGS"), 2);
    EXPECT_TRUE(e.said("\nERROR 23:  Bad object file\n"));
}

// Files named in PUBLICSONLY join the same list as ordinary inputs, at the place where the control
// stands. A name without an extension gets .obj, and empty items between commas are skipped.
TEST(LinkControls, PublicsOnlyFiles) {
    Folder f("ctl-po");
    f.put("a.obj", tiny_module("A"));
    f.put("p.obj", tiny_module("P"));
    f.put("q.obj", tiny_module("Q"));
    struct Case {
        const char* cmd;
        std::vector<std::pair<std::string, bool>> inputs;
    };
    const Case cases[] = {
        {"PUBLICSONLY(p, q.obj), a", {{"p.obj", true}, {"q.obj", true}, {"a.obj", false}}},
        {"a PO(p)", {{"a.obj", false}, {"p.obj", true}}},
        {"a PO(,p,,q)", {{"a.obj", false}, {"p.obj", true}, {"q.obj", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        LinkRun r;
        ASSERT_EQ(r.go(c.cmd, LinkStage::Command), 0) << r.con.out;
        std::vector<std::pair<std::string, bool>> got;
        // Name and flag are compared together and in order, so a file that is misplaced or wrongly
        // flagged fails the case.
        for (const auto& e : r.L.cmd.input_list) got.emplace_back(e.name, e.pubonly);
        EXPECT_EQ(got, c.inputs);
    }
    // The file is looked for while the command is being read, and the message shows the name with
    // its added extension.
    LinkRun missing;
    EXPECT_EQ(missing.go("a PO(nothere)", LinkStage::Command), 2);
    EXPECT_TRUE(missing.said("FILE DOESN'T EXIST :  nothere.obj\n")) << missing.con.out;
}

TEST(LinkControls, PrintFileName) {
    Folder f("ctl-print");
    f.put("a.obj", tiny_module("A"));
    {
        LinkRun r;
        // The name also keeps its mixed case, unlike the names given to NAME and OVERLAY, which
        // are turned to upper case.
        ASSERT_EQ(r.go("a.obj TO out.lnk PRINT(My.Map)", LinkStage::Command), 0) << r.con.out;
        EXPECT_EQ(r.L.cmd.print_name.name, "My.Map");  // as typed, no extension added
    }
    {
        LinkRun r;
        // A bare PRINT after PRINT(file) goes back to the default name, made from a.obj with the
        // extension mp1.
        ASSERT_EQ(r.go("a.obj PRINT(x.map) PRINT", LinkStage::Command), 0);
        EXPECT_EQ(r.L.cmd.print_name.name, "a.mp1");
    }
    {
        LinkRun r;
        // The directory does not exist, so the print file can't be created. That already fails at
        // the command stage, with status 2.
        EXPECT_EQ(r.go("a.obj PRINT(nodir/x.map)", LinkStage::Command), 2);
        EXPECT_TRUE(r.said("\nERROR 2 : I/O ERROR \n \t     CAN'T CREATE A NEW FILE :  nodir/x.map\n")) << r.con.out;
    }
}

// Naming a file in PRINT must not destroy its contents when the command is refused, whatever the
// reason.
TEST(LinkControls, PrintNameNeverCostsAFile) {
    Folder f("ctl-print-keep");
    const std::string a = f.put("a.obj", tiny_module("A"));
    // The contents are read before the run, as the comparison afterwards needs the bytes from
    // before the link touched anything.
    const Bytes a_bytes = read_file(a);
    const Bytes kept{'k', 'e', 'e', 'p'};
    f.put_raw("old.map", kept);
    // The print file is an input: refused, and the input stays as it was.
    LinkRun r;
    EXPECT_EQ(r.go("a.obj PRINT(a.obj)"), 2);
    EXPECT_EQ(read_file(a), a_bytes);
    // A command that fails after PRINT(file) leaves that file as it was.
    LinkRun r2;
    // The unknown control comes after PRINT, so the print name has been accepted by the time the
    // command fails. Emptying the file as soon as its name is read would lose "keep".
    EXPECT_EQ(r2.go("a.obj PRINT(old.map) NOSUCHCONTROL"), 2);
    EXPECT_EQ(read_file("old.map"), kept);
}

}  // namespace

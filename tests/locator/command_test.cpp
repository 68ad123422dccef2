// The locator's control language: every control's syntax, storage,
// limits, duplicate checks and errors, read up to the end of the command.
#include <functional>

#include "loc_harness.h"

namespace {

using namespace loctest;
using vorne::LocStage;
using vorne::Settings;

// One row of the control table. The fields are filled by position, so a row that expects console
// text must also give a check, and a row without expected text leaves the last field out.
struct CtlCase {
    const char* what;
    // Appended after "prog.lnk TO prog.abs ", so a control here is read as the tail of a command
    // that is already valid.
    std::string controls;
    int status;
    // A row with another status gives none here, because the settings of a failed command are not
    // compared.
    std::function<void(const vorne::Locator&)> check;   // when status is 0
    // Matched as a part of the console output, whatever the status: a row can succeed and still
    // expect a warning. An empty text skips the match.
    std::string said = "";                               // part of the console text
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing row would be shown as the raw bytes of the struct.
void PrintTo(const CtlCase& c, std::ostream* os) { *os << c.what; }

// Holds no state of its own. It ties the parameter type to the suite, and each row makes its own
// folder and run in the test body.
class LocControls : public ::testing::TestWithParam<CtlCase> {};

// Runs one row: the command is read up to the Command stage, then the status, the settings and the
// console text are compared in that order. The expectations do not stop the test, so a wrong
// status still shows the text mismatch as well.
TEST_P(LocControls, ReadIntoTheSettings) {
    const CtlCase& c = GetParam();
    Folder f("ctl");
    // The input is a single zero byte, not an object module. Rows with status 0 show that its
    // content is not judged by the end of the command stage.
    f.put_raw("prog.lnk", {0});
    LocRun r;
    // The controls follow a fixed command, which is why the expected error texts below quote
    // "PROG.LNK TO PROG.ABS " before the control. The console output is attached to a mismatch.
    EXPECT_EQ(r.go("prog.lnk TO prog.abs " + c.controls, LocStage::Command), c.status) << r.con.out;
    if (c.status == 0 && c.check) c.check(r.L);
    // Not tied to the status, so the row for warning 26 has both its settings and its message
    // checked.
    if (!c.said.empty()) {
        EXPECT_TRUE(r.said(c.said)) << r.con.out;
    }
}

// Fills the check field of the rows that expect status 1. The test calls a check for status 0
// alone, so this body is not reached from those rows.
const auto none = [](const vorne::Locator&) {};

std::string syn(int n, const std::string& text, const std::string& near) {
    return "\nError " + std::to_string(n) + ":  " + text + "\r\nError in command tail near #:\n  " + near + "#\n";
}

// The limits are tested on both sides. 0FFFFFH is the largest 20-bit address, and 100000H needs a
// 21st bit and gives error 7. A segment size may reach 10000H, one more than 16 bits hold, and
// 10001H gives error 9. INITCODE takes 0FFFE6H but not 0FFFE7H. In SegmentNamesCutTo31 both names
// shrink to the same 31 letters, so the second address is a duplicate. The what field becomes the
// test name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Controls, LocControls,
    ::testing::Values(
        CtlCase{"Defaults", "", 0,
                [](const vorne::Locator& L) {
                    const Settings& s = L.set;
                    // The automatic value is distinct from the kNoInit that NOINITCODE stores and
                    // from the 200H that a bare INITCODE stores.
                    EXPECT_EQ(s.initcode_addr, vorne::kInitAuto);
                    EXPECT_EQ(s.symbol_columns, 2u);
                    EXPECT_FALSE(s.bootstrap_flag);
                    EXPECT_TRUE(s.case_flag);
                    // Each switch counts 0 or 1, so a sum of 3 means that all three are on.
                    EXPECT_EQ(s.obj_publics + s.prt_publics + s.map_flag, 3u);
                    // No PRINT was given, so the print file takes the stem "prog" with the
                    // extension mp2. The lower case of the command is kept, although control names
                    // are upper-cased.
                    EXPECT_EQ(L.cmd.print_name.name, "prog.mp2");
                }},
        CtlCase{"LaterAddressesReplaceAllThreeLists", "AD(SM(CODE(1000H))) AD(GR(DGROUP(2000H)))", 0,
                [](const vorne::Locator& L) {
                    // The second ADDRESSES names groups alone, yet the segment address of the
                    // first is gone too: a new ADDRESSES control starts all its lists afresh.
                    EXPECT_TRUE(L.set.segaddr_list.empty());
                    ASSERT_EQ(L.set.grpaddr_list.size(), 1u);
                    EXPECT_EQ(L.set.grpaddr_list[0].addr, 0x2000u);
                }},
        CtlCase{"OneAddressesKeepsBoth", "AD(SM(CODE(1000H)), GR(DGROUP(2000H)), SM(DATA(3000H)))", 0,
                [](const vorne::Locator& L) {
                    // Inside one ADDRESSES control a repeated SEGMENTS list adds to the earlier
                    // one. CODE and DATA both remain, in command order, with the group list
                    // between them kept.
                    ASSERT_EQ(L.set.segaddr_list.size(), 2u);
                    EXPECT_EQ(L.set.segaddr_list[1].names.seg, "DATA");
                    EXPECT_EQ(L.set.grpaddr_list.size(), 1u);
                }},
        CtlCase{"EmptyClassBetweenBackslashes", "AD(SM(A\\\\OVL1(100H)))", 0,
                [](const vorne::Locator& L) {
                    // The doubled escapes in the literal leave two backslashes, A\\OVL1. The parts
                    // are segment, class and overlay, so the class between them is empty.
                    // ADDRESSES accepts that, while the same name in SEGSIZE is error 11 in the
                    // next row.
                    const auto& n = L.set.segaddr_list.at(0).names;
                    EXPECT_EQ(n.seg, "A");
                    EXPECT_EQ(n.cls, "");
                    EXPECT_EQ(n.ovl, "OVL1");
                }},
        CtlCase{"EmptyClassInSegsizeIsError11", "SS(A\\\\OVL1(100H))", 1, none,
                "\nError 11:  Invalid class name\r\nError incommand tail near #:\n  PROG.LNK TO PROG.ABS SS(A\\\\#\n"},
        CtlCase{"Address20Bits", "AD(SM(CODE(100000H)))", 1, none,
                syn(7, "Numeric constant larger than 20 bits", "PROG.LNK TO PROG.ABS AD(SM(CODE(100000H")},
        CtlCase{"Address20BitsTop", "AD(SM(CODE(0FFFFFH)))", 0,
                [](const vorne::Locator& L) { EXPECT_EQ(L.set.segaddr_list.at(0).addr, 0xFFFFFu); }},
        CtlCase{"DuplicateSegmentAddress", "AD(SM(CODE(1), CODE(2)))", 1, none,
                "\nError 44:  Segment address previously specified in input module or command line\n"
                "  Segment:  CODE\n  Class:  \n"},
        CtlCase{"DuplicateClassAddress", "AD(CS(X(1), X(2)))", 1, none,
                "\nError 43:  Address for class specified more than once\n  Class:  X\n"},
        CtlCase{"DuplicateGroupAddress", "AD(GR(G(1), G(2)))", 1, none,
                "\nError 59:  Group address previously specified in input module or command line\n  Group:  G\n"},
        CtlCase{"SegmentNamesCutTo31", "AD(SM(" + std::string(35, 'S') + "(1), " + std::string(31, 'S') + "X(2)))", 1,
                none, "Error 44"},
        CtlCase{"NameRule", "AD(SM(A;B(1)))", 1, none, "Error 10:  Invalid segment name"},
        CtlCase{"GroupNameRule", "AD(GR(A;B(1)))", 1, none, "Error 57:  Invalid group name"},
        CtlCase{"SegsizeNewestLastAndWarning26", "SS(STACK(+100H), STACK(-10H))", 0,
                [](const vorne::Locator& L) {
                    // Two changes to the same segment are both stored, not merged, and no
                    // duplicate error is given as it would be for two addresses.
                    ASSERT_EQ(L.set.segsize_list.size(), 2u);
                    EXPECT_EQ(L.set.segsize_list[1].op, '-');
                    // The change is stored as a magnitude, with its sign kept apart in op.
                    EXPECT_EQ(L.set.segsize_list[0].change, 0x100u);
                    // The increase by 100H is silent and the decrease by 10H warns, so there is
                    // one warning, and the command still ends with status 0.
                    EXPECT_EQ(L.msg.warnings().size(), 1u);
                },
                "\nWarning 26:  Decreasing size of segment\n  Segment:  STACK\n"},
        CtlCase{"SegsizeLimit", "SS(CODE(10001H))", 1, none, "Error 9:  Numeric constant larger than 16 bits"},
        CtlCase{"SegsizeTop", "SS(CODE(10000H))", 0,
                [](const vorne::Locator& L) { EXPECT_EQ(L.set.segsize_list.at(0).change, 0x10000u); }},
        CtlCase{"StartPublic", "ST(main)", 0,
                [](const vorne::Locator& L) { EXPECT_EQ(L.set.start_rec->name, "MAIN"); }},
        CtlCase{"StartFrameNeedsOffset", "ST(100H)", 1, none, "Error 2:  Invalid syntax"},
        CtlCase{"StartFrameOffset", "ST(0, 100H)", 0,
                [](const vorne::Locator& L) {
                    // An empty name tells a start given as frame and offset from a start given as
                    // a public symbol, where the name is set.
                    EXPECT_TRUE(L.set.start_rec->name.empty());
                    EXPECT_EQ(L.set.start_rec->offset, 0x100u);
                }},
        CtlCase{"StartFrameLimit", "ST(10000H, 0)", 1, none, "Error 9:"},
        CtlCase{"InitcodeAlone", "IC", 0, [](const vorne::Locator& L) { EXPECT_EQ(L.set.initcode_addr, 0x200u); }},
        CtlCase{"InitcodeAfterNoinitcode", "NOIC IC BS", 0,
                [](const vorne::Locator& L) {
                    // INITCODE cancels the NOINITCODE before it and stores 200H, the same as
                    // INITCODE alone. BOOTSTRAP sets its own flag and leaves that address as it
                    // is.
                    EXPECT_EQ(L.set.initcode_addr, 0x200u);
                    EXPECT_TRUE(L.set.bootstrap_flag);
                }},
        CtlCase{"InitcodeAddress", "IC(0FFFE6H)", 0,
                [](const vorne::Locator& L) { EXPECT_EQ(L.set.initcode_addr, 0xFFFE6u); }},
        CtlCase{"InitcodeLimit", "IC(0FFFE7H)", 1, none, "Error 7:"},
        CtlCase{"NoInitcode", "NOIC", 0, [](const vorne::Locator& L) { EXPECT_EQ(L.set.initcode_addr, vorne::kNoInit); }},
        CtlCase{"ReserveBackwards", "RS(5000H TO 4000H)", 1, none, "\nError 24:  Invalid address range\n"},
        CtlCase{"ReserveSorted", "RS(9000H TO 0FFFFH, 100H to 100H, 1000H TO 1FFFH)", 0,
                [](const vorne::Locator& L) {
                    // The ranges are given in the order 9000H, 100H, 1000H and are stored by
                    // rising start address. The lower-case "to" is read like TO.
                    const auto& v = L.set.reserve_list;
                    ASSERT_EQ(v.size(), 3u);
                    // A range may start and end at the same address; a range that runs backwards
                    // is error 24.
                    EXPECT_EQ(v[0], std::make_pair(0x100u, 0x100u));
                    EXPECT_EQ(v[1].first, 0x1000u);
                    // The range from 9000H, given first, ends up last.
                    EXPECT_EQ(v[2].second, 0xFFFFu);
                }},
        CtlCase{"ReserveNeedsTo", "RS(1000H 2000H)", 1, none, "Error 2:"},
        CtlCase{"SymbolColumnsZero", "SC(0)", 1, none, "Error 2:"},
        CtlCase{"SymbolColumnsFive", "SC(5)", 1, none, "Error 2:"},
        CtlCase{"SymbolColumns", "SC(4)", 0, [](const vorne::Locator& L) { EXPECT_EQ(L.set.symbol_columns, 4u); }},
        CtlCase{"PrintPathWithBackslashes", "PR(A\\B.MP2)", 1, none, "Error 2:"},
        CtlCase{"PrintPath", "PR(./Out.Map)", 0,
                [](const vorne::Locator& L) { EXPECT_EQ(L.cmd.print_name.name, "./Out.Map"); }},
        CtlCase{"PrintNowhere", "PR(no/such/dir/x)", 1, none, "\nError 1:  I/O error\n  CREATE FILE ERROR\n"},
        CtlCase{"ObjectSideOnly", "OC(NOPUBLICS, NOLI)", 0,
                [](const vorne::Locator& L) {
                    // OBJECTCONTROLS changes the object side alone: publics go off there and stay
                    // on for the print file.
                    EXPECT_EQ(L.set.obj_publics, 0u);
                    EXPECT_EQ(L.set.prt_publics, 1u);
                    EXPECT_EQ(L.set.obj_lines, 0u);
                }},
        CtlCase{"PrintSidePurge", "PC(PURGE)", 0,
                [](const vorne::Locator& L) {
                    // PURGE inside PRINTCONTROLS clears the four print switches, giving 0, while
                    // the four object switches stay at their default of 1 each, giving 4.
                    EXPECT_EQ(L.set.prt_publics + L.set.prt_lines + L.set.prt_symbols + L.set.prt_comments, 0u);
                    EXPECT_EQ(L.set.obj_publics + L.set.obj_lines + L.set.obj_symbols + L.set.obj_comments, 4u);
                }},
        CtlCase{"SwitchListKeyword", "OC(MAP)", 1, none, "Error 6:  Invalid key word"},
        CtlCase{"NoprintWins", "NOPR PC(PUBLICS) MAP", 0,
                [](const vorne::Locator& L) {
                    // NOPRINT outlasts the later PUBLICS and MAP, which would otherwise turn their
                    // switches on. A later PRINT does bring the print file back, as the next row
                    // shows.
                    EXPECT_TRUE(L.cmd.print_name.is_none());
                    EXPECT_EQ(L.set.prt_publics + L.set.map_flag, 0u);
                }},
        CtlCase{"NoprintPrint", "NOPR PR", 0,
                [](const vorne::Locator& L) { EXPECT_EQ(L.cmd.print_name.name, "prog.mp2"); }},
        CtlCase{"PurgeAndNopurge", "PU", 0,
                [](const vorne::Locator& L) { EXPECT_EQ(L.set.obj_comments + L.set.prt_symbols, 0u); }},
        CtlCase{"NowarningsAll", "NOWA", 0,
                [](const vorne::Locator& L) {
                    // Without a list NOWARNINGS turns off every number, here checked with two
                    // unrelated ones.
                    EXPECT_FALSE(vorne::warn_on(L, 26));
                    EXPECT_FALSE(vorne::warn_on(L, 1));
                }},
        CtlCase{"NowarningsList", "NOWA(26, 1AH)", 0,
                [](const vorne::Locator& L) {
                    // 1AH is 16 + 10 = 26, so the list names the same warning twice, which is
                    // accepted. Warning 36 is not in the list and stays on.
                    EXPECT_FALSE(vorne::warn_on(L, 26));
                    EXPECT_TRUE(vorne::warn_on(L, 36));
                }},
        CtlCase{"WarningsAgain", "NOWA(26) WA", 0, [](const vorne::Locator& L) { EXPECT_TRUE(vorne::warn_on(L, 26)); }},
        CtlCase{"OrderDuplicateSegment", "OD(SM(A, B), SM(A))", 1, none,
                "\nError 45:  Segment specified more than once in order\n  Segment:  A\n"},
        CtlCase{"OrderClasses", "OD(CS(CODE(A, B), DATA))", 0,
                [](const vorne::Locator& L) {
                    // A CLASSES sublist is a single entry of the order list, and its classes are
                    // held inside it.
                    const auto& sub = L.set.order_list.at(0);
                    // Asserted before the class list is read, because a SEGMENTS sublist is held
                    // in the same kind of entry.
                    ASSERT_TRUE(sub.is_classes);
                    ASSERT_EQ(sub.classes.size(), 2u);
                    EXPECT_EQ(sub.classes[0].segs, (std::vector<std::string>{"A", "B"}));
                    // DATA was given without segments in parentheses. It is still recorded as a
                    // class, with an empty segment list.
                    EXPECT_TRUE(sub.classes[1].segs.empty());
                }},
        CtlCase{"OrderDuplicateClass", "OD(CS(CODE), CS(CODE))", 1, none,
                "\nError 46:  Class specified more than once in order\n  Class:  CODE\n"},
        CtlCase{"OrderGroups", "OD(GR(G))", 1, none, "Error 6:"},
        CtlCase{"LowerCaseIsUpperCased", "ad(sm(code\\code(1000h))) name(prog1)", 0,
                [](const vorne::Locator& L) {
                    // Control words and the names inside them are upper-cased alike, unlike the
                    // print path, which keeps its case.
                    EXPECT_EQ(L.set.segaddr_list.at(0).names.cls, "CODE");
                    EXPECT_EQ(*L.set.out_mod_name, "PROG1");
                }},
        CtlCase{"NameRuleOfName", "NA(A;B)", 1, none, "\nError 20:  Invalid name\n  Name:  A;B\n"},
        CtlCase{"NameCutTo40", "NA(" + std::string(45, 'N') + ")", 0,
                [](const vorne::Locator& L) { EXPECT_EQ(L.set.out_mod_name->size(), 40u); }},
        CtlCase{"NotAKeyword", "FOO", 1, none, syn(6, "Invalid key word", "PROG.LNK TO PROG.ABS FOO")},
        CtlCase{"SegmentsAlone", "SM", 1, none, "Error 6:"},
        CtlCase{"NotANumber", "AD(SM(CODE(12G)))", 1, none, "Error 8:  Non numeric character in numeric constant"},
        CtlCase{"MissingParen", "AD SM", 1, none, "Error 2:"},
        CtlCase{"CaseSwitch", "NOCA", 0, [](const vorne::Locator& L) { EXPECT_FALSE(L.set.case_flag); }}),
    [](const auto& info) { return std::string(info.param.what); });

// The list holds more numbers than a byte can count, and its text is longer than one command line
// of the file, so storage and continuation are tested together.
TEST(LocControls, NowarningsTakesAnyNumberOfNumbers) {
    Folder f("nowa_many");
    f.put_raw("prog.lnk", {0});
    std::string list;
    // The comma goes before each number but the first, which gives "1,2,...,300" with no comma at
    // the end: 792 digits and 299 commas, 1091 characters.
    for (int i = 1; i <= 300; ++i) list += (i > 1 ? "," : "") + std::to_string(i);
    // A command file continues the command line by line with "&".
    std::string text = "prog.lnk TO prog.abs NOWA(&\n";
    // The text is cut into 18 pieces of 60 characters and one of 11. Each full piece ends just
    // after a comma: the first takes 1 to 9 in 18 characters and 10 to 23 in 42. With another step
    // a number could be split between two lines.
    for (std::size_t i = 0; i < list.size(); i += 60) text += list.substr(i, 60) + "&\n";
    // The closing line has no "&", so the command ends here.
    text += ")\n";
    omftest::write_file("cmd.bat", Bytes(text.begin(), text.end()));
    LocRun r;
    ASSERT_EQ(r.go("@cmd.bat", LocStage::Command), 0) << r.con.out;
    // The 300 numbers are all different, so the count shows that none was dropped.
    EXPECT_EQ(r.L.set.nowarn_tab.size(), 300u);
    // A list, however long, must not be turned into the switch that silences everything, or
    // warning 301 below would be off as well.
    EXPECT_FALSE(r.L.set.nowarn_all);
    EXPECT_FALSE(vorne::warn_on(r.L, 255));
    EXPECT_TRUE(vorne::warn_on(r.L, 301));
}

// PRINT tests whether its file can be created while the command is being read, as the error in the
// PrintNowhere row shows. That test must leave no trace: an existing file keeps its content and a
// new one does not remain.
TEST(LocControls, PrintTestLeavesAnExistingFileAlone) {
    Folder f("pr_keep");
    f.put_raw("prog.lnk", {0});
    f.put_raw("keep.txt", {'k', 'e', 'e', 'p'});
    LocRun r;
    // NOPRINT comes after PRINT, so the file has already been tested when printing is cancelled.
    ASSERT_EQ(r.go("prog.lnk TO prog.abs PR(keep.txt) NOPR", LocStage::Command), 0) << r.con.out;
    EXPECT_EQ(f.text("keep.txt"), "keep");
    LocRun s;
    // Here PRINT stays in force, but the run stops after the command, so the file must not exist
    // yet.
    ASSERT_EQ(s.go("prog.lnk TO prog.abs PR(fresh.txt)", LocStage::Command), 0) << s.con.out;
    EXPECT_FALSE(f.exists("fresh.txt"));
}

}  // namespace

namespace {

using namespace loctest;
using vorne::LocStage;

// Every keyword of the control table and its abbreviation: both
// spellings of a control (after the same preceding controls) give the
// same settings, and SEGMENTS, CLASSES and GROUPS stand only inside a
// list.
struct KeywordCase {
    const char* what;
    // Both forms must carry the same preceding controls, since they are compared through one
    // check.
    std::string long_form, short_form;
    // An empty function converts to false, and the test takes that as the sign that both spellings
    // must be refused.
    std::function<void(const vorne::Locator&)> check;   // nullptr: the control is error 6
};
void PrintTo(const KeywordCase& c, std::ostream* os) { *os << c.what; }

class LocKeywords : public ::testing::TestWithParam<KeywordCase> {};

unsigned obj_switches(const vorne::Settings& s) {
    return s.obj_comments + 2 * s.obj_lines + 4 * s.obj_symbols + 8 * s.obj_publics;
}
// Uses the same weights as obj_switches, so a control that acts on both sides gives the same
// number for each.
unsigned prt_switches(const vorne::Settings& s) {
    return s.prt_comments + 2 * s.prt_lines + 4 * s.prt_symbols + 8 * s.prt_publics;
}

TEST_P(LocKeywords, BothSpellingsAreTheSameControl) {
    const KeywordCase& c = GetParam();
    Folder f("keywords");
    f.put_raw("prog.lnk", {0});
    // The long form runs first and the short form second, each against the same expectations.
    for (const std::string& form : {c.long_form, c.short_form}) {
        SCOPED_TRACE(form);
        // A new run for each spelling, so that settings left by the long form cannot make the
        // short form pass.
        LocRun r;
        const int st = r.go("prog.lnk TO prog.abs " + form, LocStage::Command);
        if (!c.check) {
            EXPECT_EQ(st, 1);
            EXPECT_TRUE(r.said("Error 6:  Invalid key word")) << r.con.out;
            // A refused control has no settings to compare, so the loop goes on to the other
            // spelling.
            continue;
        }
        // Ends the whole test on failure: if the long form is refused, the short form is not tried
        // and the check does not see half-read settings.
        ASSERT_EQ(st, 0) << r.con.out;
        c.check(r.L);
    }
}

// Switches that are on by default are first turned off by PURGE, NOMAP or the like in the rows
// that turn them on. Without that the row would pass even if the keyword did nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, LocKeywords,
    ::testing::Values(
        KeywordCase{"Addresses", "ADDRESSES(SEGMENTS(CODE(1000H)), CLASSES(DATA(2000H)), GROUPS(G(3000H)))",
                    "AD(SM(CODE(1000H)), CS(DATA(2000H)), GR(G(3000H)))",
                    [](const vorne::Locator& L) {
                        ASSERT_EQ(L.set.segaddr_list.size(), 1u);
                        EXPECT_EQ(L.set.segaddr_list[0].addr, 0x1000u);
                        ASSERT_EQ(L.set.clsaddr_list.size(), 1u);
                        EXPECT_EQ(L.set.clsaddr_list[0].addr, 0x2000u);
                        ASSERT_EQ(L.set.grpaddr_list.size(), 1u);
                        EXPECT_EQ(L.set.grpaddr_list[0].addr, 0x3000u);
                    }},
        KeywordCase{"Bootstrap", "BOOTSTRAP", "BS", [](const vorne::Locator& L) { EXPECT_TRUE(L.set.bootstrap_flag); }},
        KeywordCase{"Comments", "PURGE COMMENTS", "PU CM",
                    [](const vorne::Locator& L) {
                        // PURGE clears everything and COMMENTS brings back weight 1 on both sides.
                        EXPECT_EQ(obj_switches(L.set), 1u);
                        EXPECT_EQ(prt_switches(L.set), 1u);
                    }},
        KeywordCase{"NoComments", "NOCOMMENTS", "NOCM",
                    [](const vorne::Locator& L) {
                        // From the default 15, taking away comments leaves 15 - 1 = 14.
                        EXPECT_EQ(obj_switches(L.set), 14u);
                        EXPECT_EQ(prt_switches(L.set), 14u);
                    }},
        KeywordCase{"Initcode", "INITCODE(4000H)", "IC(4000H)",
                    [](const vorne::Locator& L) { EXPECT_EQ(L.set.initcode_addr, 0x4000u); }},
        KeywordCase{"NoInitcode", "NOINITCODE", "NOIC",
                    [](const vorne::Locator& L) { EXPECT_EQ(L.set.initcode_addr, vorne::kNoInit); }},
        KeywordCase{"Lines", "PURGE LINES", "PU LI",
                    [](const vorne::Locator& L) {
                        EXPECT_EQ(obj_switches(L.set), 2u);
                        EXPECT_EQ(prt_switches(L.set), 2u);
                    }},
        KeywordCase{"NoLines", "NOLINES", "NOLI",
                    [](const vorne::Locator& L) {
                        EXPECT_EQ(obj_switches(L.set), 13u);
                        EXPECT_EQ(prt_switches(L.set), 13u);
                    }},
        KeywordCase{"Map", "NOMAP MAP", "NOMA MA", [](const vorne::Locator& L) { EXPECT_EQ(L.set.map_flag, 1u); }},
        KeywordCase{"NoMap", "NOMAP", "NOMA", [](const vorne::Locator& L) { EXPECT_EQ(L.set.map_flag, 0u); }},
        KeywordCase{"Name", "NAME(ROM1)", "NA(ROM1)",
                    [](const vorne::Locator& L) { EXPECT_EQ(L.set.out_mod_name.value_or(""), "ROM1"); }},
        KeywordCase{"ObjectControls", "OBJECTCONTROLS(NOLINES, NOSYMBOLS)", "OC(NOLI, NOSB)",
                    [](const vorne::Locator& L) {
                        // 15 - 2 - 4 = 9: comments and publics remain on the object side, and the
                        // print side keeps its 15.
                        EXPECT_EQ(obj_switches(L.set), 9u);
                        EXPECT_EQ(prt_switches(L.set), 15u);
                    }},
        KeywordCase{"Order", "ORDER(SEGMENTS(A, B), CLASSES(CODE))", "OD(SM(A, B), CS(CODE))",
                    [](const vorne::Locator& L) {
                        // Each sublist makes its own entry, in the order of the command.
                        ASSERT_EQ(L.set.order_list.size(), 2u);
                        EXPECT_FALSE(L.set.order_list[0].is_classes);
                        EXPECT_TRUE(L.set.order_list[1].is_classes);
                    }},
        KeywordCase{"Print", "PRINT(other.map)", "PR(other.map)",
                    [](const vorne::Locator& L) { EXPECT_EQ(L.cmd.print_name.name, "other.map"); }},
        KeywordCase{"NoPrint", "NOPRINT", "NOPR",
                    [](const vorne::Locator& L) {
                        EXPECT_TRUE(L.cmd.print_name.is_none());
                        // NOPRINT clears the map flag as well as the four print switches; the sum
                        // is 0 only if all five are off.
                        EXPECT_EQ(prt_switches(L.set) + L.set.map_flag, 0u);
                    }},
        KeywordCase{"PrintControls", "PRINTCONTROLS(NOPUBLICS, NOCOMMENTS)", "PC(NOPL, NOCM)",
                    [](const vorne::Locator& L) {
                        EXPECT_EQ(obj_switches(L.set), 15u);
                        // 15 - 8 - 1 = 6: lines and symbols remain.
                        EXPECT_EQ(prt_switches(L.set), 6u);
                    }},
        KeywordCase{"Publics", "PURGE PUBLICS", "PU PL",
                    [](const vorne::Locator& L) {
                        EXPECT_EQ(obj_switches(L.set), 8u);
                        EXPECT_EQ(prt_switches(L.set), 8u);
                    }},
        KeywordCase{"NoPublics", "NOPUBLICS", "NOPL",
                    [](const vorne::Locator& L) {
                        EXPECT_EQ(obj_switches(L.set), 7u);
                        EXPECT_EQ(prt_switches(L.set), 7u);
                    }},
        KeywordCase{"Purge", "PURGE", "PU",
                    [](const vorne::Locator& L) { EXPECT_EQ(obj_switches(L.set) + prt_switches(L.set), 0u); }},
        KeywordCase{"NoPurge", "PURGE NOPURGE", "PU NOPU",
                    [](const vorne::Locator& L) {
                        // NOPURGE turns all four switches back on after PURGE, on both sides.
                        EXPECT_EQ(obj_switches(L.set), 15u);
                        EXPECT_EQ(prt_switches(L.set), 15u);
                    }},
        KeywordCase{"Reserve", "RESERVE(1000H TO 1FFFH)", "RS(1000H TO 1FFFH)",
                    [](const vorne::Locator& L) {
                        ASSERT_EQ(L.set.reserve_list.size(), 1u);
                        EXPECT_EQ(L.set.reserve_list[0], std::make_pair(0x1000u, 0x1FFFu));
                    }},
        KeywordCase{"Segsize", "SEGSIZE(CODE(+100H))", "SS(CODE(+100H))",
                    [](const vorne::Locator& L) {
                        ASSERT_EQ(L.set.segsize_list.size(), 1u);
                        EXPECT_EQ(L.set.segsize_list[0].op, '+');
                        EXPECT_EQ(L.set.segsize_list[0].change, 0x100u);
                    }},
        KeywordCase{"Start", "START(MAIN)", "ST(MAIN)",
                    [](const vorne::Locator& L) {
                        // The start record is absent unless START was given, so it is tested
                        // before it is dereferenced.
                        ASSERT_TRUE(L.set.start_rec);
                        EXPECT_EQ(L.set.start_rec->name, "MAIN");
                    }},
        KeywordCase{"Symbols", "PURGE SYMBOLS", "PU SB",
                    [](const vorne::Locator& L) {
                        EXPECT_EQ(obj_switches(L.set), 4u);
                        EXPECT_EQ(prt_switches(L.set), 4u);
                    }},
        KeywordCase{"NoSymbols", "NOSYMBOLS", "NOSB",
                    [](const vorne::Locator& L) {
                        // 15 - 4 = 11, which leaves comments, lines and publics.
                        EXPECT_EQ(obj_switches(L.set), 11u);
                        EXPECT_EQ(prt_switches(L.set), 11u);
                    }},
        KeywordCase{"SymbolColumns", "SYMBOLCOLUMNS(3)", "SC(3)",
                    [](const vorne::Locator& L) { EXPECT_EQ(L.set.symbol_columns, 3u); }},
        KeywordCase{"Segments", "SEGMENTS", "SM", nullptr},
        KeywordCase{"Classes", "CLASSES", "CS", nullptr},
        KeywordCase{"Groups", "GROUPS", "GR", nullptr},
        KeywordCase{"Case", "NOCASE CASE", "NOCA CA", [](const vorne::Locator& L) { EXPECT_TRUE(L.set.case_flag); }},
        KeywordCase{"NoCase", "NOCASE", "NOCA", [](const vorne::Locator& L) { EXPECT_FALSE(L.set.case_flag); }},
        KeywordCase{"Warnings", "NOWARNINGS WARNINGS", "NOWA WA",
                    [](const vorne::Locator& L) {
                        // WARNINGS undoes the NOWARNINGS before it, so the blanket switch is off
                        // and warning 26 is given again.
                        EXPECT_FALSE(L.set.nowarn_all);
                        EXPECT_TRUE(vorne::warn_on(L, 26));
                    }},
        KeywordCase{"NoWarnings", "NOWARNINGS(26)", "NOWA(26)",
                    [](const vorne::Locator& L) {
                        EXPECT_FALSE(vorne::warn_on(L, 26));
                        EXPECT_TRUE(vorne::warn_on(L, 36));
                    }},
        // Neither a cut keyword nor a longer abbreviation is a control.
        KeywordCase{"NeitherWholeWord", "BOOTSTRA", "BSX", nullptr}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace

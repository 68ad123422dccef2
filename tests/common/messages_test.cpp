// Numbered messages: console and print-file forms, the warning queue, the
// error path and the fatal exits, in both programs' settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/omf/messages.h"
#include "support/omf_builder.h"

using zc::Flavor;
using zc::MsgArg;

namespace {

// A name that is present, even when it is the empty string. MsgArg::none() stands for a missing
// one, and the linker's print form treats the two differently.
MsgArg nm(const char* s) { return MsgArg::nm(s); }

// One program's message state with a captured console.
struct Rig {
    explicit Rig(Flavor f) : prn(f), msg(f, con, prn) {}
    // The console and the print line are declared before the messages object, which is constructed
    // from them. Members are built in declaration order and destroyed in reverse, so both outlive
    // it.
    zsys::CaptureConsole con;
    zc::PrintLine prn;
    zc::Messages msg;

    // Runs `f`; returns the exit status it threw, or -1 when it returned.
    template <class F>
    int status_of(F f) {
        // Fatal reports end by throwing ExitRun instead of ending the process, which lets a test
        // look at the console and the files afterwards. Another kind of exception is not caught
        // here and fails the test.
        try {
            f();
        } catch (const zsys::ExitRun& e) {
            return e.status;
        }
        // Differs from the statuses 1 and 2 that the tests expect, so a report that wrongly
        // returned cannot pass for an exit.
        return -1;
    }
};

// The print file as columns: tabs expanded to the next multiple of 8.
std::string expand_tabs(const omftest::Bytes& b) {
    // The length comes from the vector, so a NUL among the bytes does not cut the text short.
    // Expanding the tabs lets the expected texts be written with plain spaces.
    return omftest::expand_tabs(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

struct ConsoleCase {
    // Also serves as the name of the generated test, so it must be unique and hold only letters,
    // digits and underscores.
    const char* title;
    Flavor flavor;
    int number;
    std::vector<MsgArg> args;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ConsoleCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.title; }

class ConsoleForm : public ::testing::TestWithParam<ConsoleCase> {};

// show_error only displays: it returns even for an error number, where report would throw ExitRun.
// That is why errors and warnings can share this body without status_of.
TEST_P(ConsoleForm, ShowsHeadAndSlotLines) {
    const ConsoleCase& c = GetParam();
    Rig r(c.flavor);
    r.msg.show_error(c.number, c.args);
    EXPECT_EQ(r.con.out, c.expected);
}

// The programs differ when a value is missing. Linker message 8 with a.obj, none, S and C stops
// after the FILE line, while locator message 14 with none and DGROUP prints a bare "Name:" label
// and goes on to the group. An empty name also ends the linker's list, except in the first slot,
// where the label is still shown.
const ConsoleCase kConsoleCases[] = {
    {"linker_error_two_names", Flavor::Linker, 26, {nm("x.obj")},
     "\nERROR 26:  Not a object file\n  FILE:  x.obj\n"},
    {"linker_warning_all_five_slots", Flavor::Linker, 65,
     {nm("a.obj"), nm("A"), nm("SYM"), nm("FR"), nm("TG")},
     "\nWARNING 65:  Illegal fixupp: incorrect declaration of external symbol\n"
     "  FILE:  a.obj\n  MODULE:  A\n  SYMBOL:  SYM\n  FRAME:  FR\n  TARGET:  TG\n"},
    {"linker_missing_module_ends_list", Flavor::Linker, 8, {nm("a.obj"), MsgArg::none(), nm("S"), nm("C")},
     "\nWARNING 8:  Segment combination error\n  FILE:  a.obj\n"},
    {"linker_fewer_values_than_slots", Flavor::Linker, 9, {nm("a.obj")},
     "\nWARNING 9:  Type mismatch\n  FILE:  a.obj\n"},
    {"linker_empty_third_name_ends_list", Flavor::Linker, 28, {nm("a.obj"), nm("M"), nm(""), nm("CODE")},
     "\nWARNING 28:  Possible overlap\n  FILE:  a.obj\n  MODULE:  M\n"},
    {"linker_empty_file_name_still_shown", Flavor::Linker, 12, {nm(""), nm("M")},
     "\nWARNING 12:  Unresolved symbols\n  FILE:  \n  MODULE:  M\n"},
    {"linker_no_slots", Flavor::Linker, 58, {},
     "\nWARNING 58:  No start address specified in input modules\n"},
    {"linker_unlabelled_value", Flavor::Linker, 22, {nm("A.OBJ B.OBJ#")},
     "\nERROR 22:  Invalid syntax, error in command tail near #\n  A.OBJ B.OBJ#\n"},
    {"linker_group_then_module", Flavor::Linker, 76, {nm("f"), nm("G"), nm("M"), nm("S")},
     "\nWARNING 76:  Base of referenced segment differs from base of containing group\n"
     "  FILE:  f\n  GROUP:  G\n  MODULE:  M\n  SEGMENT:  S\n"},
    {"locator_step_text_unlabelled", Flavor::Locator, 1, {nm("OPEN FILE ERROR")},
     "\nError 1:  I/O error\n  OPEN FILE ERROR\n"},
    {"locator_missing_name_label_alone", Flavor::Locator, 12, {nm("")},
     "\nError 12:  Invalid input module\n  Module:  \n"},
    {"locator_missing_name_list_goes_on", Flavor::Locator, 14, {MsgArg::none(), nm("DGROUP")},
     "\nWarning 14:  Group defined by an external reference\n  Name:  \n  Group:  DGROUP\n"},
    {"locator_addresses_without_leading_zeros", Flavor::Locator, 36,
     {nm("CODE"), nm("DATA"), MsgArg::addr(0xA000), MsgArg::addr(0x0A0FF)},
     "\nWarning 36:  Segment overlap\n  Segment:  CODE\n  Segment:  DATA\n"
     "  Low Overlap Address:  A000H\n  High Overlap Address:  A0FFH\n"},
    {"locator_line_number", Flavor::Locator, 17, {MsgArg::num(1234)},
     "\nWarning 17:  Line number not addressable\n  Lineno:  1234\n"},
    {"locator_address_zero", Flavor::Locator, 30, {nm("EXT"), nm("CODE"), MsgArg::addr(0)},
     "\nWarning 30:  Unsolved external reference to name at specified address\n"
     "  Name:  EXT\n  Segment:  CODE\n  Address:  0H\n"},
    {"locator_two_line_text", Flavor::Locator, 2, {nm("FOO TO#")},
     "\nError 2:  Invalid syntax\r\nError in command tail near #:\n  FOO TO#\n"},
};

// Without the name generator the tests would be told apart by index only, and inserting a row
// would renumber those after it.
INSTANTIATE_TEST_SUITE_P(Messages, ConsoleForm, ::testing::ValuesIn(kConsoleCases),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(Messages, BadObjectFileAddsRecordTypeAndOffsetOnConsoleOnly) {
    std::string dir = omftest::temp_dir("msg-23");
    Rig r(Flavor::Linker);
    ASSERT_TRUE(r.prn.open(dir + "/a.mp1"));
    // The hook supplies the record type and the offset, printed in hexadecimal as 8A and 1F4. It
    // has to be set before the report, which does not return for this error.
    r.msg.record_context = [] { return std::pair<std::uint8_t, std::uint32_t>{0x8A, 0x1F4}; };
    int st = r.status_of([&] { r.msg.report(23, {nm("x.obj"), nm("MAIN")}); });
    EXPECT_EQ(st, 2);
    EXPECT_EQ(r.con.out,
              "\nERROR 23:  Bad object file\n  FILE:  x.obj\n  MODULE:  MAIN\n"
              "  RECORD TYPE : 8A  \n  OFFSET : 1F4  \n");
    EXPECT_EQ(expand_tabs(omftest::read_file(dir + "/a.mp1")),
              "\n\n\nERROR 23 Bad object file\n  FILE:  x.obj\n  MODULE:  MAIN\n");
}

// Warnings reach the console at once but wait in a queue for the print file. The error then writes
// out the pending line, the queued warnings in order and itself, closes the files and throws. The
// numbers differ between the programs (42 and 26, 41 and 35) but stand for the same texts.
TEST(Messages, ErrorCopiesWarningsInOrderThenTheErrorIntoThePrintFile) {
    for (Flavor f : {Flavor::Linker, Flavor::Locator}) {
        SCOPED_TRACE(f == Flavor::Linker ? "linker" : "locator");
        const bool lnk = f == Flavor::Linker;
        std::string dir = omftest::temp_dir(lnk ? "msg-queue-l" : "msg-queue-v");
        Rig r(f);
        ASSERT_TRUE(r.prn.open(dir + "/p"));
        // Counts the calls, so that closing twice would fail as well as not closing at all.
        int closed = 0;
        r.msg.close_files = [&] { ++closed; };
        {
            // The caller's buffer goes away before the print file is written.
            std::string passing = "SEG1";
            r.msg.report(lnk ? 42 : 26, {MsgArg::nm(passing)});
            // If the queue kept a pointer instead of a copy, the print file would no longer show
            // SEG1.
            passing = "XXXX";
        }
        r.msg.report(lnk ? 42 : 26, {nm("SEG2")});
        EXPECT_EQ(r.msg.warnings().size(), 2u);
        // Something pending on the print line is written before the message.
        r.prn.prn_text(1, "pending");
        int st = r.status_of([&] { r.msg.report(lnk ? 41 : 35, {nm("CODE"), nm("CLS")}); });
        EXPECT_EQ(st, lnk ? 2 : 1);
        EXPECT_EQ(closed, 1);
        // The print file must already be closed when the exception arrives, since the test reads
        // it back next without closing it.
        EXPECT_FALSE(r.prn.is_open());
        std::string file = expand_tabs(omftest::read_file(dir + "/p"));
        if (lnk) {
            EXPECT_EQ(r.con.out,
                      "\nWARNING 42:  Decreasing size of segment\n  SEGMENT:  SEG1\n"
                      "\nWARNING 42:  Decreasing size of segment\n  SEGMENT:  SEG2\n"
                      "\nERROR 41:  Specified segment not found in input module\n"
                      "  SEGMENT:  CODE\n  CLASS:  CLS\n");
            EXPECT_EQ(file,
                      "pending\n\n\nWARNING 42 Decreasing size of segment\n  SEGMENT:  SEG1\n"
                      "\n\n\nWARNING 42 Decreasing size of segment\n  SEGMENT:  SEG2\n"
                      "\n\n\nERROR 41 Specified segment not found in input module\n"
                      "  SEGMENT:  CODE\n  CLASS:  CLS\n");
        } else {
            EXPECT_EQ(file,
                      "pending\n\n\nWarning 26 Decreasing size of segment\n  Segment:  SEG1\n"
                      "\n\n\nWarning 26 Decreasing size of segment\n  Segment:  SEG2\n"
                      "\n\n\nError 35 Specified segment not found in input module\n"
                      "  Segment:  CODE\n  Class:  CLS\n");
        }
    }
}

// The print form pads an address to five hexadecimal digits, so 0xA000 becomes 0A000H where the
// console shows A000H. 0xFFFFF already fills the five digits, and line number 77 stays decimal.
TEST(Messages, LocatorPrintFormUsesFiveDigitAddressesAndDecimalLines) {
    std::string dir = omftest::temp_dir("msg-locprt");
    Rig r(Flavor::Locator);
    ASSERT_TRUE(r.prn.open(dir + "/p"));
    r.msg.report(36, {nm("A"), nm("B"), MsgArg::addr(0xA000), MsgArg::addr(0xFFFFF)});
    r.msg.report(17, {MsgArg::num(77)});
    r.msg.report(14, {MsgArg::none(), nm("G")});
    // The queue can also be written without an error. The print file has to be open at this point,
    // and closed again before it is read back.
    r.msg.prt_warnings();
    ASSERT_TRUE(r.prn.close());
    EXPECT_EQ(expand_tabs(omftest::read_file(dir + "/p")),
              "\n\n\nWarning 36 Segment overlap\n  Segment:  A\n  Segment:  B\n"
              "  Low Overlap Address:  0A000H\n  High Overlap Address:  FFFFFH\n"
              "\n\n\nWarning 17 Line number not addressable\n  Lineno:  77\n"
              "\n\n\nWarning 14 Group defined by an external reference\n  Name:  \n  Group:  G\n");
}

// Message 8 has no module name, so its segment and class are dropped too, although both were
// given.
TEST(Messages, LinkerPrintFormStopsAtTheFirstMissingName) {
    std::string dir = omftest::temp_dir("msg-lnkprt");
    Rig r(Flavor::Linker);
    ASSERT_TRUE(r.prn.open(dir + "/p"));
    r.msg.report(8, {nm("a.obj"), MsgArg::none(), nm("S"), nm("C")});
    // A message with no values prints its heading line alone.
    r.msg.report(66);
    // An empty name ends the list on the console only: the print file
    // shows its label and goes on.
    r.msg.report(28, {nm("a.obj"), nm("M"), nm(""), nm("CODE")});
    r.msg.prt_warnings();
    ASSERT_TRUE(r.prn.close());
    EXPECT_EQ(expand_tabs(omftest::read_file(dir + "/p")),
              "\n\n\nWARNING 8 Segment combination error\n  FILE:  a.obj\n"
              "\n\n\nWARNING 66 CS and IP registers are not initialized\n"
              "\n\n\nWARNING 28 Possible overlap\n  FILE:  a.obj\n  MODULE:  M\n  SEGMENT:  \n  CLASS:  CODE\n");
}

TEST(Messages, SuppressedWarningLeavesNoTraceButErrorsAreNeverSuppressed) {
    std::string dir = omftest::temp_dir("msg-suppress");
    Rig r(Flavor::Linker);
    ASSERT_TRUE(r.prn.open(dir + "/p"));
    // The predicate answers whether a warning is on: false for 9 drops that one, true for 10 lets
    // it through.
    r.msg.warn_on = [](int n) { return n != 9; };
    r.msg.report(9, {nm("a.obj"), nm("M"), nm("S")});
    EXPECT_EQ(r.con.out, "");
    EXPECT_TRUE(r.msg.warnings().empty());
    r.msg.report(10, {nm("a.obj"), nm("M"), nm("S")});
    // Repeats are not merged: the same warning with the same names takes a second place in the
    // queue.
    r.msg.report(10, {nm("a.obj"), nm("M"), nm("S")});
    ASSERT_EQ(r.msg.warnings().size(), 2u);
    // Even with every warning switched off, error 7 is shown, copied to the print file and ends
    // the run.
    r.msg.warn_on = [](int) { return false; };
    EXPECT_EQ(r.status_of([&] { r.msg.report(7); }), 2);
    std::string file = expand_tabs(omftest::read_file(dir + "/p"));
    // The blank after the 9 keeps the search from matching a longer number that begins with 9.
    EXPECT_EQ(file.find("WARNING 9 "), std::string::npos);
    EXPECT_NE(file.find("ERROR 7 Command input error\n"), std::string::npos);
    EXPECT_NE(r.con.out.find("\nERROR 7:  Command input error\n"), std::string::npos);
}

TEST(Messages, WarningsWithoutPrintFileGoToTheConsoleOnlyAndTheRunGoesOn) {
    Rig r(Flavor::Locator);
    // Called without status_of, so an ExitRun thrown for a warning would fail the test.
    r.msg.report(66);
    r.msg.prt_warnings();   // no print file: nothing to write, no failure
    EXPECT_EQ(r.con.out, "\nWarning 66:  Start address not specified in output module\n");
    // The warning is still queued after prt_warnings, which had no file to write it to.
    EXPECT_EQ(r.msg.warnings().size(), 1u);
}

struct FatalCase {
    // Picks the text and is also the number shown; kinds 2 and 3 share their text and differ in
    // the number only.
    int kind;
    const char* file;
    const char* expected;
};

// io_fatal bypasses the queue: the print file is closed without the waiting warning or the fatal
// text, so it must be empty. An empty file name still gets the full text with nothing after the
// colon.
TEST(Messages, IoFatalTextsCloseFilesAndSkipTheQueue) {
    const FatalCase cases[] = {
        {1, "x.obj", "\nERROR 1 : I/O ERROR \n          FILE DOESN'T EXIST :  x.obj\n"},
        {1, "", "\nERROR 1 : I/O ERROR \n          FILE DOESN'T EXIST :  \n"},
        {2, "out.mp1", "\nERROR 2 : I/O ERROR \n \t     CAN'T CREATE A NEW FILE :  out.mp1\n"},
        {3, "out.lnk", "\nERROR 3 : I/O ERROR \n \t     CAN'T CREATE A NEW FILE :  out.lnk\n"},
    };
    std::string dir = omftest::temp_dir("msg-iofatal");
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.expected);
        // A new rig for each case, because the fatal exit closes the print file and leaves the
        // warning queue in an unknown state for the next one.
        Rig r(Flavor::Linker);
        ASSERT_TRUE(r.prn.open(dir + "/p"));
        int closed = 0;
        r.msg.close_files = [&] { ++closed; };
        // Leaves a warning waiting, without which an empty print file would prove nothing.
        r.msg.report(58);
        // Drops the console copy of the warning, so that the comparison sees the fatal text alone.
        r.con.out.clear();
        EXPECT_EQ(r.status_of([&] { r.msg.io_fatal(c.kind, c.file); }), 2);
        EXPECT_EQ(r.con.out, c.expected);
        EXPECT_EQ(closed, 1);
        EXPECT_FALSE(r.prn.is_open());
        EXPECT_TRUE(omftest::read_file(dir + "/p").empty());
    }
}

// The caller chooses the status here: 1, although the linker's numbered errors end with 2. The
// text is shown as given, with no heading or number added.
TEST(Messages, FatalTextEndsWithItsOwnStatusAndNoPrintCopy) {
    std::string dir = omftest::temp_dir("msg-fataltext");
    Rig r(Flavor::Linker);
    ASSERT_TRUE(r.prn.open(dir + "/p"));
    // A queued warning, there to show that this exit does not write the queue either.
    r.msg.report(58);
    r.con.out.clear();
    int st = r.status_of([&] { r.msg.fatal_text("\nThe BIND control is no longer supported in\n", 1); });
    EXPECT_EQ(st, 1);
    EXPECT_EQ(r.con.out, "\nThe BIND control is no longer supported in\n");
    EXPECT_FALSE(r.prn.is_open());
    EXPECT_TRUE(omftest::read_file(dir + "/p").empty());
}

// The text shown is the command up to the position, followed by "#". In "A.OBJ PR(X) NOPE"
// position 11 is the blank after the bracket, so the first 11 characters remain and "#" takes the
// place of the blank. A position beyond the end is cut back to the length.
TEST(Messages, SyntaxErrorMarksTheScanPositionWhateverTheLength) {
    struct Case {
        std::string cmd;
        std::size_t pos;
        std::string shown;
    };
    // The command is 3002 characters long and the position is 3001, so 3000 letters and the blank
    // must all come out before the mark. Shortening at some fixed length would show here.
    std::string longcmd(3000, 'A');
    longcmd += " B";
    const Case cases[] = {
        {"A.OBJ B.OBJ", 11, "A.OBJ B.OBJ#"},        // at the end of the line
        {"A.OBJ PR(X) NOPE", 11, "A.OBJ PR(X)#"},   // the character there gives way
        {"FOO", 0, "#"},
        {"", 0, "#"},
        {"AB", 99, "AB#"},                          // past the end: the whole text
        {longcmd, longcmd.size() - 1, longcmd.substr(0, longcmd.size() - 1) + "#"},
    };
    for (const Case& c : cases) {
        for (Flavor f : {Flavor::Linker, Flavor::Locator}) {
            // Console text accumulates in a rig, so each command and program gets a new one.
            Rig r(f);
            // Both numbers have a heading that refers to the "#" mark; the locator's is split over
            // two lines by a carriage return and a line feed.
            int n = f == Flavor::Linker ? 22 : 6;
            EXPECT_EQ(r.status_of([&] { r.msg.syntax_err(n, c.cmd, c.pos); }), f == Flavor::Linker ? 2 : 1);
            std::string head = f == Flavor::Linker
                                   ? "\nERROR 22:  Invalid syntax, error in command tail near #\n"
                                   : "\nError 6:  Invalid key word\r\nError in command tail near #:\n";
            EXPECT_EQ(r.con.out, head + "  " + c.shown + "\n");
        }
    }
}

// Numbering starts at 1, so the message count is also the last valid number: 79 for the linker and
// 66 for the locator. Adding a message moves these limits and the checks just outside them.
TEST(Messages, TablesOfBothPrograms) {
    Rig l(Flavor::Linker), v(Flavor::Locator);
    EXPECT_EQ(l.msg.message_count(), 79);
    EXPECT_EQ(v.msg.message_count(), 66);
    EXPECT_EQ(l.msg.err_text(1), v.msg.err_text(1));
    EXPECT_EQ(l.msg.err_text(79), "total NEAR symbol size exceeds 64K");
    EXPECT_EQ(v.msg.err_text(66), "Start address not specified in output module");
    // 77 and 78 lie on either side of a change from warning to error, so a shift by one in the
    // linker's table would show here.
    EXPECT_TRUE(l.msg.is_warning(77));
    EXPECT_FALSE(l.msg.is_warning(78));
    EXPECT_TRUE(v.msg.is_warning(65));
    // Numbers outside a table are errors without text, never a crash.
    EXPECT_EQ(l.msg.err_text(80), "");
    EXPECT_EQ(v.msg.err_text(0), "");
    // A number without a text still exits with the linker's error status, and is not queued as a
    // warning.
    EXPECT_EQ(l.status_of([&] { l.msg.report(80); }), 2);
}

}  // namespace

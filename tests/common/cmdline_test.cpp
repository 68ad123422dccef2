// Command reader: tokens, keyword lookup, numbers, line sources (tail,
// console, command files), the file part and the names, in both programs'
// settings.
#include "common/omf/cmdline.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/omf_builder.h"

using zc::CmdReader;
using zc::Flavor;
using zc::Keyword;
using zc::PrintName;

namespace {

// find_keyword answers with the 1-based position of an entry, so the order here is part of what
// the lookup test checks: BIND is 1, PRINT is 15 and SRCHEADER, the last, is 43. Inserting or
// moving an entry shifts the numbers expected for those behind it. Each entry pairs the long
// spelling with its abbreviation.
const std::vector<Keyword> kLinkerKeywords = {
    {"BIND", "BI"}, {"NOBIND", "NOBI"}, {"COMMENTS", "CM"}, {"NOCOMMENTS", "NOCM"}, {"LINES", "LI"},
    {"NOLINES", "NOLI"}, {"MAP", "MA"}, {"NOMAP", "NOMA"}, {"MEMPOOL", "MP"}, {"NAME", "NA"},
    {"OBJECTCONTROLS", "OC"}, {"ORDER", "OD"}, {"OVERLAY", "OV"}, {"NOOVERAY", "NOOV"},
    {"PRINT", "PR"}, {"NOPRINT", "NOPR"}, {"PRINTCONTROLS", "PC"}, {"PUBLICS", "PL"},
    {"NOPUBLICS", "NOPL"}, {"PURGE", "PU"}, {"NOPURGE", "NOPU"}, {"RENAMEGROUPS", "RG"},
    {"SEGSIZE", "SS"}, {"SYMBOLS", "SB"}, {"NOSYMBOLS", "NOSB"}, {"SYMBOLCOLUMNS", "SC"},
    {"TYPE", "TY"}, {"NOTYPE", "NOTY"}, {"PUBLICSONLY", "PO"}, {"EXCEPT", "EC"}, {"ASSIGN", "AS"},
    {"ASSUMEROOT", "AR"}, {"FASTLOAD", "FL"}, {"NOFASTLOAD", "NOFL"}, {"INITCODE", "IC"},
    {"PCEXE", "PCEXE"}, {"CASE", "CA"}, {"NOCASE", "NOCA"}, {"SORT", "ST"}, {"NOSORT", "NOST"},
    {"WARNINGS", "WA"}, {"NOWARNINGS", "NOWA"}, {"SRCHEADER", "SH"},
};

// Positions count from 1 here too, but they differ from the linker's: PRINT is 14 instead of 15,
// and the abbreviation ST is entry 23, START, where the linker's ST is entry 39, SORT.
const std::vector<Keyword> kLocatorKeywords = {
    {"ADDRESSES", "AD"}, {"BOOTSTRAP", "BS"}, {"COMMENTS", "CM"}, {"NOCOMMENTS", "NOCM"},
    {"INITCODE", "IC"}, {"NOINITCODE", "NOIC"}, {"LINES", "LI"}, {"NOLINES", "NOLI"}, {"MAP", "MA"},
    {"NOMAP", "NOMA"}, {"NAME", "NA"}, {"OBJECTCONTROLS", "OC"}, {"ORDER", "OD"}, {"PRINT", "PR"},
    {"NOPRINT", "NOPR"}, {"PRINTCONTROLS", "PC"}, {"PUBLICS", "PL"}, {"NOPUBLICS", "NOPL"},
    {"PURGE", "PU"}, {"NOPURGE", "NOPU"}, {"RESERVE", "RS"}, {"SEGSIZE", "SS"}, {"START", "ST"},
    {"SYMBOLS", "SB"}, {"NOSYMBOLS", "NOSB"}, {"SYMBOLCOLUMNS", "SC"}, {"SEGMENTS", "SM"},
    {"CLASSES", "CS"}, {"GROUPS", "GR"}, {"CASE", "CA"}, {"NOCASE", "NOCA"}, {"WARNINGS", "WA"},
    {"NOWARNINGS", "NOWA"},
};

// A small control language of the tests' own: PRINT[(file)], NOPRINT,
// COMMENTS, PUBLICSONLY(file, ...), MAP.
enum { K_PRINT = 1, K_NOPRINT, K_COMMENTS, K_PUBONLY, K_MAP };
// The order must follow the K_ enumeration above: the reader hands parse_c an entry's 1-based
// position, and control() compares it with K_PRINT = 1 up to K_MAP = 5. A token found in no entry
// arrives as 0.
const std::vector<Keyword> kTestKeywords = {
    {"PRINT", "PR"}, {"NOPRINT", "NOPR"}, {"COMMENTS", "CM"}, {"PUBLICSONLY", "PO"}, {"MAP", "MA"},
};

// Joins a CmdReader to a captured console and to a parse_c callback that understands the five test
// controls. A test builds one, calls run() with the arguments, then looks at the reader's fields,
// the recorded controls and the console text. Tests make a new one for each command, so inputs,
// controls and output of one run don't mix with the next.
struct Rig {
    // Members are built in the order of their declarations, not of this list: flavor, con, prn,
    // msg, rd. msg refers to con and prn, and rd to con and msg, so those must stay declared ahead
    // of them.
    explicit Rig(Flavor f, bool strict = true) : flavor(f), prn(f), msg(f, con, prn), rd(f, con, msg) {
        rd.keywords = kTestKeywords;
        // 0 matches no position in the keyword table, so the locator rig has no control that may
        // stand among the input files.
        rd.pubonly_control = f == Flavor::Linker ? K_PUBONLY : 0;
        // The callbacks hold this, so a copied or moved Rig would still report to the old object.
        // strict is captured by value because the constructor's parameter is gone by the time a
        // command runs.
        rd.parse_c = [this, strict](int n) { control(n, strict); };
        rd.on_noprint = [this] { ++noprint_calls; };
    }

    // Takes the next token and demands that it is t; the end of the command counts as a mismatch.
    // Callers carry straight on afterwards, so this relies on syntax_err leaving by exception,
    // which run() turns into a status.
    void need(std::string_view t) {
        if (!rd.gt_tkn() || rd.token() != t) rd.syntax_err(bad());
    }
    // Error number for a malformed control: 22 in the linker's numbering, 2 in the locator's.
    int bad() const { return flavor == Flavor::Linker ? 22 : 2; }

    // Called by the reader with the keyword's number while the keyword is still the current token.
    // It must consume exactly the tokens that belong to the control, because the reader goes on
    // from wherever it stops.
    void control(int n, bool strict) {
        // Recorded before any gt_tkn call, since that would replace the current token. The text is
        // the upper-cased form, so a typed "pr(" is recorded as "PR".
        controls.emplace_back(n, std::string(rd.token()));
        switch (n) {
        case K_PRINT:
            // PRINT as the last word of the command has no file name, so the default name is asked
            // for.
            if (!rd.gt_tkn()) { rd.print_name = {PrintName::Default, ""}; return; }
            // The token read ahead belongs to the next control, so it is put back. In "PRINT MAP",
            // MAP would otherwise be swallowed and not reach the controls list.
            if (rd.token() != "(") { rd.unget(); rd.print_name = {PrintName::Default, ""}; return; }
            if (!rd.gt_tkn()) rd.syntax_err(bad());
            // The raw token keeps the case as typed, which matters for a file name:
            // "PR(./List.Txt)" must give "./List.Txt" although the keyword itself is matched
            // upper-cased.
            rd.print_name = {PrintName::Named, std::string(rd.raw_token())};
            need(")");
            return;
        case K_NOPRINT:
            rd.print_name = {PrintName::None, ""};
            return;
        case K_PUBONLY:
            need("(");
            // Each pass takes one name and then its separator: "," goes round again and ")" ends
            // the control. For "(./p1,./p2)" that is two passes. An empty list or a comma directly
            // before ")" is not caught here as such, because the token is handed to stor_inp as a
            // name.
            for (;;) {
                if (!rd.gt_tkn()) rd.syntax_err(bad());
                // The true marks the input as publics-only; inputs() shows such an entry with the
                // prefix "P:".
                rd.stor_inp(rd.raw_token(), true);
                if (!rd.gt_tkn()) rd.syntax_err(bad());
                if (rd.token() == ")") return;
                if (rd.token() != ",") rd.syntax_err(bad());
            }
        // A word that is in no table entry. A strict rig ends the run with an error; a lenient one
        // only leaves the word in controls, so a test can see how the command was cut into tokens.
        case 0:
            if (strict) rd.syntax_err(flavor == Flavor::Linker ? 22 : 6);
            return;
        default:
            return;
        }
    }

    // Runs the command; the exit status thrown, or 0.
    int run(std::vector<std::string> args) {
        // Errors leave cmd_prs as zsys::ExitRun, and the status it carries is what the tests
        // compare: 2 for the failing linker commands, 1 for the locator's. Other exceptions pass
        // through and fail the test.
        try {
            rd.cmd_prs(args);
        } catch (const zsys::ExitRun& e) {
            return e.status;
        }
        return 0;
    }

    // Flattens the input list to plain strings in stored order, so one comparison covers names,
    // order and the publics-only mark, for example {"P:./p1.obj", "./a.obj"}.
    std::vector<std::string> inputs() const {
        std::vector<std::string> v;
        for (const auto& e : rd.input_list) v.push_back((e.pubonly ? "P:" : "") + e.name);
        return v;
    }

    // The order of these members matters, because the reader and the message object keep using the
    // ones above them; destruction runs the other way, so rd goes first.
    Flavor flavor;
    zsys::CaptureConsole con;
    zc::PrintLine prn;
    zc::Messages msg;
    CmdReader rd;
    std::vector<std::pair<int, std::string>> controls;
    int noprint_calls = 0;
};

// The text is passed on as raw bytes with its own length, so carriage returns, the 0x1A end mark
// and embedded zero bytes can be written by the tests.
void put(const std::string& path, std::string_view text) {
    omftest::write_file(path, omftest::Bytes(text.begin(), text.end()));
}

std::string read_text(const std::string& path) {
    auto b = omftest::read_file(path);
    return std::string(b.begin(), b.end());
}

std::string upper(std::string s) { return zc::upper_ascii(s); }

// Runs a test inside a fresh temporary folder, naming files relative to it
// (the folder's own path holds characters that are no name characters).
struct InDir {
    // The old folder is read in the initialiser, before the body changes the current one; the
    // other way round the destructor would return to the temporary folder. Tests declare this
    // object ahead of their Rig, so the Rig is destroyed while the folder is still current.
    explicit InDir(const std::string& tag) : old(std::filesystem::current_path()) {
        std::filesystem::current_path(omftest::temp_dir(tag));
    }
    ~InDir() { std::filesystem::current_path(old); }
    std::filesystem::path old;
    // The prefix for names in a test, so a file is typed as "./a.obj". The characters "." and "/"
    // are name characters in both flavors, whereas a "-" as in the folder tags would split the
    // name into several tokens.
    const std::string d = ".";
};

// ---------------------------------------------------------------- numbers

TEST(CmdNumbers, RadixesOverflowAndBadCharacters) {
    // rc is 0 for a good number, 17 for one that is too large and 18 for a malformed one; value
    // counts only when rc is 0.
    struct Case {
        const char* tok;
        int rc;
        std::uint32_t value;
    };
    // The last letter picks the radix: H is 16, O and Q are 8, B is 2, D or none is 10. So "12Q"
    // is 1*8+2 = 10, while "1AD" is decimal with a bad digit A. The largest value is 7FFFFFFFH;
    // one more gives 17. A lone "H" has no digits and counts as 0, but an empty token is
    // malformed.
    const Case cases[] = {
        {"10", 0, 10}, {"10D", 0, 10}, {"0AH", 0, 10}, {"12O", 0, 10}, {"12Q", 0, 10}, {"1010B", 0, 10},
        {"0", 0, 0}, {"H", 0, 0}, {"0ffh", 0, 255}, {"777q", 0, 511}, {"11b", 0, 3},
        {"7FFFFFFFH", 0, 0x7FFFFFFF}, {"2147483647", 0, 2147483647u},
        {"80000000H", 17, 0}, {"2147483648", 17, 0}, {"FFFFFFFFFH", 17, 0},
        {"99999999999", 17, 0},          // one step passes 2^32
        {"100000000000000000000000000000000B", 17, 0},
        {"12A", 18, 0}, {"1G0H", 18, 0}, {"2B", 18, 0}, {"8O", 18, 0}, {"1AD", 18, 0}, {"X", 18, 0},
        {"", 18, 0}, {"1.5", 18, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tok);
        // A preset that no row expects, so a call that reports success without storing a result is
        // noticed. What a failing call leaves in v is not checked.
        std::uint32_t v = 12345;
        EXPECT_EQ(CmdReader::get_number(c.tok, v), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(v, c.value);
        }
    }
}

// ---------------------------------------------------------------- keywords

TEST(CmdKeywords, LookupInBothTables) {
    // One console and one message object serve both readers, since only find_keyword is called on
    // them and no command is run.
    zsys::CaptureConsole con;
    zc::PrintLine prn(Flavor::Linker);
    zc::Messages msg(Flavor::Linker, con, prn);
    CmdReader lnk(Flavor::Linker, con, msg), loc(Flavor::Locator, con, msg);
    lnk.keywords = kLinkerKeywords;
    loc.keywords = kLocatorKeywords;
    struct Case {
        const char* tok;
        int linker, locator;
    };
    // Case does not matter, but the token must be the whole long form or the whole abbreviation:
    // PRI and PRINTX both give 0. PCEXE has one spelling for both forms. TO is no keyword in
    // either table; the command reader deals with it separately.
    const Case cases[] = {
        {"PRINT", 15, 14}, {"PR", 15, 14}, {"pr", 15, 14}, {"Print", 15, 14}, {"PRI", 0, 0},
        {"PRINTX", 0, 0}, {"ST", 39, 23}, {"PCEXE", 36, 0}, {"BIND", 1, 0}, {"SH", 43, 0},
        {"NOWA", 42, 33}, {"SM", 0, 27}, {"PO", 29, 0}, {"NOOVERAY", 14, 0}, {"TO", 0, 0}, {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tok);
        EXPECT_EQ(lnk.find_keyword(c.tok), c.linker);
        EXPECT_EQ(loc.find_keyword(c.tok), c.locator);
    }
}

// tkn_cmp gives a three-way result over at most n characters. With n = 3, "AB" sorts before "ABC"
// because it ends first; with n = 1, "xa" and "XB" are equal because the second characters are not
// reached.
TEST(CmdKeywords, TknCmpIgnoresCaseAndStopsAtTheEnd) {
    EXPECT_EQ(CmdReader::tkn_cmp("print", "PRINT", 5), 0);
    EXPECT_EQ(CmdReader::tkn_cmp("PR", "PRINT", 2), 0);
    EXPECT_EQ(CmdReader::tkn_cmp("AB", "AB", 10), 0);       // end together before n
    EXPECT_LT(CmdReader::tkn_cmp("AB", "ABC", 3), 0);
    EXPECT_GT(CmdReader::tkn_cmp("b", "A", 1), 0);
    EXPECT_EQ(CmdReader::tkn_cmp("xa", "XB", 1), 0);
}

// ---------------------------------------------------------------- tokens

std::vector<std::string> tokens_of(Flavor f, const std::string& line) {
    // Drives scan_tkn directly, without cmd_prs, so no file is looked for and no control is
    // parsed.
    zsys::CaptureConsole con;
    zc::PrintLine prn(f);
    zc::Messages msg(f, con, prn);
    CmdReader rd(f, con, msg);
    // Both buffers get the same text without upper-casing, and the scan starts at 0. Tokens
    // therefore come back in the case in which the test wrote them.
    rd.cmd_buf = line;
    rd.raw_buf = line;
    rd.scan_ptr = 0;
    std::vector<std::string> out;
    while (rd.scan_tkn()) out.emplace_back(rd.token());
    return out;
}

// For the linker, blanks, tabs and line feeds separate tokens and vanish, while "," "(" ")" "-"
// "+" and "&" separate tokens and are tokens themselves. A name runs until one of these, so
// "A.OBJ,B.OBJ" gives three tokens without a blank.
TEST(CmdTokens, LinkerTokenClasses) {
    using V = std::vector<std::string>;
    EXPECT_EQ(tokens_of(Flavor::Linker, "A.OBJ,B.OBJ TO OUT"), (V{"A.OBJ", ",", "B.OBJ", "TO", "OUT"}));
    EXPECT_EQ(tokens_of(Flavor::Linker, " \tPR(X.MP1)\n NOMA "), (V{"PR", "(", "X.MP1", ")", "NOMA"}));
    EXPECT_EQ(tokens_of(Flavor::Linker, "A-B+C&D"), (V{"A", "-", "B", "+", "C", "&", "D"}));
    EXPECT_EQ(tokens_of(Flavor::Linker, "$?@:._!~{}[]/\\\x7F"), (V{"$?@:._!~{}[]/\\\x7F"}));
    EXPECT_EQ(tokens_of(Flavor::Linker, ",,"), (V{",", ","}));
    // Bytes from 0x80 up are name characters; control bytes are tokens alone.
    EXPECT_EQ(tokens_of(Flavor::Linker, "caf\xC3\xA9.obj \x80\xFF"), (V{"caf\xC3\xA9.obj", "\x80\xFF"}));
    // A carriage return is not skipped like a line feed: it cuts "A\rB" in two and comes out as a
    // token.
    EXPECT_EQ(tokens_of(Flavor::Linker, "A\rB"), (V{"A", "\r", "B"}));
}

// The locator's name characters differ from the linker's: "$" stands alone here but is part of a
// linker name.
TEST(CmdTokens, LocatorTokenClassesAndBrackets) {
    using V = std::vector<std::string>;
    // Inside square brackets the comma loses its separating effect, and the name goes on after
    // "]", so the whole text is one token. Without brackets the same "A,B" gives three.
    EXPECT_EQ(tokens_of(Flavor::Locator, "[A,B]Z"), (V{"[A,B]Z"}));
    EXPECT_EQ(tokens_of(Flavor::Locator, "A,B"), (V{"A", ",", "B"}));
    EXPECT_EQ(tokens_of(Flavor::Locator, "X;Y:Z?W_V/U.T@S"), (V{"X;Y:Z?W_V/U.T@S"}));
    EXPECT_EQ(tokens_of(Flavor::Locator, "A$B-C"), (V{"A", "$", "B", "-", "C"}));
    EXPECT_EQ(tokens_of(Flavor::Locator, "SS(STACK(+100H))"),
              (V{"SS", "(", "STACK", "(", "+", "100H", ")", ")"}));
    // The locator does not skip line ends between tokens.
    EXPECT_EQ(tokens_of(Flavor::Locator, "A\nB"), (V{"A", "\n", "B"}));
}

// ---------------------------------------------------------------- file part, default names

TEST(CmdNames, LinkerInputsOutputAndPrintName) {
    InDir in_dir("cmd-names-l");
    const std::string& d = in_dir.d;
    put(d + "/a.obj", "x");
    put(d + "/b.obj", "x");
    Rig r(Flavor::Linker);
    // The arguments act as one line, "./a, ./b to ./out": the comma may hang on the first name and
    // TO may be in lower case. A failure must stop the test here, because out_name is an optional
    // that is dereferenced below.
    ASSERT_EQ(r.run({d + "/a,", d + "/b", "to", d + "/out"}), 0) << r.con.out;
    // The inputs were typed without an extension and are stored with ".obj" added. The output name
    // "./out" gets none.
    EXPECT_EQ(r.inputs(), (std::vector<std::string>{d + "/a.obj", d + "/b.obj"}));
    EXPECT_EQ(*r.rd.out_name, d + "/out");
    EXPECT_EQ(r.rd.print_name.kind, PrintName::Named);
    // With no PRINT control the name is derived from the output, and its kind is still Named
    // rather than Default once the command is done.
    EXPECT_EQ(r.rd.print_name.name, d + "/out.mp1");
    EXPECT_TRUE(r.controls.empty());
    EXPECT_TRUE(r.rd.ctl_text_list.empty());
    EXPECT_FALSE(zsys::file_exists(d + "/out"));   // the creation test leaves nothing behind
}

// The locator's input is opened once: the command's test hands the open
// file over, and a record reader reads it from there.
TEST(CmdNames, LocatorInputOpenedOnceAndHandedOver) {
    InDir in_dir("cmd-input-v");
    const std::string& d = in_dir.d;
    // The length 5 is given because the text holds zero bytes. The record is type 0x80, then the
    // length 2 with its low byte first, then two bytes of content.
    put(d + "/foo.lnk", std::string("\x80\x02\x00\x00\x7e", 5));
    Rig r(Flavor::Locator);
    ASSERT_EQ(r.run({d + "/foo", "TO", d + "/abs"}), 0) << r.con.out;
    // Takes ownership of the open file out of the reader; a second call yields a closed one.
    zsys::File f = r.rd.take_input_file();
    ASSERT_TRUE(f.is_open());
    // Compares file identities, not names: the command typed "./foo", and the file found is
    // "./foo.lnk".
    EXPECT_EQ(f.id(), zsys::file_id(d + "/foo.lnk"));
    EXPECT_EQ(r.rd.input_list.front().id, f.id());
    // Gone from the reader once taken.
    EXPECT_FALSE(r.rd.take_input_file().is_open());
    zc::RecordReader in(Flavor::Locator);
    // f is moved from here and must not be used further on; the record reader owns the file.
    in.bf_open_file(std::move(f));
    ASSERT_TRUE(in.is_open());
    // The handed-over file carries the name found on disk, with ".lnk" in lower case, although the
    // input list stores the extension the locator adds as ".LNK".
    EXPECT_EQ(in.file_name(), d + "/foo.lnk");
    EXPECT_EQ(in.readtyp(), 0x80);
    EXPECT_EQ(in.readlen(), 2u);
    // Skipping the two content bytes leaves the position at the end of the file, which shows that
    // the hand-over began at byte 0 and the command's test had consumed nothing.
    in.skip_rec();
    EXPECT_EQ(in.bf_getc(), -1);
    in.bf_close();
    // The linker's inputs are looked at and closed again.
    Rig l(Flavor::Linker);
    put(d + "/a.obj", "x");
    ASSERT_EQ(l.run({d + "/a"}), 0) << l.con.out;
    EXPECT_FALSE(l.rd.take_input_file().is_open());
}

// One row of the naming table; all names are relative to the test folder and are compared after
// putting "./" in front.
struct DefaultCase {
    Flavor flavor;
    const char* file;      // created in the folder
    const char* typed;     // input as written
    const char* input;     // stored input name
    const char* output;
    const char* print;
};

TEST(CmdNames, DefaultOutputAndPrintNamesOfBothPrograms) {
    // An extension is added to an input only when its last component has no ".". The linker's
    // output replaces what follows the last ".", so "m.v2.obj" gives "m.v2.lnk", but a leading dot
    // is kept: ".z" gives ".z.lnk". The locator cuts at the first "." outside brackets: "p.q.r"
    // gives "p" and "[a.b]x.lnk" gives "[a.b]x". Dots in folder names don't count.
    const DefaultCase cases[] = {
        {Flavor::Linker, "x.obj", "x.obj", "x.obj", "x.lnk", "x.mp1"},
        {Flavor::Linker, "x.obj", "x", "x.obj", "x.lnk", "x.mp1"},
        {Flavor::Linker, "m.v2.obj", "m.v2.obj", "m.v2.obj", "m.v2.lnk", "m.v2.mp1"},
        {Flavor::Linker, "dir.d/x.obj", "dir.d/x", "dir.d/x.obj", "dir.d/x.lnk", "dir.d/x.mp1"},
        {Flavor::Linker, "dir.d/y.", "dir.d/y.", "dir.d/y.", "dir.d/y.lnk", "dir.d/y.mp1"},
        {Flavor::Linker, "dir.d/.z", "dir.d/.z", "dir.d/.z", "dir.d/.z.lnk", "dir.d/.z.mp1"},
        {Flavor::Locator, "foo.lnk", "foo", "foo.LNK", "foo", "foo.mp2"},
        {Flavor::Locator, "foo.lnk", "foo.lnk", "foo.lnk", "foo", "foo.mp2"},
        {Flavor::Locator, "[a.b]x.lnk", "[a.b]x.lnk", "[a.b]x.lnk", "[a.b]x", "[a.b]x.mp2"},
        {Flavor::Locator, "p.q.r", "p.q.r", "p.q.r", "p", "p.mp2"},
        {Flavor::Locator, "dir.d/x.lnk", "dir.d/x", "dir.d/x.LNK", "dir.d/x", "dir.d/x.mp2"},
    };
    int i = 0;
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(c.typed);
        // A folder for each row, numbered through i, so a file left by one row can't satisfy the
        // input lookup of another.
        InDir in_dir("cmd-default-" + std::to_string(i++));
        const std::string& d = in_dir.d;
        // Made for all rows before the file is written, because some rows place their file inside
        // it.
        std::filesystem::create_directories(d + "/dir.d");
        put(d + "/" + c.file, "x");
        Rig r(c.flavor);
        ASSERT_EQ(r.run({d + "/" + c.typed}), 0) << r.con.out;
        ASSERT_EQ(r.rd.input_list.size(), 1u);
        EXPECT_EQ(r.rd.input_list[0].name, d + "/" + c.input);
        EXPECT_EQ(*r.rd.out_name, d + "/" + c.output);
        EXPECT_EQ(r.rd.print_name.name, d + "/" + c.print);
        // Only the locator rows check inp_name; it must agree with the single entry of input_list.
        if (c.flavor == Flavor::Locator) {
            EXPECT_EQ(r.rd.inp_name, d + "/" + c.input);
        }
    }
}

TEST(CmdNames, NoprintAndExplicitPrintName) {
    InDir in_dir("cmd-noprint");
    const std::string& d = in_dir.d;
    put(d + "/a.obj", "x");
    put(d + "/a.lnk", "x");
    for (Flavor f : {Flavor::Linker, Flavor::Locator}) {
        const std::string in = d + (f == Flavor::Linker ? "/a.obj" : "/a.lnk");
        Rig r(f);
        // The control sets the kind to None and the reader calls on_noprint once for the command.
        ASSERT_EQ(r.run({in, "TO", d + "/o", "NOPRINT"}), 0) << r.con.out;
        EXPECT_EQ(r.rd.print_name.kind, PrintName::None);
        EXPECT_EQ(r.noprint_calls, 1);
        // The last of PRINT and NOPRINT counts.
        Rig s(f);
        // NOPRINT is read first and PRINT after it replaces the print name. The hook count stays
        // 0, so the hook depends on the final state and is not run at the moment NOPRINT is read.
        ASSERT_EQ(s.run({in, "TO", d + "/o", "NOPR", "PR(" + d + "/List.Txt)"}), 0) << s.con.out;
        EXPECT_EQ(s.rd.print_name.kind, PrintName::Named);
        EXPECT_EQ(s.rd.print_name.name, d + "/List.Txt");
        EXPECT_EQ(s.noprint_calls, 0);
    }
}

TEST(CmdNames, PublicsOnlyInTheFilePart) {
    InDir in_dir("cmd-pubonly");
    const std::string& d = in_dir.d;
    put(d + "/p1.obj", "x");
    put(d + "/p2.obj", "x");
    put(d + "/a.obj", "x");
    Rig r(Flavor::Linker);
    // The command is "po(./p1,./p2), ./a CM". The publics-only control stands where a file name
    // would, is parsed through the same callback, and the list of inputs goes on after its closing
    // parenthesis and comma.
    ASSERT_EQ(r.run({"po(" + d + "/p1," + d + "/p2),", d + "/a", "CM"}), 0) << r.con.out;
    EXPECT_EQ(r.inputs(), (std::vector<std::string>{"P:" + d + "/p1.obj", "P:" + d + "/p2.obj", d + "/a.obj"}));
    ASSERT_EQ(r.controls.size(), 2u);
    EXPECT_EQ(r.controls[0].first, K_PUBONLY);
    EXPECT_EQ(r.controls[1].first, K_COMMENTS);
    // The default output follows the first input stored, even though that one is publics-only.
    EXPECT_EQ(*r.rd.out_name, d + "/p1.lnk");
}

TEST(CmdNames, TooAfterTheFilePartBeginsTheControls) {
    InDir in_dir("cmd-too");
    const std::string& d = in_dir.d;
    put(d + "/a.obj", "x");
    Rig r(Flavor::Linker, /*strict=*/false);
    // TOO must not be taken for TO, so it ends the file part and is offered as a control. The
    // lenient rig records it with number 0 instead of stopping, and MA after it is still read.
    ASSERT_EQ(r.run({d + "/a", "TOO", "MA"}), 0) << r.con.out;
    ASSERT_EQ(r.controls.size(), 2u);
    EXPECT_EQ(r.controls[0], (std::pair<int, std::string>{0, "TOO"}));
    EXPECT_EQ(r.controls[1], (std::pair<int, std::string>{K_MAP, "MA"}));
    EXPECT_EQ(*r.rd.out_name, d + "/a.lnk");
    // Text is kept from the first control on; the file part "./a" is not in it.
    EXPECT_EQ(r.rd.ctl_text_list, (std::vector<std::string>{"TOO MA"}));
}

TEST(CmdNames, BackslashBelongsToNamesOnlyInTheFilePart) {
    InDir in_dir("cmd-backslash");
    const std::string& d = in_dir.d;
    put(d + "/a\\b.obj", "x");
    for (Flavor f : {Flavor::Linker, Flavor::Locator}) {
        Rig r(f, /*strict=*/false);
        // The file name holds one backslash, which stays inside the name. In the controls, X\Y
        // falls apart into three tokens, as the wanted list shows; the lenient rig is needed
        // because none of them is a keyword.
        ASSERT_EQ(r.run({d + "/a\\b.obj", "X\\Y"}), 0) << r.con.out;
        EXPECT_EQ(r.rd.input_list.at(0).name, d + "/a\\b.obj");
        std::vector<std::pair<int, std::string>> want = {{0, "X"}, {0, "\\"}, {0, "Y"}};
        EXPECT_EQ(r.controls, want);
    }
}

// ---------------------------------------------------------------- faults of the command

TEST(CmdFaults, MissingCommaBetweenInputsIsASyntaxError) {
    InDir in_dir("cmd-comma");
    const std::string& d = in_dir.d;
    put(d + "/a.obj", "x");
    put(d + "/b.obj", "x");
    Rig r(Flavor::Linker);
    // A blank does not separate inputs, so after the first name the second is offered as a control
    // and found in no table.
    EXPECT_EQ(r.run({d + "/a.obj", d + "/b.obj"}), 2);
    // The message repeats the command upper-cased up to the point reached and marks it with "#",
    // here "./A.OBJ ./B.OBJ#".
    EXPECT_EQ(r.con.out, "\nERROR 22:  Invalid syntax, error in command tail near #\n  " +
                             upper(d + "/a.obj " + d + "/b.obj") + "#\n");
}

TEST(CmdFaults, FileErrorsOfTheFilePart) {
    InDir in_dir("cmd-faults");
    const std::string& d = in_dir.d;
    put(d + "/a.obj", "x");
    const std::string kind1 = "\nERROR 1 : I/O ERROR \n          FILE DOESN'T EXIST :  ";
    const std::string kind2 = "\nERROR 2 : I/O ERROR \n \t     CAN'T CREATE A NEW FILE :  ";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // The name in the message is the one looked for, so "./missing" appears with ".obj" and
    // "./nocmds" with ".BAT"; it is empty when the command ends where a name is due. Words after a
    // leading @file argument are refused as such, whether or not the file exists: "./x.bat" is not
    // made here, yet the error is 7.
    const Case cases[] = {
        {{d + "/missing"}, kind1 + d + "/missing.obj\n"},
        {{d + "/a,"}, kind1 + "\n"},                               // nothing after ","
        {{d + "/a", "TO"}, kind2 + "\n"},                          // nothing after TO
        {{d + "/a", "TO", d + "/no/such/dir/out"}, kind2 + d + "/no/such/dir/out\n"},
        {{d + "/a", "TO", d}, kind2 + d + "\n"},                   // a folder cannot be the output
        {{"@" + d + "/nocmds"}, kind1 + d + "/nocmds.BAT\n"},
        {{"@" + d + "/x", "more"}, "\nERROR 7:  Command input error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        Rig r(Flavor::Linker);
        EXPECT_EQ(r.run(c.args), 2);
        EXPECT_EQ(r.con.out, c.out);
    }
}

TEST(CmdFaults, LocatorFaultsOfTheFilePart) {
    InDir in_dir("cmd-faults-v");
    const std::string& d = in_dir.d;
    put(d + "/foo.lnk", "x");
    const std::string io = "\nError 1:  I/O error\n  ";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // The locator's I/O messages carry no file name, and a missing name after TO is a command line
    // error rather than a failed creation as in the linker.
    const Case cases[] = {
        {{d + "/bar"}, io + "FILE DOESN'T EXIST\n"},
        {{"@" + d + "/nocmds"}, io + "FILE DOESN'T EXIST\n"},
        {{"@" + d + "/x", "more"}, "\nError 48:  Invalid command line\n"},
        {{d + "/foo", "TO"}, "\nError 48:  Invalid command line\n"},
        {{d + "/foo", "TO", d + "/no/such/out"}, io + "CREATE FILE ERROR\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        Rig r(Flavor::Locator);
        EXPECT_EQ(r.run(c.args), 1);
        EXPECT_EQ(r.con.out, c.out);
    }
    // An empty console line gives no input.
    Rig r(Flavor::Locator);
    // No arguments makes the reader ask the console, so the prompt comes ahead of the error.
    r.con.input = {""};
    EXPECT_EQ(r.run({}), 1);
    EXPECT_EQ(r.con.out, "\nVORNE>\nError 48:  Invalid command line\n");
}

// ---------------------------------------------------------------- the output never destroys an input

TEST(CmdSafety, LinkerOutputOrPrintFileThatIsAnInput) {
    InDir in_dir("cmd-same");
    const std::string& d = in_dir.d;
    struct Case {
        std::vector<std::string> args;
        std::string head;   // start of the console text
    };
    // Only the beginning of the message; the text that follows it depends on the command, which is
    // why the comparison below takes a prefix.
    const std::string e22 = "\nERROR 22:  Invalid syntax, error in command tail near #\n";
    // An output spelled exactly like the input is a syntax error, and other routes to the same
    // file give 60. "././a.obj" differs in text only, "A.OBJ" in case only, and "linktob" is a
    // hard link, which only the file's identity reveals. The last two rows clash through the
    // default print name: output "./q" gives "./q.mp1", which is the input, and output "./r.mp1"
    // gives itself.
    const Case cases[] = {
        {{d + "/a.obj", "TO", d + "/a.obj"}, e22},
        {{d + "/a.obj", "TO", d + "/./a.obj"}, "\nERROR 60:  Output file is same as input file\n"},
        {{d + "/a.obj", "TO", d + "/A.OBJ"}, "\nERROR 60:  Output file is same as input file\n"},
        {{d + "/a.obj,", d + "/b.obj", "TO", d + "/linktob"}, "\nERROR 60:  Output file is same as input file\n"},
        {{d + "/b.lnk"}, e22},   // the default output would be the input itself
        {{d + "/a.obj", "TO", d + "/o", "PR(" + d + "/./a.obj)"}, "\nERROR 74:  Print file same as input file\n"},
        {{d + "/a.obj", "TO", d + "/o", "PR(" + d + "/./o)"}, "\nERROR 75:  Print file same as output file\n"},
        {{d + "/q.mp1", "TO", d + "/q"}, "\nERROR 74:  Print file same as input file\n"},
        {{d + "/a.obj", "TO", d + "/r.mp1"}, "\nERROR 75:  Print file same as output file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        // The files are written anew for each row, so a row that damaged one can't make a later
        // row fail or pass by accident.
        put(d + "/a.obj", "precious a");
        put(d + "/b.obj", "precious b");
        put(d + "/b.lnk", "precious l");
        put(d + "/q.mp1", "precious q");
        // The link must go before it is made again, because create_hard_link throws when the name
        // exists. Removing a name that isn't there is no error, which covers the first row.
        std::filesystem::remove(d + "/linktob");
        std::filesystem::create_hard_link(d + "/b.obj", d + "/linktob");
        Rig r(Flavor::Linker);
        EXPECT_EQ(r.run(c.args), 2);
        EXPECT_EQ(r.con.out.substr(0, c.head.size()), c.head) << r.con.out;
        EXPECT_EQ(read_text(d + "/a.obj"), "precious a");
        EXPECT_EQ(read_text(d + "/b.obj"), "precious b");
        EXPECT_EQ(read_text(d + "/b.lnk"), "precious l");
        EXPECT_EQ(read_text(d + "/q.mp1"), "precious q");
        // The print file clashes are found with the output name already accepted, and still no
        // output file may appear.
        EXPECT_FALSE(zsys::file_exists(d + "/o"));
    }
}

TEST(CmdSafety, CreationTestsNeverTruncateOrDeleteWhatTheyDidNotCreate) {
    InDir in_dir("cmd-keep");
    const std::string& d = in_dir.d;
    put(d + "/a.obj", "x");
    put(d + "/old.lnk", "old output");
    Rig r(Flavor::Linker);
    // Parsing a command with an existing output succeeds and leaves the old bytes; only the
    // creation test has run, not the creation of an output.
    ASSERT_EQ(r.run({d + "/a", "TO", d + "/old.lnk"}), 0) << r.con.out;
    EXPECT_EQ(read_text(d + "/old.lnk"), "old output");
    EXPECT_TRUE(CmdReader::test_create(d + "/new"));
    EXPECT_TRUE(CmdReader::test_create(d + "/old.lnk"));
    // A device is accepted as an output although it is no regular file; a folder, a name in a
    // missing folder and an empty name are refused.
    EXPECT_TRUE(CmdReader::test_create("/dev/null"));
    EXPECT_FALSE(CmdReader::test_create(d));
    EXPECT_FALSE(CmdReader::test_create(d + "/missing/x"));
    EXPECT_FALSE(CmdReader::test_create(""));
    EXPECT_EQ(read_text(d + "/old.lnk"), "old output");
    // Nothing is left in the folder: no file of the name tested, no
    // temporary of the test.
    std::vector<std::string> names;
    // The order of a directory iterator is unspecified, so the names are sorted before the
    // comparison.
    for (const auto& e : std::filesystem::directory_iterator(d)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.obj", "old.lnk"}));
    // Checked while the Rig is still alive, so temporaries must be gone when the test call returns
    // and not only when the reader is destroyed.
    EXPECT_EQ(zsys::live_temporaries(), 0u);

    // The locator's command makes no output either: an existing file keeps
    // its bytes, and a new name stays free.
    put(d + "/foo.lnk", "input");
    Rig v(Flavor::Locator);
    ASSERT_EQ(v.run({d + "/foo", "TO", d + "/abs"}), 0) << v.con.out;
    EXPECT_FALSE(zsys::file_exists(d + "/abs"));
    Rig w(Flavor::Locator);
    ASSERT_EQ(w.run({d + "/foo", "TO", d + "/old.lnk"}), 0) << w.con.out;
    EXPECT_EQ(read_text(d + "/old.lnk"), "old output");
}

// A name the command's test refuses, as the output's creation would.
TEST(CmdSafety, CreationTestRefusesWhatCannotBeReplaced) {
    // Root may write to files and folders whatever their mode, so the refusals below would not
    // happen.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    InDir in_dir("cmd-refuse");
    const std::string& d = in_dir.d;
    put(d + "/ro.lnk", "read-only");
    // The folder itself stays writable, so replacing the file by a rename would be permitted. The
    // refusal expected below must therefore come from the mode of the file.
    ASSERT_EQ(::chmod((d + "/ro.lnk").c_str(), 0444), 0);
    std::filesystem::create_directories(d + "/closed");
    // Without write permission on the folder no new entry can be made in it, even though the name
    // is free.
    ASSERT_EQ(::chmod((d + "/closed").c_str(), 0555), 0);
    EXPECT_FALSE(CmdReader::test_create(d + "/ro.lnk"));
    EXPECT_FALSE(CmdReader::test_create(d + "/closed/new.lnk"));
    EXPECT_EQ(read_text(d + "/ro.lnk"), "read-only");
    ::chmod((d + "/closed").c_str(), 0755);
}

TEST(CmdSafety, LocatorOutputOrPrintFileThatIsTheInput) {
    InDir in_dir("cmd-same-v");
    const std::string& d = in_dir.d;
    const std::string e48 = "\nError 48:  Invalid command line\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // All clashes give the same error here, between input and output as well as with the print
    // file. "[a.b]x" has no extension to cut, so its default output is the input itself.
    // "./FOO.LNK" names the input although the file on disk is in lower case.
    const Case cases[] = {
        {{d + "/foo.lnk", "TO", d + "/./foo.lnk"}, e48},
        {{d + "/[a.b]x"}, e48},   // default output = input
        {{d + "/foo", "TO", d + "/o", "PR(" + d + "/FOO.LNK)"}, e48},
        {{d + "/foo", "TO", d + "/o", "PR(" + d + "/./o)"}, e48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        put(d + "/foo.lnk", "precious");
        put(d + "/[a.b]x", "precious");
        Rig r(Flavor::Locator);
        EXPECT_EQ(r.run(c.args), 1);
        EXPECT_EQ(r.con.out, c.out);
        EXPECT_EQ(read_text(d + "/foo.lnk"), "precious");
        EXPECT_EQ(read_text(d + "/[a.b]x"), "precious");
        // Compared before anything is made: no output was created.
        EXPECT_FALSE(zsys::file_exists(d + "/o"));
    }
}

TEST(CmdSafety, SameTargetByIdentity) {
    InDir in_dir("cmd-ident");
    const std::string& d = in_dir.d;
    put(d + "/f", "x");
    std::filesystem::create_directories(d + "/sub");
    EXPECT_TRUE(CmdReader::same_target(d + "/f", d + "/sub/../f"));
    // With no file there is no identity to compare, so the folder is resolved and the last
    // component compared: "./sub/../new" comes down to "./new".
    EXPECT_TRUE(CmdReader::same_target(d + "/new", d + "/sub/../new"));   // neither exists yet
    // The same last component in different folders is a different target.
    EXPECT_FALSE(CmdReader::same_target(d + "/new", d + "/sub/new"));
    EXPECT_FALSE(CmdReader::same_target(d + "/f", d + "/sub/f"));
}

// ---------------------------------------------------------------- console and continuation

TEST(CmdLines, PromptContinuationAndKeptControlText) {
    InDir in_dir("cmd-console");
    const std::string& d = in_dir.d;
    put(d + "/a.obj", "x");
    Rig r(Flavor::Linker);
    // The "&" at the end of the first line asks for another, and so does the one in the second,
    // where the rest of the line is dropped. The third line has none and ends the command, so
    // three prompts are expected.
    r.con.input = {d + "/a.obj &", "pr(" + d + "/P) & comments", "ma nopr"};
    ASSERT_EQ(r.run({}), 0) << r.con.out;
    EXPECT_EQ(r.con.out, "\nLNK>\nLNK>\nLNK>");
    std::vector<std::pair<int, std::string>> want = {{K_PRINT, "PR"}, {K_MAP, "MA"}, {K_NOPRINT, "NOPR"}};
    EXPECT_EQ(r.controls, want);   // COMMENTS after "&" is never read
    // The line where the controls begin is kept upper-cased, later lines as typed.
    EXPECT_EQ(r.rd.ctl_text_list, (std::vector<std::string>{upper("pr(" + d + "/P) "), "ma nopr"}));
    EXPECT_TRUE(r.con.input.empty());
}

TEST(CmdLines, LocatorKeepsLaterLinesUpperCased) {
    InDir in_dir("cmd-console-v");
    const std::string& d = in_dir.d;
    put(d + "/foo.lnk", "x");
    Rig r(Flavor::Locator);
    // The "&" given as the last argument continues the command on the console. "map &" asks for
    // one more line and "cm" does not, so the third line must still be waiting in con.input at the
    // end.
    r.con.input = {"map &", "cm", "never read"};
    ASSERT_EQ(r.run({d + "/foo", "TO", d + "/o", "&"}), 0) << r.con.out;
    EXPECT_EQ(r.con.out, "\nVORNE>\nVORNE>");
    // The part before "&" is kept with its trailing blank. Unlike the linker, the locator
    // upper-cases lines after the first too.
    EXPECT_EQ(r.rd.ctl_text_list, (std::vector<std::string>{"MAP ", "CM"}));
    ASSERT_EQ(r.controls.size(), 2u);
    EXPECT_EQ(r.con.input.size(), 1u);
}

TEST(CmdLines, EmptyConsoleGivesNoInput) {
    // End of input and an empty line must lead to the same error; without con.input the captured
    // console has no line to give.
    for (bool eof : {false, true}) {
        Rig r(Flavor::Linker);
        if (!eof) r.con.input = {""};
        EXPECT_EQ(r.run({}), 2);
        EXPECT_EQ(r.con.out, "\nLNK>\nERROR 1 : I/O ERROR \n          FILE DOESN'T EXIST :  \n");
    }
}

TEST(CmdLines, NoFixedLimitOnLinesNamesOrKeptText) {
    InDir in_dir("cmd-long");
    const std::string& d = in_dir.d;
    // A long folder name makes each of the 40 paths longer than 150 characters, so the file part
    // alone exceeds 6000.
    std::string longdir = d + "/" + std::string(150, 'n');
    std::filesystem::create_directories(longdir);
    std::string line, list;
    std::vector<std::string> want;
    for (int i = 0; i < 40; ++i) {
        std::string f = longdir + "/module" + std::to_string(i) + ".obj";
        put(f, "x");
        want.push_back(f);
        line += (i ? ", " : "") + f;
    }
    std::string controls;
    for (int i = 0; i < 600; ++i) controls += " MA";   // 1800 characters of kept text per line
    // Console line, command-file line.
    for (bool file : {false, true}) {
        SCOPED_TRACE(file ? "file" : "console");
        Rig r(Flavor::Linker);
        if (file) {
            // The second line needs no "&" in front of it, because the lines of a linker command
            // file continue by themselves; the console version below has to ask for its second
            // line.
            put(d + "/cmds.lst", line + controls + "\n" + controls + "\n");
            ASSERT_EQ(r.run({"@" + d + "/cmds.lst"}), 0) << r.con.out.substr(0, 300);
        } else {
            r.con.input = {line + controls + " &", controls};
            ASSERT_EQ(r.run({}), 0) << r.con.out.substr(0, 300);
        }
        EXPECT_EQ(r.inputs(), want);
        // 600 controls on each of the two lines.
        EXPECT_EQ(r.controls.size(), 1200u);
        ASSERT_EQ(r.rd.ctl_text_list.size(), 2u);
        // The second line is kept whole, with its leading blank.
        EXPECT_EQ(r.rd.ctl_text_list[1], controls);
    }
    // A syntax error on the long line shows all of it.
    Rig r(Flavor::Linker);
    // BAD is no keyword, and the strict rig reports it after the whole file part has been read, so
    // the message must hold all 40 names.
    r.con.input = {line + " BAD"};
    EXPECT_EQ(r.run({}), 2);
    EXPECT_EQ(r.con.out, "\nLNK>\nERROR 22:  Invalid syntax, error in command tail near #\n  " + upper(line) +
                             " BAD#\n");
}

// ---------------------------------------------------------------- command files

TEST(CmdFiles, LinkerCommandFileLinesAllContinue) {
    InDir in_dir("cmd-file");
    const std::string& d = in_dir.d;
    put(d + "/a.obj", "x");
    put(d + "/b.obj", "x");
    const std::string a = d + "/a.obj", b = d + "/b.obj", o = d + "/out.lnk";
    struct Case {
        const char* title;
        std::string text;
    };
    // All rows spell the same command in different ways and must give the same inputs and output.
    // Blank lines are skipped, a carriage return before the line feed is dropped, and 0x1A ends
    // the text. In the last row the text behind "&" names a file that doesn't exist, so reading it
    // would fail the command.
    const Case cases[] = {
        {"lf", a + ",\n" + b + " TO " + o + "\n"},
        {"blank line between", a + ",\n\n   \t\n" + b + " TO " + o + "\n"},
        {"crlf", a + ",\r\n\r\n" + b + " TO " + o + "\r\n"},
        {"crlf and end mark", a + ",\r\n" + b + " TO " + o + "\r\n\x1A"},
        {"end mark hides the rest", a + ",\r\n" + b + " TO " + o + "\r\n\x1A" + "junk\r\n"},
        {"no final line end", a + ",\n" + b + " TO " + o},
        {"trailing blanks and explicit &", a + ", &  \t\n" + b + "\tTO " + o + "  \n"},
        {"text after & is not read", a + ", & " + d + "/nothere.obj\n" + b + " TO " + o + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        put(d + "/cmds.bat", c.text);
        Rig r(Flavor::Linker);
        // "@./cmds" becomes "./cmds.BAT", and the file written as "cmds.bat" is found all the
        // same.
        ASSERT_EQ(r.run({"@" + d + "/cmds"}), 0) << r.con.out;
        EXPECT_EQ(r.inputs(), (std::vector<std::string>{a, b}));
        EXPECT_EQ(*r.rd.out_name, o);
        EXPECT_EQ(r.con.out, "");   // no prompt: the file holds the whole command
    }
}

TEST(CmdFiles, CommandFileNameAndItsExtension) {
    InDir in_dir("cmd-bat");
    const std::string& d = in_dir.d;
    put(d + "/a.obj", "x");
    std::filesystem::create_directories(d + "/sub.d");
    put(d + "/sub.d/cmds.bat", d + "/a\n");
    put(d + "/sub.d/plain", d + "/a\n");
    put(d + "/list.txt", d + "/a\n");
    // The first two gain ".BAT" and are found without regard to case; "list.txt" already has a "."
    // and is used as it is. The dot in the folder "sub.d" does not count as an extension.
    for (const char* name : {"/sub.d/cmds", "/sub.d/CMDS", "/list.txt"}) {
        SCOPED_TRACE(name);
        Rig r(Flavor::Linker);
        ASSERT_EQ(r.run({"@" + d + name}), 0) << r.con.out;
        EXPECT_EQ(r.inputs(), (std::vector<std::string>{d + "/a.obj"}));
    }
    // The named file as typed gains ".BAT"; no "." in the last component.
    Rig r(Flavor::Linker);
    // The file "plain" exists, but the name looked for is "plain.BAT", so the command fails.
    EXPECT_EQ(r.run({"@" + d + "/sub.d/plain"}), 2);
    EXPECT_EQ(r.con.out, "\nERROR 1 : I/O ERROR \n          FILE DOESN'T EXIST :  " + d + "/sub.d/plain.BAT\n");
}

TEST(CmdFiles, ConsoleAtTokenReadsTheWholeFileFirst) {
    InDir in_dir("cmd-atconsole");
    const std::string& d = in_dir.d;
    put(d + "/a.obj", "x");
    put(d + "/x.obj", "x");
    put(d + "/cmds.bat", d + "/a,\n");
    Rig r(Flavor::Linker);
    // The file's line "./a," is read in place of the @ token, and its comma lets "./x.obj" from
    // the rest of the console line follow. On the console, words after the @ name are allowed,
    // unlike after a leading @ argument. One prompt is enough, because reading returns to the same
    // line.
    r.con.input = {"@" + d + "/cmds " + d + "/x.obj"};
    ASSERT_EQ(r.run({}), 0) << r.con.out;
    EXPECT_EQ(r.inputs(), (std::vector<std::string>{d + "/a.obj", d + "/x.obj"}));
    EXPECT_EQ(r.con.out, "\nLNK>");
}

TEST(CmdFiles, EightNestedFilesEachReturningAfterItsAt) {
    InDir in_dir("cmd-nest");
    const std::string& d = in_dir.d;
    // Each file names m, then calls the next file, then names n; the innermost has only m. With
    // depth 3 the inputs come as m1 m2 m3 n2 n1, so the order shows whether reading resumes behind
    // each @.
    auto build = [&](int depth) {
        for (int i = 1; i <= depth; ++i) {
            put(d + "/m" + std::to_string(i) + ".obj", "x");
            put(d + "/n" + std::to_string(i) + ".obj", "x");
            std::string text = d + "/m" + std::to_string(i);
            if (i < depth) text += ", @" + d + "/f" + std::to_string(i + 1) + " , " + d + "/n" + std::to_string(i);
            put(d + "/f" + std::to_string(i) + ".bat", text + "\n");
        }
    };
    put(d + "/z.obj", "x");
    build(8);
    Rig r(Flavor::Linker);
    // "@./f1" is the second argument here, so f1 is already the first nested level and f8 the
    // eighth.
    ASSERT_EQ(r.run({d + "/z,", "@" + d + "/f1"}), 0) << r.con.out;
    std::vector<std::string> want = {d + "/z.obj"};
    for (int i = 1; i <= 8; ++i) want.push_back(d + "/m" + std::to_string(i) + ".obj");
    for (int i = 7; i >= 1; --i) want.push_back(d + "/n" + std::to_string(i) + ".obj");
    EXPECT_EQ(r.inputs(), want);
    // Each level is given back when its file ends.
    EXPECT_EQ(r.rd.nest_depth, 0);

    // A first-argument file is the outermost source, not a nested level.
    put(d + "/top.bat", d + "/z, @" + d + "/f1\n");
    Rig t(Flavor::Linker);
    ASSERT_EQ(t.run({"@" + d + "/top"}), 0) << t.con.out;
    EXPECT_EQ(t.inputs(), want);

    // Writes f8 anew so that it calls f9, which would be a ninth level. That is reported through
    // the message for a missing file, with a fixed text in the place of the name.
    build(9);
    Rig s(Flavor::Linker);
    EXPECT_EQ(s.run({d + "/z,", "@" + d + "/f1"}), 2);
    EXPECT_EQ(s.con.out, "\nERROR 1 : I/O ERROR \n          FILE DOESN'T EXIST :  file stack overflow\n");
}

TEST(CmdFiles, LocatorCommandFileLines) {
    InDir in_dir("cmd-file-v");
    const std::string& d = in_dir.d;
    put(d + "/foo.lnk", "x");
    const std::string f = d + "/foo", o = d + "/out";
    // For a row with status 0, out and controls are compared; the others must give the command
    // line error.
    struct Case {
        const char* title;
        std::string text;
        int status;
        std::string out;                 // expected out_name when status is 0
        std::vector<int> controls;
    };
    // Unlike the linker, a line goes on only with "&": in the third row TO is not reached and the
    // output falls back to the input name without its extension. Text must also be closed by a
    // line end; a file that stops, or meets 0x1A, in the middle of a line is an error, while 0x1A
    // after a line end is fine.
    const Case cases[] = {
        {"continued with &", f + " &\nTO " + o + " &\nmap\n", 0, o, {K_MAP}},
        {"crlf, blanks and end mark", f + " &  \r\nTO " + o + "\t \r\n\x1A", 0, o, {}},
        {"a line without & ends the command", f + "\nTO " + o + "\n", 0, f, {}},
        {"long line", f + " TO " + o + std::string(200, ' ') + " " + std::string(100, 'X') + "\n", 0, o, {0}},
        {"last line without line end", f + " &\nTO " + o, 1, "", {}},
        {"end mark right after the text", f + "\x1A", 1, "", {}},
        {"@ inside is an ordinary token", f + " TO " + o + " @X\n", 0, o, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        put(d + "/cmd.bat", c.text);
        // Lenient, because the row of X characters and "@X" reach the callback as unknown words
        // and are expected as 0.
        Rig r(Flavor::Locator, /*strict=*/false);
        EXPECT_EQ(r.run({"@" + d + "/cmd"}), c.status) << r.con.out;
        if (c.status == 0) {
            EXPECT_EQ(r.rd.out_name.value_or(""), c.out);
            std::vector<int> got;
            for (auto& ctl : r.controls) got.push_back(ctl.first);
            EXPECT_EQ(got, c.controls);
            EXPECT_EQ(r.con.out, "");
        } else {
            EXPECT_EQ(r.con.out, "\nError 48:  Invalid command line\n");
        }
    }
}

TEST(CmdFiles, AfterControlsHookRunsOnceAtTheEnd) {
    InDir in_dir("cmd-after");
    const std::string& d = in_dir.d;
    put(d + "/foo.lnk", "x");
    Rig r(Flavor::Locator);
    int calls = 0;
    std::size_t seen = 0;
    // seen notes how many controls had been parsed when the hook ran; 2 shows that MA and CM both
    // came first.
    r.rd.after_controls = [&] { ++calls; seen = r.controls.size(); };
    ASSERT_EQ(r.run({d + "/foo", "MA", "CM"}), 0) << r.con.out;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, 2u);
}

}  // namespace

// The locator's print file: heading, symbol table in 1 to 4 columns with
// module headings and continuation lines, memory, segment and group maps,
// and what the print switches leave out.
#include <cstdlib>
#include <sstream>

#include "out_support.h"

namespace {

using namespace outtest;

// Splits on newlines, and a final newline adds no empty element at the end. An empty string at
// index 0 therefore means that the text itself begins with a newline, which the heading test
// relies on.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// The first line holding `text` ("" when none).
std::string line_with(const std::string& map, const std::string& text) {
    // The first hit wins and the rest is ignored, so callers need a text that does not turn up
    // earlier in the map. That is why some searches carry blanks, as in " BIG ", or part of the
    // name's surroundings.
    for (const std::string& l : lines_of(map))
        if (l.find(text) != std::string::npos) return l;
    return "";
}

// 1-based column of `text` in `line` (0 when absent).
std::size_t col_of(const std::string& line, const std::string& text) {
    // A find at index 0 becomes column 1, which leaves 0 free to mean "not there". The segment map
    // test uses that result to show that a name was cut.
    std::size_t p = line.find(text);
    return p == std::string::npos ? 0 : p + 1;
}

struct Epoch {
    // 86400 seconds is one day after the Unix epoch. The object has to exist before the locator
    // runs, and the variable is gone again once the test's scope ends, so it does not carry over
    // into later tests.
    Epoch() { ::setenv("SOURCE_DATE_EPOCH", "86400", 1); }
    ~Epoch() { ::unsetenv("SOURCE_DATE_EPOCH"); }
};

TEST(PrtHeading, BannerStampFilesAndControls) {
    Folder f("prt_heading");
    Epoch e;
    Linked m;
    m.segs = {{.name = "CODE", .length = 4}};
    Out o;
    locate_all(o, m, "PRINT NOIC SYMBOLCOLUMNS(1)");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    std::vector<std::string> l = lines_of(o.map);
    // Stops the test here when the file is too short, since the lines below index l directly.
    ASSERT_GT(l.size(), 8u);
    EXPECT_EQ(l[0], "");
    // rfind with position 0 can match at the very start and nowhere else, so this is a "begins
    // with" test. The rest of the line is left open because the time stamp follows.
    EXPECT_EQ(l[1].rfind("8086/8087/8088/80186 Object Code Locater, V6.0", 0), 0u);
    EXPECT_EQ(col_of(l[1], "TIME:"), 81u);
    EXPECT_EQ(l[2], "");
    EXPECT_EQ(l[3], "");
    EXPECT_EQ(l[4], "INPUT FILES: prog.lnk");
    EXPECT_EQ(l[5], "OUTPUT FILE: prog.abs");
    EXPECT_EQ(l[6], "CONTROLS SPECIFIED IN INVOCATION COMMAND:");
    EXPECT_EQ(l[7].rfind("  ", 0), 0u);
    EXPECT_NE(l[7].find("SYMBOLCOLUMNS(1)"), std::string::npos);
}

// Symbol table: one public per name length, in the given columns.
class PrtColumns : public ::testing::TestWithParam<unsigned> {};

TEST_P(PrtColumns, EntriesAndContinuationLines) {
    const unsigned cols = GetParam();
    Folder f("prt_cols" + std::to_string(cols));
    const std::string n16 = "SIXTEEN_CHARS_XY";                  // 16: no continuation
    const std::string n40 = "FORTY_CHARACTERS_IN_THIS_PUBLIC_NAME_XYZ";  // 40
    const std::string n90(90, 'Q');                               // a long name
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x100}};
    // Differs from n90 in its last character alone. Both names show the same 16 letters in their
    // entries, so the full continuation text is needed to tell them apart.
    std::string n90b = n90;
    n90b[89] = 'Z';
    // The offsets 1 to 5 double as keys: name k is later looked up by offset k + 1, not by its
    // place in the print file.
    m.body = {omftest::pubdef(0, 1, {{"A", 1}, {n16, 2}, {n40, 3}, {n90, 4}, {n90b, 5}})};
    Out o;
    locate_all(o, m, "PRINT NOIC SYMBOLCOLUMNS(" + std::to_string(cols) + ")");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    const std::string title = line_with(o.map, "SYMBOL TABLE OF MODULE");
    EXPECT_EQ(col_of(title, "PROG"), 25u);
    std::vector<std::string> l = lines_of(o.map);
    std::size_t head = 0;
    while (head < l.size() && l[head].find("SYMBOL TABLE OF MODULE") == std::string::npos) ++head;
    // Fails both when the title is missing, as head then equals l.size(), and when no line follows
    // it to hold the column headings.
    ASSERT_LT(head + 1, l.size());
    const std::string& heads = l[head + 1];
    for (unsigned c = 0; c < cols; ++c) {
        // Each column is 40 characters wide. In the third column, c = 2, BASE starts at index 80
        // and SYMBOL at 100. A name has 16 places from b + 20 to b + 35, which leaves four before
        // the next column.
        std::size_t b = 40 * c;
        EXPECT_EQ(heads.substr(b, 4), "BASE");
        EXPECT_EQ(heads.substr(b + 8, 6), "OFFSET");
        EXPECT_EQ(heads.substr(b + 15, 4), "TYPE");
        EXPECT_EQ(heads.substr(b + 20, 6), "SYMBOL");
    }
    // Every name can be put back together from its entry and its
    // continuation, whatever the columns: the entries are numbered by
    // offset 1 to 5.
    std::vector<std::string> body(l.begin() + static_cast<long>(head) + 2, l.end());
    std::vector<std::string> names{"A", n16, n40, n90, n90b};
    for (unsigned k = 0; k < names.size(); ++k) {
        // Entries fill a row from left to right before the next row starts. With three columns,
        // names 0 to 2 take columns 0 to 2, name 3 goes back to column 0 and name 4 to column 1.
        const unsigned c = k % cols;
        const std::size_t b = 40 * c;
        // The entry's line: "0020H" base, the offset, PUB.
        std::size_t row = 0;
        bool found = false;
        for (; row < body.size(); ++row) {
            // The size test must come first, because substr throws when its start lies past the
            // end of a short line. For k = 2 the text sought is "0003H"; the fixed "000" works as
            // long as k + 1 is a single digit.
            if (body[row].size() > b + 20 && body[row].substr(b + 8, 5) == "000" + std::to_string(k + 1) + "H") {
                found = true;
                break;
            }
        }
        ASSERT_TRUE(found) << "entry " << k << "\n" << o.map;
        const std::string& e = body[row];
        EXPECT_EQ(e.substr(b, 5), "0020H");
        EXPECT_EQ(e.substr(b + 15, 3), "PUB");
        // A short name is compared over its own length, so the blanks that pad its column do not
        // count. "A" compares one character, the 90-character names 16.
        std::string shown = e.substr(b + 20, std::min<std::size_t>(16, names[k].size()));
        EXPECT_EQ(shown, names[k].substr(0, 16));
        if (names[k].size() <= 16) continue;
        // The rest follows "-" in the column before the name's, on one of
        // the continuation lines below the entry.
        bool whole = false;
        // Looks at no more than four lines below the entry. Several names in one row can each need
        // a continuation, so the wanted one need not be directly below.
        for (std::size_t r = row + 1; r < body.size() && r <= row + 4 && !whole; ++r) {
            const std::string& cl = body[r];
            // The whole remainder has to stand on one line, even where it runs across the columns
            // to its right. For the 40-character name that is 24 characters, for the long ones 74.
            // With one column, the differing last letter keeps one long name's continuation from
            // passing for the other's.
            if (cl.size() > b + 20 && cl[b + 19] == '-' && cl.substr(b + 20, names[k].size() - 16) == names[k].substr(16))
                whole = true;
        }
        EXPECT_TRUE(whole) << "name " << k << " in column " << c << "\n" << o.map;
    }
    // A name of exactly 16 characters makes no continuation line.
    EXPECT_EQ(o.map.find("-" + n16.substr(0, 1)), std::string::npos);
}

// The generator gives the cases readable names, Cols1 to Cols4, in place of plain indexes.
// GoogleTest requires such names to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Columns, PrtColumns, ::testing::Values(1u, 2u, 3u, 4u),
                         [](const ::testing::TestParamInfo<unsigned>& i) { return "Cols" + std::to_string(i.param); });

TEST(PrtSymbols, ModuleHeadingsLinesAndLocals) {
    Folder f("prt_modules");
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x100}};
    m.body = {omftest::pubdef(0, 1, {{"P1", 1}}),
              omftest::theadr("EMPTY"),
              omftest::theadr("M1"),
              Rec(omftest::LOCSYM).idx(0).idx(1).name("LOC1").w(2).idx(0),
              Rec(omftest::LINNUM).idx(0).idx(1).w(123).w(3)};
    Out o;
    locate_all(o, m, "PRINT NOIC");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    // The heading line is a newline, MODULE, a TAB and "= name".
    Bytes raw = omftest::read_file("prog.mp2");
    // The raw bytes are used because the check is about the TAB itself. In o.map the same heading
    // is matched with blanks: MODULE is six characters long, so a tab stop at eight gives two.
    std::string text(raw.begin(), raw.end());
    EXPECT_NE(text.find("\n\nMODULE\t= M1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("EMPTY"), std::string::npos);
    const std::string loc = line_with(o.map, "LOC1");
    EXPECT_EQ(col_of(loc, "SYM"), 16u);
    // The line number shares LOC1's row, in the second 40-character column. Its type is at 40 + 15
    // + 1 = 56 and its value at 40 + 20 + 1 = 61, counted from 1.
    EXPECT_EQ(col_of(loc, "LIN"), 56u);
    EXPECT_EQ(col_of(loc, "123"), 61u);

    // NOPUBLICS: headings but no title.
    Folder g("prt_nopub");
    Out n;
    locate_all(n, m, "PRINT NOIC NOPUBLICS");
    ASSERT_EQ(n.status(), 0);
    EXPECT_EQ(n.map.find("SYMBOL TABLE OF MODULE"), std::string::npos);
    EXPECT_NE(n.map.find("MODULE  = M1"), std::string::npos) << n.map;
    // PRINTCONTROLS(PURGE): nothing listed, the records stay in the module.
    Folder h("prt_purge");
    Out p;
    locate_all(p, m, "PRINT NOIC PRINTCONTROLS(PURGE)");
    ASSERT_EQ(p.status(), 0);
    EXPECT_EQ(p.map.find("P1"), std::string::npos);
    EXPECT_EQ(p.map.find("LOC1"), std::string::npos);
    // Must be an ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(p.abs.module("M1"), nullptr);
    EXPECT_EQ(p.abs.module("M1")->locsyms.size(), 1u);
    EXPECT_NE(p.map.find("SEGMENT MAP"), std::string::npos);
}

TEST(PrtMaps, SegmentMapLines) {
    Folder f("prt_segmap");
    Linked m;
    // Each segment brings out one case: zero length, a full 64K, the largest 16-bit length, a name
    // too long for its field, no names at all, and an absolute segment. The last starts at 40H:2,
    // or 402H, and so shares bytes 402H and 403H with the unnamed four bytes at 400H.
    m.segs = {{.name = "ZERO", .length = 0, .align = omf::kAlignByte},
              {.name = "BIG", .cls = "BIGC", .length = 0, .big = true},
              {.name = "FULL", .cls = "FULLC", .length = 0xFFFF, .align = omf::kAlignWord, .page = true},
              {.name = "A_SEGMENT_NAME_OF_40_CHARACTERS_LONG_XYZ", .cls = "CLS", .length = 0x10, .ovl = ""},
              {.name = "", .cls = "", .length = 4, .align = omf::kAlignAbsNoNames, .frame = 0x40},
              {.name = "ABS1", .cls = "", .length = 0x20, .align = omf::kAlignAbs, .comb = 0, .frame = 0x40, .offset = 2}};
    Out o;
    locate_all(o, m, "PRINT BOOTSTRAP");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    const std::string head = line_with(o.map, "START     STOP");
    EXPECT_EQ(col_of(head, "CLASS"), 50u);
    EXPECT_EQ(col_of(head, "OVERLAY"), 67u);
    // Zero length: start and stop alike.
    const std::string zero = line_with(o.map, "ZERO");
    ASSERT_FALSE(zero.empty()) << o.map;
    // The start address is in places 0 to 5 and the stop address in 9 to 14, each five hex digits
    // and an H.
    EXPECT_EQ(zero.substr(0, 6), zero.substr(9, 6));
    EXPECT_EQ(col_of(zero, "0000H"), 21u);
    EXPECT_EQ(zero[28], 'B');
    const std::string big = line_with(o.map, " BIG ");
    // The 64K length needs five digits and so begins one column to the left of the four-digit
    // lengths, which start at 21.
    EXPECT_EQ(col_of(big, "10000H"), 20u);
    EXPECT_EQ(big[28], 'G');
    const std::string full = line_with(o.map, "FULL");
    EXPECT_EQ(col_of(full, "FFFFH"), 21u);
    // The alignment letter W is followed by R, which comes from the segment's page setting.
    EXPECT_EQ(full.substr(28, 2), "WR");
    // A 40-character name: 16 in the line, the rest after "-" at column 32.
    const std::string longl = line_with(o.map, "A_SEGMENT_NAME_O");
    // The seventeenth character, F, must not be on this line; it opens the continuation checked
    // below.
    EXPECT_EQ(col_of(longl, "A_SEGMENT_NAME_OF"), 0u);
    EXPECT_EQ(col_of(longl, "CLS"), 50u);
    const std::string cont = line_with(o.map, "-F_40_CHARACTERS_LONG_XYZ");
    EXPECT_EQ(col_of(cont, "-F_40"), 32u);
    // The absolute segment overlapping the unnamed one is marked C; the
    // unnamed segments show (UNNAME).
    const std::string abs1 = line_with(o.map, "ABS1");
    EXPECT_EQ(abs1[17], 'C') << o.map;
    // FFFF0H is where an 8086 starts after reset. The 32 is an index from find, so the name begins
    // in column 33, one past the "-" of a continuation line.
    EXPECT_EQ(line_with(o.map, "FFFF0H").find("(UNNAME)"), 32u);
    // The start-up code entry (no REGINT: its length stays 25).
    EXPECT_NE(line_with(o.map, "00218H").find("0019H"), std::string::npos) << o.map;
    // Lines in address order.
    std::vector<std::string> l = lines_of(o.map);
    std::string prev;
    // An H at index 5 picks out lines that open with a five-digit address; symbol entries have a
    // four-digit base and their H at index 4. Addresses not starting with "00", such as FFFF0H,
    // are left out. With equal width, comparing the text gives the same order as comparing the
    // numbers, and equal addresses are allowed.
    for (const std::string& s : l)
        if (s.size() > 6 && s[5] == 'H' && s.find("00") == 0) {
            if (!prev.empty()) {
                EXPECT_LE(prev.substr(0, 5), s.substr(0, 5));
            }
            prev = s;
        }
}

TEST(PrtMaps, OrderedSegmentsByTheirOrderPosition) {
    Folder f("prt_order");
    Linked m;
    m.segs = {{.name = "S1", .length = 0x10}, {.name = "S2", .length = 0x10}, {.name = "S3", .length = 0x10}};
    Out o;
    // S3 fixed low, the ORDER puts S3 last: the map lists S1, S2, S3 in
    // that order whatever their addresses.
    locate_all(o, m, "PRINT NOIC ADDRESSES(SEGMENTS(S3(300H))) ORDER(SEGMENTS(S1, S2, S3))");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    // The blanks on both sides keep the search off the controls echoed in the heading, where the
    // names are followed by a comma or a bracket.
    std::size_t p1 = o.map.find(" S1 "), p2 = o.map.find(" S2 "), p3 = o.map.find(" S3 ");
    ASSERT_NE(p1, std::string::npos) << o.map;
    EXPECT_LT(p1, p2);
    EXPECT_LT(p2, p3);
}

TEST(PrtMaps, GroupMapAndNomap) {
    Folder f("prt_grpmap");
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x10}, {.name = "DATA", .cls = "DATA", .length = 0x10, .ovl = "OV"}};
    m.grps = {{.name = "CGROUP", .members = {"CODE", "DATA"}}};
    Out o;
    locate_all(o, m, "PRINT NOIC");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    const std::string g = line_with(o.map, "CGROUP");
    EXPECT_EQ(col_of(g, "CGROUP"), 10u);
    EXPECT_EQ(g.substr(0, 6), "00200H");
    // Members are written as segment\class\overlay, one column further in than the group's name.
    // CODE has no overlay name to show after its second backslash, while DATA ends in OV.
    EXPECT_EQ(col_of(line_with(o.map, "CODE\\"), "CODE\\CODE\\"), 11u);
    EXPECT_NE(o.map.find("DATA\\DATA\\OV\n"), std::string::npos) << o.map;

    // NOMAP: no maps; the kept warnings are still written.
    Folder h("prt_nomap");
    // Added to the same module after the first run. Two segments with the memory attribute bring
    // on warning 13, and the group is still there, so a missing GROUP MAP is due to NOMAP.
    m.segs.push_back({.name = "M1", .cls = "MEM", .length = 4, .comb = omf::kCombMemory});
    m.segs.push_back({.name = "M2", .cls = "MEM", .length = 4, .comb = omf::kCombMemory});
    Out n;
    locate_all(n, m, "PRINT NOIC NOMAP");
    ASSERT_EQ(n.status(), 0) << n.run.con.out;
    EXPECT_EQ(n.map.find("MEMORY MAP"), std::string::npos);
    EXPECT_EQ(n.map.find("GROUP MAP"), std::string::npos);
    EXPECT_NE(n.map.find("Warning 13 More than one segment with the memory attribute"), std::string::npos) << n.map;
}

}  // namespace

namespace {

// The print switches choose what the symbol table lists; the absolute
// module keeps every record whatever they say.
struct PrtSwitchCase {
    // Serves as test name and as part of the folder name, so it must be unique and hold letters
    // and digits alone.
    const char* what;
    const char* controls;
    // Whether the listing should show the public, the symbols and the line number. One flag, sym,
    // covers both the local and the debug symbol.
    bool pub, sym, lin;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of the raw bytes of the struct.
void PrintTo(const PrtSwitchCase& c, std::ostream* os) { *os << c.what; }

class PrtSwitches : public ::testing::TestWithParam<PrtSwitchCase> {};

TEST_P(PrtSwitches, ListOnlyWhatThePrintSideKeeps) {
    const PrtSwitchCase& c = GetParam();
    Folder f(std::string("prt_sw_") + c.what);
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x100}};
    m.body = {omftest::pubdef(0, 1, {{"PUB1", 1}}),
              omftest::theadr("M1"),
              Rec(omftest::COMENT).b(0x00).b(0x00).str("note"),
              Rec(omftest::LOCSYM).idx(0).idx(1).name("LOC1").w(2).idx(0),
              Rec(omftest::DEBSYM).b(0).idx(0).idx(1).name("DEB1").w(4).idx(0),
              Rec(omftest::LINNUM).idx(0).idx(1).w(321).w(3)};
    Out o;
    locate_all(o, m, std::string("PRINT NOIC ") + c.controls);
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    ASSERT_TRUE(o.abs.ok()) << o.abs.report();
    // The type takes three places and the name starts five places after it, hence the two blanks.
    // Searching for both together also avoids a hit on the name elsewhere in the file.
    EXPECT_EQ(o.map.find("PUB  PUB1") != std::string::npos, c.pub) << o.map;
    EXPECT_EQ(o.map.find("SYM  LOC1") != std::string::npos, c.sym) << o.map;
    EXPECT_EQ(o.map.find("SYM  DEB1") != std::string::npos, c.sym) << o.map;
    EXPECT_EQ(o.map.find("LIN  321") != std::string::npos, c.lin) << o.map;
    ASSERT_NE(o.abs.module("M1"), nullptr);
    const omftest::AModule& mod = *o.abs.module("M1");
    // These counts are the same for each case, whatever its flags say, so a switch that dropped
    // records from the module would fail here even with a correct listing.
    EXPECT_EQ(o.abs.pubdef_records, 1u);
    EXPECT_EQ(mod.locsyms.size(), 1u);
    EXPECT_EQ(mod.debsyms.size(), 1u);
    EXPECT_EQ(mod.lines.size(), 1u);
    EXPECT_EQ(mod.coments.size(), 1u);
}

// In SymbolsAfterPurge the later switches bring back symbols and publics after PURGE, while lines
// stay off because nothing names them again. NoComments expects the full listing, since a comment
// record has no entry in the symbol table.
INSTANTIATE_TEST_SUITE_P(
    Switches, PrtSwitches,
    ::testing::Values(PrtSwitchCase{"Defaults", "", true, true, true},
                      PrtSwitchCase{"NoLines", "PRINTCONTROLS(NOLINES)", true, true, false},
                      PrtSwitchCase{"NoSymbols", "PRINTCONTROLS(NOSYMBOLS)", true, false, true},
                      PrtSwitchCase{"NoComments", "PRINTCONTROLS(NOCOMMENTS)", true, true, true},
                      PrtSwitchCase{"SymbolsAfterPurge", "PRINTCONTROLS(PURGE, SYMBOLS, PUBLICS)", true, true, false}),
    [](const ::testing::TestParamInfo<PrtSwitchCase>& i) { return std::string(i.param.what); });

}  // namespace

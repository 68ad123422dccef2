// The print file: heading, page head and link map, checked as the text a
// reader sees (tabs expanded) and, where the layout matters, column by
// column.
#include <gtest/gtest.h>

#include <sstream>

#include "support/link_harness.h"
#include "linker/printmap.h"

namespace {

using namespace lnktest;
using namespace omftest;

// The print file with every TAB expanded to the next multiple of 8.
std::string detab(const std::string& text) { return omftest::expand_tabs(text); }

// A newline ends a line and does not start another, so text ending in "\n" gives no empty last
// element, while blank lines inside the text stay as empty strings. The tests that index lines by
// number count those blanks. A form feed stays at the front of its line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// WholeMap compares the print file character by character, so it passes only when the run stamps
// its output with this fixed time.
const char* const kStamp = "TIME:  00:00:00 01-01-1970";

// Name indexes count from 1, so 2 is CODE and 5 is BIG. The two absolute segments print
// differently: ABS at frame 1234H shows as 12340H, without its offset 7, while the nameless one at
// frame 100H with offset 5 shows as 01005H. BIG has length 0 with the big flag set, which the map
// prints as 10000H.
Bytes main_module() {
    Rec abs_seg(SEGDEF);
    abs_seg.b(acbp(0, 0)).w(0x1234).b(7).w(0x10).idx(4).idx(4).idx(1);
    Rec nameless(SEGDEF);
    nameless.b(acbp(5, 0)).w(0x100).b(5).w(2);
    return module("MAIN", {lnames({"", "CODE", "DATA", "ABS", "BIG"}), segdef(acbp(1, 2), 0x12, 2, 2, 1), abs_seg,
                           segdef(acbp(3, 0, true, true), 0, 5, 3, 1), nameless, extdef({"XYZ", "QQ"})});
}

// CODE has the same name, class and combine type as in main_module, so the two parts share one map
// line: 12H + 4 = 16H. The communal CV turns up as the 4-byte C_COMMON segment. XYZ is external
// here as well, to show that unresolved names are listed per module and not merged.
Bytes sub_module() {
    Rec comdef(COMDEF);
    comdef.name("CV").idx(0).b(0x62).b(4);
    return module("SUB", {lnames({"", "CODE"}), segdef(acbp(1, 2), 4, 2, 2, 1), comdef, extdef({"XYZ"})});
}

TEST(PrintFile, WholeMap) {
    Folder d("map-whole");
    d.put_raw("a.obj", main_module());
    d.put_raw("b.obj", sub_module());
    LinkRun r = link("a.obj, b.obj TO p.lnk NAME(LINK1) NOWARNINGS");
    ASSERT_EQ(r.status, 0) << r.console;
    // Trailing blanks are part of the comparison, so an editor that strips them breaks the test.
    // The page head has one blank fewer before the stamp than the heading, since the form feed
    // takes up a column: 49 + 31 and 1 + 49 + 30 both reach column 80. NOWARNINGS leaves the list
    // of unresolved names in place.
    std::string want = std::string("\n") +
        "ZOL 8086/8087/8088/80186 OBJECT CODE LINKER, V6.0                               " + kStamp + "\n"
        "\n"
        "INPUT FILES: a.obj\n"
        "             b.obj\n"
        "OUTPUT FILE: p.lnk\n"
        "CONTROLS SPECIFIED IN INVOCATION COMMAND:\n"
        "  NAME(LINK1) NOWARNINGS\n"
        "\fZOL 8086/8087/8088/80186 OBJECT CODE LINKER, V6.0                              " + kStamp + "\n"
        "\n\n\n"
        "LINK MAP OF MODULE LINK1\n"
        "\n\n\n"
        "LOGICAL SEGMENTS INCLUDED :\n"
        "LENGTH ADDRESS ALIGN  SEGMENT          CLASS            OVERLAY\n"
        // An empty overlay name still takes its place on the line.
        " 0016H ------    B    CODE             CODE             \n"
        " 0010H 12340H    A    ABS              ABS              \n"
        "10000H ------    GR   BIG              DATA             \n"
        " 0002H 01005H    A    (UNNAME)         (UNNAME)         (UNNAME)\n"
        " 0004H ------    W    C_COMMON         BSS              \n"
        "\n\n\n"
        "INPUT MODULES INCLUDES :\n"
        "a.obj(MAIN)\n"
        "b.obj(SUB)\n"
        "\n"
        "UNRESOLVED EXTERNAL NAMES\n"
        "  XYZ IN a.obj(MAIN)\n"
        "  QQ IN a.obj(MAIN)\n"
        "  XYZ IN b.obj(SUB)\n";
    EXPECT_EQ(detab(r.map), want);
}

TEST(PrintFile, NomapKeepsHeadingPageHeadAndWarnings) {
    Folder d("map-nomap");
    d.put_raw("a.obj", main_module());
    LinkRun r = link("a.obj TO p.lnk NOMAP");
    ASSERT_EQ(r.status, 0) << r.console;
    std::vector<std::string> l = lines_of(detab(r.map));
    ASSERT_GE(l.size(), 8u);
    // With one input file the page head is the eighth line: a blank, the heading, a blank, the
    // input file, the output file, the controls title, the controls, then the form feed. A second
    // input file would shift it by one.
    EXPECT_EQ(l[7].substr(0, 4), "\fZOL");
    EXPECT_EQ(r.map.find("LINK MAP"), std::string::npos);
    // XYZ and QQ have no public in this link, and without NOWARNINGS the warning must reach the
    // print file even though the map is left out.
    EXPECT_NE(detab(r.map).find("WARNING 12 Unresolved symbols"), std::string::npos);
}

TEST(PrintFile, InputFilesOnePerLine) {
    Folder d("map-inputs");
    d.put_raw("a.obj", module("A", {lnames({""})}));
    d.put_raw("b.obj", module("B", {lnames({""})}));
    d.put_raw("c.obj", module("C", {lnames({""})}));
    LinkRun r = link("a.obj, b.obj, c.obj TO p.lnk");
    std::vector<std::string> l = lines_of(detab(r.map));
    ASSERT_GE(l.size(), 7u);
    EXPECT_EQ(l[3], "INPUT FILES: a.obj");
    // The indent is 13 blanks, the width of "INPUT FILES: ", so the names stand under each other.
    EXPECT_EQ(l[4], "             b.obj");
    EXPECT_EQ(l[5], "             c.obj");
    EXPECT_EQ(l[6], "OUTPUT FILE: p.lnk");
}

// Segment lines of a map, with the continuation lines of long names.
std::vector<std::string> segment_lines(const LinkRun& r) {
    std::vector<std::string> l = lines_of(detab(r.map));
    std::vector<std::string> v;
    // Becomes true at the column heading. Blank lines before it must not end the search, and a
    // print file without a map gives an empty result.
    bool in = false;
    for (const std::string& s : l) {
        if (s.rfind("LENGTH ADDRESS ALIGN", 0) == 0) {
            in = true;
            continue;
        }
        // The first blank line after the heading closes the table, which keeps the module list and
        // the unresolved names out of the result.
        if (in && s.empty()) break;
        if (in) v.push_back(s);
    }
    return v;
}

TEST(PrintFile, LongNamesContinueUnderTheirColumns) {
    Folder d("map-long");
    std::string seg17 = "SEGMENTNAME12345X";                  // 17 characters
    std::string cls20 = "CLASSNAME01234567890";               // 20
    std::string ovl40 = "OVERLAYNAME0123456789012345678901234567";  // 39
    ovl40 += "Z";
    Rec ln = lnames({"", "S", "C"});
    // The long names follow the three short ones and so get indexes 4, 5 and 6, which the segdef
    // calls below use for segment, class and overlay.
    ln.name(seg17).name(cls20).name(ovl40);
    d.put_raw("a.obj", module("A", {ln, segdef(acbp(1, 2), 1, 2, 5, 6), segdef(acbp(1, 2), 2, 4, 3, 1),
                                 segdef(acbp(1, 2), 3, 2, 3, 6)}));
    LinkRun r = link("a.obj TO p.lnk");
    ASSERT_EQ(r.status, 0) << r.console;
    // Each name column holds 16 characters. The 40-character overlay name is cut into 16 + 16 + 8
    // and takes three lines, and the 20-character class name into 16 + 4, sharing the second of
    // them. The "-" stands in the blank before the column, so the continued text lines up with its
    // start.
    std::vector<std::string> want = {
        " 0001H ------    B    S                CLASSNAME0123456 OVERLAYNAME01234",
        "                                      -7890            -5678901234567890",
        "                                                       -1234567Z",
        " 0002H ------    B    SEGMENTNAME12345 C                ",
        "                     -X",
        " 0003H ------    B    S                C                OVERLAYNAME01234",
        "                                                       -5678901234567890",
        "                                                       -1234567Z",
    };
    EXPECT_EQ(segment_lines(r), want);
}

// The ALIGN column: one letter per alignment at column 18, "R" after it
// for a page-resident segment.
TEST(PrintFile, AlignmentLetters) {
    struct Case {
        unsigned align;
        bool page;
        const char* letters;
    };
    const Case cases[] = {{1, false, "B "}, {1, true, "BR"}, {2, false, "W "}, {2, true, "WR"},
                          {3, false, "G "}, {3, true, "GR"}, {4, false, "P "}, {4, true, "PR"}};
    Folder d("map-align");
    Rec ln = lnames({""});
    for (std::size_t i = 0; i < std::size(cases); ++i) ln.name("S" + std::to_string(i));
    std::vector<Rec> recs{ln};
    // Segment i is named S<i>, which has name index i + 2 because the empty name takes index 1.
    // Distinct names keep the eight segments from being combined into fewer lines.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        recs.push_back(segdef(acbp(cases[i].align, 2, false, cases[i].page), 1, static_cast<unsigned>(i + 2), 1, 1));
    d.put_raw("a.obj", module("A", recs));
    LinkRun r = link("a.obj TO p.lnk");
    ASSERT_EQ(r.status, 0) << r.console;
    std::vector<std::string> l = segment_lines(r);
    ASSERT_EQ(l.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // 24 characters cover the 17 before the letters, the two letters, three blanks and the
        // two-character name. The blank in "B " matters: it shows that no R is printed for a
        // segment that is not page resident.
        EXPECT_EQ(l[i].substr(0, 24), std::string(" 0001H ------    ") + cases[i].letters + "   S" + std::to_string(i));
    }
}

TEST(PrintFile, InitcodeSegmentLine) {
    Folder d("map-init");
    Rec reg(REGINT);
    reg.b(0x40).idx(0).idx(1).w(0x100).b(0x80).idx(0).idx(1);
    d.put_raw("a.obj", module("A", {lnames({"", "STACK"}), segdef(acbp(2, 5), 0x100, 2, 2, 1), reg}));
    LinkRun r = link("a.obj TO p.lnk INITCODE");
    ASSERT_EQ(r.status, 0) << r.console;
    std::vector<std::string> l = segment_lines(r);
    ASSERT_EQ(l.size(), 2u);
    // The module defines one segment, so the second line is the one INITCODE adds. The whole line
    // is compared: it ends right after the name, without the padding that empty class and overlay
    // names get in other lines.
    EXPECT_EQ(l[1], " 0012H ------    W    ??INITCODE");
}

// The unresolved externals of one module as prt_unres_ext writes them,
// including those the ASSUMEROOT root file defines.
TEST(PrintFile, UnresolvedExternalColumnsAndRootFile) {
    std::string dir = temp_dir("map-unres");
    zsys::CaptureConsole con;
    zollink::Linker L(con);
    L.set.assumeroot_flag = true;
    L.set.root_file = "ROOT.LNK";
    L.modules.emplace_back();
    zollink::module_rec& m = L.modules.back();
    m.file = "F.OBJ";
    m.name = "M";
    // Adds one external to m. The flags decide its place: resolved ones are not printed, and those
    // found in the root file get a note in place of the module.
    auto ext = [&](std::string n, bool resolved, bool root) {
        m.exts.emplace_back();
        m.exts.back().module = &m;
        m.exts.back().name = std::move(n);
        m.exts.back().resolved = resolved;
        m.exts.back().in_root = root;
    };
    ext("XYZ", false, false);
    ext("DONE", true, false);
    ext(std::string(35, 'R'), false, true);
    ext("AB", false, false);
    // prt_unres_ext gets no module argument, so the module to list is set here.
    L.cur_module = &m;
    ASSERT_TRUE(L.prn.open(dir + "/p.mp1"));
    bool title = false;
    zollink::prt_unres_ext(L, title);
    EXPECT_TRUE(title);
    // The flag is now true, so this call writes the name lines again without the title.
    zollink::prt_unres_ext(L, title);  // the title only once
    // The file is closed before it is read back, so that all output has reached it.
    ASSERT_TRUE(L.prn.close());
    Bytes b = read_file(dir + "/p.mp1");
    // The root file's name was added before AB but is printed last, after the plain unresolved
    // names. DONE is missing because it is resolved.
    std::string want = "\nUNRESOLVED EXTERNAL NAMES\n"
                       "  XYZ IN F.OBJ(M)\n"
                       "  AB IN F.OBJ(M)\n"
                       "  " + std::string(35, 'R') + " (DEFINED IN ROOT_FILE,  ROOT.LNK)\n";
    // The second half of the expected text is the same list with the title cut off, from the
    // second call.
    EXPECT_EQ(detab(std::string(b.begin(), b.end())), want + want.substr(std::string("\nUNRESOLVED EXTERNAL NAMES\n").size()));
}

TEST(PrintFile, NoprintWritesNoPrintFile) {
    Folder d("map-noprint");
    d.put_raw("a.obj", module("A", {lnames({""})}));
    LinkRun r = link("a.obj TO p.lnk NOPRINT");
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_TRUE(r.map.empty());
    // An empty r.map could also come from an empty file, so the default print file name is checked
    // on disk too.
    EXPECT_FALSE(std::filesystem::exists(d.path("p.mp1")));
}

TEST(PrintFile, NamedPrintFile) {
    Folder d("map-named");
    d.put_raw("a.obj", module("A", {lnames({""})}));
    // The last two arguments tell the harness which output and print file to use. Without a NAME
    // control the map is titled with the input module's own name, A.
    LinkRun r = link("a.obj TO p.lnk PRINT(other.map)", "p.lnk", "other.map");
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_NE(r.map.find("LINK MAP OF MODULE A"), std::string::npos);
}

}  // namespace

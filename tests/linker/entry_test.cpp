// The linker's entry and first pass: banner, prompt, input errors, the
// record loop, module headers, overlays and register initialization.
#include <gtest/gtest.h>

#include <new>

#include "support/link_harness.h"
#include "support/librarian.h"

namespace {

using namespace lnktest;
using namespace omftest;
using zollink::LinkStage;

// The text begins with a newline, so the banner must be preceded by nothing, not even a blank.
const char* const kBanner = "\nZOL 8086/8087/8088/80186 Object Code Linker, V6.0\n";

TEST(LinkEntry, BannerComesFirstAndAnEmptyRunEndsWell) {
    Folder f("entry-banner");
    std::string a = f.put("a.obj", tiny_module("A"));
    LinkRun r;
    EXPECT_EQ(r.go(a), 0);
    // rfind with position 0 can match just at the start of the string, so this tests for a prefix
    // without searching the rest.
    ASSERT_EQ(r.con.out.rfind(kBanner, 0), 0u) << r.con.out;
    // One more line of text follows the banner.
    std::string rest = r.con.out.substr(std::string(kBanner).size());
    ASSERT_NE(rest.find('\n'), std::string::npos);
    // A newline at position 0 would mean that the line after the banner is empty.
    EXPECT_GT(rest.find('\n'), 0u);
}

TEST(LinkEntry, ConsolePromptGivesTheCommand) {
    Folder f("entry-prompt");
    std::string a = f.put("a.obj", tiny_module("A"));
    LinkRun r;
    // The reply is queued before the run, because go("") passes no command and the linker then
    // asks the console for one.
    r.con.input.push_back(a + " NOPRINT");
    EXPECT_EQ(r.go(""), 0);
    EXPECT_TRUE(r.said("\nLNK>"));
    // ASSERT rather than EXPECT, because the next line indexes the list.
    ASSERT_EQ(r.L.modules.size(), 1u);
    EXPECT_EQ(*r.L.modules[0].name, "A");
    EXPECT_FALSE(r.L.set.map_flag);  // NOPRINT clears the map
}

TEST(LinkEntry, MissingInputIsIoErrorOne) {
    Folder f("entry-missing");
    std::string a = f.put("a.obj", tiny_module("A"));
    // The path is formed but no file is put there, so opening it must fail.
    const std::string gone = f.path("gone.obj");
    LinkRun r;
    // Status 2 marks a run ended by an error. The first file exists and is valid, yet it is not
    // read either, as the empty module list below shows.
    EXPECT_EQ(r.go(a + ", " + gone), 2);
    EXPECT_TRUE(r.said("\nERROR 1 : I/O ERROR \n")) << r.con.out;
    EXPECT_TRUE(r.said("FILE DOESN'T EXIST :  " + gone + "\n")) << r.con.out;
    EXPECT_TRUE(r.L.modules.empty());  // nothing is read after a failed command
}

TEST(LinkEntry, MissingCommaIsSyntaxErrorAtTheSecondName) {
    Folder f("entry-comma");
    std::string a = f.put("a.obj", tiny_module("A"));
    std::string b = f.put("b.obj", tiny_module("B"));
    LinkRun r;
    EXPECT_EQ(r.go(a + " " + b), 2);
    EXPECT_TRUE(r.said("ERROR 22:  Invalid syntax, error in command tail near #\n")) << r.con.out;
    // The command is echoed in upper case up to the point of the error, and # marks that point.
    // The file b.obj therefore shows up as B.OBJ#.
    EXPECT_TRUE(r.said("B.OBJ#\n")) << r.con.out;
}

TEST(LinkEntry, WithdrawnControlsEndWithStatusOne) {
    // The last case puts an unknown word after BIND. The run must end at BIND, before that word
    // can cause a syntax error, while the valid controls ahead of it do no harm.
    struct Case {
        const char* tail;
        const char* first_line;
    } cases[] = {
        {"BIND", "\nThe BIND control is no longer supported in\n"},
        {"BI", "\nThe BIND control is no longer supported in\n"},
        {"PCEXE", "\nThe PCEXE control is no longer supported in\n"},
        {"NOMAP CASE BIND NOTACONTROL", "\nThe BIND control is no longer supported in\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        Folder f("entry-bind");
        std::string a = f.put("a.obj", tiny_module("A"));
        zsys::CaptureConsole con;
        // Status 1 sets this ending apart from the errors, which give 2.
        EXPECT_EQ(zollink::run_link(con, {a, "TO", f.path("out.lnk"), c.tail}), 1);
        const std::string expect = std::string(c.first_line) + "this version. Please read the release note.\n";
        // Guards the subtraction below: with less output than expected the unsigned difference
        // would wrap, and substr would throw.
        ASSERT_GE(con.out.size(), expect.size());
        EXPECT_EQ(con.out.substr(con.out.size() - expect.size()), expect);
        EXPECT_EQ(con.out.find("ERROR"), std::string::npos);
        // The command names an output file, but the run has to stop before either that file or the
        // default print file is created.
        EXPECT_FALSE(zsys::file_exists(f.path("out.lnk")));
        EXPECT_FALSE(zsys::file_exists(f.path("out.mp1")));
    }
}

// A console whose first write finds memory exhausted.
class FullConsole final : public zsys::Console {
public:
    void write(std::string_view text) override {
        // The counter goes up even when the call throws, so the second write succeeds. That lets
        // the closing message be captured.
        if (writes_++ == 0) throw std::bad_alloc();
        out += text;
    }
    bool read_line(std::string&) override { return false; }
    std::string out;

private:
    int writes_ = 0;
};

TEST(LinkEntry, ExhaustedMemoryEndsTheRun) {
    FullConsole con;
    EXPECT_EQ(zollink::run_link(con, {"a.obj"}), 2);
    // The first write threw before storing its text, so the message is the entire output.
    EXPECT_EQ(con.out, "*** Memory Buffer Is Full ***\n");
}

// ---------------------------------------------------------------- bad objects

Bytes with_len(std::uint8_t type, unsigned len, const Bytes& tail) {
    // The length field is chosen apart from the bytes that follow, low byte first.
    // with_len(LEDATA, 40, {1, 2, 3}) writes a length of 28 00 and then 3 bytes, so the record
    // claims 37 more than the file has. No checksum is added.
    Bytes b{type, static_cast<std::uint8_t>(len & 0xFF), static_cast<std::uint8_t>(len >> 8)};
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

TEST(LinkEntry, BadObjectsStopWithTheirError) {
    struct Case {
        const char* what;
        std::vector<Bytes> recs;
        // Either 23 for a malformed object or 6 for a wrong checksum.
        int error;
        const char* type_line;  // RECORD TYPE line of error 23, or null
    };
    // The name lengths probe the limits from above: 81 is one too many for THEADR, and 41 is one
    // too many for LHEADR and OVLDEF. A THEADR name of 80 is accepted in
    // ModuleNameLosesPathAndExtension.
    const Case cases[] = {
        {"unknown record type", {theadr("M"), Rec(0xC0).b(1), modend_plain()}, 23, "  RECORD TYPE : C0  \n"},
        {"library record inside a module", {theadr("M"), Rec(LIBNAM).b(0), modend_plain()}, 23, nullptr},
        {"checksum", {theadr("M"), Rec(LNAMES).name("X").bytes_bad_checksum(), modend_plain()}, 6, nullptr},
        {"COMENT checksum is not checked, so the unknown record after it fails",
         {theadr("M"), Rec(COMENT).b(0).b(0).bytes_bad_checksum(), Rec(0xC2).b(0)}, 23, "  RECORD TYPE : C2  \n"},
        {"file ends before MODEND", {theadr("M")}, 23, nullptr},
        {"record length 0", {theadr("M"), with_len(LEDATA, 0, {}), modend_plain()}, 23, nullptr},
        {"record runs past the file", {theadr("M"), with_len(LEDATA, 40, {1, 2, 3})}, 23, nullptr},
        {"THEADR with a byte after its name", {Rec(THEADR).name("M").b(0), modend_plain()}, 23, nullptr},
        {"THEADR name reaching past the record", {Rec(THEADR).b(5).str("AB"), modend_plain()}, 23, nullptr},
        {"THEADR name of 81", {theadr(std::string(81, 'N')), modend_plain()}, 23, nullptr},
        {"LHEADR name of 41", {lheadr(std::string(41, 'N')), modend_plain()}, 23, nullptr},
        {"LHEADR after THEADR", {theadr("M"), lheadr("N"), modend_plain()}, 23, nullptr},
        {"RHEADR after LHEADR",
         {lheadr("M"), Rec(RHEADR).name("N").b(0).w(0).w(0).w(0).dw(0).dw(0).dw(0).dw(0).dw(0), modend_plain()},
         23, nullptr},
        {"OVLDEF without a name", {theadr("M"), Rec(OVLDEF).b(0).dw(0).b(0), modend_plain()}, 23, nullptr},
        {"OVLDEF name of 41", {theadr("M"), Rec(OVLDEF).name(std::string(41, 'O')).dw(0).b(0), modend_plain()}, 23,
         nullptr},
        {"second OVLDEF",
         {theadr("M"), Rec(OVLDEF).name("O1").dw(0).b(0), Rec(OVLDEF).name("O2").dw(0).b(0), modend_plain()}, 23,
         nullptr},
        {"OVLDEF with SA", {theadr("M"), Rec(OVLDEF).name("O1").dw(0).b(2).idx(1), modend_plain()}, 23, nullptr},
        {"OVLDEF with ADJ", {theadr("M"), Rec(OVLDEF).name("O1").dw(0).b(1).idx(1), modend_plain()}, 23, nullptr},
        {"REGINT value cut short", {theadr("M"), Rec(REGINT).b(0x00).idx(1), modend_plain()}, 23, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f("entry-bad");
        std::string a = f.put("a.obj", c.recs);
        LinkRun r;
        EXPECT_EQ(r.go(a), 2);
        const std::string head = "\nERROR " + std::to_string(c.error) + ":  ";
        EXPECT_TRUE(r.said(head)) << r.con.out;
        EXPECT_TRUE(r.said("  FILE:  " + a + "\n")) << r.con.out;
        // The record type line belongs to error 23, so it must show up there and must be absent
        // from the checksum error.
        EXPECT_EQ(r.said("  RECORD TYPE : "), c.error == 23) << r.con.out;
        if (c.type_line != nullptr) {
            EXPECT_TRUE(r.said(c.type_line)) << r.con.out;
        }
    }
}

TEST(LinkEntry, ErrorTwentyThreeNamesFileModuleTypeAndOffset) {
    Folder f("entry-bad23");
    // THEADR "M" takes 6 bytes; the bad record's type and length follow.
    std::string a = f.put("a.obj", {theadr("M"), Rec(0xC0).b(1), modend_plain()});
    LinkRun r;
    EXPECT_EQ(r.go(a), 2);
    // The THEADR has 1 type byte, 2 length bytes, a name length, the letter M and a checksum, 6
    // bytes together. The next record's type and length add 3, so the offset shown is 9, where its
    // body begins.
    const std::string expect = "\nERROR 23:  Bad object file\n  FILE:  " + a +
                               "\n  MODULE:  M\n  RECORD TYPE : C0  \n  OFFSET : 9  \n";
    EXPECT_TRUE(r.said(expect)) << r.con.out;
}

TEST(LinkEntry, ChecksumErrorNamesFileAndModule) {
    Folder f("entry-sum");
    // The content of a data record is of no use in the first pass, but its checksum is still
    // verified there.
    std::string a = f.put("a.obj", {theadr("M"), Rec(LEDATA).b(1).w(0).b(0x90).bytes_bad_checksum(), modend_plain()});
    LinkRun r;
    EXPECT_EQ(r.go(a), 2);
    EXPECT_TRUE(r.said("\nERROR 6:  Check sum error\n  FILE:  " + a + "\n  MODULE:  M\n")) << r.con.out;
    // A checksum error names file and module and stops, without the type and offset lines of error
    // 23.
    EXPECT_FALSE(r.said("RECORD TYPE"));
}

TEST(LinkEntry, LcomdefIsRefusedWithItsThreeLines) {
    Folder f("entry-lcomdef");
    // The record is well formed and has a valid checksum, so the refusal comes from its type, B8,
    // alone.
    std::string a = f.put("a.obj", {theadr("M"), Rec(LCOMDEF).name("X").b(0).b(0x62).b(2), modend_plain()});
    LinkRun r;
    EXPECT_EQ(r.go(a), 2);
    // The notice comes directly before error 23, so both are matched as one string. The spelling
    // is that of the linker's message and has to stay as it is.
    EXPECT_TRUE(r.said("\nWARNING !!!\n MicroSoft Special Record Detected \n LCOMDEF(0B8h) is not supportted now \n"
                       "\nERROR 23:  Bad object file\n"))
        << r.con.out;
    EXPECT_TRUE(r.said("  RECORD TYPE : B8  \n"));
}

// ---------------------------------------------------------------- module records

TEST(LinkEntry, OnlyTheFirstModuleOfAnObjectFileIsRead) {
    Folder f("entry-two");
    // What follows the first MODEND is never looked at, not even garbage.
    Image img;
    img.add(theadr("FIRST")).add(modend_plain()).add(theadr("SECOND")).add(modend_plain());
    img.data.push_back(0xEE);
    std::string a = f.put_raw("a.obj", img.data);
    // A second input shows that reading goes on with the next file and not with the next module of
    // the first one.
    std::string b = f.put("b.obj", tiny_module("B"));
    LinkRun r;
    EXPECT_EQ(r.go(a + "," + b), 0) << r.con.out;
    ASSERT_EQ(r.L.modules.size(), 2u);
    EXPECT_EQ(*r.L.modules[0].name, "FIRST");
    EXPECT_EQ(r.L.modules[0].file, a);
    // The module starts at the beginning of its file.
    EXPECT_EQ(r.L.modules[0].position, 0u);
    EXPECT_EQ(*r.L.modules[1].name, "B");
    EXPECT_EQ(r.L.modules[1].file, b);
    EXPECT_EQ(r.L.fp.module_count, 2u);
}

TEST(LinkEntry, WholeRunWritesTheLinkedModuleAndThePrintFile) {
    Folder f("entry-whole");
    // A refers to B_ENTRY, and B defines it as an absolute public at frame 0x100, offset 4. The
    // link thus has one reference to resolve without needing any segment.
    f.put("a.obj", {theadr("A"), extdef({"B_ENTRY"}), modend_plain()});
    f.put("b.obj", {theadr("B"), pubdef(0, 0, {{"B_ENTRY", 4}}, 0x100), modend_plain()});
    zsys::CaptureConsole con;
    // The arguments arrive as separate words, and the comma stays attached to the first one. They
    // have to be joined again before the command is parsed.
    EXPECT_EQ(zollink::run_link(con, {"a.obj,", "b.obj", "TO", "p.lnk", "PRINT(p.map)"}), 0) << con.out;
    const Split out = split_records(read_file("p.lnk"));
    ASSERT_TRUE(out.ok);
    // front() and back() on an empty vector are undefined, so this has to stop the test.
    ASSERT_FALSE(out.recs.empty());
    EXPECT_EQ(out.recs.front().type, LHEADR);
    EXPECT_EQ(out.recs.back().type, MODEND);
    for (const ParsedRec& rec : out.recs) EXPECT_TRUE(rec.checksum_ok);
    EXPECT_FALSE(read_file("p.map").empty());
}

TEST(LinkEntry, LibrariesWithNothingNeededWriteNothing) {
    Folder f("entry-libonly");
    const Bytes member_mod = [] {
        Image img;
        // X is an absolute public, and nothing in this run refers to it, so the member is never
        // needed.
        img.add(theadr("M1")).add(pubdef(0, 0, {{"X", 0}}, 0x100)).add(modend_plain());
        return img.data;
    }();
    write_library("l.lib", {member("M1", member_mod)});
    zsys::CaptureConsole con;
    // Having nothing to link is not an error: the status is 0. The two files checked below carry
    // the default output names, made from the name of the first input.
    EXPECT_EQ(zollink::run_link(con, {"l.lib"}), 0) << con.out;
    EXPECT_FALSE(zsys::file_exists("l.lnk"));
    EXPECT_FALSE(zsys::file_exists("l.mp1"));
}

TEST(LinkEntry, RecordsOfTheSecondPassAreSkippedInTheFirst) {
    Folder f("entry-skip");
    std::vector<Bytes> recs{theadr("M")};
    // Each type gets the same five arbitrary bytes and a valid checksum. No segment is defined, so
    // an LEDATA for segment 1 would have nowhere to go if its content were looked at.
    for (std::uint8_t t : {REDATA, RIDATA, ENDREC, BLKDEF, BLKEND, DEBSYM, PEDATA, PIDATA, COMENT, LOCSYM, LINNUM,
                           FIXUPP, LEDATA, LIDATA})
        recs.push_back(Rec(t).raw({1, 2, 3, 4, 5}));
    recs.push_back(modend_plain());
    std::string a = f.put("a.obj", recs);
    LinkRun r;
    EXPECT_EQ(r.go(a), 0) << r.con.out;
    EXPECT_EQ(r.L.fp.module_count, 1u);
}

TEST(LinkEntry, ModuleNameLosesPathAndExtension) {
    // The results follow from cutting at the last dot first and then at the last separator, a
    // backslash or colon. D:\A.B\MAIN loses .B\MAIN, leaving D:\A, and so gives A. A backslash in
    // the very first position is not cut, so \MAIN stays whole.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"D:\\SRC\\MAIN.OBJ", "MAIN"}, {"MAIN", "MAIN"},       {"\\MAIN", "\\MAIN"}, {"D:\\A.B\\MAIN", "A"},
        {"C:MAIN.C", "MAIN"},          {"A.B.C", "A.B"},       {"X\\", ""},          {"", ""},
        {".OBJ", ""},                  {"SRC\\MAIN", "MAIN"},
    };
    for (const Case& c : cases) EXPECT_EQ(zollink::strip_module_name(c.in), c.out) << c.in;

    // Through the records: THEADR strips, RHEADR keeps, a later header of
    // the same module is ignored.
    struct RecCase {
        std::vector<Bytes> recs;
        // Null stands for the name of 80 letters L, the longest a THEADR may have.
        const char* name;
    } rec_cases[] = {
        {{theadr("D:\\SRC\\MAIN.OBJ"), modend_plain()}, "MAIN"},
        {{lheadr("C:\\X\\LIB.ASM"), modend_plain()}, "LIB"},
        {{Rec(RHEADR).name("R:\\ROOT.X").b(0).w(0).w(0).w(0).dw(0).dw(0).dw(0).dw(0).dw(0), theadr("OTHER"),
          modend_plain()},
         "R:\\ROOT.X"},
        {{theadr("ONE"), theadr("TWO"), modend_plain()}, "ONE"},
        {{theadr(std::string(80, 'L')), modend_plain()}, nullptr},
    };
    for (const RecCase& c : rec_cases) {
        Folder f("entry-names");
        std::string a = f.put("a.obj", c.recs);
        LinkRun r;
        // The body of the loop indexes the first module, so a failed run must end the test here.
        ASSERT_EQ(r.go(a), 0) << r.con.out;
        EXPECT_EQ(*r.L.modules[0].name, c.name != nullptr ? std::string(c.name) : std::string(80, 'L'));
    }
}

// ---------------------------------------------------------------- overlays

Rec rheadr(const std::string& name, unsigned ovl_count) {
    // The third word holds the number of overlays: 1 marks an overlay module, 0 a root module, and
    // 2 is refused with error 34. The remaining fields are 0.
    return Rec(RHEADR).name(name).b(0).w(0).w(0).w(ovl_count).dw(0).dw(0).dw(0).dw(0).dw(0);
}
// The location 0x1234 is a value that can be recognized if it is kept by mistake. Attribute 0x40
// leaves bits 0 and 1 clear, as either of them announces a further index that the linker refuses.
Rec ovldef(const std::string& name) { return Rec(OVLDEF).name(name).dw(0x1234).b(0x40); }

TEST(LinkEntry, OverlayChecks) {
    struct Case {
        const char* what;
        // One inner list for each object file, linked in this order. The order matters for error
        // 36, which depends on what kind of module came before.
        std::vector<std::vector<Bytes>> files;
        const char* tail;
        int status;
        int error;  // shown error number, 0 for none
    };
    const Case cases[] = {
        {"overlay modules agree",
         {{rheadr("A", 1), ovldef("OA"), modend_plain()}, {rheadr("B", 1), ovldef("OB"), modend_plain()}}, "", 0, 0},
        {"OVLDEF under the OVERLAY control", {{theadr("A"), ovldef("OA"), modend_plain()}}, "OVERLAY", 2, 33},
        {"two overlays at once", {{rheadr("A", 2), modend_plain()}}, "", 2, 34},
        {"two overlays of one name",
         {{rheadr("A", 1), ovldef("OV"), modend_plain()}, {rheadr("B", 1), ovldef("OV"), modend_plain()}}, "", 2, 35},
        {"names compared exactly under CASE",
         {{rheadr("A", 1), ovldef("OV"), modend_plain()}, {rheadr("B", 1), ovldef("ov"), modend_plain()}}, "", 0, 0},
        {"and without case under NOCASE",
         {{rheadr("A", 1), ovldef("OV"), modend_plain()}, {rheadr("B", 1), ovldef("ov"), modend_plain()}}, "NOCASE",
         2, 35},
        {"root module after an overlay module",
         {{rheadr("A", 1), ovldef("OA"), modend_plain()}, {rheadr("B", 0), modend_plain()}}, "", 2, 36},
        {"overlay module after a plain module",
         {{theadr("A"), modend_plain()}, {rheadr("B", 1), ovldef("OB"), modend_plain()}}, "", 2, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f("entry-ovl");
        std::string cmd;
        for (std::size_t i = 0; i < c.files.size(); ++i)
            cmd += (i ? "," : "") + f.put("m" + std::to_string(i) + ".obj", c.files[i]);
        LinkRun r;
        // The tail may be empty, in which case the command just ends in a blank.
        EXPECT_EQ(r.go(cmd + " " + c.tail), c.status) << r.con.out;
        if (c.error != 0) {
            EXPECT_TRUE(r.said("\nERROR " + std::to_string(c.error) + ":  ")) << r.con.out;
        } else {
            EXPECT_FALSE(r.said("ERROR")) << r.con.out;
        }
    }
}

TEST(LinkEntry, OverlayDefinitionIsKept) {
    Folder f("entry-ovlkeep");
    std::string a = f.put("a.obj", {rheadr("A", 1), ovldef("OA"), modend_plain()});
    LinkRun r;
    ASSERT_EQ(r.go(a), 0) << r.con.out;
    const auto& o = r.L.modules[0].ovl;
    // Checked first because the lines below dereference it.
    ASSERT_TRUE(o);
    EXPECT_EQ(o->name, "OA");
    EXPECT_EQ(o->attr, 0x40);
    EXPECT_EQ(o->location, 0u);  // the location read is dropped
    EXPECT_EQ(*r.L.modules[0].name, "A");
}

TEST(LinkEntry, SameOverlayNameErrorNamesTheOverlay) {
    Folder f("entry-ovl35");
    std::string a = f.put("a.obj", {rheadr("A", 1), ovldef("OV"), modend_plain()});
    std::string b = f.put("b.obj", {rheadr("B", 1), ovldef("OV"), modend_plain()});
    LinkRun r;
    EXPECT_EQ(r.go(a + "," + b), 2);
    // The clash shows when the second definition is read, so the message names the second file and
    // its module, not the first.
    EXPECT_TRUE(r.said("\nERROR 35:  Same overlay name in two overlays\n  FILE:  " + b +
                       "\n  MODULE:  B\n  NAME:  OV\n"))
        << r.con.out;
}

TEST(LinkEntry, InitcodeWithOverlaysWarnsOnce) {
    struct Case {
        // The two cases reach the warning by different routes, one through the command and one
        // through the records. Each links two modules, so a warning given for every module would
        // be counted twice.
        const char* what;
        std::vector<std::vector<Bytes>> files;
        const char* tail;
    };
    const Case cases[] = {
        {"OVERLAY control", {tiny_module("A"), tiny_module("B")}, "OVERLAY INITCODE"},
        {"OVLDEF records",
         {{rheadr("A", 1), ovldef("OA"), modend_plain()}, {rheadr("B", 1), ovldef("OB"), modend_plain()}},
         "INITCODE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f("entry-w73");
        std::string cmd;
        for (std::size_t i = 0; i < c.files.size(); ++i)
            cmd += (i ? "," : "") + f.put("m" + std::to_string(i) + ".obj", c.files[i]);
        LinkRun r;
        EXPECT_EQ(r.go(cmd + " " + c.tail), 0) << r.con.out;
        EXPECT_EQ(r.warning_count(73), 1);
        // The control is switched off as well as warned about, so later steps see no INITCODE
        // request.
        EXPECT_FALSE(r.L.set.initcode_flag);
        // Shown once on the console and kept for the print file.
        const std::string text = "\nWARNING 73:  Initcode control ineffective with overlays\n";
        auto first = r.con.out.find(text);
        ASSERT_NE(first, std::string::npos) << r.con.out;
        // Searching from one past the first match finds a second copy if there is one.
        EXPECT_EQ(r.con.out.find(text, first + 1), std::string::npos);
        ASSERT_EQ(r.L.msg.warnings().size(), 1u);
        EXPECT_TRUE(r.L.msg.warnings()[0].args.empty());
    }
}

TEST(LinkEntry, WarningsBeforeAnErrorReachThePrintFile) {
    Folder f("entry-prtwarn");
    std::string a = f.put("a.obj", tiny_module("A"));
    // The bad record comes right after the header, so no MODEND is needed.
    std::string b = f.put("b.obj", {theadr("B"), Rec(0xC0).b(0)});
    LinkRun r;
    // Stops after the command has been handled. The warning is then already recorded, while no
    // module has been read, and the test can carry on with the first pass by hand.
    ASSERT_EQ(r.go(a + " OVERLAY INITCODE", LinkStage::Command), 0);
    // The print file is open (as after the transition) when the error comes.
    ASSERT_TRUE(r.L.prn.open(f.path("p.mp1")));
    // The bad file is added after the command so that its error arises with the print file open.
    r.L.cmd.input_list.push_back({false, b});
    // Cleared so that the status checked below can come from the exception alone.
    r.status = 0;
    // A fatal error leaves the first pass as an ExitRun exception carrying the exit status. The
    // pass is called directly here, so the test has to catch it itself.
    try {
        zollink::lnk_first_pass(r.L);
    } catch (const zsys::ExitRun& e) {
        r.status = e.status;
    }
    EXPECT_EQ(r.status, 2);
    Bytes p = read_file(f.path("p.mp1"));
    std::string text(p.begin(), p.end());
    // (Runs of blanks in the print file may be tabs.)
    auto w = text.find("73 Initcode control ineffective");
    auto e = text.find("ERROR 23 Bad object file");
    ASSERT_NE(w, std::string::npos) << text;
    ASSERT_NE(e, std::string::npos) << text;
    // The warning came first and must keep its place ahead of the error in the file.
    EXPECT_LT(w, e);
}

// ---------------------------------------------------------------- REGINT

Rec regint() { return Rec(REGINT); }

TEST(LinkEntry, RegisterInitializationKinds) {
    // Entries in base form: register byte, group, segment (frame when both
    // are 0), offset for CS:IP and SS:SP.
    const Bytes cs_ip = Rec(0).b(0x00).idx(0).idx(1).w(0x100).body();
    // With group and segment both 0 a frame number follows, here 0x40, and then the offset 0x10.
    const Bytes cs_ip_frame = Rec(0).b(0x00).idx(0).idx(0).w(0x40).w(0x10).body();
    const Bytes ss_sp = Rec(0).b(0x40).idx(1).idx(2).w(0x200).body();
    // DS and ES entries end without an offset, so reading one would eat into the next entry.
    const Bytes ds = Rec(0).b(0x80).idx(1).idx(0).body();
    const Bytes es = Rec(0).b(0xC0).idx(0).idx(0).w(0x50).body();
    // Logical forms: fixup bodies of every field layout.
    const Bytes ds_logical = Rec(0).b(0x81).b(0x00).idx(1).idx(2).w(4).body();      // index, index, disp
    // 0x37 is frame method 3 and target method 3 without displacement, so two frame numbers follow
    // and nothing else.
    const Bytes ss_logical = Rec(0).b(0x41).b(0x37).w(0x1000).w(0x2000).body();     // frame no., target frame no.
    const Bytes cs_logical = Rec(0).b(0x01).b(0x88).w(0x10).body();                 // threads, disp
    // 0x41 is frame method 4, which has no datum, and target method 1 with a displacement. The
    // index 0x123 is above 0x7F and takes two bytes, which tests that length as well.
    const Bytes es_logical = Rec(0).b(0xC1).b(0x41).idx(0x123).w(0).body();         // no frame datum, index, disp

    struct Case {
        const char* what;
        // An empty list gives a module without any REGINT record.
        std::vector<std::vector<Bytes>> regints;  // per module, its REGINT bodies
        bool initcode;
        // In these cases the registers seen add up: CS:IP counts 1, SS:SP 3, DS 5 and ES 0. CS:IP
        // with DS gives 6, and all three together give 9, whether they come from one module or
        // two.
        int init_kind;
        // True in the cases where INITCODE is given and the kind is 1, meaning CS:IP is set but
        // neither SS:SP nor DS.
        bool no_init_seg;
    };
    const Case cases[] = {
        {"none", {{}}, false, 0, false},
        {"CS:IP", {{cs_ip}}, false, 1, false},
        {"CS:IP with frame, INITCODE", {{cs_ip_frame}}, true, 1, true},
        {"ES adds nothing", {{cs_ip, es}}, true, 1, true},
        {"SS:SP", {{ss_sp}}, false, 3, false},
        {"CS:IP, SS:SP", {{cs_ip, ss_sp}}, true, 4, false},
        {"DS", {{ds}}, false, 5, false},
        {"CS:IP, DS", {{cs_ip, ds}}, false, 6, false},
        {"SS:SP, DS", {{ss_sp, ds}}, false, 8, false},
        {"two modules: CS:IP, then SS:SP and DS", {{cs_ip}, {ss_sp, ds}}, false, 9, false},
        {"logical forms", {{cs_logical, ss_logical, ds_logical, es_logical}}, false, 9, false},
        // CS:IP named again: that entry and all after it are not looked at,
        // so DS is never seen.
        {"CS:IP twice", {{cs_ip, cs_ip, ds}}, true, 1, true},
        {"register named by an earlier module", {{cs_ip}, {cs_ip, ss_sp}}, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f("entry-regint");
        std::string cmd;
        for (std::size_t i = 0; i < c.regints.size(); ++i) {
            std::vector<Bytes> recs{theadr("M" + std::to_string(i))};
            if (!c.regints[i].empty()) {
                Rec r = regint();
                // The entries follow each other in one record with nothing between them. A wrong
                // length for any layout would misplace the entries after it and change the
                // resulting kind.
                for (const Bytes& e : c.regints[i]) r.raw(e);
                recs.push_back(r);
            }
            recs.push_back(modend_plain());
            cmd += (i ? "," : "") + f.put("m" + std::to_string(i) + ".obj", recs);
        }
        LinkRun r;
        ASSERT_EQ(r.go(cmd + (c.initcode ? " INITCODE" : "")), 0) << r.con.out;
        EXPECT_EQ(r.L.fp.init_kind, c.init_kind);
        EXPECT_EQ(r.L.fp.no_init_seg, c.no_init_seg);
    }
}

TEST(LinkEntry, RegisterSeenFlags) {
    Folder f("entry-regseen");
    // One record with two entries: SS:SP with group 1, segment 2 and offset 0x200, then ES with
    // group 1 and no segment.
    std::string a = f.put("a.obj", {theadr("M"), regint().b(0x40).idx(1).idx(2).w(0x200).b(0xC0).idx(1).idx(0),
                                    modend_plain()});
    LinkRun r;
    ASSERT_EQ(r.go(a), 0) << r.con.out;
    const auto& t = r.L.fp.reg_init_tab;
    // The registers that were not named are checked too, so an entry stored in the wrong slot is
    // noticed.
    EXPECT_FALSE(t[zollink::kRegCsIp].seen);
    EXPECT_TRUE(t[zollink::kRegSsSp].seen);
    EXPECT_FALSE(t[zollink::kRegDs].seen);
    EXPECT_TRUE(t[zollink::kRegEs].seen);
}

}  // namespace

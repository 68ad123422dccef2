// Driver tests: the command line (controls, "to", the default output name),
// the texts and statuses of its failures, and the files a run creates.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "dv_harness.h"

using namespace dvtest;
using omftest::Bytes;

namespace {

// Compared in full behind banner(), so the blanks before the line ends of CU and NCL count too.
const char kUsage[] =
    "\nIncorrect command line\n"
    "Usage : DELVOR absolute_file [TO output_file] [controls]\n"
    "Controls :\n"
    "    UC - Upper Case Symbol Names\n"
    "    OB - One BLKDEF per Function\n"
    "    CU - Convert Unions, Replaces CodeView Unions with OMF Unions \n"
    "    NCL - Do Not Generate Code Labels \n"
    "    DB - Debug, Dump the CodeView Information of each Module\n"
    "    NOE - No Optional Extra, Do Not Patch Public Type Indexes\n"
    "    NC - Not Contiguous, Types follow each Module (with NOE only)\n";

// One module "lower" without CodeView data, a held PUBDEF and a class-0xC7
// comment.
Bytes small_input() {
    CvInput in;
    in.header.push_back(omftest::pubdef(0, 0, {{"pub", 0x10}}, 0x100));
    CvModule m;
    m.name = "lower";
    m.has_types = m.has_symbols = false;
    // The comment names the same symbol as the PUBDEF in the header, so a default run takes it out
    // while "noe nc" keeps it.
    m.records.push_back(Rec(omftest::COMENT).b(0x40).b(0xC7).name("pub").w(0x200));
    in.modules.push_back(m);
    return build_input(in);
}

// Gives the record types in output order, so a test can check what was moved or dropped without
// comparing contents.
std::vector<unsigned> types_of(const DvResult& r) {
    std::vector<unsigned> t;
    for (const auto& p : records(r).recs) t.push_back(p.type);
    return t;
}

}  // namespace

TEST(DriverCommand, NoArgumentGivesUsage) {
    zsys::CaptureConsole con;
    EXPECT_EQ(delvor::run_delvor(con, {}), 1);
    EXPECT_EQ(con.out, banner() + kUsage);
    // The compare above uses banner() on both the good and the bad day, so its leading newline is
    // checked on its own here.
    EXPECT_EQ(banner().substr(0, 1), "\n");
}

// Control words are caseless and whole; "to" takes the next argument.
struct WordCase {
    // Also becomes the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* label;
    std::vector<std::string> args;
    bool accepted;
};
// Found by googletest through the argument's type, so it has to stand in the same namespace as
// WordCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const WordCase& c, std::ostream* os) { *os << c.label; }
class DriverWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(DriverWords, AcceptedOrUsage) {
    auto r = run_dv(small_input(), GetParam().args, GetParam().label);
    if (GetParam().accepted) {
        EXPECT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(r.console.find("Incorrect command line"), std::string::npos);
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.console, banner() + kUsage);
        // A bad control is refused with nothing left on disk, neither output nor temporary.
        EXPECT_FALSE(r.has_output);
        EXPECT_FALSE(r.has_temporary());
    }
}

// "upper" and "ucx" are refused because a control matches only as its short or its long form, not
// as a prefix or an extension of one. "unknown" shows that a valid control in front does not save
// a bad one behind it.
INSTANTIATE_TEST_SUITE_P(
    Words, DriverWords,
    ::testing::Values(WordCase{"uc", {"uc"}, true}, WordCase{"UC", {"UC"}, true}, WordCase{"Uc", {"Uc"}, true},
                      WordCase{"UPPERCASE", {"UPPERCASE"}, true}, WordCase{"upper", {"upper"}, false},
                      WordCase{"db", {"db"}, true}, WordCase{"debug", {"Debug"}, true},
                      WordCase{"ncl", {"ncl"}, true}, WordCase{"nocodelabel", {"NOCODELABEL"}, true},
                      WordCase{"ob", {"ob"}, true}, WordCase{"oneblkdef", {"oneblkdef"}, true},
                      WordCase{"nc", {"nc"}, true}, WordCase{"notcontiguous", {"notcontiguous"}, true},
                      WordCase{"cu", {"cu"}, true}, WordCase{"convertunions", {"convertunions"}, true},
                      WordCase{"noe", {"noe"}, true}, WordCase{"nooptionalextra", {"nooptionalextra"}, true},
                      WordCase{"to_last", {"uc", "to"}, true}, WordCase{"unknown", {"uc", "xyz"}, false},
                      WordCase{"prefix", {"ucx"}, false}, WordCase{"empty", {""}, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DriverCommand, ToNamesTheOutputAndTheLaterOneWins) {
    // "$D" stands for the folder of the run, where has_file looks as well.
    auto r = run_dv(small_input(), {"to", "$D/first.x", "TO", "$D/second.x"}, "to_twice");
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_TRUE(r.has_output);
    EXPECT_FALSE(r.has_file("first.x"));
    // With an explicit name the default one, in.omf, must not appear beside it.
    EXPECT_FALSE(r.has_file("in.omf"));
    // The word after "to" is a name whatever it spells.
    auto u = run_dv(small_input(), {"to", "$D/uc"}, "to_word");
    EXPECT_EQ(u.status, 0);
    EXPECT_TRUE(u.has_file("uc"));
}

// A "to" with nothing behind it is no error: it is passed over and in.abs still gives in.omf.
TEST(DriverCommand, ToAsLastArgumentKeepsTheDefaultName) {
    auto r = run_dv(small_input(), {"to"}, "to_last");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.has_file("in.omf"));
}

// The default name cuts at the last '.' of the last path component only.
struct NameCase {
    const char* in;
    const char* out;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.in << " -> " << c.out; }
class DriverDefaultName : public ::testing::TestWithParam<NameCase> {};
TEST_P(DriverDefaultName, Formed) { EXPECT_EQ(delvor::default_output_name(GetParam().in), GetParam().out); }
// "a.b.c" loses only ".c" and becomes "a.b.omf". In "dir.x/prog" the dot belongs to the folder, so
// nothing is cut. A dot that begins the last component is no extension either, so ".hidden" keeps
// its whole name. The new extension is lower case even behind "Prog.ABS".
INSTANTIATE_TEST_SUITE_P(Names, DriverDefaultName,
                         ::testing::Values(NameCase{"prog.abs", "prog.omf"}, NameCase{"prog", "prog.omf"},
                                           NameCase{"a.b.c", "a.b.omf"}, NameCase{"dir.x/prog", "dir.x/prog.omf"},
                                           NameCase{"dir.x/prog.abs", "dir.x/prog.omf"},
                                           NameCase{".hidden", ".hidden.omf"},
                                           NameCase{"d/.hidden", "d/.hidden.omf"},
                                           NameCase{"Prog.ABS", "Prog.omf"}));

TEST(DriverCommand, InputNotFound) {
    zsys::CaptureConsole con;
    std::string dir = omftest::temp_dir("dv_missing");
    EXPECT_EQ(delvor::run_delvor(con, {dir + "/none.abs"}), 1);
    EXPECT_EQ(con.out, banner() + "Error in opening input file\n");
    // The input has to be opened before any output or temporary is made, or a file would be left
    // here.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST(DriverCommand, InputFoundCaselessly) {
    std::string dir = omftest::temp_dir("dv_case");
    omftest::write_file(dir + "/PROG.ABS", small_input());
    zsys::CaptureConsole con;
    EXPECT_EQ(delvor::run_delvor(con, {dir + "/prog.abs"}), 0) << con.out;
    // The default name comes from the argument as typed, not from the name found on disk:
    // prog.omf, not PROG.omf.
    EXPECT_TRUE(std::filesystem::exists(dir + "/prog.omf"));
}

// The output is never the input, however it is named, in both modes; the
// input stays as it was and no temporary file is left.
struct SameCase {
    const char* label;
    std::vector<std::string> args;
    // Depends on the mode: a default run names the output file, "noe nc" the temporary one. The
    // spelling "tempory" is part of the text compared.
    const char* text;
};
void PrintTo(const SameCase& c, std::ostream* os) { *os << c.label; }
class DriverSameFile : public ::testing::TestWithParam<SameCase> {};
TEST_P(DriverSameFile, Refused) {
    Bytes in = small_input();
    auto r = run_dv(in, GetParam().args, GetParam().label);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, banner() + GetParam().text);
    EXPECT_EQ(omftest::read_file(r.in_path), in);
    // The whole listing is compared, so a file under another spelling such as IN.ABS would fail
    // the test too.
    EXPECT_EQ(r.files, std::vector<std::string>{"in.abs"});
}
// The caseless rows expect a refusal even where the file system would treat IN.ABS as a separate
// file. The last row puts "noe" behind the name to show that the order of the controls does not
// matter.
INSTANTIATE_TEST_SUITE_P(
    Same, DriverSameFile,
    ::testing::Values(SameCase{"plain", {"to", "$D/in.abs"}, "Error in opening output file\n"},
                      SameCase{"dotted", {"to", "$D/./in.abs"}, "Error in opening output file\n"},
                      SameCase{"caseless", {"to", "$D/IN.ABS"}, "Error in opening output file\n"},
                      SameCase{"noe_nc", {"noe", "nc", "to", "$D/in.abs"}, "Error in opening tempory output file\n"},
                      SameCase{"nc_noe_upper", {"nc", "to", "$D/In.Abs", "noe"},
                               "Error in opening tempory output file\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DriverCommand, TemporaryIsBesideTheOutputAndGone) {
    // A folder apart from the input's, so the listings below tell which of the two the run wrote
    // to.
    std::string out_dir = omftest::temp_dir("dv_outdir");
    auto r = run_dv(small_input(), {"to", out_dir + "/x.omf"}, "beside");
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.files, std::vector<std::string>{"in.abs"});
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(out_dir)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"x.omf"});
    // The current folder is checked as well, in case the temporary were made there rather than
    // beside the output.
    EXPECT_FALSE(std::filesystem::exists("tempomf.$$$"));
}

TEST(DriverCommand, ExistingTemporaryNameIsNotTouched) {
    std::string dir = omftest::temp_dir("dv_taken");
    // Takes the temporary's usual name in advance, so the run has to work under another one.
    omftest::write_file(dir + "/tempomf.$$$", Bytes{1, 2, 3});
    omftest::write_file(dir + "/in.abs", small_input());
    zsys::CaptureConsole con;
    EXPECT_EQ(delvor::run_delvor(con, {dir + "/in.abs"}), 0) << con.out;
    EXPECT_EQ(omftest::read_file(dir + "/tempomf.$$$"), (Bytes{1, 2, 3}));
    EXPECT_TRUE(std::filesystem::exists(dir + "/in.omf"));
    // The three entries are the old tempomf.$$$, in.abs and in.omf, so the temporary the run
    // really used is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{}), 3);
}

// A run that fails leaves neither a temporary file nor an output, and an
// output file that was there before stays as it was.
TEST(DriverCommand, FailedRunLeavesNothing) {
    Bytes in = small_input();
    in.resize(in.size() - 3);   // cut inside MODEND
    // The empty list goes through a temporary file, while "noe nc" writes to the output itself;
    // both have to clean up.
    for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"noe", "nc"}}) {
        std::string dir = omftest::temp_dir("dv_fail");
        omftest::write_file(dir + "/in.abs", in);
        // Stands for the result of an earlier run; its two bytes must survive even in the mode
        // without a temporary.
        omftest::write_file(dir + "/in.omf", Bytes{9, 9});
        // The input comes first on the command line, before the controls.
        args.insert(args.begin(), dir + "/in.abs");
        zsys::CaptureConsole con;
        EXPECT_EQ(delvor::run_delvor(con, args), 1);
        EXPECT_EQ(con.out, banner() + "ERROR : Invalid OMF Record in Input File\n");
        EXPECT_EQ(omftest::read_file(dir + "/in.omf"), (Bytes{9, 9}));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{}), 2);
    }
}

TEST(DriverCommand, OutputFolderMissing) {
    auto r = run_dv(small_input(), {"to", "$D/no/such/x.omf"}, "nofolder");
    EXPECT_EQ(r.status, 1);
    // The temporary is made beside the output, so the missing folder is met when the temporary is
    // opened, and the message names that file.
    EXPECT_EQ(r.console, banner() + "Error in opening tempory output file\n");
    EXPECT_EQ(r.files, std::vector<std::string>{"in.abs"});
}

// "nc" alone changes nothing; "noe nc" writes straight to the output with
// PUBDEF and class-0xC7 COMENT in place.
TEST(DriverCommand, NotContiguousOnlyWithNoOptionalExtra) {
    auto plain = run_dv(small_input(), {}, "nc_plain");
    auto nc = run_dv(small_input(), {"nc"}, "nc_alone");
    EXPECT_EQ(plain.output, nc.output);
    auto both = run_dv(small_input(), {"noe", "nc"}, "nc_noe");
    EXPECT_EQ(both.status, 0);
    using omftest::COMENT, omftest::LHEADR, omftest::LNAMES, omftest::MODEND, omftest::PUBDEF,
        omftest::THEADR, omftest::TYPDEF;
    // The held PUBDEF comes out behind the TYPDEF, and the class-0xC7 COMENT is gone.
    EXPECT_EQ(types_of(plain), (std::vector<unsigned>{LHEADR, LNAMES, TYPDEF, PUBDEF, THEADR, MODEND}));
    // Here PUBDEF and COMENT keep their input places, and the TYPDEF follows the module's records
    // instead of standing before the THEADR.
    EXPECT_EQ(types_of(both), (std::vector<unsigned>{LHEADR, LNAMES, PUBDEF, THEADR, COMENT, TYPDEF, MODEND}));
}

// A write that fails (here: past the file size limit) is "Output File
// Write Error" naming the file written and its error, with status 1, and
// leaves neither temporary nor output.
TEST(DriverCommand, WriteFailure) {
    CvInput in;
    CvModule m;
    m.has_types = m.has_symbols = false;
    // 400 records of 1000 data bytes make about 400,000 bytes, four times the limit set below.
    // Frames count 16-byte paragraphs, so a step of 64 puts the blocks 1024 bytes apart and they
    // do not overlap.
    for (int i = 0; i < 400; ++i) m.records.push_back(omftest::pedata(0x1000 + i * 64, 0, omftest::ramp(1000)));
    in.modules.push_back(m);
    Bytes input = build_input(in);
    for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"noe", "nc"}}) {
        std::string dir = omftest::temp_dir("dv_fsize");
        // Must be worked out before the input path is inserted, because an empty list is what
        // marks the mode with a temporary.
        const std::string written = dir + (args.empty() ? "/tempomf.$$$" : "/in.omf");
        // Written before the limit is lowered, since the limit would hit this file as well.
        omftest::write_file(dir + "/in.abs", input);
        args.insert(args.begin(), dir + "/in.abs");
        struct rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, whose
        // text is the "File too large" expected below.
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = old;
        // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
        // without privileges.
        lim.rlim_cur = 100000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
        zsys::CaptureConsole con;
        int status = delvor::run_delvor(con, args);
        // Limit and signal handler belong to the whole process, so both are put back before the
        // checks and before later tests write files.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, old_handler);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(con.out, banner() + "Output File Write Error\n" + written + ": File too large\n");
        // The one entry left is in.abs.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{}), 1);
    }
}

// An output named like the temporary file is written all the same.
TEST(DriverCommand, OutputNamedLikeTheTemporary) {
    // In this mode the output and the temporary would share a name, yet the output must come out
    // complete and alone.
    for (auto args : {std::vector<std::string>{"to", "$D/tempomf.$$$"},
                      std::vector<std::string>{"noe", "nc", "to", "$D/tempomf.$$$"}}) {
        auto r = run_dv(small_input(), args, "tempname");
        EXPECT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(r.files, (std::vector<std::string>{"in.abs", "tempomf.$$$"}));
        EXPECT_TRUE(records(r).ok);
        EXPECT_FALSE(r.output.empty());
    }
}

namespace {

// A console whose first write after the banner finds memory exhausted.
class ExhaustedConsole final : public zsys::Console {
public:
    explicit ExhaustedConsole(std::size_t banner_size) : banner_size_(banner_size) {}
    void write(std::string_view text) override {
        // Looks at what is already stored, so the banner passes whether it comes in one write or
        // several. With thrown_ set, later writes are stored again, so text written after the
        // failure would show in out.
        if (!thrown_ && out.size() >= banner_size_) {
            thrown_ = true;
            throw std::bad_alloc();
        }
        out += text;
    }
    // Reports the end of input, so nothing can wait for an answer.
    bool read_line(std::string&) override { return false; }
    std::string out;

private:
    std::size_t banner_size_;
    bool thrown_ = false;
};

}  // namespace

// Memory exhausted in the middle of a run (here at the "db" dump, after
// the temporary file was made) leaves the run as std::bad_alloc, which the
// program's run frame turns into "Memory Allocation Error" with status 1;
// neither a temporary nor a partial output is left, and an older output
// stays as it was.
TEST(DriverCommand, MemoryExhaustedMidRun) {
    CvInput in;
    CvModule m;
    m.types = Bytes{0x01, 0x03, 0x00, 0x75, 0x10, 0x00};
    m.symbols = Bytes{0x02, 0x00, 0x00};
    in.modules.push_back(m);
    const Bytes input = build_input(in);
    // "db" is what makes the run write to the console after the banner; that write throws.
    for (std::vector<std::string> controls : {std::vector<std::string>{"db"}, std::vector<std::string>{"db", "noe", "nc"}}) {
        std::string dir = omftest::temp_dir("dv_nomem");
        omftest::write_file(dir + "/in.abs", input);
        omftest::write_file(dir + "/in.omf", Bytes{9, 9});
        controls.insert(controls.begin(), dir + "/in.abs");
        ExhaustedConsole con(banner().size());
        // The exception must leave run_delvor itself; a status returned in its place would fail
        // here.
        EXPECT_THROW(delvor::run_delvor(con, controls), std::bad_alloc);
        // Nothing may be printed after the failure, since the console accepts text again by then.
        EXPECT_EQ(con.out, banner());
        EXPECT_EQ(zsys::live_temporaries(), 0u);
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().filename().string());
        // A directory iterator gives its entries in no fixed order, so they are sorted before the
        // compare.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"in.abs", "in.omf"}));
        EXPECT_EQ(omftest::read_file(dir + "/in.omf"), (Bytes{9, 9}));
    }
}

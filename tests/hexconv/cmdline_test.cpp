// The command line: usage, output names, the "to" form, and the files that
// cannot be opened, created, written or that are the input itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "hex_support.h"

using namespace omftest;
using namespace hextest;
namespace fs = std::filesystem;

namespace {

// Runs the converter with different argument lists and compares the exit status, the whole console
// text and the files left behind. The tests that need an input write the same small module into a
// folder of their own, so a leftover of one cannot satisfy another. Successful runs return 0 and
// print only the banner, while the errors tested here return 2 and print one message after it. The
// text is compared exactly, including the blank before the line end in this constant.
const char kErr1[] = "\nError: command line error \n";

// Three data bytes at 0x40:0 and a start address of 0x40:0, enough to produce each kind of line
// the output test compares.
Bytes small_module() { return abs_module({pedata(0x40, 0, {1, 2, 3}), modend_phys(0x40, 0)}); }

// The files of a folder (relative names) other than `input`.
std::vector<std::string> other_files(const std::string& dir, const std::string& input) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).string();
        if (e.is_regular_file() && rel != input) out.push_back(rel);
    }
    // Directory iteration has no fixed order, so the names are sorted to make the comparison
    // stable.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CommandLine, NoArgumentShowsTheUsage) {
    auto r = run({});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.console, std::string(kBanner) +
                             "\nError: no input file specified\n"
                             "command line format is: TULMA inputfile [outputfile]\n"
                             "default extension of output file is HEX\n");
}

// The second list has too many arguments and would draw the command line error if the input were
// not opened first.
TEST(CommandLine, MissingInputIsReportedBeforeTheArgumentsAreChecked) {
    std::string dir = temp_dir("cl-missing");
    for (auto args : {std::vector<std::string>{dir + "/nope.abs"},
                      std::vector<std::string>{dir + "/nope.abs", "a", "b", "c"}}) {
        auto r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.console, std::string(kBanner) + "\nError: cannot open input file - " + dir + "/nope.abs\n");
    }
    EXPECT_TRUE(fs::is_empty(dir));
}

struct NameCase {
    const char* tag;
    std::string input;                 // created in the test folder
    std::vector<std::string> rest;     // further arguments; "@" prefix: a name in the folder
    std::string output;                // expected output, relative to the folder
    std::string typed = {};            // the input as typed, when not its own name
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.tag; }

class OutputName : public ::testing::TestWithParam<NameCase> {};

// Where no output is named, the name is cut at the first dot after the last slash and gets "hex":
// prog.v2.abs gives prog.hex, while the dot in sub.d/ is left alone. A backslash is an ordinary
// character here, so work.dir\prog.abs is one file name and gives work.hex.
TEST_P(OutputName, WritesTheNamedFileOnly) {
    const auto& c = GetParam();
    std::string dir = temp_dir(std::string("cl-name-") + c.tag);
    // The input may lie in a subfolder, as in sub.d/prog.abs, which must exist before the file can
    // be written.
    fs::create_directories(fs::path(dir + "/" + c.input).parent_path());
    write_file(dir + "/" + c.input, small_module());
    std::vector<std::string> args = {dir + "/" + (c.typed.empty() ? c.input : c.typed)};
    for (auto& a : c.rest) args.push_back(a[0] == '@' ? dir + "/" + a.substr(1) : a);
    auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.console, kBanner);
    Bytes out = read_file(dir + "/" + c.output);
    // The lines are the segment base 0x0040, the three bytes at offset 0, the start address and
    // the end record. Each ends in a checksum that brings the sum of its bytes to zero: 03 + 01 +
    // 02 + 03 is 09, so the data line ends in F7.
    EXPECT_EQ(std::string(out.begin(), out.end()),
              lines({":020000020040BC", ":03000000010203F7", ":0400000300400000B9", ":00000001FF"}));
    EXPECT_EQ(other_files(dir, c.input), std::vector<std::string>{c.output});
}

// Between two names any word beginning with a lower-case "to" is accepted, hence "tomato". With
// only two arguments the second is always the output, even when the file is called "to".
INSTANTIATE_TEST_SUITE_P(
    Hex, OutputName,
    ::testing::Values(NameCase{"abs", "prog.abs", {}, "prog.hex"}, NameCase{"bare", "prog", {}, "prog.hex"},
                      NameCase{"twodots", "prog.v2.abs", {}, "prog.hex"},
                      NameCase{"backslash", "work.dir\\prog.abs", {}, "work.hex"},
                      NameCase{"dotdir", "sub.d/prog.abs", {}, "sub.d/prog.hex"},
                      NameCase{"second", "prog.abs", {"@out.x"}, "out.x"},
                      NameCase{"to", "prog.abs", {"to", "@out"}, "out"},
                      NameCase{"tomato", "prog.abs", {"tomato", "@out"}, "out"},
                      NameCase{"secondto", "prog.abs", {"@to"}, "to"},
                      // found by a case-blind match; the output takes the name as typed
                      NameCase{"typedcase", "prog.abs", {}, "PROG.hex", "PROG.ABS"}),
    [](const auto& info) { return std::string(info.param.tag); });

// "TO" and "To" fail because the word is matched by case, "t" is too short and "xto" has the
// letters in the wrong place. A fourth argument fails even after a correct "to".
TEST(CommandLine, BadArgumentListsAreError1AndCreateNothing) {
    std::string dir = temp_dir("cl-err1");
    write_file(dir + "/prog.abs", small_module());
    std::string in = dir + "/prog.abs", out = dir + "/out";
    for (auto args : {std::vector<std::string>{in, "TO", out}, std::vector<std::string>{in, "To", out},
                      std::vector<std::string>{in, "t", out}, std::vector<std::string>{in, "xto", out},
                      std::vector<std::string>{in, "to", out, "more"}}) {
        auto r = run(args);
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_EQ(r.console, std::string(kBanner) + kErr1) << args[1];
    }
    EXPECT_EQ(other_files(dir, "prog.abs"), std::vector<std::string>{});
}

// What counts is whether both names reach the same file, not whether they are spelled alike.
// Links, a "./" in the path, a relative path and a case-blind match must all be recognized, as
// must a default output name that equals the input.
TEST(CommandLine, OutputThatIsTheInputIsError1AndLeavesTheInput) {
    std::string dir = temp_dir("cl-same");
    Bytes mod = small_module();
    std::string in = dir + "/prog.abs";
    write_file(in, mod);
    fs::create_hard_link(in, dir + "/hard.abs");
    fs::create_symlink(in, dir + "/soft.abs");
    std::string cwd_rel = fs::relative(in).string();
    write_file(dir + "/prog.hex", mod);  // its default output is itself

    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{in, in}},
        {{in, "to", in}},
        {{in, dir + "/hard.abs"}},
        {{in, dir + "/soft.abs"}},
        {{in, dir + "/./prog.abs"}},
        {{in, cwd_rel}},
        {{dir + "/PROG.ABS", in}},  // the input found by a case-blind match
        {{dir + "/prog.hex"}},
    };
    for (auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args.back();
        EXPECT_EQ(r.console, std::string(kBanner) + kErr1) << c.args.back();
    }
    // Unchanged contents show that the check comes before the output is opened for writing, which
    // would have emptied the input.
    EXPECT_EQ(read_file(in), mod);
    EXPECT_EQ(read_file(dir + "/prog.hex"), mod);
}

TEST(CommandLine, OutputSpelledLikeTheInputButAnotherFileIsWritten) {
    // A name differing only in case is a different file here: it is created
    // under the name as given, and the input stays as it was.
    std::string dir = temp_dir("cl-case");
    Bytes mod = small_module();
    write_file(dir + "/prog.abs", mod);
    auto r = run({dir + "/prog.abs", dir + "/PROG.ABS"});
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(read_file(dir + "/prog.abs"), mod);
    Bytes out = read_file(dir + "/PROG.ABS");
    // The end record as last line shows that the output was written to its end.
    EXPECT_EQ(split_lines(std::string(out.begin(), out.end())).back(), ":00000001FF");
}

// The missing folders are not created for the user, and the message repeats the path as it was
// given.
TEST(CommandLine, OutputThatCannotBeCreated) {
    std::string dir = temp_dir("cl-create");
    write_file(dir + "/prog.abs", small_module());
    std::string out = dir + "/no/such/folder/x.hex";
    auto r = run({dir + "/prog.abs", out});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.console, std::string(kBanner) + "\nError: cannot create output file - " + out + "\n");
}

// /dev/full can be opened, but writing to it fails for lack of space, so this reaches the write
// error and not the create error. Short output may sit in a buffer until it is flushed or closed,
// so a failure at that point has to be noticed too.
TEST(CommandLine, FailedWriteIsAnError) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::string dir = temp_dir("cl-full");
    write_file(dir + "/prog.abs", small_module());
    auto r = run({dir + "/prog.abs", "/dev/full"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.console,
              std::string(kBanner) + "\nError: cannot write output file - /dev/full: No space left on device\n");
}

}  // namespace

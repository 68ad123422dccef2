// Print line: tab compression, clipping, number forms, buffered output and
// write failures in both programs' settings.
#include "common/omf/printline.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "support/omf_builder.h"

using zc::Flavor;
using zc::PrintLine;

namespace {

// Thrown by the tests' own write-error hook, which keeps it apart from the zsys::ExitRun that an
// unset hook leads to.
struct PrintFault {};

const char* flavor_name(Flavor f) { return f == Flavor::Linker ? "linker" : "locator"; }

// Builds the string from the byte range, so a NUL in the file would be kept and show up in a
// comparison.
std::string text_of(const std::string& path) {
    omftest::Bytes b = omftest::read_file(path);
    return std::string(b.begin(), b.end());
}

void put_text(const std::string& path, const std::string& text) {
    omftest::write_file(path, omftest::Bytes(text.begin(), text.end()));
}

// Runs `fill` on a fresh print file and returns what the file holds.
std::string printed(Flavor f, const std::function<void(PrintLine&)>& fill) {
    std::string path = omftest::temp_dir(std::string("printline-") + flavor_name(f)) + "/out.mp1";
    PrintLine prn(f);
    prn.on_write_error = [] { throw PrintFault{}; };
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a string.
    EXPECT_TRUE(prn.open(path));
    fill(prn);
    // The file must be closed before it is read back: lines are buffered, and the output's name
    // gets its content only at the close.
    EXPECT_TRUE(prn.close());
    return text_of(path);
}

// One prn_text call. Columns count from 1, but the cases also pass columns below 1 and above 134
// to test the clipping.
struct Put {
    int col;
    std::string text;
};

}  // namespace

TEST(PrintLine, TabCompression) {
    struct Case {
        const char* what;
        std::vector<Put> puts;
        std::string line;   // as written, without the line feed
    };
    // Tab stops lie at columns 9, 17, 25 and so on, and a run of blanks becomes TABs only as far
    // as it reaches a stop. With A at 1 and B at 10, columns 2 to 8 become one TAB and column 9
    // stays a blank. Text from column 130 keeps A to E in 130 to 134, after 16 TABs for columns 1
    // to 128 and one blank for 129. Text from column -1 keeps only its third character, which
    // falls on column 1.
    const std::vector<Case> cases = {
        {"empty line", {}, ""},
        {"eight blanks", {{1, "        "}}, "\t"},
        {"runs ending on two stops", {{1, "AB"}, {17, "X"}}, "AB\t\tX"},
        {"single blank at a stop", {{1, "ABCDEFG"}, {9, "X"}}, "ABCDEFG\tX"},
        {"run not ending on a stop", {{1, "ABCDEFGHI"}, {15, "Z"}}, "ABCDEFGHI     Z"},
        {"blank after a stop stays", {{1, "A"}, {10, "B"}}, "A\t B"},
        {"character on the stop", {{1, "ABCDEFGH"}, {17, "X"}}, "ABCDEFGH\tX"},
        {"blanks up to the highest column only", {{1, "A"}, {3, "B"}}, "A B"},
        {"trailing blanks put by the caller", {{1, "AB   "}}, "AB   "},
        {"trailing blanks reaching a stop", {{1, "AB      "}}, "AB\t"},
        {"NUL is left out but ends a run", {{1, "A"}, {7, std::string(1, '\0')}, {9, "X"}}, "A     \tX"},
        {"later text over earlier", {{1, "ABCDEF"}, {3, "xy"}}, "ABxyEF"},
        {"clipped at column 134", {{130, "ABCDEFGH"}}, std::string(16, '\t') + " ABCDE"},
        {"beyond column 134", {{1, "A"}, {135, "X"}, {500, "Y"}}, "A"},
        {"before column 1", {{-1, "ABC"}}, "C"},
        {"full line", {{1, std::string(134, 'x')}}, std::string(134, 'x')},
    };
    // Compression and clipping do not depend on the flavor, so both are held to the same expected
    // lines.
    for (Flavor f : {Flavor::Linker, Flavor::Locator}) {
        for (const Case& c : cases) {
            std::string file = printed(f, [&](PrintLine& prn) {
                for (const Put& p : c.puts) prn.prn_text(p.col, p.text);
                prn.prn_line();
            });
            EXPECT_EQ(file, c.line + "\n") << flavor_name(f) << ": " << c.what;
        }
    }
}

TEST(PrintLine, HighestColumnAndBlanking) {
    PrintLine prn(Flavor::Linker);
    // highest() is the largest column used since the last prn_line(), not the last one written:
    // the text at 3 to 5 leaves it at 12, and ten characters from 130 stop at 134.
    prn.prn_chr(12, 'x');
    EXPECT_EQ(prn.highest(), 12);
    prn.prn_text(3, "abc");
    EXPECT_EQ(prn.highest(), 12);
    prn.prn_text(130, "0123456789");
    EXPECT_EQ(prn.highest(), 134);
    prn.prn_line();                       // no file: dropped, still blanked
    EXPECT_EQ(prn.highest(), 0);
    // A short line after a long one shows that nothing of the earlier text remains, and the third
    // call shows that an empty line still writes its line feed.
    std::string file = printed(Flavor::Linker, [](PrintLine& p) {
        p.prn_text(1, "LONG LINE TEXT");
        p.prn_line();
        p.prn_text(1, "S");
        p.prn_line();
        p.prn_line();
    });
    EXPECT_EQ(file, "LONG LINE TEXT\nS\n\n");
}

TEST(PrintLine, NumberForms) {
    enum Op { Hex, Hex32, Dec, Paren };
    struct Case {
        Flavor flavor;
        Op op;
        std::uint32_t value;
        int digits;
        std::string text;
    };
    // The linker obeys the digit count and cuts from the left, so 0x12345 in 4 digits gives 2345H.
    // The locator gives the same forms whatever count is passed: 0x1A with 2 still prints 001AH,
    // and 0xFFFFF with 2 prints all five digits. No zero is put before a leading letter, as BEEFH
    // shows.
    const std::vector<Case> cases = {
        {Flavor::Linker, Hex, 0x1A, 4, "001AH"},
        {Flavor::Linker, Hex, 0x1A, 2, "1AH"},
        {Flavor::Linker, Hex, 0xBEEF, 4, "BEEFH"},
        {Flavor::Linker, Hex, 0x12345, 4, "2345H"},
        {Flavor::Linker, Hex32, 0xA000, 5, "0A000H"},
        {Flavor::Linker, Hex32, 0xFEDCBA98, 8, "FEDCBA98H"},
        {Flavor::Locator, Hex, 0x1A, 2, "001AH"},
        {Flavor::Locator, Hex, 0xFFFF, 6, "FFFFH"},
        {Flavor::Locator, Hex32, 0xA000, 8, "0A000H"},
        {Flavor::Locator, Hex32, 0xFFFFF, 2, "FFFFFH"},
        {Flavor::Linker, Dec, 0, 0, "0"},
        {Flavor::Linker, Dec, 65535, 0, "65535"},
        {Flavor::Locator, Dec, 999999, 0, "999999"},
        {Flavor::Locator, Dec, 4294967295u, 0, "4294967295"},
        {Flavor::Linker, Paren, 42, 0, "(42)"},
        {Flavor::Locator, Paren, 0, 0, "(0)"},
    };
    for (const Case& c : cases) {
        // With the bar in column 1, the blanks in 2 to 20 become two TABs, up to column 17, and
        // four blanks. This is the fixed prefix of the expected line below.
        const int col = 21;
        std::string file = printed(c.flavor, [&](PrintLine& prn) {
            prn.prn_chr(1, '|');
            switch (c.op) {
            case Hex: prn.prn_hex(col, c.value, c.digits); break;
            case Hex32: prn.prn_hex32(col, c.value, c.digits); break;
            case Dec: prn.prn_dec(col, c.value); break;
            case Paren: prn.prn_paren_dec(col, c.value); break;
            }
            // The last character stands at col + length - 1; 001AH from column 21 ends at 25. A
            // number form that touched more columns than it shows would fail here.
            EXPECT_EQ(prn.highest(), col + static_cast<int>(c.text.size()) - 1) << c.text;
            prn.prn_line();
        });
        EXPECT_EQ(file, "|\t\t    " + c.text + "\n") << flavor_name(c.flavor) << " " << c.text;
    }
    EXPECT_EQ(zc::hex_str(0x1A, 4), "001AH");
    // A digit count of 0 leaves only the suffix.
    EXPECT_EQ(zc::hex_str(0x1234, 0), "H");
    EXPECT_EQ(zc::dec_str(0), "0");
    EXPECT_EQ(zc::dec_str(4294967295u), "4294967295");
}

// Many lines, far more than one output block, arrive whole and in order.
TEST(PrintLine, ManyLines) {
    std::string want;
    std::string file = printed(Flavor::Locator, [&](PrintLine& prn) {
        for (unsigned i = 0; i < 5000; ++i) {
            prn.prn_text(1, "LINE");
            prn.prn_dec(6, i);
            // The largest value is 4999 * 97 = 484903, or 76627H, so five digits hold them all
            // without cutting.
            prn.prn_hex32(17, i * 97, 5);
            prn.prn_line();
            // The number ends before column 8 (two TABs) or after it (one).
            want += "LINE " + std::to_string(i) + (i < 100 ? "\t\t" : "\t");
            want += zc::hex_str(i * 97, 5) + "\n";
        }
    });
    EXPECT_EQ(file.size(), want.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both long texts.
    EXPECT_TRUE(file == want);
}

TEST(PrintLine, FailedWritesAreFatal) {
    for (Flavor f : {Flavor::Linker, Flavor::Locator}) {
        // Caught at the flush, at a block boundary or at the close.
        for (int lines : {1, 20000}) {
            PrintLine prn(f);
            int calls = 0;
            prn.on_write_error = [&] {
                ++calls;
                throw PrintFault{};
            };
            // /dev/full can be opened, but writing to it fails with "no space left", so the error
            // appears only once buffered lines are written out.
            ASSERT_TRUE(prn.open("/dev/full"));
            EXPECT_THROW(
                {
                    for (int i = 0; i < lines; ++i) {
                        // A line is 21 characters and a line feed, so 20000 lines make 440000
                        // bytes, while a single line is small enough to wait for the close.
                        prn.prn_text(1, "SEGMENT MAP OF MODULE");
                        prn.prn_line();
                    }
                    prn.close();
                },
                PrintFault)
                << flavor_name(f);
            EXPECT_EQ(calls, 1);
            // After the failure the print line stays usable but silent: further lines and a flush
            // do not call the hook again, and close() reports the failure by its result instead of
            // throwing.
            prn.prn_text(1, "more");
            prn.prn_line();
            prn.flush();
            EXPECT_FALSE(prn.close());
            EXPECT_EQ(calls, 1);
        }
    }
}

TEST(PrintLine, DefaultWriteFailure) {
    for (Flavor f : {Flavor::Linker, Flavor::Locator}) {
        // Declared before prn, which keeps a pointer to it, so that it is destroyed after prn.
        zsys::CaptureConsole con;
        PrintLine prn(f);
        prn.console = &con;
        ASSERT_TRUE(prn.open("/dev/full"));
        prn.prn_text(1, "X");
        prn.prn_line();
        try {
            // No hook is set here, so the failure has to leave flush() as an ExitRun; returning
            // normally is an error.
            prn.flush();
            ADD_FAILURE() << "no error";
        } catch (const zsys::ExitRun& e) {
            EXPECT_EQ(e.status, f == Flavor::Linker ? 2 : 1);
        }
        // The program's text, then the file and why.
        EXPECT_EQ(con.out, f == Flavor::Linker ? " ERROR : WRITE ERROR OR MEMORY OVERFLOW \n"
                                                 "  FILE:  /dev/full (No space left on device)\n"
                                               : "\a\a\aERROR : MEMORY OVERFLOW OR WRITE ERROR\n"
                                                 "  File:  /dev/full (No space left on device)\n");
        // The clean-up after a failed write must not remove a device.
        EXPECT_TRUE(zsys::file_exists("/dev/full"));
    }
}

// Exits with the run's status * 10, plus 1 when a print file is there,
// after writing into a file that stops growing.
[[noreturn]] static void print_past_limit(Flavor f, const std::string& path) {
    // With the signal ignored, a write past the limit fails with an error; by default the signal
    // would end the process before the print line could react.
    std::signal(SIGXFSZ, SIG_IGN);
    // The run tries to write 10000 lines of 23 bytes, 230000 in all, so it is sure to pass 50000.
    // The limit holds for the whole process, which is why this function runs in the child of a
    // death test.
    rlimit lim{50000, 50000};
    setrlimit(RLIMIT_FSIZE, &lim);
    PrintLine prn(f);
    // 99 cannot be mistaken for an expected code, which is 10, 11, 20 or 21.
    if (!prn.open(path)) _exit(99);
    int status = 0;
    try {
        for (int i = 0; i < 10000; ++i) {
            prn.prn_text(1, "SYMBOL TABLE OF MODULE");
            prn.prn_line();
        }
        prn.close();
    } catch (const zsys::ExitRun& e) {
        status = e.status;
    }
    // _exit runs no destructors, and prn is still alive here, so the temporary must already have
    // been removed when the write failed.
    _exit(status * 10 + (zsys::file_exists(path) ? 1 : 0));
}

// A print file whose write fails is not completed: nothing of it is left
// (its temporary goes with it), and an older print file stays as it was.
TEST(PrintLine, FailedPrintFileIsNotCompleted) {
    for (Flavor f : {Flavor::Linker, Flavor::Locator}) {
        const std::string dir = omftest::temp_dir(std::string("printline-limit-") + flavor_name(f));
        // The linker's status 2 gives 20 and the locator's 1 gives 10; the last digit 0 says that
        // no print file was there.
        EXPECT_EXIT(print_past_limit(f, dir + "/out.mp2"), ::testing::ExitedWithCode(f == Flavor::Linker ? 20 : 10), "")
            << flavor_name(f);
        EXPECT_TRUE(std::filesystem::is_empty(dir));
        put_text(dir + "/old.mp2", "OLD MAP\n");
        // The last digit is now 1 because the older file is still found under the name.
        EXPECT_EXIT(print_past_limit(f, dir + "/old.mp2"), ::testing::ExitedWithCode(f == Flavor::Linker ? 21 : 11), "")
            << flavor_name(f);
        EXPECT_EQ(text_of(dir + "/old.mp2"), "OLD MAP\n");
        // One entry is left, the old file, so no temporary lies beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
    }
}

TEST(PrintLine, OpeningAnotherFileCompletesTheFirst) {
    std::string dir = omftest::temp_dir("printline-reopen");
    PrintLine prn(Flavor::Linker);
    ASSERT_TRUE(prn.open(dir + "/a.mp1"));
    prn.prn_text(1, "FIRST");
    prn.prn_line();
    // The first file is still open with its line buffered. That line has to go to a.mp1 before the
    // switch, or it would be lost or land in b.mp1.
    ASSERT_TRUE(prn.open(dir + "/b.mp1"));
    prn.prn_text(1, "SECOND");
    prn.prn_line();
    EXPECT_TRUE(prn.close());
    EXPECT_EQ(text_of(dir + "/a.mp1"), "FIRST\n");
    EXPECT_EQ(text_of(dir + "/b.mp1"), "SECOND\n");
}

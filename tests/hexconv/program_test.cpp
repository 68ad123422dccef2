// The built program itself: its standard output, exit status and files,
// as a user or a build script sees them.
#include <gtest/gtest.h>

#include <filesystem>

#include "hex_support.h"

using namespace omftest;
using namespace hextest;

namespace {

const std::string kTulma = std::string(ZOL_BIN_DIR) + "/tulma";

std::string sq(const std::string& s) { return "'" + s + "'"; }

TEST(Program, ConvertsAndReportsThroughItsExitStatus) {
    ASSERT_TRUE(std::filesystem::exists(kTulma)) << kTulma;
    std::string dir = temp_dir("prog-binary");
    std::string in = dir + "/prog.abs";
    write_file(in, abs_module({pedata(0x1000, 5, ramp(20)), regint_one(0x00, 0x1234, 0x10), modend_phys(0x40, 0)}));

    // The "to" form; the output is read back by srecord.
    int st = -1;
    std::string out = dir + "/rom";
    std::string console = shell(sq(kTulma) + " " + sq(in) + " to " + sq(out), &st);
    EXPECT_EQ(st, 0) << console;
    EXPECT_EQ(console, kBanner);
    Bytes text = read_file(out);
    EXPECT_EQ(std::string(text.begin(), text.end()),
              lines({":020000021000EC", ":10000500000102030405060708090A0B0C0D0E0F73", ":0400150010111213A1",
                     ":0400000312340010A3", ":00000001FF"}));
    auto rb = read_back(out);
    ASSERT_TRUE(rb.ok) << rb.diag;
    MemImage want;
    want.put(0x10005, ramp(20));
    EXPECT_TRUE(rb.mem == want) << rb.mem.describe();
    EXPECT_EQ(rb.start, std::optional<std::uint32_t>(0x12350));

    // The default output name beside the input.
    console = shell(sq(kTulma) + " " + sq(in), &st);
    EXPECT_EQ(st, 0) << console;
    EXPECT_EQ(read_file(dir + "/prog.hex"), text);

    // Usage and errors end with status 2.
    console = shell(sq(kTulma), &st);
    EXPECT_EQ(st, 2);
    EXPECT_EQ(console, std::string(kBanner) +
                           "\nError: no input file specified\n"
                           "command line format is: TULMA inputfile [outputfile]\n"
                           "default extension of output file is HEX\n");
    console = shell(sq(kTulma) + " " + sq(in) + " TO " + sq(out), &st);
    EXPECT_EQ(st, 2);
    EXPECT_EQ(console, std::string(kBanner) + "\nError: command line error \n");
    write_file(in, abs_module({ledata(1, 0, {1})}));
    console = shell(sq(kTulma) + " " + sq(in), &st);
    EXPECT_EQ(st, 2);
    EXPECT_EQ(console, std::string(kBanner) + "\nError: input module is not an absolute module \n");
}

}  // namespace

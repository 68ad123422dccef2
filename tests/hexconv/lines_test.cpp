// The exact lines written for small modules.
#include <gtest/gtest.h>

#include "hex_support.h"
#include "hexconv/hexconv.h"

using namespace omftest;
using namespace hextest;

namespace {

// Pins down the exact text of the HEX file for small valid modules: where lines break, when a
// segment line appears, which start address wins, and when the missing start address is warned
// about. Each case runs through convert(), is compared line by line and as a whole, and is then
// read back with srecord as a second opinion. A last test calls the line-building functions
// directly.
struct LinesCase {
    const char* name;
    Bytes module;
    std::vector<std::string> lines;
    bool warning;
};
void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }

// Follows the banner when the module gives no start address; the run still ends with status 0.
const char kWarning[] = "\nWarning: output hex file has no Start Address Record\n";

std::vector<LinesCase> lines_cases() {
    return {
        {"DataLinesOfSixteenFromTheRecordOffset",
         abs_module({pedata(0x1000, 5, ramp(20)), modend_phys(0x1000, 5)}),
         {":020000021000EC", ":10000500000102030405060708090A0B0C0D0E0F73", ":0400150010111213A1",
          ":0400000310000005E4", ":00000001FF"},
         false},
        {"EveryDataRecordGetsItsOwnSegmentLineEvenEmpty",
         abs_module({pedata(0x40, 0, {}), pedata(0x40, 0, {}), modend_phys(0x40, 0x100)}),
         {":020000020040BC", ":020000020040BC", ":0400000300400100B8", ":00000001FF"},
         false},
        {"AdjacentRecordsAreNeverJoined",
         abs_module({pedata(0x200, 0, {1, 2, 3}), pedata(0x200, 3, {4, 5, 6}), modend_phys(0x40, 0x100)}),
         {":020000020200FA", ":03000000010203F7", ":020000020200FA", ":03000300040506EB", ":0400000300400100B8",
          ":00000001FF"},
         false},
        {"RegintStartWinsOverModend",
         abs_module({regint_one(0x00, 0x1234, 0x0010), modend_phys(0x40, 0x100)}),
         {":0400000312340010A3", ":00000001FF"},
         false},
        {"RepeatedLeafRunsOnAcrossRepetitions",
         abs_module({pidata(0x200, 3, pi_leaf(3, ramp(10, 0xA0))), modend_phys(0x1234, 0x10)}),
         {":020000020200FA", ":10000300A0A1A2A3A4A5A6A7A8A9A0A1A2A3A4A5B1", ":0E001300A6A7A8A9A0A1A2A3A4A5A6A7A8A9D4",
          ":0400000312340010A3", ":00000001FF"},
         false},
        {"LinesRunOnAcrossBlocksOfOneRecord",
         abs_module({pidata(0x200, 0, pi_seq({pi_leaf(1, ramp(5)), pi_nest(1, {pi_leaf(1, ramp(5, 5))})})),
                     modend_plain()}),
         {":020000020200FA", ":0A00000000010203040506070809C9", ":00000001FF"},
         true},
    };
}

class Lines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(Lines, WritesExactlyTheseLines) {
    const auto& c = GetParam();
    auto conv = convert(std::string("lines-") + c.name, c.module);
    EXPECT_EQ(conv.result.status, 0) << conv.result.console;
    EXPECT_EQ(split_lines(conv.hex), c.lines);
    EXPECT_EQ(conv.hex, lines(c.lines)) << "every line ends in CR LF";
    EXPECT_EQ(conv.result.console, std::string(kBanner) + (c.warning ? kWarning : ""));
    // A module with just a start address passes too, because read_back() accepts a file without
    // data.
    auto rb = read_back(conv.out);
    EXPECT_TRUE(rb.ok) << rb.diag;
}

INSTANTIATE_TEST_SUITE_P(Hex, Lines, ::testing::ValuesIn(lines_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HexLineText, DigitsAreUpperCaseAndChecksumsComplementTheSum) {
    // The caller supplies the colon. hex_finish_record() is handed nothing but this string, so the
    // checksum has to come from the digits already in it.
    std::string l = ":";
    tulma::hex_put_byte(l, 0x02);
    tulma::hex_put_word(l, 0x12ABCD);  // low 16 bits only
    // The low 8 bits are written, FE, and the bit above them is dropped.
    tulma::hex_put_byte(l, 0x1FE);
    tulma::hex_finish_record(l);
    // 02 + AB + CD + FE = 0x278 -> checksum 0x88
    EXPECT_EQ(l, ":02ABCDFE88\r\n");
    std::string eof = ":00000001";
    tulma::hex_finish_record(eof);
    EXPECT_EQ(eof, ":00000001FF\r\n");
}

}  // namespace

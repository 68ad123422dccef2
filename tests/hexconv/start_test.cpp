// Which records give the start segment address line, and the warning when
// none is written.
#include <gtest/gtest.h>

#include "hex_support.h"

using namespace omftest;
using namespace hextest;

namespace {

// Converts a small module per case, then checks the type-03 lines in the hex text, the console
// text and the start address srecord reads back. The table rows from start_cases each become one
// test. Record order matters as much as content, because an earlier REGINT can decide what a later
// record may still write.
struct StartCase {
    const char* name;
    std::vector<Bytes> records;               // between LHEADR and the end
    std::vector<std::string> start_lines;     // expected type-03 lines, in order
    std::optional<std::uint32_t> linear;      // start as srec_info reads it
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StartCase; a failing case then prints its name, not raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// After type 03 come segment and offset, then a checksum that brings the byte sum to zero:
// 04+00+00+03+12+34+00+10 is 5Dh, so A3h follows.
const std::string kCsIp1234 = ":0400000312340010A3";   // 1234:0010
const std::string kCsIp2000 = ":0400000320000020B9";   // 2000:0020
const std::string kModend40 = ":0400000300400010A9";   // 0040:0010

std::vector<StartCase> start_cases() {
    // In the rows where this follows a REGINT of one entry, it adds no line, whether or not that
    // REGINT wrote one.
    Bytes modend40 = modend_phys(0x40, 0x10);
    return {
        {"RegintCsIpThenModendWritesOneLine", {regint_one(0x00, 0x1234, 0x10), modend40}, {kCsIp1234}, 0x12350},
        {"EveryCsIpRegintWritesItsLine",
         {regint_one(0x00, 0x1234, 0x10), regint_one(0x00, 0x2000, 0x20), modend_plain()},
         {kCsIp1234, kCsIp2000},
         0x20020},
        {"PhysicalModendOfMainModule", {modend40}, {kModend40}, 0x410},
        {"PhysicalModendOfNonMainModule", {modend_start(0x40, 0x40, 0x10)}, {kModend40}, 0x410},
        {"SsSpRegintFirstSuppressesEveryStart",
         {regint_one(0x40, 0x3000, 0x100), regint_one(0x00, 0x1234, 0x10), modend40},
         {},
         std::nullopt},
        {"SsSpRegintAfterCsIpWritesNoStart",
         {regint_one(0x00, 0x1234, 0x10), regint_one(0x40, 0x3000, 0x100), modend40},
         {kCsIp1234},
         0x12350},
        {"DsRegintSuppresses", {regint_one(0x80, 0x3000, 0x100), modend40}, {}, std::nullopt},
        {"EsRegintSuppresses", {regint_one(0xC0, 0x3000, 0x100), modend40}, {}, std::nullopt},
        {"LogicalCsIpRegintSuppresses", {regint_one(0x01, 0x3000, 0x100), modend40}, {}, std::nullopt},
        {"RegintOfSeveralEntriesIsSkipped",
         {Rec(REGINT).raw({0x00, 0, 0}).w(0x1234).w(0x10).raw({0x40, 0, 0}).w(0x60).w(0x100), modend40},
         {kModend40},
         0x410},
        {"ModendWithoutStartBit", {modend_start(0x80, 0x40, 0x10)}, {}, std::nullopt},
        {"ModendInLogicalForm", {modend_start(0xC1, 0x40, 0x10)}, {}, std::nullopt},
        {"ModendOfOtherLengthIsSkipped",
         {Rec(MODEND).b(0xC1).b(0x50).idx(1).idx(1).w(0x10)},
         {},
         std::nullopt},
        {"PlainModend", {modend_plain()}, {}, std::nullopt},
    };
}

class StartAddress : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartAddress, WritesTheseStartLines) {
    const auto& c = GetParam();
    Image img;
    img.add(lheadr("PROG")).add(pedata(0x40, 0, ramp(8)));
    for (auto& r : c.records) img.add(r);
    auto conv = convert(std::string("start-") + c.name, img.data);
    ASSERT_EQ(conv.result.status, 0) << conv.result.console;
    std::vector<std::string> got;
    for (auto& l : split_lines(conv.hex))
        if (l.size() > 9 && l.compare(7, 2, "03") == 0) got.push_back(l);
    EXPECT_EQ(got, c.start_lines);
    EXPECT_EQ(split_lines(conv.hex).back(), ":00000001FF");
    const std::string warning = "\nWarning: output hex file has no Start Address Record\n";
    // The whole console text is compared, so the warning must appear exactly when no start line is
    // expected.
    EXPECT_EQ(conv.result.console, std::string(kBanner) + (c.start_lines.empty() ? warning : ""));
    auto rb = read_back(conv.out);
    ASSERT_TRUE(rb.ok) << rb.diag;
    // With two start lines the later one counts: 2000:0020 gives 0x20000 + 0x20 = 0x20020.
    EXPECT_EQ(rb.start, c.linear);
}

// Row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Hex, StartAddress, ::testing::ValuesIn(start_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

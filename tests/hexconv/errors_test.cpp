// Bad modules: the error text, exit status 2, and no output left behind;
// an output the run did not create stays as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "hex_support.h"

using namespace omftest;
using namespace hextest;

namespace {

// Feeds the converter one damaged or wrong-kind module after another and expects status 2, the
// banner with one exact error text, and no HEX file. error_cases() pairs each module with one of
// four texts, and the BadModule test runs each pair through convert() and compares the whole
// console, so these strings must match to the last blank and line feed. A separate test converts
// an iterated record of the largest accepted size and reads the result back.
const char kErr3[] = "\nError: checksum error in absolute module\n";
const char kErr4[] = "\nError: PIDATA record is too long in absolute module\n";
const char kErr5[] = "\nError: input module is not an absolute module \n";
const char kErr6[] = "\nError: pidata record processing error\n";

// A record with any length field; the checksum byte makes the byte sum of
// everything written zero.
Bytes framed(std::uint8_t type, unsigned length, const Bytes& body) {
    // The length goes in low byte first and is not compared with the body, so a case can claim a
    // length that disagrees with its bytes.
    Bytes b = {type, static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)};
    b.insert(b.end(), body.begin(), body.end());
    unsigned sum = 0;
    for (auto x : b) sum += x;
    // A sum that is already a multiple of 256 gives 0x100 - 0 = 0x100, which the last mask turns
    // into 0.
    b.push_back(static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF));
    return b;
}

// Shortens a finished record but leaves its length field alone, so the record still claims the
// bytes that are gone. drop must not exceed the size of b.
Bytes cut(Bytes b, std::size_t drop) {
    b.erase(b.end() - static_cast<long>(drop), b.end());
    return b;
}

struct ErrorCase {
    const char* name;
    Bytes module;
    const char* text;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of dumping
// the bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

std::vector<ErrorCase> error_cases() {
    Bytes end = modend_phys(0x40, 0);
    Bytes rheadr = Rec(RHEADR).name("PROG").b(0).w(1).w(0).w(1).dw(0).dw(0).dw(0).dw(0).dw(0);
    Bytes leaf10 = {1, 0, 0, 0, 10, 1, 2, 3, 4, 5};  // claims 10 bytes, holds 5
    Bytes two_blocks = pi_nest(1, {pi_leaf(1, {1})});
    // Bytes 0 and 1 hold the repeat count and bytes 2 and 3 the block count, low byte first, so
    // the count goes from 1 to 2 while one nested block follows.
    two_blocks[2] = 2;  // claims a second nested block
    // Four nested counts of 65535 around 255 bytes expand to a size that does not fit in 64 bits,
    // so the converter has to refuse it without expanding it all.
    Bytes huge = pi_nest(0xFFFF, {pi_nest(0xFFFF, {pi_nest(0xFFFF, {pi_leaf(0xFFFF, ramp(255))})})});
    Image cut_data;
    cut_data.add(lheadr("PROG")).add(cut(pedata(0x40, 0, ramp(40)), 20));
    // The size cases lie one byte past a limit: an iterated field of 260 + 1789 = 2049 bytes, and
    // 17 bytes at FFFF:0, which is address 0xFFFF0, where 16 bytes would end exactly at 1 MB. The
    // error text for that second limit differs between iterated and enumerated data.
    return {
        {"RheadrModuleIsRefusedBeforeAnyLine", [&] {
             Image i;
             i.add(rheadr).add(pedata(0x40, 0, {1})).add(end);
             return i.data;
         }(), kErr5},
        {"EmptyInput", {}, kErr5},
        {"TheadrFirst", [&] {
             Image i;
             i.add(theadr("x")).add(end);
             return i.data;
         }(), kErr5},
        {"LogicalEnumeratedData", abs_module({ledata(1, 0, {1, 2}), end}), kErr5},
        {"LogicalIteratedData", abs_module({Rec(LIDATA).idx(1).w(0).raw(pi_leaf(2, {1})), end}), kErr5},
        {"BadChecksumAfterTheRecordIsConverted",
         abs_module({pedata(0x1000, 5, ramp(4, 0x10)).bytes_bad_checksum(), end}), kErr3},
        {"BadChecksumOfASkippedRecord", abs_module({Rec(COMENT).b(0).b(0).str("x").bytes_bad_checksum(), end}), kErr3},
        {"BadChecksumOfTheHeader", [&] {
             Image i;
             i.add(lheadr("PROG").bytes_bad_checksum()).add(end);
             return i.data;
         }(), kErr3},
        {"DataLengthFieldTooShort", abs_module({framed(PEDATA, 3, {0x00, 0x10}), end}), kErr3},
        {"DataLengthFieldZero", abs_module({framed(PEDATA, 0, {}), end}), kErr3},
        {"IteratedLengthFieldTooShort", abs_module({framed(PIDATA, 2, {0x00}), end}), kErr3},
        {"IteratedFieldLongerThan2048", abs_module({pidata(0x40, 0, pi_seq({pi_leaf(1, ramp(255)), Bytes(1789, 0)})), end}),
         kErr4},
        {"LeafRunsPastTheDataField", abs_module({pidata(0x40, 0, leaf10), end}), kErr6},
        {"NestedBlocksRunPastTheDataField", abs_module({pidata(0x40, 0, two_blocks), end}), kErr6},
        {"BlockHeadCutByTheFieldEnd", abs_module({pidata(0x40, 0, pi_seq({pi_leaf(1, {1}), {0x01, 0x00}})), end}),
         kErr6},
        {"IteratedDataPastOneMegabyte", abs_module({pidata(0xFFFF, 0, pi_leaf(17, {0xAA})), end}), kErr6},
        {"HugeNestedRepeatCounts", abs_module({pidata(0, 0, huge), end}), kErr6},
        {"DataPastOneMegabyte", abs_module({pedata(0xFFFF, 0, ramp(17)), end}), kErr5},
        {"ModuleEndsBeforeModend", abs_module({pedata(0x40, 0, {7})}), kErr3},
        {"ModuleCutInsideADataRecord", cut_data.data, kErr3},
        {"ModuleCutInsideRegint", abs_module({cut(regint_one(0, 0x1234, 0x10), 4)}), kErr3},
        {"ModuleCutInsideModend", abs_module({cut(end, 3)}), kErr3},
        {"ZeroTypeByteBeforeModend", abs_module({pedata(0x40, 0, {7}), Bytes{0x00}, end}), kErr3},
    };
}

class BadModule : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(BadModule, EndsWithItsErrorAndStatus2) {
    const auto& c = GetParam();
    auto t0 = std::chrono::steady_clock::now();
    auto conv = convert(std::string("err-") + c.name, c.module);
    // Guards above all the huge repeat counts, where a converter that loops over the repetitions
    // would run on without an end in sight.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(conv.result.status, 2);
    EXPECT_EQ(conv.result.console, std::string(kBanner) + c.text);
    // A failed run makes no HEX file.
    EXPECT_FALSE(conv.out_exists) << conv.hex;
}

INSTANTIATE_TEST_SUITE_P(Hex, BadModule, ::testing::ValuesIn(error_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IteratedData, FieldOf2048BytesIsConverted) {
    // 7 leaves of 255 bytes and one of 223: exactly 2,048 bytes of blocks.
    std::vector<Bytes> leaves;
    Bytes want;
    for (unsigned i = 0; i < 7; ++i) {
        leaves.push_back(pi_leaf(1, ramp(255, i)));
        Bytes r = ramp(255, i);
        want.insert(want.end(), r.begin(), r.end());
    }
    leaves.push_back(pi_leaf(2, ramp(223, 0x55)));
    Bytes last = repeat(ramp(223, 0x55), 2);
    want.insert(want.end(), last.begin(), last.end());
    Bytes blocks = pi_seq(leaves);
    // A leaf takes 2 bytes of repeat count, 2 of block count, 1 of length and its data: 7 * 260 +
    // 228 = 2048.
    ASSERT_EQ(blocks.size(), 2048u);
    auto conv = convert("pidata-2048", abs_module({pidata(0x40, 0, blocks), modend_phys(0x40, 0)}));
    ASSERT_EQ(conv.result.status, 0) << conv.result.console;
    auto rb = read_back(conv.out);
    ASSERT_TRUE(rb.ok) << rb.diag;
    MemImage m;
    // Segment 0x40 at offset 0 is linear address 0x40 * 16 = 0x400.
    m.put(0x400, want);
    EXPECT_TRUE(rb.mem == m) << rb.mem.describe();
}

}  // namespace

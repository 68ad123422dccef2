// Whole conversions read back with srecord's srec_info, srec_cat and
// srec_cmp: every data byte at its physical address, and the start address.
#include <gtest/gtest.h>

#include "hex_support.h"

using namespace omftest;
using namespace hextest;

namespace {

// Lines of the output as (type, address, byte count), with the frames
// announced by the extended segment address lines.
struct LineInfo {
    unsigned type, addr, count;
    std::string text;
};

std::vector<LineInfo> parse_lines(const std::string& hex) {
    std::vector<LineInfo> out;
    for (auto& l : split_lines(hex)) {
        LineInfo li;
        li.text = l;
        li.count = static_cast<unsigned>(std::stoul(l.substr(1, 2), nullptr, 16));
        li.addr = static_cast<unsigned>(std::stoul(l.substr(3, 4), nullptr, 16));
        li.type = static_cast<unsigned>(std::stoul(l.substr(7, 2), nullptr, 16));
        out.push_back(li);
    }
    return out;
}

void expect_no_line_wraps(const std::string& hex) {
    for (auto& li : parse_lines(hex)) {
        if (li.type == 0) {
            EXPECT_LE(li.addr + li.count, 0x10000u) << li.text;
        }
    }
}

std::vector<std::string> segment_lines(const std::string& hex) {
    std::vector<std::string> out;
    for (auto& li : parse_lines(hex))
        if (li.type == 2) out.push_back(li.text);
    return out;
}

TEST(ReadBack, ModuleWithSkippedRecordsGivesItsDataAndStart) {
    // The physical data of a located program among records the converter
    // skips: header definitions, symbols, fixups, logical-base data and a
    // REGINT of several entries.
    Bytes code = ramp(37, 0x30);
    Bytes blocks = pi_seq({
        pi_nest(2, {pi_leaf(3, {1, 2}), pi_leaf(1, {9})}),       // 1 2 1 2 1 2 9, twice
        pi_leaf(0, {0xEE, 0xEE}),                                  // repeat 0: nothing
        pi_nest(0, {pi_leaf(5, {0xDD})}),                          // nested under repeat 0: nothing
        pi_leaf(4, {}),                                            // empty leaf: nothing
        pi_nest(3, {pi_nest(2, {pi_leaf(1, {0x77, 0x78})})}),      // 77 78 six times
    });
    Bytes iter;
    for (int i = 0; i < 2; ++i) {
        Bytes one = {1, 2, 1, 2, 1, 2, 9};
        iter.insert(iter.end(), one.begin(), one.end());
    }
    Bytes tail = repeat({0x77, 0x78}, 6);
    iter.insert(iter.end(), tail.begin(), tail.end());
    Bytes jump = {0xEA, 0x06, 0x00, 0x40, 0x00};

    Bytes module = abs_module({
        lnames({"", "CODE", "DATA"}),
        segdef(0x00, 0x25, 1, 1, 0),
        Rec(COMENT).b(0x00).b(0x00).str("located"),
        pubdef(0, 0, {{"MAIN", 6}}, 0x40),
        theadr("main"),
        pedata(0x40, 0, code),
        Rec(FIXUPP).raw({0xC4, 0x00, 0x56, 0x01}),
        Rec(REDATA).idx(0).idx(1).w(0).raw({0xBA, 0xD0}),
        Rec(RIDATA).idx(0).idx(1).w(0).raw(pi_leaf(9, {0xBA})),
        pidata(0x100, 5, blocks),
        Rec(LINNUM).idx(0).idx(0).w(0x40).w(1).w(0),
        Rec(REGINT).raw({0x00, 0, 0}).w(0x50).w(0).raw({0x40, 0, 0}).w(0x60).w(0x100),
        pedata(0xFFFF, 0, jump),
        modend_phys(0x40, 6),
    });
    auto conv = convert("rb-mixed", module);
    ASSERT_EQ(conv.result.status, 0) << conv.result.console;
    EXPECT_EQ(conv.result.console, kBanner);
    auto rb = read_back(conv.out);
    ASSERT_TRUE(rb.ok) << rb.diag;
    MemImage want;
    want.put(0x400, code);
    want.put(0x1005, iter);
    want.put(0xFFFF0, jump);
    EXPECT_TRUE(rb.mem == want) << "read " << rb.mem.describe() << "\nwant " << want.describe();
    ASSERT_TRUE(rb.start.has_value());
    EXPECT_EQ(*rb.start, 0x406u);
}

TEST(ReadBack, ManyRecordsPassTheInputAndOutputBuffers) {
    // Enough records that input and output cross many buffer refills.
    Image img;
    img.add(lheadr("BIG"));
    MemImage want;
    std::uint32_t addr = 0x500;
    for (unsigned i = 0; i < 6000; ++i) {
        Bytes d = ramp(1 + i % 40, i);
        if (i % 3 == 0) {
            img.add(pedata(addr >> 4, addr & 15, d));
            want.put(addr, d);
            addr += static_cast<std::uint32_t>(d.size());
        } else {
            img.add(pidata(addr >> 4, addr & 15, pi_leaf(3, d)));
            want.put(addr, repeat(d, 3));
            addr += static_cast<std::uint32_t>(d.size() * 3);
        }
        if (i % 500 == 0) img.add(Rec(COMENT).b(0).b(0).raw(ramp(200)));
    }
    img.add(modend_phys(0x50, 0));
    auto conv = convert("rb-many", img.data);
    ASSERT_EQ(conv.result.status, 0) << conv.result.console;
    ASSERT_GT(conv.hex.size(), 3u * 65536);
    auto rb = read_back(conv.out);
    ASSERT_TRUE(rb.ok) << rb.diag;
    EXPECT_TRUE(rb.mem == want) << "read " << rb.mem.describe() << "\nwant " << want.describe();
    EXPECT_EQ(rb.start, std::optional<std::uint32_t>(0x500));
}

TEST(ReadBack, IteratedDataPastOffsetFFFFMovesTheFrameOn) {
    // 128 KB from 1000:0005: the offsets pass 0xFFFF twice within the record.
    Bytes unit = ramp(16, 0x40);
    Bytes module = abs_module({pidata(0x1000, 5, pi_nest(0x1000, {pi_leaf(2, unit)})), modend_phys(0x1000, 5)});
    auto conv = convert("rb-wrap-pidata", module);
    ASSERT_EQ(conv.result.status, 0) << conv.result.console;
    expect_no_line_wraps(conv.hex);
    EXPECT_EQ(segment_lines(conv.hex),
              (std::vector<std::string>{":020000021000EC", ":020000022000DC", ":020000023000CC"}));
    // At the crossing: the last line of the frame is cut at FFFF, the next
    // frame's first line starts at 0000.
    std::string lines_text = conv.hex;
    EXPECT_NE(lines_text.find(":0BFFF500"), std::string::npos);
    EXPECT_NE(lines_text.find(":020000022000DC\r\n:10000000"), std::string::npos);

    auto rb = read_back(conv.out);
    ASSERT_TRUE(rb.ok) << rb.diag;
    MemImage want;
    want.put(0x10005, repeat(unit, 0x2000));
    EXPECT_TRUE(rb.mem == want) << "read " << rb.mem.describe();

    // The same comparison by srec_cmp against the expected bytes.
    std::string bin = conv.dir + "/want.bin";
    write_file(bin, repeat(unit, 0x2000));
    int st = 0;
    std::string msg = shell("srec_cmp '" + conv.out + "' -I '" + bin + "' -binary -offset 0x10005", &st);
    EXPECT_EQ(st, 0) << msg;
}

TEST(ReadBack, DataRecordPastOffsetFFFFMovesTheFrameOn) {
    Bytes d = ramp(65300, 3);  // from offset 0xF0 to 0x10003
    Bytes module = abs_module({pedata(0x2000, 0xF0, d), modend_phys(0x2000, 0)});
    auto conv = convert("rb-wrap-pedata", module);
    ASSERT_EQ(conv.result.status, 0) << conv.result.console;
    expect_no_line_wraps(conv.hex);
    EXPECT_EQ(segment_lines(conv.hex), (std::vector<std::string>{":020000022000DC", ":020000023000CC"}));
    auto rb = read_back(conv.out);
    ASSERT_TRUE(rb.ok) << rb.diag;
    MemImage want;
    want.put(0x200F0, d);
    EXPECT_TRUE(rb.mem == want) << "read " << rb.mem.describe();
}

TEST(ReadBack, DataUpToTheLastByteOfMemory) {
    Bytes unit = ramp(16, 0x80);
    Bytes module = abs_module({pidata(0xFFF0, 0, pi_leaf(15, unit)), pedata(0xFFFF, 0, ramp(16)),
                               modend_phys(0xFFFF, 0)});
    auto conv = convert("rb-top", module);
    ASSERT_EQ(conv.result.status, 0) << conv.result.console;
    auto rb = read_back(conv.out);
    ASSERT_TRUE(rb.ok) << rb.diag;
    MemImage want;
    want.put(0xFFF00, repeat(unit, 15));
    want.put(0xFFFF0, ramp(16));
    EXPECT_TRUE(rb.mem == want) << "read " << rb.mem.describe();
    EXPECT_EQ(rb.start, std::optional<std::uint32_t>(0xFFFF0));
}

}  // namespace

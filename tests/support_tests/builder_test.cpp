// The record builder: framing, checksums, index fields and truncation as the splitter sees them.
#include <gtest/gtest.h>

#include "support/omf_builder.h"

using namespace omftest;

TEST(RecordBuilder, FramesAndChecksumsRoundTrip) {
    Image img;
    img.add(theadr("MAIN")).add(lnames({"", "CODE", "DATA"})).add(Rec(LEDATA).idx(300).w(0x1234).raw({1, 2, 3}));
    img.add(modend_plain());
    auto s = split_records(img.data);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.recs.size(), 4u);
    for (auto& r : s.recs) EXPECT_TRUE(r.checksum_ok);
    EXPECT_EQ(s.recs[0].type, THEADR);
    BodyReader br(s.recs[2].body);
    EXPECT_EQ(br.idx(), 300u);
    EXPECT_EQ(br.w(), 0x1234u);
    EXPECT_EQ(s.recs[2].body.size(), 7u);
    // A two-byte index is high part first with bit 7 set.
    EXPECT_EQ(s.recs[2].body[0], 0x81);
    EXPECT_EQ(s.recs[2].body[1], 0x2C);
}

TEST(RecordBuilder, DetectsBadChecksumAndTruncation) {
    Bytes bad = theadr("X").bytes_bad_checksum();
    auto s = split_records(bad);
    ASSERT_EQ(s.recs.size(), 1u);
    EXPECT_FALSE(s.recs[0].checksum_ok);
    Bytes cut = theadr("ABCDEF").bytes();
    cut.resize(cut.size() - 2);
    EXPECT_FALSE(split_records(cut).ok);
}

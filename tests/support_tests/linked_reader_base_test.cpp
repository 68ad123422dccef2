// The strict linked-module reader on bases that name a group and no
// segment: a REGINT entry may give its register by a group alone, every
// other record's base with a group must also name the segment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/linked_reader.h"
#include "support/omf_builder.h"

using namespace omftest;

namespace {

// A linked module of one segment DATA in group DGROUP and one module P;
// `header_pub` ends the header, `body` follows P's THEADR, `tail` comes
// before MODEND.
Bytes linked(const std::vector<Bytes>& header_pub, const std::vector<Bytes>& body, const std::vector<Bytes>& tail) {
    Image img;
    img.add(lheadr("P"));
    img.add(lnames({"DGROUP", "DATA"}));
    img.add(segdef(acbp(2, 2), 0x10, 2, 2, 2));
    img.add(Rec(GRPDEF).idx(1).b(0xFF).idx(1));
    for (const Bytes& r : header_pub) img.add(r);
    img.add(theadr("P"));
    for (const Bytes& r : body) img.add(r);
    for (const Bytes& r : tail) img.add(r);
    img.add(modend_plain());
    return img.data;
}

struct BaseCase {
    const char* name;
    Bytes module;
    bool ok;   // the reader finds no problem
};
void PrintTo(const BaseCase& c, std::ostream* os) { *os << c.name; }

std::vector<BaseCase> base_cases() {
    // DS by group DGROUP, no segment; DS by DGROUP and DATA.
    const Bytes ds_group = Rec(REGINT).b(0x80).idx(1).idx(0);
    const Bytes ds_both = Rec(REGINT).b(0x80).idx(1).idx(1);
    // SS:SP by group alone, with its offset word.
    const Bytes ss_group = Rec(REGINT).b(0x40).idx(1).idx(0).w(0x100);
    return {
        {"RegintGroupAlone", linked({}, {}, {ds_group}), true},
        {"RegintGroupAndSegment", linked({}, {}, {ds_both}), true},
        {"RegintStackByGroupAlone", linked({}, {}, {ss_group}), true},
        {"RegintGroupOutOfRange", linked({}, {}, {Rec(REGINT).b(0x80).idx(2).idx(0)}), false},
        {"PubdefGroupAlone", linked({Rec(PUBDEF).idx(1).idx(0).name("X").w(0).idx(0)}, {}, {}), false},
        {"LinnumGroupAlone", linked({}, {Rec(LINNUM).idx(1).idx(0).w(1).w(0)}, {}), false},
    };
}

class LinkedBase : public ::testing::TestWithParam<BaseCase> {};

TEST_P(LinkedBase, GroupAloneOnlyInRegint) {
    const BaseCase& c = GetParam();
    LinkedModule lm = read_linked(c.module);
    std::string all;
    for (const auto& p : lm.problems) all += p + "\n";
    EXPECT_EQ(lm.ok(), c.ok) << all;
    if (c.ok) {
        ASSERT_TRUE(lm.regint.has_value());
        EXPECT_EQ(lm.regint->size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, LinkedBase, ::testing::ValuesIn(base_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

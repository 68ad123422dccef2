// Bad input found by fuzzing and by reading the code: each case ends with
// the linker's own error and status 2, never a crash, a hang or a wrong
// module.
#include <gtest/gtest.h>

#include "lnk_run.h"

using namespace omftest;
using lnktest::Folder;
using lnktest::LinkRun;

namespace {

// COMDEF entry of a FAR communal: element count and element size fields.
void far_comm(Rec& r, const std::string& name, std::uint32_t count, std::uint32_t elem) {
    r.name(name).idx(0).b(0x61);
    r.b(0x84).w(count & 0xFFFF).b(count >> 16);
    r.b(elem);
}

// Huge communals each take up to 16 segments (and names) of the communal
// module; more of them than the linked module can number end the link with
// the limit's message, before the module's 16-bit segment count wraps.
TEST(BadInput, HugeCommunalsPastTheSegmentLimit) {
    Folder f("bad-huge-comm");
    Rec comdef(COMDEF);
    for (int i = 0; i < 4096; ++i) far_comm(comdef, "H" + std::to_string(i), 0xFFFFF, 1);
    f.put("a.obj", {theadr("A"), comdef, modend_plain()});
    LinkRun r;
    EXPECT_EQ(r.go("a.obj", zollink::LinkStage::All), 2) << r.con.out;
    EXPECT_TRUE(r.said("\n*** Too many names in one module: the linked module allows at most 32767 ***\n"))
        << r.con.out;
}

}  // namespace

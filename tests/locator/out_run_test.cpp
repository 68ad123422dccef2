// The located image run on the 8086 machine from the reset address: the
// bootstrap jump, the start-up code and the program see the registers the
// register initialization asked for.
#ifdef ZOL_HAVE_EMU

#include "out_support.h"
#include "tools/zolrun/machine.h"

namespace {

using namespace outtest;

struct RunCase {
    const char* name;
    bool cs_in_regint;   // else the start comes from MODEND
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class OutRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(OutRun, StartupCodeLoadsTheRegisters) {
    Folder f(std::string("out_run_") + GetParam().name);
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x20},
              {.name = "DATA", .cls = "DATA", .length = 0x10},
              {.name = "STK", .cls = "STACK", .length = 0x40, .comb = omf::kCombStack}};
    // mov ax, ss / mov bx, sp / mov cx, ds / hlt
    const Bytes prog{0x8C, 0xD0, 0x89, 0xE3, 0x8C, 0xD9, 0xF4};
    Rec regint(omftest::REGINT);
    if (GetParam().cs_in_regint) reg_base(regint, 0, 0, 1, 0, 0);
    reg_base(regint, 1, 0, 3, 0, 0x40);
    reg_base(regint, 2, 0, 2, 0, 0);
    m.body = {omftest::theadr("M"), omftest::ledata(1, 0, prog), regint};
    if (!GetParam().cs_in_regint) {
        // A logical start: F0 CODE, T0 CODE, displacement 0.
        m.body.push_back(Rec(omftest::MODEND).b(0xC1).b(0x00).idx(1).idx(1).w(0));
        m.modend = false;
    }
    Out o;
    locate_all(o, m, "BOOTSTRAP");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    ASSERT_TRUE(o.abs.ok()) << o.abs.report();
    ASSERT_TRUE(o.abs.init_code);
    EXPECT_EQ(o.abs.init_code->bytes.size(), 25u);

    std::vector<std::uint8_t> mem(zolrun::kMemSize);
    for (std::uint32_t a = 0; a < zolrun::kMemSize; ++a) mem[a] = o.abs.image.at(a);
    zolrun::RunOptions opt;
    opt.max_instructions = 1000;
    zolrun::RunResult r = zolrun::run(mem, zolrun::kResetVector, opt);
    ASSERT_EQ(r.stop, zolrun::Stop::Halt) << zolrun::describe(r);
    const vorne::seg_desc& code = o.run.seg("CODE");
    const vorne::seg_desc& data = o.run.seg("DATA");
    const vorne::seg_desc& stk = o.run.seg("STK");
    EXPECT_EQ(r.regs.cs, code.frame);
    EXPECT_EQ(r.regs.ax, stk.frame);
    EXPECT_EQ(r.regs.bx, stk.offset + 0x40u);
    EXPECT_EQ(r.regs.cx, data.frame);
}

INSTANTIATE_TEST_SUITE_P(Starts, OutRun,
                         ::testing::Values(RunCase{"CsIpInRegint", true}, RunCase{"StartFromModend", false}),
                         [](const ::testing::TestParamInfo<RunCase>& i) { return std::string(i.param.name); });

}  // namespace

#endif

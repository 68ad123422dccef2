// nasm sources linked by zollink and located: the fixups the linker passed
// on end up as final values in the located bytes.
#include "out_support.h"

namespace {

using namespace outtest;

const char* kMain = R"(
        extern  far_proc
        group   dgroup data
segment code public class=CODE align=16
..start:
        mov     ax, dgroup
        mov     ds, ax
        mov     bx, [val wrt dgroup]
        call    far far_proc
        jmp     short $
segment data public class=DATA align=2
        dw      0
val:    dw      1234h
segment stack stack class=STACK align=16
        resb    64
)";

const char* kUtil = R"(
        global  far_proc
segment code2 public class=CODE align=1
        nop
far_proc:
        retf
)";

TEST(OutChain, LinkedFixupsBecomeFinalValues) {
    Folder f("out_chain");
    ASSERT_TRUE(loctest::nasm(kMain, "main.obj")) << f.text("main.obj.log");
    ASSERT_TRUE(loctest::nasm(kUtil, "util.obj")) << f.text("util.obj.log");
    std::string out;
    ASSERT_EQ(loctest::link("main.obj, util.obj TO prog.lnk", &out), 0) << out;
    Out o;
    o.run.go("prog.lnk TO prog.abs BOOTSTRAP PRINT");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    omftest::AbsModule a = omftest::read_absmod_file("prog.abs");
    ASSERT_TRUE(a.ok()) << a.report();

    const vorne::grp_desc* dg = o.run.grp("dgroup");
    ASSERT_NE(dg, nullptr);
    const std::uint32_t code = o.run.addr("code"), data = o.run.addr("data"), code2 = o.run.addr("code2");
    const Bytes want{0xB8, static_cast<std::uint8_t>(dg->frame), static_cast<std::uint8_t>(dg->frame >> 8),
                     0x8E, 0xD8, 0x8B, 0x1E};
    EXPECT_EQ(a.image.read(code, 7), want);
    // The offset of val from the group's base.
    EXPECT_EQ(a.image.word(code + 7), data + 2 - dg->frame * 16);
    // The far call reaches far_proc, one byte into code2.
    ASSERT_EQ(a.image.at(code + 9), 0x9A);
    EXPECT_EQ(a.image.word(code + 12) * 16 + a.image.word(code + 10), code2 + 1);
    // The start is ..start; the bootstrap jump goes there.
    ASSERT_TRUE(a.start());
    EXPECT_EQ(omftest::AbsModule::phys(*a.start()), code);
    ASSERT_TRUE(a.bootstrap);
    EXPECT_EQ(a.image.word(0xFFFF3) * 16 + a.image.word(0xFFFF1), code);
    EXPECT_EQ(o.run.warning_count(30), 0);
}

}  // namespace

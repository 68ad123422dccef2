// A program of many modules down the road: each module's own code segment
// and its piece of DGROUP, a chain of far calls through all of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "road_support.h"
#include "support/omf_builder.h"

namespace {

constexpr unsigned kModules = 300;

// Module i adds its word v<i> (= i + 1) to the DGROUP word acc, counts
// itself in calls, then far-calls module i + 1; the last one returns.
std::string module_source(unsigned i) {
    std::ostringstream s;
    s << "; module " << i << " of the many-module program\n"
      << "        cpu 8086\n"
      << "        global step" << i << "\n";
    if (i + 1 < kModules) s << "        extern step" << i + 1 << "\n";
    s << "        extern acc, calls\n"
      << "        group DGROUP DATA\n"
      << "segment C" << i << " public class=CODE align=1\n"
      << "step" << i << ":\n"
      << "        mov ax, [v" << i << " wrt DGROUP]\n"
      << "        add [acc wrt DGROUP], ax\n"
      << "        inc word [calls wrt DGROUP]\n";
    if (i + 1 < kModules) s << "        call far step" << i + 1 << "\n";
    s << "        retf\n"
      << "segment DATA public class=DATA align=2\n"
      << "v" << i << ": dw " << i + 1 << "\n";
    return s.str();
}

// The main module: prints "many: sum=B05E calls=012C" (the sum of 1..300
// and the number of modules called).
const char* const kMain =
    "        cpu 8086\n"
    "        global acc, calls\n"
    "        extern step0, print_string, print_hex, newline\n"
    "        group DGROUP DATA\n"
    "segment MAIN public class=CODE align=16\n"
    "..start:\n"
    "        mov ax, DGROUP\n"
    "        mov ds, ax\n"
    "        mov ax, STACK\n"
    "        mov ss, ax\n"
    "        mov sp, stack_top\n"
    "        call far step0\n"
    "        mov si, s_sum\n"
    "        call far print_string\n"
    "        mov ax, [acc]\n"
    "        call far print_hex\n"
    "        mov si, s_calls\n"
    "        call far print_string\n"
    "        mov ax, [calls]\n"
    "        call far print_hex\n"
    "        call far newline\n"
    "        hlt\n"
    "segment DATA public class=DATA align=2\n"
    "acc:     dw 0\n"
    "calls:   dw 0\n"
    "s_sum:   db 'many: sum=', 0\n"
    "s_calls: db ' calls=', 0\n"
    "segment STACK stack class=STACK align=16\n"
    "        resb 4096\n"
    "stack_top:\n";

TEST(ManyModules, FarCallChainThroughThreeHundredModules) {
    const std::string dir = omftest::temp_dir("road_many");
    std::ofstream(dir + "/main.asm") << kMain;
    std::ofstream cmd(dir + "/link.cmd");
    cmd << "main.obj,\n";
    for (unsigned i = 0; i < kModules; ++i) {
        std::ofstream(dir + "/m" + std::to_string(i) + ".asm") << module_source(i);
        cmd << "m" << i << ".obj,\n";
    }
    cmd << "util.obj TO many.lnk\n";
    cmd.close();
    auto nasm = road::sh(dir, "for f in *.asm; do nasm -f obj -o ${f%.asm}.obj $f || exit 1; done");
    ASSERT_EQ(nasm.status, 0) << nasm.output;
    ASSERT_TRUE(road::assemble(dir, "util").empty());

    road::Chain chain;
    chain.dir = dir;
    auto link = road::sh(dir, road::bin("zollink") + " @link.cmd");
    ASSERT_EQ(link.status, 0) << link.output;
    chain.locate("many");
    chain.convert("many");
    ASSERT_TRUE(chain.ok) << chain.log;

    auto abs = road::read_abs(chain.path("many.abs"));
    ASSERT_TRUE(abs.ok) << abs.problem;
    unsigned code_segs = 0;
    for (const auto& s : abs.segs) code_segs += s.cls == "CODE";
    EXPECT_EQ(code_segs, kModules + 2);     // the modules, MAIN and utilcode

    auto img = zolrun::read_hex_file(chain.path("many.hex"));
    auto r = zolrun::run_image(img);
    EXPECT_EQ(r.stop, zolrun::Stop::Halt) << zolrun::describe(r);
    EXPECT_EQ(r.output, "many: sum=B05E calls=012C\n");
    if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace

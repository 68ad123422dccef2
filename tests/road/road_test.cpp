// Whole programs down the road: nasm sources (and modules made with the
// record builder) linked by zollink, located by vorne, converted by tulma,
// the HEX file checked by srecord and run on the 8086 machine.  Each program
// prints what its source says it computes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <cctype>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/omf/omf.h"
#include "road_support.h"
#include "support/librarian.h"
#include "support/omf_builder.h"

using omftest::Image;
using omftest::Rec;
using zolrun::Stop;

namespace {

// REGINT register numbers (bits 7-6 of an entry's type byte) and the bit
// that marks a value in logical form.
constexpr unsigned kRegCsIp = 0, kRegSsSp = 1, kRegDs = 2;
constexpr unsigned kRegLogical = 1;
constexpr unsigned reg_byte(unsigned reg, bool logical = false) { return (reg << 6) | (logical ? kRegLogical : 0); }
// Fix data byte of a fixup body: frame method, target method, P (no displacement).
constexpr unsigned fix_data(unsigned frame, unsigned target, bool no_disp) {
    return (frame << 4) | (no_disp ? 4u : 0u) | (target & 3u);
}
constexpr std::uint32_t kInitCodeEntry = 6;     // the start-up code's entry: its address + 6

class Road : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = omftest::temp_dir(std::string("road_") + info->name());
        chain_.dir = dir_;
    }

    // A passing test leaves no files; a failing one leaves them to look at.
    void TearDown() override {
        if (!HasFailure()) std::filesystem::remove_all(dir_);
    }

    void assemble(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            std::string err = road::assemble(dir_, n);
            ASSERT_TRUE(err.empty()) << err;
        }
    }

    // Links, locates and converts <name>; the HEX file must pass srec_info.
    void chain(const std::string& inputs, const std::string& name, const std::string& loc_controls = "") {
        chain_.link(inputs, name);
        chain_.locate(name, loc_controls);
        chain_.convert(name);
        ASSERT_TRUE(chain_.ok) << chain_.log;
        abs_ = road::read_abs(chain_.path(name + ".abs"));
        ASSERT_TRUE(abs_.ok) << abs_.problem;
        hex_ = zolrun::read_hex_file(chain_.path(name + ".hex"));
        std::string err;
        auto theirs = road::srecord_image(chain_.path(name + ".hex"), err);
        ASSERT_TRUE(err.empty()) << err;
        EXPECT_TRUE(hex_.mem == theirs) << "our HEX reader and srec_cat disagree on " << name << ".hex";
        if (abs_.start) {
            ASSERT_TRUE(hex_.start.has_value()) << "the absolute module has a start, the HEX file none";
            EXPECT_EQ(*hex_.start, *abs_.start);
        }
    }

    zolrun::RunResult run(bool from_reset = false) {
        auto r = zolrun::run_image(hex_, {}, from_reset);
        EXPECT_TRUE(r.stop == Stop::Halt || r.stop == Stop::ExitPort)
            << zolrun::describe(r) << "\noutput: " << r.output << "\n" << chain_.log;
        return r;
    }

    bool memory_holds(const std::string& text) const {
        return std::search(hex_.mem.begin(), hex_.mem.end(), text.begin(), text.end()) != hex_.mem.end();
    }

    std::string dir_;
    road::Chain chain_;
    road::AbsSummary abs_;
    zolrun::HexImage hex_;
};

TEST_F(Road, NearAndFarCallsAndDataAcrossModules) {
    assemble({"calls", "calls_util", "util"});
    ASSERT_NO_FATAL_FAILURE(chain("calls.obj, calls_util.obj, util.obj", "calls"));
    auto r = run();
    EXPECT_EQ(r.output, "calls: near=002A triple=003F far=0119 table=BEEF msg=util data count=0004\n");
    // The program started at its ..start label: CS of the segment CODE.
    const road::AbsSeg* code = abs_.seg("CODE");
    ASSERT_NE(code, nullptr);
    ASSERT_TRUE(abs_.start.has_value());
    EXPECT_EQ(abs_.start->linear(), code->address());
    // Its stack is the segment STACK, 256 bytes.
    const road::AbsSeg* stack = abs_.seg("STACK");
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->length, 0x100u);
    EXPECT_EQ(r.regs.ss * 16u, stack->address());
}

// The debug converter's output is an absolute module too: converted to HEX
// it gives the same image and start, and the program runs the same.
TEST_F(Road, ThroughTheDebugConverterTheImageStaysTheSame) {
    assemble({"calls", "calls_util", "util"});
    ASSERT_NO_FATAL_FAILURE(chain("calls.obj, calls_util.obj, util.obj", "calls"));
    auto conv = road::sh(dir_, road::bin("delvor") + " calls.abs TO calls.omf");
    ASSERT_EQ(conv.status, 0) << conv.output;
    auto hex = road::sh(dir_, road::bin("tulma") + " calls.omf to callsdbg.hex && srec_info callsdbg.hex -I");
    ASSERT_EQ(hex.status, 0) << hex.output;
    auto dbg = zolrun::read_hex_file(chain_.path("callsdbg.hex"));
    EXPECT_TRUE(dbg.mem == hex_.mem);
    EXPECT_EQ(dbg.start, hex_.start);
    auto r = zolrun::run_image(dbg);
    EXPECT_EQ(r.stop, Stop::Halt) << zolrun::describe(r);
    EXPECT_EQ(r.output, "calls: near=002A triple=003F far=0119 table=BEEF msg=util data count=0004\n");
}

// A hex number written "1234H"; nullopt for anything else.
std::optional<unsigned long> hex_h(const std::string& t) {
    if (t.size() < 2 || t.back() != 'H') return std::nullopt;
    unsigned long v = 0;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        const char ch = t[i];
        if (!std::isxdigit(static_cast<unsigned char>(ch)) || std::islower(static_cast<unsigned char>(ch)))
            return std::nullopt;
        v = v * 16 + static_cast<unsigned long>(std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : ch - 'A' + 10);
    }
    return v;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    return w;
}

// The locate map tells the same story as the absolute module: its start
// address line and, for every named segment, its start, stop and length.
TEST_F(Road, LocateMapAgreesWithTheAbsoluteModule) {
    assemble({"calls", "calls_util", "util"});
    ASSERT_NO_FATAL_FAILURE(chain("calls.obj, calls_util.obj, util.obj", "calls"));
    const std::string map = road::read_text(chain_.path("calls.mp2"));
    ASSERT_TRUE(abs_.start.has_value());
    bool start_seen = false;
    std::map<std::string, std::vector<std::string>> seg_lines;   // "name class" -> START STOP LENGTH
    std::istringstream in(map);
    for (std::string line; std::getline(in, line);) {
        auto w = words(line);
        // MODULE START ADDRESS PARAGRAPH = 0022H OFFSET = 0000H
        if (w.size() == 9 && w[0] == "MODULE" && w[1] == "START" && w[3] == "PARAGRAPH" && w[6] == "OFFSET") {
            start_seen = true;
            EXPECT_EQ(hex_h(w[5]), abs_.start->seg) << line;
            EXPECT_EQ(hex_h(w[8]), abs_.start->off) << line;
        }
        // START STOP LENGTH ALIGN NAME CLASS
        if (w.size() >= 6 && w[0].size() == 6 && hex_h(w[0]) && hex_h(w[1]) && hex_h(w[2]))
            seg_lines[w[4] + " " + w[5]] = {w[0], w[1], w[2]};
    }
    EXPECT_TRUE(start_seen) << map;
    unsigned named = 0;
    for (const auto& s : abs_.segs) {
        if (s.name.empty()) continue;
        ++named;
        auto it = seg_lines.find(s.name + " " + s.cls);
        ASSERT_NE(it, seg_lines.end()) << s.name << " is not in the segment map:\n" << map;
        EXPECT_EQ(hex_h(it->second[0]), s.address()) << s.name;
        EXPECT_EQ(hex_h(it->second[2]), s.length) << s.name;
        if (s.length) {
            EXPECT_EQ(hex_h(it->second[1]), s.address() + s.length - 1) << s.name;
        }
    }
    EXPECT_GE(named, 7u);
}

TEST_F(Road, LibraryMemberPulledInByAnExternalAndACommunalVariable) {
    assemble({"libmain", "lib_greet", "lib_unused", "util"});
    using omftest::member;
    using omftest::read_file;
    omftest::write_library(chain_.path("greet.lib"),
                           {member("lib_unused", read_file(chain_.path("lib_unused.obj"))),
                            member("lib_greet", read_file(chain_.path("lib_greet.obj"))),
                            member("util", read_file(chain_.path("util.obj")))});
    ASSERT_NO_FATAL_FAILURE(chain("libmain.obj, greet.lib", "libmain"));
    auto r = run();
    EXPECT_EQ(r.output, "lib: library member tally=0008\n");
    EXPECT_FALSE(memory_holds("UNUSED-MEMBER")) << "a member nothing refers to was linked in";
    EXPECT_EQ(abs_.seg("XCODE"), nullptr);
}

TEST_F(Road, BigDataWithFixupsThroughManyRecords) {
    assemble({"bigdata", "util"});
    ASSERT_NO_FATAL_FAILURE(chain("bigdata.obj, util.obj", "bigdata"));
    EXPECT_GE(abs_.count(omftest::PEDATA), 7u);
    auto r = run();
    EXPECT_EQ(r.output, "big: offsets=0258 segments=0258 sum=B684\n");
}

// The module that gives the registers: SS:SP = STACK:0100H (base form, or
// logical form with STACK as frame and target), DS = DGROUP (base form),
// CS:IP = the public "entry" of another module (logical form, an external
// target).
Image regs_module(bool logical_stack = false) {
    using namespace omftest;
    Image m;
    m.add(theadr("regs"));
    m.add(lnames({"", "STACK", "DATA", "DGROUP"}));
    m.add(segdef(acbp(omf::kAlignPara, omf::kCombStack), 0x100, 2, 2, 1));   // segment 1
    m.add(segdef(acbp(omf::kAlignWord, omf::kCombPublic), 0, 3, 3, 1));      // segment 2
    m.add(Rec(GRPDEF).idx(4).b(omf::kGrpSegIndex).idx(2));
    m.add(extdef({"entry"}));
    Rec regint(REGINT);
    regint.b(reg_byte(kRegCsIp, true)).b(fix_data(omf::kFrameTarget, omf::kTargetExt, true)).idx(1);
    if (logical_stack)
        regint.b(reg_byte(kRegSsSp, true)).b(fix_data(omf::kFrameSeg, omf::kTargetSeg, false)).idx(1).idx(1).w(0x100);
    else
        regint.b(reg_byte(kRegSsSp)).idx(0).idx(1).w(0x100);
    regint.b(reg_byte(kRegDs)).idx(1).idx(2);
    m.add(regint);
    m.add(modend_plain());
    return m;
}

struct StartupCase {
    const char* name;
    const char* controls;
    std::uint32_t init_at;      // the start-up code's address; 0: placed by the locator
    bool from_reset;            // run from FFFF:0 through the bootstrap jump
    bool logical_stack = false; // SS:SP in logical form
    const char* sp = "0100";    // SP at entry
};

void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }

const StartupCase kStartups[] = {
    {"PlacedByTheLocator", "", 0, false},
    {"AtAFixedAddress", "INITCODE(1000H)", 0x1000, false},
    {"ReachedThroughTheBootstrapJump", "INITCODE(1000H) BOOTSTRAP", 0x1000, true},
    // A stack grown by SEGSIZE: a logical stack top moves with the growth,
    // one in base form stays where it was given.
    {"LogicalStackTopFollowsSegsize", "SEGSIZE(STACK(+100H))", 0, false, true, "0200"},
    {"BaseStackTopStaysUnderSegsize", "SEGSIZE(STACK(+100H))", 0, false, false, "0100"},
    {"LogicalStackTop", "", 0, false, true, "0100"},
};

class Startup : public Road, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(Startup, CodeFromRegintSetsStackAndData) {
    const StartupCase& c = GetParam();
    assemble({"regmain", "util"});
    omftest::write_file(chain_.path("regs.obj"), regs_module(c.logical_stack).data);
    ASSERT_NO_FATAL_FAILURE(chain("regmain.obj, regs.obj, util.obj", "regs", c.controls));
    // The start-up code holds the three registers: 25 bytes, ending in a far
    // jump to entry; the program starts at its entry, 6 bytes in.
    ASSERT_TRUE(abs_.start.has_value());
    const road::AbsSeg* init = nullptr;
    for (const auto& s : abs_.segs)
        if (s.name.empty() && s.frame != 0xFFFF) init = &s;
    ASSERT_NE(init, nullptr) << "no INITCODE segment";
    EXPECT_EQ(init->length, 25u);
    if (c.init_at) {
        EXPECT_EQ(init->address(), c.init_at);
    }
    const std::uint32_t entry = init->address() + kInitCodeEntry;
    EXPECT_EQ(abs_.start->linear(), entry);
    if (c.from_reset) {
        constexpr std::uint32_t kReset = 0xFFFF0;
        constexpr std::uint8_t kJmpFar = 0xEA;
        EXPECT_EQ(hex_.mem[kReset], kJmpFar);
        const unsigned off = hex_.mem[kReset + 1] | (hex_.mem[kReset + 2] << 8);
        const unsigned seg = hex_.mem[kReset + 3] | (hex_.mem[kReset + 4] << 8);
        EXPECT_EQ(seg * 16 + off, entry) << "the bootstrap jump must go to the start-up code";
    }
    auto r = run(c.from_reset);
    EXPECT_EQ(r.output, std::string("regint: ds=ok ss=ok sp=") + c.sp + " call=ok text from DGROUP\n");
}

INSTANTIATE_TEST_SUITE_P(Road, Startup, ::testing::ValuesIn(kStartups),
                         [](const auto& i) { return std::string(i.param.name); });

// The sample program of examples/ (what `make demo` runs).
TEST_F(Road, TheSampleProgramOfTheDemo) {
    for (const char* n : {"main", "util"}) {
        auto r = road::sh(dir_, "nasm -f obj -o " + std::string(n) + ".obj " + ZOL_SOURCE_DIR + "/examples/" + n + ".asm");
        ASSERT_EQ(r.status, 0) << r.output;
    }
    ASSERT_NO_FATAL_FAILURE(chain("main.obj, util.obj", "demo"));
    // Its data group is defined in one module only, so the link is clean.
    EXPECT_EQ(chain_.log.find("WARNING"), std::string::npos) << chain_.log;
    auto r = run();
    EXPECT_EQ(r.output, "Hello from the located sample\nsum 1..10 = 0037H = 55\n");
}

// `cmake --install` puts the four programs into PREFIX/bin, and the
// installed programs take the sample down the road.
TEST_F(Road, TheInstalledProgramsTakeTheSampleDownTheRoad) {
    const std::string prefix = dir_ + "/prefix";
    auto r = road::sh(dir_, road::quoted(ZOL_CMAKE_COMMAND) + " --install " + road::quoted(ZOL_BUILD_DIR) +
                                " --prefix " + road::quoted(prefix));
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::string> installed;
    for (const auto& e : std::filesystem::directory_iterator(prefix + "/bin"))
        installed.push_back(e.path().filename().string());
    std::sort(installed.begin(), installed.end());
    EXPECT_EQ(installed, (std::vector<std::string>{"delvor", "tulma", "vorne", "zollink"}));

    for (const char* n : {"main", "util"}) {
        r = road::sh(dir_, "nasm -f obj -o " + std::string(n) + ".obj " + ZOL_SOURCE_DIR + "/examples/" + n + ".asm");
        ASSERT_EQ(r.status, 0) << r.output;
    }
    const std::string bin = road::quoted(prefix + "/bin") + "/";
    r = road::sh(dir_, bin + "zollink main.obj, util.obj TO demo.lnk && " + bin + "vorne demo.lnk TO demo.abs && " +
                           bin + "tulma demo.abs to demo.hex");
    ASSERT_EQ(r.status, 0) << r.output;
    hex_ = zolrun::read_hex_file(chain_.path("demo.hex"));
    EXPECT_EQ(run().output, "Hello from the located sample\nsum 1..10 = 0037H = 55\n");
}

// The module of iterated data: iter_tab in segment ITER as LIDATA
// (3 x (2 x "ab", "C")), and PIDATA at 9000:0000 (4 x "xyz").
Image iter_module() {
    using namespace omftest;
    Image m;
    m.add(theadr("iter"));
    m.add(lnames({"", "ITER", "ITERDATA"}));
    m.add(segdef(acbp(omf::kAlignPara, omf::kCombPublic), 15, 2, 3, 1));
    m.add(pubdef(0, 1, {{"iter_tab", 0}}));
    m.add(Rec(LIDATA).idx(1).w(0)
              .w(3).w(2)                       // 3 times two blocks:
              .w(2).w(0).b(2).str("ab")        //   2 x "ab"
              .w(1).w(0).b(1).str("C"));       //   1 x "C"
    m.add(Rec(PIDATA).w(0x9000).b(0).w(4).w(0).b(3).str("xyz"));
    m.add(modend_plain());
    return m;
}

TEST_F(Road, IteratedDataIsExpandedWhereTheProgramReadsIt) {
    assemble({"itermain", "util"});
    omftest::write_file(chain_.path("iter.obj"), iter_module().data);
    ASSERT_NO_FATAL_FAILURE(chain("itermain.obj, iter.obj, util.obj", "iter"));
    EXPECT_GE(abs_.count(omftest::PIDATA), 2u) << "iterated data left the locator as enumerated data";
    const road::AbsSeg* it = abs_.seg("ITER");
    ASSERT_NE(it, nullptr);
    const std::string lidata = "ababCababCababC", pidata = "xyzxyzxyzxyz";
    EXPECT_EQ(std::string(hex_.mem.begin() + it->address(), hex_.mem.begin() + it->address() + lidata.size()), lidata);
    EXPECT_EQ(std::string(hex_.mem.begin() + 0x90000, hex_.mem.begin() + 0x90000 + pidata.size()), pidata);
    auto r = run();
    EXPECT_EQ(r.output, "iter: lidata=ababCababCababC sum=055B pidata=xyzxyzxyzxyz sum=05AC\n");
}

// ------------------------------------------------------------ placement controls

struct Placement {
    const char* name;
    const char* controls;
    // Segments with the address the controls give them (0: anywhere).
    std::vector<std::pair<const char*, std::uint32_t>> fixed;
    // Code segments in the order they must follow each other.
    std::vector<const char*> order;
    std::uint32_t reserved_lo, reserved_hi;     // no segment there (both 0: no range)
    std::uint32_t dgroup = 0;                   // DGROUP's base when the controls fix it
};

const Placement kPlacements[] = {
    {"Defaults", "", {}, {"CODE1", "CODE2"}, 0, 0},
    {"ClassAddresses", "ADDRESSES(CLASSES(CODE(30000H), DATA(8000H)))",
     {{"CODE1", 0x30000}, {"DATA", 0x8000}}, {"CODE1", "CODE2"}, 0, 0},
    {"OrderReversesTheCode", "ORDER(CLASSES(CODE(CODE2, CODE1)))", {}, {"CODE2", "CODE1"}, 0, 0},
    {"ReserveAndOrder", "RESERVE(200H TO 0FFFFH) ORDER(CLASSES(CODE(CODE2, CODE1)))",
     {{"CODE2", 0x10000}}, {"CODE2", "CODE1"}, 0x200, 0xFFFF},
    {"AllThree", "ADDRESSES(CLASSES(DATA(20000H), CONST(21000H))) ORDER(CLASSES(CODE(CODE2, CODE1))) "
                 "RESERVE(0200H TO 7FFFH, 22000H TO 2FFFFH)",
     {{"DATA", 0x20000}, {"CONST", 0x21000}, {"CODE2", 0x8000}}, {"CODE2", "CODE1"}, 0x200, 0x7FFF},
    // DGROUP's base below its only member: DS is the group's base, and the
    // offsets into DATA count from there.
    {"GroupBaseBelowItsMember", "ADDRESSES(CLASSES(DATA(40100H)), GROUPS(DGROUP(40000H)))",
     {{"DATA", 0x40100}}, {"CODE1", "CODE2"}, 0, 0, 0x40000},
};

void PrintTo(const Placement& p, std::ostream* os) { *os << p.name; }

class Placed : public Road, public ::testing::WithParamInterface<Placement> {};

std::string hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
    return b;
}

TEST_P(Placed, ProgramRunsWhereTheControlsPutIt) {
    const Placement& p = GetParam();
    assemble({"place", "util"});
    ASSERT_NO_FATAL_FAILURE(chain("place.obj, util.obj", "place", p.controls));
    std::map<std::string, const road::AbsSeg*> segs;
    for (const char* n : {"CODE1", "CODE2", "DATA", "CONST", "STACK"}) {
        segs[n] = abs_.seg(n);
        ASSERT_NE(segs[n], nullptr) << n;
        EXPECT_EQ(segs[n]->offset, 0u) << n << " is paragraph aligned";
    }
    for (const auto& [n, addr] : p.fixed) EXPECT_EQ(segs[n]->address(), addr) << n;
    for (std::size_t i = 1; i < p.order.size(); ++i) {
        const auto* a = segs[p.order[i - 1]];
        const auto* b = segs[p.order[i]];
        EXPECT_GE(b->address(), a->address() + a->length) << p.order[i] << " must follow " << p.order[i - 1];
    }
    if (p.reserved_hi) {
        for (const auto& s : abs_.segs) {
            if (s.length == 0) continue;
            const std::uint32_t lo = s.address(), hi = lo + s.length - 1;
            EXPECT_TRUE(hi < p.reserved_lo || lo > p.reserved_hi) << s.name << " lies in the reserved range";
        }
    }
    auto r = run();
    const unsigned ds = p.dgroup ? p.dgroup / 16 : segs["DATA"]->frame;
    EXPECT_EQ(r.output, "place: CODE1=" + hex4(segs["CODE1"]->frame) + " CODE2=" + hex4(segs["CODE2"]->frame) +
                            " DATA=" + hex4(ds) + " CONST=" + hex4(segs["CONST"]->frame) +
                            " STACK=" + hex4(segs["STACK"]->frame) + " ok\n");
}

INSTANTIATE_TEST_SUITE_P(Road, Placed, ::testing::ValuesIn(kPlacements),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace

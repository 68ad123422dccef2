// Start-up code, REGINT of physical values, the bootstrap jump and MODEND,
// for every register combination and start address source.
#include <optional>

#include "out_support.h"

namespace {

using namespace outtest;

// CODE (segment 1), STK (segment 2, a stack) and the publics MAIN, MAIN
// (the second at another offset) in CODE.  The start-up code goes to 200H.
Linked start_module(std::optional<Bytes> regint, Bytes modend) {
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x100}, {.name = "STK", .cls = "STACK", .length = 0x100, .comb = omf::kCombStack}};
    m.body = {omftest::pubdef(0, 1, {{"MAIN", 0x10}, {"MAIN", 0x20}}), omftest::theadr("M"),
              omftest::ledata(1, 0, {0x90})};
    if (regint) m.body.push_back(*regint);
    m.body.push_back(modend);
    m.modend = false;
    return m;
}

Rec regint(std::initializer_list<std::array<unsigned, 3>> entries) {
    Rec r(omftest::REGINT);
    for (auto& e : entries) reg_base(r, e[0], 0, 0, e[1], e[2]);
    return r;
}

// A register value in logical form: F5 T4 (segment `seg`, no displacement).
Rec regint_logical(unsigned reg, unsigned seg) {
    Rec r(omftest::REGINT);
    r.b((reg << 6) | 1).b(0x54).idx(seg);
    return r;
}

// MODEND with a logical start: main, F5 T4 CODE.
Rec modend_logical() { return Rec(omftest::MODEND).b(0xC1).b(0x54).idx(1); }

const Bytes kHead25{0x00, 0x20, 0x00, 0x30, 0, 0, 0xFA};

struct StartCase {
    const char* name;
    const char* controls;
    std::optional<Bytes> regint;
    Bytes modend;
    Bytes code;                         // start-up code at 200H (empty: none)
    int regint_entries;                 // REGINT written (-1: none)
    Bytes modend_out;                   // MODEND body as written
    std::vector<int> warnings;          // of 19, 62, 63, 64, 66
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class OutStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(OutStart, CodeRegintAndModend) {
    const StartCase& c = GetParam();
    Folder f(std::string("out_start_") + c.name);
    Out o;
    locate_all(o, start_module(c.regint, c.modend), c.controls);
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    ASSERT_TRUE(o.abs.ok()) << o.abs.report();
    if (c.code.empty()) {
        EXPECT_FALSE(o.abs.init_code);
    } else {
        ASSERT_TRUE(o.abs.init_code);
        EXPECT_EQ(o.abs.init_code->bytes, c.code);
    }
    // The INITCODE SEGDEF is the last one; its length is the code's, or 25.
    const bool initcode = std::string(c.controls).find("NOIC") == std::string::npos;
    if (initcode) {
        const Bytes want{0xA0, 0x20, 0x00, 0x00, static_cast<std::uint8_t>(c.code.empty() ? 25 : c.code.size()), 0};
        EXPECT_EQ(o.abs.recs[2 + o.abs.segs.size() - 1].body, want);
    }
    if (c.regint_entries < 0) {
        EXPECT_FALSE(o.abs.regint);
    } else {
        ASSERT_TRUE(o.abs.regint);
        EXPECT_EQ(o.abs.regint->size(), static_cast<std::size_t>(c.regint_entries));
    }
    EXPECT_EQ(o.abs.modend_body, c.modend_out);
    for (int w : {19, 62, 63, 64, 66}) {
        bool want = std::find(c.warnings.begin(), c.warnings.end(), w) != c.warnings.end();
        EXPECT_EQ(o.run.warning_count(w), want ? 1 : 0) << "warning " << w;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OutStart,
    ::testing::Values(
        StartCase{"AllThree", "", regint({{0, 0x1000, 0}, {1, 0x2000, 0x400}, {2, 0x3000, 0}}), omftest::modend_plain(),
                  {0x00, 0x20, 0x00, 0x30, 0, 0, 0xFA, 0x2E, 0x8E, 0x16, 0x00, 0x00, 0xBC, 0x00, 0x04, 0x2E, 0x8E,
                   0x1E, 0x02, 0x00, 0xEA, 0x00, 0x00, 0x00, 0x10},
                  -1, {0x40, 0x20, 0x00, 0x06, 0x00}, {}},
        StartCase{"CsIpOnly", "", regint({{0, 0x1000, 0x22}}), omftest::modend_plain(), {}, -1,
                  {0x40, 0x00, 0x10, 0x22, 0x00}, {63, 64}},
        StartCase{"DsOnly", "", regint({{2, 0x3000, 0}}), omftest::modend_plain(),
                  {0, 0, 0x00, 0x30, 0, 0, 0xFA, 0x2E, 0x8E, 0x1E, 0x02, 0x00}, -1, {0x40, 0x20, 0x00, 0x06, 0x00},
                  {62, 63}},
        StartCase{"SsSpOnly", "", regint({{1, 0x2000, 0x400}}), omftest::modend_plain(),
                  {0x00, 0x20, 0, 0, 0, 0, 0xFA, 0x2E, 0x8E, 0x16, 0x00, 0x00, 0xBC, 0x00, 0x04}, -1,
                  {0x40, 0x20, 0x00, 0x06, 0x00}, {62, 64}},
        StartCase{"CsIpAndSsSp", "", regint({{0, 0x1000, 0}, {1, 0x2000, 0x400}}), omftest::modend_plain(),
                  {0x00, 0x20, 0, 0, 0, 0, 0xFA, 0x2E, 0x8E, 0x16, 0x00, 0x00, 0xBC, 0x00, 0x04, 0xEA, 0x00, 0x00,
                   0x00, 0x10},
                  -1, {0x40, 0x20, 0x00, 0x06, 0x00}, {64}},
        StartCase{"CsIpAndDs", "", regint({{0, 0x1000, 0}, {2, 0x3000, 0}}), omftest::modend_plain(),
                  {0, 0, 0x00, 0x30, 0, 0, 0xFA, 0x2E, 0x8E, 0x1E, 0x02, 0x00, 0xEA, 0x00, 0x00, 0x00, 0x10}, -1,
                  {0x40, 0x20, 0x00, 0x06, 0x00}, {63}},
        // SS:SP and DS without any start: the code ends after MOV DS.
        StartCase{"SsSpDsWithoutStart", "", regint({{1, 0x2000, 0x400}, {2, 0x3000, 0}}), omftest::modend_plain(),
                  {0x00, 0x20, 0x00, 0x30, 0, 0, 0xFA, 0x2E, 0x8E, 0x16, 0x00, 0x00, 0xBC, 0x00, 0x04, 0x2E, 0x8E,
                   0x1E, 0x02, 0x00},
                  -1, {0x40, 0x20, 0x00, 0x06, 0x00}, {62}},
        // Code without CS:IP jumps to the start MODEND gives.
        StartCase{"SsSpDsThenModendStart", "", regint({{1, 0x2000, 0x400}, {2, 0x3000, 0}}),
                  omftest::modend_phys(0x100, 0x10),
                  {0x00, 0x20, 0x00, 0x30, 0, 0, 0xFA, 0x2E, 0x8E, 0x16, 0x00, 0x00, 0xBC, 0x00, 0x04, 0x2E, 0x8E,
                   0x1E, 0x02, 0x00, 0xEA, 0x10, 0x00, 0x00, 0x01},
                  -1, {0xC0, 0x20, 0x00, 0x06, 0x00}, {}},
        // Only ES: no code at all, never a lone CLI.
        StartCase{"EsOnly", "", regint({{3, 0x4000, 0}}), omftest::modend_plain(), {}, -1, {0x00}, {62, 63, 64}},
        StartCase{"NoInitCsSs", "NOIC", regint({{0, 0x1000, 0}, {1, 0x2000, 0x400}}), omftest::modend_plain(), {}, 2,
                  {0x00}, {}},
        StartCase{"NoInitCsOnly", "NOIC", regint({{0, 0x1000, 0x22}}), omftest::modend_plain(), {}, 1,
                  {0x40, 0x00, 0x10, 0x22, 0x00}, {}},
        // A logical MODEND start is evaluated, never written as a start bit
        // without an address the reader can use.
        StartCase{"NoInitSsThenLogicalStart", "NOIC", regint({{1, 0x2000, 0x400}}), modend_logical(), {}, 1,
                  {0xC0, 0x20, 0x00, 0x00, 0x00}, {}},
        StartCase{"StartOverridesCsIp", "START(0, 100H)", regint({{0, 0x1000, 0}, {1, 0x2000, 0x400}}),
                  omftest::modend_plain(),
                  {0x00, 0x20, 0, 0, 0, 0, 0xFA, 0x2E, 0x8E, 0x16, 0x00, 0x00, 0xBC, 0x00, 0x04, 0xEA, 0x00, 0x01,
                   0x00, 0x00},
                  -1, {0x40, 0x20, 0x00, 0x06, 0x00}, {64}},
        StartCase{"StartByPublicFirstOfTwo", "NOIC START(MAIN)", std::nullopt, omftest::modend_plain(), {}, -1,
                  {0x40, 0x20, 0x00, 0x10, 0x00}, {}},
        StartCase{"NoStartAnywhere", "BOOTSTRAP", std::nullopt, Rec(omftest::MODEND).b(0x80), {}, -1, {0x80},
                  {19, 66}},
        // A physical MODEND start is the start: the bootstrap jumps there.
        StartCase{"PhysicalModendStart", "NOIC BOOTSTRAP", std::nullopt, omftest::modend_phys(0x100, 0x10), {}, -1,
                  {0xC0, 0x00, 0x01, 0x10, 0x00}, {}},
        StartCase{"LogicalModendStart", "NOIC", std::nullopt, modend_logical(), {}, -1, {0xC0, 0x20, 0x00, 0x00, 0x00},
                  {}}),
    [](const ::testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

TEST(OutStart2, BootstrapJumpsToTheStartupCode) {
    Folder f("out_boot");
    Out o;
    locate_all(o, start_module(regint({{0, 0x1000, 0}, {1, 0x2000, 0x400}}), omftest::modend_plain()),
               "BOOTSTRAP START(0, 100H) PRINT");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    ASSERT_TRUE(o.abs.ok()) << o.abs.report();
    ASSERT_TRUE(o.abs.bootstrap);
    EXPECT_EQ(o.abs.bootstrap->bytes, (Bytes{0xEA, 0x06, 0x00, 0x20, 0x00}));
    EXPECT_EQ(o.abs.image.read(0xFFFF0, 5), (Bytes{0xEA, 0x06, 0x00, 0x20, 0x00}));
    // BOOTSTRAP entry, then INITCODE with its patched length.
    const std::size_t n = o.abs.segs.size();
    EXPECT_EQ(o.abs.segs[n - 2].addr(), 0xFFFF0u);
    EXPECT_EQ(o.abs.segs[n - 1].length, 20u);
    EXPECT_NE(o.map.find("MODULE START ADDRESS PARAGRAPH = 0020H  OFFSET = 0006H"), std::string::npos) << o.map;
}

TEST(OutStart2, FixedAddressWithAnOffsetAndRegintBytes) {
    Folder f("out_ic_fixed");
    Out o;
    locate_all(o, start_module(regint({{0, 0x1000, 0}, {1, 0x2000, 0x400}}), omftest::modend_plain()),
               "INITCODE(1003H)");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    ASSERT_TRUE(o.abs.init_code);
    // The code runs with CS = 100H: its SS word is CS:[3].
    EXPECT_EQ(o.abs.init_code->frame, 0x100u);
    EXPECT_EQ(o.abs.init_code->offset, 3u);
    EXPECT_EQ(o.abs.init_code->bytes, (Bytes{0x00, 0x20, 0, 0, 0, 0, 0xFA, 0x2E, 0x8E, 0x16, 0x03, 0x00, 0xBC, 0x00,
                                             0x04, 0xEA, 0x00, 0x00, 0x00, 0x10}));
    EXPECT_EQ(o.abs.modend_body, (Bytes{0x40, 0x00, 0x01, 0x09, 0x00}));

    // NOINITCODE with CS:IP alone: a REGINT of length 8.
    Folder g("out_regint_bytes");
    Out n;
    locate_all(n, start_module(regint({{0, 0x1234, 0x56}}), omftest::modend_plain()), "NOIC");
    ASSERT_EQ(n.status(), 0) << n.run.con.out;
    const Bytes file = omftest::read_file("prog.abs");
    ASSERT_LT(n.abs.regint_offset + 11, file.size());
    EXPECT_EQ(Bytes(file.begin() + static_cast<long>(n.abs.regint_offset),
                    file.begin() + static_cast<long>(n.abs.regint_offset + 10)),
              (Bytes{0x70, 0x08, 0x00, 0x00, 0x00, 0x00, 0x34, 0x12, 0x56, 0x00}));
}

TEST(OutStart2, PhysicalModendStartShowsInTheMap) {
    Folder f("out_phys_map");
    Out o;
    locate_all(o, start_module(std::nullopt, omftest::modend_phys(0x100, 0x10)), "NOIC BOOTSTRAP PRINT");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    ASSERT_TRUE(o.abs.bootstrap);
    EXPECT_EQ(o.abs.bootstrap->bytes, (Bytes{0xEA, 0x10, 0x00, 0x00, 0x01}));
    EXPECT_NE(o.map.find("MODULE START ADDRESS PARAGRAPH = 0100H  OFFSET = 0010H"), std::string::npos) << o.map;
}

// The memory map's start lines: the start-up code's entry as a paragraph
// and an offset below 16, and the program start where the tail recorded
// one.
TEST(OutStart2, MemoryMapStartLines) {
    struct Case {
        const char* name;
        const char* controls;
        std::optional<Bytes> regint;
        Bytes modend;
        std::vector<std::string> lines;   // "paragraph offset" of each start line, in order
    };
    const Case cases[] = {
        // Code at 100AH: its entry 1010H is paragraph 0101H, offset 0.
        {"CodeAtAnOffset", "INITCODE(100AH)", regint({{0, 0x1000, 0}, {1, 0x2000, 0x400}}), omftest::modend_plain(),
         {"0101H 0000H"}},
        // Code without CS:IP jumping to MODEND's start: only the entry.
        {"DeferredCode", "", regint({{1, 0x2000, 0x400}}), omftest::modend_phys(0x100, 0x10), {"0020H 0006H"}},
        // CS:IP alone: no code, the start from the REGINT.
        {"CsIpOnly", "", regint({{0, 0x1000, 0x22}}), omftest::modend_plain(), {"1000H 0022H"}},
        // NOINITCODE with more than CS:IP: the REGINT's CS:IP, the MODEND copied.
        {"NoInitCsSs", "NOIC", regint({{0, 0x1000, 0x22}, {1, 0x2000, 0x400}}), omftest::modend_plain(),
         {"1000H 0022H"}},
        // NOINITCODE, no CS:IP and no start anywhere: no start line.
        {"NoInitNoStart", "NOIC", regint({{1, 0x2000, 0x400}}), omftest::modend_plain(), {}},
        // START without REGINT: the START address.
        {"StartOnly", "NOIC START(0, 100H)", std::nullopt, omftest::modend_plain(), {"0000H 0100H"}},
    };
    for (const Case& c : cases) {
        Folder f(std::string("out_mapstart_") + c.name);
        Out o;
        locate_all(o, start_module(c.regint, c.modend), std::string(c.controls) + " PRINT");
        ASSERT_EQ(o.status(), 0) << c.name << "\n" << o.run.con.out;
        std::vector<std::string> got;
        const std::string head = "MODULE START ADDRESS PARAGRAPH = ";
        for (std::size_t p = o.map.find(head); p != std::string::npos; p = o.map.find(head, p + 1)) {
            const std::string line = o.map.substr(p, o.map.find('\n', p) - p);
            ASSERT_EQ(line.size(), 54u) << c.name << ": " << line;
            EXPECT_EQ(line.substr(40, 9), "OFFSET = ") << c.name;
            got.push_back(line.substr(33, 5) + " " + line.substr(49, 5));
        }
        EXPECT_EQ(got, c.lines) << c.name << "\n" << o.map;
    }
}

// A MODEND whose type byte announces a start must hold it, whatever else
// gave the start: copied as it is, it would be a start bit without an address.
TEST(OutStart2, ModendStartWithoutItsAddressIsInvalid) {
    const Bytes modends[] = {Rec(omftest::MODEND).b(0xC0).w(0x100), Rec(omftest::MODEND).b(0xD8),
                             Rec(omftest::MODEND).b(0xC1)};
    const char* const controls[] = {"", "NOIC", "NOIC START(0, 100H)"};
    int i = 0;
    for (const Bytes& modend : modends)
        for (const char* ctl : controls) {
            SCOPED_TRACE(std::to_string(i) + " " + ctl);
            Folder f("out_modend_cut" + std::to_string(i++));
            Out o;
            locate_all(o, start_module(regint({{0, 0x1000, 0}, {1, 0x2000, 0x400}}), modend), ctl);
            EXPECT_EQ(o.status(), 1);
            EXPECT_TRUE(o.run.said("Error 12:  Invalid input module")) << o.run.con.out;
        }
}

TEST(OutStart2, MissingStartPublicIsError25) {
    for (bool with_regint : {true, false}) {
        Folder f(std::string("out_nostart") + (with_regint ? "1" : "0"));
        Out o;
        locate_all(o, start_module(with_regint ? std::optional<Bytes>(regint({{1, 0x2000, 0}})) : std::nullopt,
                                   omftest::modend_plain()),
                   "START(MISSING)");
        EXPECT_EQ(o.status(), 1);
        EXPECT_TRUE(o.run.said("Error 25:  Public symbol not found\n  Name:  MISSING")) << o.run.con.out;
    }
}

TEST(OutStart2, LogicalStackValueGetsTheGrowth) {
    Folder f("out_ss_growth");
    // SS:SP in logical form on STK, grown by 200H; DS in base form on STK.
    Rec r = regint_logical(1, 2);
    reg_base(r, 2, 0, 2, 0, 0);
    Out o;
    locate_all(o, start_module(r, omftest::modend_phys(0x100, 0)), "NOIC SEGSIZE(STK(+200H))");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    ASSERT_TRUE(o.abs.regint);
    ASSERT_EQ(o.abs.regint->size(), 2u);
    const vorne::seg_desc& stk = o.run.seg("STK");
    EXPECT_EQ((*o.abs.regint)[0].frame, stk.frame);
    EXPECT_EQ((*o.abs.regint)[0].offset, stk.offset + 0x200u);
    EXPECT_EQ((*o.abs.regint)[1].frame, stk.frame);
}

TEST(OutStart2, RegisterValueFaults) {
    struct Case {
        const char* name;
        Bytes regint;
        const char* said;
    };
    const Case cases[] = {
        {"ExternalFrame", Rec(omftest::REGINT).b(0x01).b(0x26).idx(1).idx(1),
         "Error 21:  Segment register defined by specified external name\n  Name:  EXT"},
        {"FrameOfLocation", Rec(omftest::REGINT).b(0x01).b(0x44).idx(1), "Error 12:  Invalid input module"},
        {"SegmentIndexTooHigh", Rec(omftest::REGINT).b(0x80).idx(0).idx(9), "Error 12:  Invalid input module"},
        {"GroupWithoutSegment", Rec(omftest::REGINT).b(0x80).idx(1).idx(0), "Error 12:  Invalid input module"},
    };
    for (const Case& c : cases) {
        Folder f(std::string("out_regfault_") + c.name);
        Linked m = start_module(c.regint, omftest::modend_plain());
        m.grps = {{.name = "G", .members = {"CODE"}}};
        m.body.insert(m.body.begin(), omftest::extdef({"EXT"}));
        Out o;
        locate_all(o, m);
        EXPECT_EQ(o.status(), 1) << c.name;
        EXPECT_TRUE(o.run.said(c.said)) << c.name << "\n" << o.run.con.out;
    }
}

}  // namespace

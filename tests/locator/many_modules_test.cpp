// Locates of programs of many modules: the symbol table's line runs on
// across PUBDEF records and module bodies, a THREAD holds for the modules
// after the one that defined it, and a message from a late module names
// that module.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "out_support.h"

namespace {

using namespace outtest;   // Folder, Linked, Out, Bytes, Rec

// ---------------------------------------------------------------- the symbol table

// Publics of one segment, every third name longer than the 16 characters
// an entry shows.
std::vector<std::pair<std::string, unsigned>> publics(unsigned count) {
    std::vector<std::pair<std::string, unsigned>> p;
    for (unsigned i = 0; i < count; ++i) {
        std::string n = i % 3 == 1 ? "A_RATHER_LONG_PUBLIC_NAME_" + std::to_string(i) : "P" + std::to_string(i);
        p.push_back({n, 4 * i});
    }
    return p;
}

// The publics cut into PUBDEF records of the given sizes, in turn.
Linked split_publics(const std::vector<unsigned>& sizes, unsigned count) {
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x1000}};
    const auto all = publics(count);
    std::size_t at = 0;
    for (std::size_t k = 0; at < all.size(); ++k) {
        const std::size_t n = std::min<std::size_t>(sizes[k % sizes.size()], all.size() - at);
        Rec r(omftest::PUBDEF);
        r.idx(0).idx(1);
        for (std::size_t i = at; i < at + n; ++i) r.name(all[i].first).w(all[i].second).idx(0);
        m.body.push_back(r.bytes());
        at += n;
    }
    return m;
}

struct SplitCase {
    const char* what;
    unsigned columns;
    std::vector<unsigned> sizes;   // publics per record, in turn
};

class SymbolTableAcrossRecords : public ::testing::TestWithParam<SplitCase> {};

// However the publics are cut into records, the table is the one of a
// single record: entries, columns and continuation lines run on.
TEST_P(SymbolTableAcrossRecords, IsTheTableOfOneRecord) {
    const SplitCase& c = GetParam();
    const std::string controls = "PRINT NOIC SYMBOLCOLUMNS(" + std::to_string(c.columns) + ")";
    const unsigned count = 25;
    Folder f(std::string("many_split_") + c.what);
    Out whole;
    locate_all(whole, split_publics({count}, count), controls);
    ASSERT_EQ(whole.status(), 0) << whole.run.con.out;
    Out split;
    locate_all(split, split_publics(c.sizes, count), controls);
    ASSERT_EQ(split.status(), 0) << split.run.con.out;
    EXPECT_EQ(without_time(split.map), without_time(whole.map));
    EXPECT_NE(whole.map.find("-BLIC_NAME_1"), std::string::npos) << whole.map;
}

INSTANTIATE_TEST_SUITE_P(
    Records, SymbolTableAcrossRecords,
    ::testing::Values(SplitCase{"one_each_2cols", 2, {1}}, SplitCase{"ones_and_threes_2cols", 2, {1, 3}},
                      SplitCase{"one_each_1col", 1, {1}}, SplitCase{"twos_3cols", 3, {2}},
                      SplitCase{"fives_3cols", 3, {5, 1}}, SplitCase{"threes_4cols", 4, {3}},
                      SplitCase{"sevens_4cols", 4, {7}}),
    [](const ::testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.what); });

// A module's symbols that end on a line with entries, one of them a long
// name: the line and its continuation come before the next module's
// heading.
TEST(SymbolTableAcrossModules, ALineWithEntriesEndsBeforeTheNextHeading) {
    Folder f("many_headings");
    Linked m;
    m.segs = {{.name = "CODE", .length = 0x100}};
    m.body = {omftest::theadr("M1"),
              Rec(omftest::LOCSYM).idx(0).idx(1).name("L1").w(2).idx(0).name("L2").w(4).idx(0).name("A_LOCAL_NAME_OF_22_CH").w(6).idx(0),
              omftest::theadr("M2"),
              Rec(omftest::LOCSYM).idx(0).idx(1).name("L4").w(8).idx(0)};
    Out o;
    locate_all(o, m, "PRINT NOIC");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    const std::size_t last = o.map.find("SYM  A_LOCAL_NAME_OF_");
    const std::size_t m2 = o.map.find("MODULE  = M2");
    ASSERT_NE(last, std::string::npos) << o.map;
    ASSERT_LT(last, m2) << o.map;
    EXPECT_EQ(o.map.substr(last, m2 - last), "SYM  A_LOCAL_NAME_OF_\n" + std::string(19, ' ') + "-22_CH\n\n") << o.map;
}

// ---------------------------------------------------------------- many modules

// A generated linked module: code segments CODE0.. and one DATA segment,
// a PUBDEF record per module, then one body per module: THEADR, a comment,
// data with fixups (one through a THREAD).  The other fields put one fault
// or special case into one module.
struct Program {
    unsigned modules = 40;
    unsigned pubs = 3;
    int warn_module = -1;      // an offset fixup that overflows
    int bad_module = -1;       // a data record with a bad checksum
    int thread_carry = -1;     // the modules after this one use the THREAD it defined
    int extern_module = -1;    // a fixup to an external name
    int regint_module = -1;    // a REGINT after this module's body
};

Linked make(const Program& p) {
    Linked m;
    for (unsigned i = 0; i < p.modules; ++i) m.segs.push_back({.name = "CODE" + std::to_string(i), .length = 0x40});
    m.segs.push_back({.name = "DATA", .cls = "DATA", .length = 0x20 * p.modules});
    const unsigned data_seg = p.modules + 1;
    if (p.extern_module >= 0) m.body.push_back(omftest::extdef({"MISSING"}).bytes());
    for (unsigned i = 0; i < p.modules; ++i) {
        Rec r(omftest::PUBDEF);
        r.idx(0).idx(i + 1);
        for (unsigned k = 0; k < p.pubs; ++k) r.name("P" + std::to_string(i) + "_" + std::to_string(k)).w(k * 4).idx(0);
        m.body.push_back(r.bytes());
    }
    for (unsigned i = 0; i < p.modules; ++i) {
        const int mi = static_cast<int>(i);
        m.body.push_back(omftest::theadr("MOD" + std::to_string(i)).bytes());
        m.body.push_back(Rec(omftest::COMENT).b(0x00).b(0x00).str("module " + std::to_string(i)).bytes());
        Rec led = omftest::ledata(i + 1, 0, Bytes(16, 0));
        m.body.push_back(mi == p.bad_module ? led.bytes_bad_checksum() : led.bytes());
        Rec fx(omftest::FIXUPP);
        // DATA's offset of this module's words, and its base.
        fixup_sub(fx, locat(true, omf::kLocOffset, 0), 0, data_seg, 0, data_seg, static_cast<int>(i * 2));
        fixup_sub(fx, locat(true, omf::kLocBase, 2), 0, data_seg, 0, data_seg, 0);
        // A target THREAD of DATA, defined here unless carried over, and
        // an offset through it.
        if (p.thread_carry < 0 || mi <= p.thread_carry) fx.b(0x00).idx(data_seg);
        fx.whi(locat(true, omf::kLocOffset, 4)).b(0x0C).idx(data_seg);
        if (mi == p.warn_module) fixup_sub(fx, locat(true, omf::kLocOffset, 6), 0, 1, 0, data_seg, 0xFFF0);
        if (mi == p.extern_module) fixup_sub(fx, locat(true, omf::kLocOffset, 8), 0, 1, 2, 1);
        m.body.push_back(fx.bytes());
        if (mi == p.regint_module) {
            Rec ri(omftest::REGINT);
            reg_base(ri, 0, 0, 1, 0, 0);
            m.body.push_back(ri.bytes());
        }
    }
    return m;
}

// Each module's words as its fixups make them: DATA's offset of its two
// bytes, DATA's paragraph, DATA's offset through the THREAD.
void expect_module_words(const omftest::AbsModule& a, const Program& p) {
    const omftest::ASeg* data = a.seg("DATA");
    ASSERT_NE(data, nullptr);
    for (unsigned i = 0; i < p.modules; ++i) {
        const omftest::ASeg* code = a.seg("CODE" + std::to_string(i));
        ASSERT_NE(code, nullptr) << "module " << i;
        const std::uint32_t at = code->addr();
        EXPECT_EQ(a.image.word(at), data->offset + i * 2) << "module " << i;
        EXPECT_EQ(a.image.word(at + 2), data->frame) << "module " << i;
        EXPECT_EQ(a.image.word(at + 4), data->offset) << "module " << i;
    }
}

struct ManyCase {
    const char* what;
    Program prog;
    const char* controls;
    int status;
    std::string said;         // on the console
    std::string map_said;     // in the print file
    std::string unsaid;       // nowhere on the console
};

class ManyModules : public ::testing::TestWithParam<ManyCase> {};

TEST_P(ManyModules, MessagesNameTheirModule) {
    const ManyCase& c = GetParam();
    Folder f(std::string("many_") + c.what);
    omftest::write_file("prog.abs", Bytes{'o', 'l', 'd'});
    Out o;
    locate_all(o, make(c.prog), c.controls);
    EXPECT_EQ(o.status(), c.status) << o.run.con.out;
    if (!c.said.empty()) {
        EXPECT_TRUE(o.run.said(c.said)) << o.run.con.out;
    }
    if (!c.unsaid.empty()) {
        EXPECT_FALSE(o.run.said(c.unsaid)) << o.run.con.out;
    }
    if (!c.map_said.empty()) {
        EXPECT_NE(o.map.find(c.map_said), std::string::npos) << o.map;
    }
    if (c.status != 0) {
        EXPECT_EQ(f.text("prog.abs"), "old");
        return;
    }
    ASSERT_TRUE(o.abs.ok()) << o.abs.report();
    ASSERT_EQ(o.abs.modules.size(), c.prog.modules);
    EXPECT_EQ(o.abs.modules.back().name, "MOD" + std::to_string(c.prog.modules - 1));
    expect_module_words(o.abs, c.prog);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManyModules,
    ::testing::Values(
        ManyCase{"plain", {}, "PRINT NOIC SYMBOLCOLUMNS(3)", 0, "", "00BCH   0008H  PUB  P39_2\n", ""},
        ManyCase{"warning_in_a_late_module", {.warn_module = 31}, "PRINT NOIC", 0,
                 "\nWarning 29:  Offset fixup overflow\n  Module:  MOD31\n",
                 "Warning 29 Offset fixup overflow\n  Module:  MOD31\n", ""},
        ManyCase{"suppressed_warning", {.warn_module = 31}, "PRINT NOIC NOWARNINGS", 0, "", "", "Warning"},
        ManyCase{"external_in_a_late_module", {.extern_module = 27}, "NOPRINT NOIC", 0,
                 "\nWarning 30:  Unsolved external reference to name at specified address\n  Name:  MISSING\n"
                 "  Segment:  CODE27\n  Address:  8C8H\n",
                 "", ""},
        ManyCase{"checksum_error_in_a_late_module", {.bad_module = 30}, "PRINT NOIC", 1,
                 "\nError 12:  Invalid input module\n  Module:  MOD30\n",
                 "Error 12 Invalid input module\n  Module:  MOD30\n", ""},
        ManyCase{"checksum_error_early", {.bad_module = 1}, "PRINT NOIC", 1,
                 "\nError 12:  Invalid input module\n  Module:  MOD1\n", "", ""},
        ManyCase{"start_missing", {}, "NOPRINT NOIC START(NOWHERE)", 1, "\nError 25:", "", ""},
        ManyCase{"start_up_code_after_the_last_body", {.regint_module = 39}, "PRINT", 0, "", "", ""}),
    [](const ::testing::TestParamInfo<ManyCase>& i) { return std::string(i.param.what); });

// The START public in a PUBDEF record far after the first gives the start.
TEST(ManyModulesStart, PublicInALaterRecord) {
    Folder f("many_start");
    Out o;
    locate_all(o, make({}), "NOPRINT NOIC START(P33_1)");
    ASSERT_EQ(o.status(), 0) << o.run.con.out;
    ASSERT_TRUE(o.abs.start());
    EXPECT_EQ(omftest::AbsModule::phys(*o.abs.start()), 0x200u + 0x40 * 33 + 4);
}

// The modules after the one that defined a THREAD use it: the absolute
// module is the one of every module defining its own.
TEST(ManyModulesThread, ThreadHoldsForTheModulesAfter) {
    Folder f("many_thread");
    Out own;
    locate_all(own, make({}), "NOPRINT NOIC");
    ASSERT_EQ(own.status(), 0) << own.run.con.out;
    const Bytes own_abs = omftest::read_file("prog.abs");
    Out carried;
    const Program p{.thread_carry = 12};
    locate_all(carried, make(p), "NOPRINT NOIC");
    ASSERT_EQ(carried.status(), 0) << carried.run.con.out;
    EXPECT_TRUE(omftest::read_file("prog.abs") == own_abs);
    expect_module_words(carried.abs, p);
}

// The program on a large module whose files may not grow past 200 KB: the
// write fails far into the second pass, and both files go.
TEST(ManyModulesWrite, AFailedWriteOfALargeModuleRemovesBothFiles) {
    Folder f("many_wfail");
    omftest::write_file("prog.lnk", make({.modules = 1500, .pubs = 8}).image());
    const std::string bin = std::string(ZOL_BIN_DIR) + "/vorne";
    const std::string script = "ulimit -f 200\ntrap '' XFSZ\nexec " + bin + " prog.lnk TO prog.abs NOIC > out.txt 2>&1\n";
    omftest::write_file("run.sh", Bytes(script.begin(), script.end()));
    EXPECT_NE(std::system("bash run.sh"), 0);
    EXPECT_NE(f.text("out.txt").find("ERROR : MEMORY OVERFLOW OR WRITE ERROR"), std::string::npos) << f.text("out.txt");
    EXPECT_FALSE(f.exists("prog.abs"));
    EXPECT_FALSE(f.exists("prog.mp2"));
}

}  // namespace

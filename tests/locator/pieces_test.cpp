// Translation ahead on worker threads: every located module, print file,
// console text and status the same as the run alone makes, whether the
// pieces are taken or the run translates them itself.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "locator/pieces.h"
#include "out_support.h"

namespace {

using namespace outtest;   // Folder, Linked, LocRun, Bytes, Rec

// A generated linked module: code segments CODE0.. and one DATA segment,
// PUBDEF records of `pubs` publics per module, then one body per module:
// THEADR, a comment, data with fixups (one through a THREAD) and, with
// `locals`, LOCSYM and LINNUM records of a varying count.  The other fields
// put one fault or special case into one module.
struct Program {
    unsigned modules = 40;
    unsigned pubs = 3;
    unsigned long_every = 0;   // every n-th public's name runs past 16 characters
    bool locals = false;
    int warn_module = -1;      // an offset fixup that overflows
    int bad_module = -1;       // a data record with a bad checksum
    int thread_carry = -1;     // the modules after this one use the THREAD it defined
    int extern_module = -1;    // a fixup to an external name
    int regint_module = -1;    // a REGINT after this module's body
};

std::string pub_name(const Program& p, unsigned m, unsigned k) {
    const unsigned n = m * p.pubs + k;
    if (p.long_every != 0 && n % p.long_every == 0) return "A_RATHER_LONG_PUBLIC_NAME_" + std::to_string(m) + "_" + std::to_string(k);
    return "P" + std::to_string(m) + "_" + std::to_string(k);
}

Linked make(const Program& p) {
    Linked m;
    for (unsigned i = 0; i < p.modules; ++i) m.segs.push_back({.name = "CODE" + std::to_string(i), .length = 0x40});
    m.segs.push_back({.name = "DATA", .cls = "DATA", .length = 0x20 * p.modules});
    const unsigned data_seg = p.modules + 1;
    if (p.extern_module >= 0) m.body.push_back(omftest::extdef({"MISSING"}).bytes());
    for (unsigned i = 0; i < p.modules; ++i) {
        Rec r(omftest::PUBDEF);
        r.idx(0).idx(i + 1);
        for (unsigned k = 0; k < p.pubs; ++k) r.name(pub_name(p, i, k)).w(k * 4).idx(0);
        m.body.push_back(r.bytes());
    }
    for (unsigned i = 0; i < p.modules; ++i) {
        const int mi = static_cast<int>(i);
        m.body.push_back(omftest::theadr("MOD" + std::to_string(i)).bytes());
        m.body.push_back(Rec(omftest::COMENT).b(0x00).b(0x00).str("module " + std::to_string(i)).bytes());
        Bytes data(16);
        for (unsigned k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(i + k);
        Rec led = omftest::ledata(i + 1, 0, data);
        m.body.push_back(mi == p.bad_module ? led.bytes_bad_checksum() : led.bytes());
        Rec fx(omftest::FIXUPP);
        // DATA's offset of this module's words, and its base.
        outtest::fixup_sub(fx, outtest::locat(true, omf::kLocOffset, 0), 0, data_seg, 0, data_seg, static_cast<int>(i * 2));
        outtest::fixup_sub(fx, outtest::locat(true, omf::kLocBase, 2), 0, data_seg, 0, data_seg, 0);
        // A THREAD of target DATA, defined here unless carried over.
        if (p.thread_carry < 0 || mi <= p.thread_carry) fx.b(0x00).idx(data_seg);
        fx.whi(outtest::locat(true, omf::kLocOffset, 4)).b(0x0C).idx(data_seg);
        if (mi == p.warn_module) outtest::fixup_sub(fx, outtest::locat(true, omf::kLocOffset, 6), 0, 1, 0, data_seg, 0xFFF0);
        if (mi == p.extern_module) outtest::fixup_sub(fx, outtest::locat(true, omf::kLocOffset, 8), 0, 1, 2, 1);
        m.body.push_back(fx.bytes());
        if (p.locals) {
            Rec loc(omftest::LOCSYM);
            loc.idx(0).idx(i + 1);
            for (unsigned k = 0; k <= i % 3; ++k) loc.name("L" + std::to_string(i) + "_" + std::to_string(k)).w(8 + k).idx(0);
            m.body.push_back(loc.bytes());
            Rec lin(omftest::LINNUM);
            lin.idx(0).idx(i + 1);
            for (unsigned k = 0; k <= i % 2; ++k) lin.w(100 * (i % 300) + k).w(k * 2);
            m.body.push_back(lin.bytes());
        }
        if (mi == p.regint_module) {
            Rec ri(omftest::REGINT);
            outtest::reg_base(ri, 0, 0, 1, 0, 0);
            m.body.push_back(ri.bytes());
        }
    }
    return m;
}

// What a run leaves: status, console, the absolute module and the print file.
struct Result {
    int status = -1;
    std::string console, abs, map;
    std::size_t planned = 0, taken = 0;
};

// The print file without its heading's time, which two runs may not share.
std::string without_time(std::string map) {
    const std::size_t at = map.find("TIME:");
    if (at != std::string::npos) map.erase(at, map.find('\n', at) - at);
    return map;
}

Result run(const Linked& m, const std::string& controls, unsigned workers, std::uint32_t min_bytes = 0) {
    std::filesystem::remove("prog.abs");
    std::filesystem::remove("prog.mp2");
    omftest::write_file("prog.lnk", m.image());
    LocRun r;
    r.L.piece_workers = workers;
    r.L.piece_min_bytes = min_bytes;
    Result res;
    res.status = r.go("prog.lnk TO prog.abs " + controls);
    res.console = r.con.out;
    if (r.L.pieces) {
        res.planned = r.L.pieces->planned();
        res.taken = r.L.pieces->taken();
    }
    auto text = [](const char* name) {
        if (!std::filesystem::exists(name)) return std::string("(none)");
        Bytes b = omftest::read_file(name);
        return std::string(b.begin(), b.end());
    };
    res.abs = text("prog.abs");
    res.map = without_time(text("prog.mp2"));
    return res;
}

struct PieceCase {
    const char* what;
    Program prog;
    const char* controls;
    bool taken;   // some piece is taken whole
};

class PiecesMatchTheRunAlone : public ::testing::TestWithParam<PieceCase> {};

TEST_P(PiecesMatchTheRunAlone, SameBytesLinesMessagesAndStatus) {
    const PieceCase& c = GetParam();
    Folder f(std::string("pieces_") + c.what);
    const Linked m = make(c.prog);
    const Result alone = run(m, c.controls, 1);
    EXPECT_EQ(alone.planned, 0u);
    for (unsigned workers : {2u, 5u, 9u}) {
        const Result side = run(m, c.controls, workers);
        EXPECT_EQ(side.status, alone.status) << workers << " workers\n" << side.console;
        EXPECT_EQ(side.console, alone.console) << workers << " workers";
        EXPECT_TRUE(side.abs == alone.abs) << workers << " workers: the absolute modules differ";
        EXPECT_EQ(side.map, alone.map) << workers << " workers";
        EXPECT_GT(side.planned, 0u) << workers << " workers";
        if (c.taken) {
            EXPECT_GT(side.taken, 0u) << workers << " workers";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PiecesMatchTheRunAlone,
    ::testing::Values(
        PieceCase{"plain", {}, "PRINT(prog.mp2) NOIC", true},
        PieceCase{"one_column", {.pubs = 3}, "PRINT(prog.mp2) NOIC SYMBOLCOLUMNS(1)", true},
        PieceCase{"three_columns", {.pubs = 2}, "PRINT(prog.mp2) NOIC SYMBOLCOLUMNS(3)", true},
        PieceCase{"four_columns_long_names", {.pubs = 3, .long_every = 4}, "PRINT(prog.mp2) NOIC SYMBOLCOLUMNS(4)", true},
        PieceCase{"long_names", {.pubs = 5, .long_every = 3}, "PRINT(prog.mp2) NOIC", true},
        PieceCase{"locals_and_lines", {.locals = true}, "PRINT(prog.mp2) NOIC", true},
        PieceCase{"locals_four_columns", {.locals = true}, "PRINT(prog.mp2) NOIC SYMBOLCOLUMNS(4)", true},
        PieceCase{"no_print", {.locals = true}, "NOPRINT NOIC", true},
        PieceCase{"no_publics_printed", {.locals = true}, "PRINT(prog.mp2) NOIC PRINTCONTROLS(NOPUBLICS)", true},
        PieceCase{"no_publics_kept", {}, "PRINT(prog.mp2) NOIC PURGE", true},
        PieceCase{"start_in_a_later_piece", {}, "PRINT(prog.mp2) NOIC START(P33_1)", true},
        PieceCase{"start_missing", {}, "PRINT(prog.mp2) NOIC START(NOWHERE)", true},
        PieceCase{"start_up_code", {.regint_module = 39}, "PRINT(prog.mp2)", true},
        PieceCase{"regint_between_bodies", {.regint_module = 20}, "PRINT(prog.mp2) NOIC", true},
        PieceCase{"warning_in_a_piece", {.warn_module = 31}, "PRINT(prog.mp2) NOIC", false},
        PieceCase{"suppressed_warning", {.warn_module = 31}, "PRINT(prog.mp2) NOIC NOWARNINGS", false},
        PieceCase{"external_in_a_piece", {.extern_module = 27}, "PRINT(prog.mp2) NOIC", false},
        PieceCase{"thread_carried_over", {.thread_carry = 12}, "PRINT(prog.mp2) NOIC", true},
        PieceCase{"checksum_error_in_a_piece", {.bad_module = 30}, "PRINT(prog.mp2) NOIC", false},
        PieceCase{"checksum_error_early", {.bad_module = 1}, "PRINT(prog.mp2) NOIC", false}),
    [](const ::testing::TestParamInfo<PieceCase>& i) { return std::string(i.param.what); });

// A module of some hundred kilobytes with the machine's own count of
// workers and the usual threshold: pieces are planned and taken.
TEST(Pieces, LargeModuleOnTheMachinesWorkers) {
    Folder f("pieces_large");
    Program p;
    p.modules = 1500;
    p.pubs = 8;
    p.locals = true;
    const Linked m = make(p);
    zsys::CaptureConsole quiet;
    const vorne::Locator defaults(quiet);
    const Result alone = run(m, "PRINT(prog.mp2) NOIC", 1);
    ASSERT_EQ(alone.status, 0) << alone.console;
    const Result side = run(m, "PRINT(prog.mp2) NOIC", 0, defaults.piece_min_bytes);
    EXPECT_EQ(side.console, alone.console);
    EXPECT_TRUE(side.abs == alone.abs);
    EXPECT_EQ(side.map, alone.map);
    ASSERT_GT(side.abs.size(), defaults.piece_min_bytes);
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(side.taken, 0u);
    }
}

// The program on a large module whose files may not grow past 200 KB: the
// write of a piece taken whole fails as a write of the run's own does, and
// both files go.
TEST(Pieces, AFailedWriteOfATakenPieceRemovesBothFiles) {
    Folder f("pieces_wfail");
    Program p;
    p.modules = 1500;
    p.pubs = 8;
    omftest::write_file("prog.lnk", make(p).image());
    const std::string bin = std::string(ZOL_BIN_DIR) + "/vorne";
    const std::string script = "ulimit -f 200\ntrap '' XFSZ\nexec " + bin + " prog.lnk TO prog.abs NOIC > out.txt 2>&1\n";
    omftest::write_file("run.sh", Bytes(script.begin(), script.end()));
    EXPECT_NE(std::system("bash run.sh"), 0);
    EXPECT_NE(f.text("out.txt").find("ERROR : MEMORY OVERFLOW OR WRITE ERROR"), std::string::npos) << f.text("out.txt");
    EXPECT_FALSE(f.exists("prog.abs"));
    EXPECT_FALSE(f.exists("prog.mp2"));
}

// Inputs the pieces leave to the run: small ones, overlaid modules.
TEST(Pieces, SmallAndOverlaidInputsAreTranslatedAlone) {
    Folder f("pieces_alone");
    LocRun small;
    small.L.piece_workers = 5;
    omftest::write_file("prog.lnk", make(Program{}).image());
    ASSERT_EQ(small.go("prog.lnk TO prog.abs NOPRINT NOIC"), 0) << small.con.out;
    ASSERT_TRUE(small.L.pieces);
    EXPECT_EQ(small.L.pieces->planned(), 0u);

    Linked ovl;
    ovl.segs = {{.name = "ROOT", .length = 0x10}, {.name = "O1CODE", .length = 0x10, .ovl = "OV1"}};
    ovl.overlays = {"ROOT", "OV1"};
    LocRun over;
    over.L.piece_workers = 5;
    over.L.piece_min_bytes = 0;
    omftest::write_file("ovl.lnk", ovl.image());
    over.go("ovl.lnk TO ovl.abs NOPRINT NOIC");
    ASSERT_TRUE(over.L.pieces);
    EXPECT_EQ(over.L.pieces->taken(), 0u);
}

}  // namespace

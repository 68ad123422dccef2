// Corruption sweep of the HEX converter: every truncation and byte change
// of HEX-bound absolute modules, each converted in-process.  A run ends
// with status 0 or with an error text and status 2 and no HEX file; a run
// that succeeds writes a well-formed HEX file, which holds the module's
// data whenever the strict reader accepts the changed module.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/sysio.h"
#include "hexconv/hexconv.h"
#include "support/absmod_builder.h"
#include "support/absmod_reader.h"
#include "sweep.h"

using namespace omftest;

namespace {

const char kBanner[] = "\nTULMA Hex-File Converter, V2.1\n";
// The whole sweep of one module stays well inside this.
constexpr auto kSweepBudget = std::chrono::seconds(20);

struct HexBound {
    const char* name;
    Bytes module;
};
void PrintTo(const HexBound& c, std::ostream* os) { *os << c.name; }

// A named absolute segment (alignment 0).
Rec abs_segdef(unsigned frame, unsigned offset, unsigned length, unsigned name, unsigned cls, unsigned ovl) {
    return Rec(SEGDEF).b(0x00).w(frame).b(offset).w(length).idx(name).idx(cls).idx(ovl);
}

// Absolute modules as the locator writes them for a HEX file: header,
// one module body with enumerated and iterated data, and a start address
// in a one-entry REGINT or in MODEND.
std::vector<HexBound> modules() {
    Image a;
    a.add(lheadr("PROG")).add(lnames({"CODE", "DATA", ""}));
    a.add(abs_segdef(0x1000, 0, 0x20, 1, 1, 3)).add(abs_segdef(0x2000, 0, 0x30, 2, 2, 3));
    a.add(theadr("M1")).add(Rec(COMENT).b(0x80).b(0).str("sw"));
    a.add(pedata(0x1000, 5, ramp(20)));
    a.add(pidata(0x2000, 0, pi_nest(2, {pi_leaf(3, ramp(5)), pi_leaf(1, {7})})));
    a.add(regint_one(0, 0x1000, 0x10)).add(Rec(MODEND).b(0x80));
    Image b;
    b.add(lheadr("TOP")).add(lnames({"CODE", ""}));
    b.add(abs_segdef(0xFFF0, 8, 12, 1, 1, 2)).add(abs_segdef(0x0040, 0, 0x50, 1, 1, 2));
    b.add(theadr("M2")).add(pedata(0xFFF0, 8, ramp(12)));
    b.add(pidata(0x0040, 0, pi_leaf(40, {0xAA, 0x55})));
    b.add(modend_start(0xC0, 0x0040, 4));
    return {{"DataRegint", a.data}, {"DataModendStart", b.data}};
}

// Every data byte the strict reader found, by physical address (later
// records win, as they do in a HEX file).
std::map<std::uint32_t, std::uint8_t> module_bytes(const AbsModule& m) {
    std::vector<const AData*> all = m.all_data();
    if (m.init_code) all.push_back(&*m.init_code);
    if (m.bootstrap) all.push_back(&*m.bootstrap);
    std::sort(all.begin(), all.end(), [](const AData* a, const AData* b) { return a->file_offset < b->file_offset; });
    std::map<std::uint32_t, std::uint8_t> mem;
    for (const AData* d : all)
        for (std::size_t k = 0; k < d->bytes.size(); ++k) mem[d->addr() + static_cast<std::uint32_t>(k)] = d->bytes[k];
    return mem;
}

class TulmaSweep : public ::testing::TestWithParam<HexBound> {};

TEST_P(TulmaSweep, EveryChangeEndsCleanly) {
    const HexBound& c = GetParam();
    ASSERT_TRUE(robust::reads_clean(read_absmod(c.module))) << "the unchanged module";
    const std::string d = temp_dir(std::string("sweep-tulma-") + c.name);
    const std::string in = d + "/in.abs", out = d + "/out.hex";
    robust::Program tulma;
    tulma.error_status = 2;
    tulma.run = [&](zsys::CaptureConsole& con) {
        const int status = tulma::run_tulma(con, {in, out});
        if (con.out.rfind(kBanner, 0) != 0) return -1;   // counted as a wrong status
        return status;
    };
    tulma.has_message = [](const std::string& text) { return text.find("\nError: ") != std::string::npos; };
    tulma.check_error = [&] {
        return std::filesystem::exists(out) ? "the HEX file is left after the error" : "";
    };
    tulma.check_output = [&]() -> std::string {
        if (!std::filesystem::exists(out)) return "status 0 without a HEX file";
        const Bytes text = read_file(out);
        robust::HexFile hex = robust::read_hex(std::string(text.begin(), text.end()));
        if (!hex.ok()) return "bad HEX file: " + hex.problems.front();
        AbsModule m = read_absmod(read_file(in));
        if (m.ok() && module_bytes(m) != hex.mem) return "the HEX data differ from the module's data";
        return "";
    };
    robust::expect_clean(robust::run_sweep(c.module, in, {out}, tulma), c.module, kSweepBudget);
}

INSTANTIATE_TEST_SUITE_P(Robust, TulmaSweep, ::testing::ValuesIn(modules()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

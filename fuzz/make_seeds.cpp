// Writes the seed corpora of the fuzz harnesses:
//   make_seeds <seed folder> <folder of nasm objects>
// link/: selector byte + a.obj, b.obj, c.lib parts; tulma/: absolute
// modules; cmd/: command lines and command files; vorne/: selector byte +
// linked module; vorne_cmd/: locator command lines and command files;
// delvor/: selector byte + absolute module with CodeView data.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fixtures.h"
#include "support/absmod_builder.h"
#include "support/omf_builder.h"

using namespace zfuzz;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty Bytes, not an error, so main() looks for one file of
// each nasm set before it reads the set.
Bytes read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Creating a folder that is already there is no error, so every call can name its own folder and a
// corpus can be written over again.
void put(const fs::path& dir, const std::string& name, const Bytes& data) {
    fs::create_directories(dir);
    write_file((dir / name).string(), data);
}

// The selector's bit 7: checksums set right by the harness.
Bytes link_seed(unsigned selector, const std::vector<Bytes>& files) {
    // The low seven bits keep the caller's number: selector 3 is stored as 0x83, selector 10 as
    // 0x8A.
    Bytes out{static_cast<std::uint8_t>(selector | 0x80)};
    Bytes rest = join_parts(files);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// The characters alone, without a terminating zero byte; an empty string gives an empty part.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

int main(int argc, char** argv) {
    // The exit status tells the cases apart: 2 for a wrong command line, 1 for a fixture that did
    // not link, 0 when all seeds are written.
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds <seed folder> <nasm object folder>\n");
        return 2;
    }
    const fs::path seeds = argv[1], objs = argv[2];

    // ------------------------------------------------------------ link
    const Bytes a = module_a(), b = module_b(), c = module_c();
    const Bytes lib_bc = library_of({{"B", b}, {"C", c}});
    const fs::path link = seeds / "link";
    put(link, "builder_a", link_seed(0, {a}));
    put(link, "builder_ab", link_seed(1, {a, b}));
    // The parts go by position, so module c takes the place of b.obj here and module b can come
    // only from the library.
    put(link, "builder_a_c_lib", link_seed(2, {a, c, library_of({{"B", b}})}));
    put(link, "builder_ba_map", link_seed(3, {a, b}));
    put(link, "builder_c_init", link_seed(4, {c, b}));
    // The empty second part holds the place of b.obj; without it the library would move up and be
    // taken for an object module.
    put(link, "builder_lib_first", link_seed(10, {a, Bytes{}, lib_bc}));
    put(link, "builder_pubonly", link_seed(6, {a, b}));
    const Bytes d = module_d(), e = module_e();
    put(link, "builder_types", link_seed(1, {d, e}));
    put(link, "builder_types_map", link_seed(3, {e, d}));
    put(link, "builder_types_lib", link_seed(2, {e, a, library_of({{"D", d}, {"B", b}})}));

    // nasm objects of the test programs
    auto obj = [&](const char* n) { return read(objs / n); };
    // One file stands for its whole set. Without it these seeds are left out and the ones made by
    // the builders are still written, so the nasm objects are optional.
    if (fs::exists(objs / "main.obj")) {
        const Bytes m = obj("main.obj"), u = obj("util.obj"), t = obj("table.obj"), un = obj("unused.obj");
        put(link, "nasm_main_util", link_seed(1, {m, u}));
        put(link, "nasm_main_lib", link_seed(2, {m, t, library_of({{"UTIL", u}, {"UNUSED", un}})}));
        put(link, "nasm_map", link_seed(3, {m, u}));
    }
    if (fs::exists(objs / "d_main.obj")) {
        const Bytes m = obj("d_main.obj"), h = obj("d_helper.obj"), da = obj("d_dup_a.obj"),
                    db = obj("d_dup_b.obj"), dp = obj("d_deep.obj");
        // The library is the third part, after two plain objects, just as in the builder seeds.
        put(link, "nasm_d_lib", link_seed(2, {m, da, library_of({{"HELPER", h}, {"DEEP", dp}})}));
        put(link, "nasm_d_dup", link_seed(1, {da, db}));
    }

    // ------------------------------------------------------------ tulma
    using namespace omftest;
    const fs::path tul = seeds / "tulma";
    // Flag byte 1: checksums set right by the harness.
    auto put_abs = [&](const std::string& name, const Bytes& module) {
        // A whole flag byte here, where the other corpora put a flag in bit 7 of a selector.
        Bytes b{1};
        b.insert(b.end(), module.begin(), module.end());
        put(tul, name, b);
    };
    // The converter writes at most 16 data bytes to a line, so 20 bytes from 1000:05 take two
    // lines, of 16 and 4 bytes.
    put_abs("pedata", abs_module({pedata(0x1000, 5, ramp(20)), regint_one(0, 0x1234, 0x10), modend_plain()}));
    // The nested blocks expand to 3 * (2 * 10 + 1) = 63 bytes.
    put_abs("pidata", abs_module({pidata(0x2000, 0, pi_nest(3, {pi_leaf(2, ramp(10)), pi_leaf(1, {7})})),
                                   modend_start(0xC0, 0x2000, 0)}));
    // Three levels of repeat counts give 2 * 2 * 40 * 3 = 480 bytes. They start at 0xF00F0 and end
    // at 0xF02D0, still within the 1-MB space that check_space() enforces.
    put_abs("pidata_deep", abs_module({pidata(0xF000, 0xF0, pi_nest(2, {pi_nest(2, {pi_leaf(40, ramp(3))})})),
                                        regint_one(0x40, 0x10, 0x20), modend_plain()}));
    // The converter has no case for THEADR and COMENT and skips them by their length, and the
    // empty PEDATA yields an address line but no data line. Start type 0x41 has bit 0 set, which
    // hex_modend() does not take as a physical start; 0xC0 in the pidata seed passes that test.
    put_abs("skipped", abs_module({theadr("X"), Rec(COMENT).b(0).b(0).str("c"), pedata(0, 0, {}),
                                    modend_start(0x41, 0, 0)}));

    // ------------------------------------------------------------ cmd
    const fs::path cmd = seeds / "cmd";
    // Each string becomes one part, in the order given, so the position of a string decides what
    // the harness uses it for.
    auto cmd_seed = [&](const std::string& name, const std::vector<std::string>& parts) {
        std::vector<Bytes> p;
        for (const auto& s : parts) p.push_back(text(s));
        put(cmd, name, join_parts(p));
    };
    cmd_seed("plain", {"a.obj, b.obj TO out.lnk PRINT(out.mp1)"});
    cmd_seed("controls", {"a.obj,b.obj NAME(PROG) TYPE NOLINES PC(NOPURGE) OC(PURGE) SC(3) NOWA(12,13) "
                          "RG(DGROUP TO DG) ASSIGN(ABS(1234H), Q(12Q)) NOCASE SORT SH"});
    cmd_seed("overlay", {"a.obj OVERLAY(OVA) ASSUMEROOT(b.obj) PO(b.obj) EC(X, Y)"});
    cmd_seed("cmdfile", {"@x.cmd", "a.obj, & \r\n b.obj TO\nout.lnk @y.cmd\n", "PRINT(p.mp1) PL\n"});
    // The empty strings keep the places of the command files, so that the strings behind them
    // count as console lines.
    cmd_seed("console", {"a.obj &", "", "", "b.obj TO o.lnk &", "NOMAP"});
    cmd_seed("bad", {"a.obj NOSUCH(1"});

    // ------------------------------------------------------------ vorne
    // Linked modules of the fixtures and of the nasm test programs, each
    // with every command of the harness (selector bit 7: checksums set
    // right by the harness).
    const fs::path vor = seeds / "vorne";
    // The modules are known to the linker as a.obj and b.obj by their position, which is why the
    // command lines stay the same for c and b or for d and e.
    std::vector<std::pair<std::string, Bytes>> linked = {
        {"ab", linked_ab()},
        {"ab_init", linked_of({a, b}, "a.obj, b.obj TO out.lnk NOPRINT INITCODE")},
        {"cb_regint", linked_of({c, b}, "a.obj, b.obj TO out.lnk NOPRINT")},
        {"cb_init", linked_of({c, b}, "a.obj, b.obj TO out.lnk NOPRINT INITCODE")},
        {"ab_overlay", linked_of({a, b}, "a.obj, b.obj TO out.lnk NOPRINT OVERLAY(OVA)")},
        {"de_types", linked_of({d, e}, "a.obj, b.obj TO out.lnk NOPRINT TYPE")},
    };
    if (fs::exists(objs / "main.obj"))
        linked.emplace_back("nasm_main_util", linked_of({obj("main.obj"), obj("util.obj")},
                                                        "a.obj, b.obj TO out.lnk NOPRINT"));
    // Must match the number of entries in kCommands of fuzz_vorne.cpp. The harness takes the
    // selector modulo that number, so a larger value here would only repeat commands and a smaller
    // one would leave the last commands without a seed.
    constexpr unsigned kVorneCommands = 12;
    for (const auto& [name, module] : linked) {
        // An empty module means that the link failed. The run stops here, but seeds already
        // written stay in place.
        if (module.empty()) {
            std::fprintf(stderr, "make_seeds: the link of %s failed\n", name.c_str());
            return 1;
        }
        // Six modules with 12 commands each make 72 seeds, or 84 when the nasm module is there;
        // the names run from ab_0 to ab_11 and so on.
        for (unsigned sel = 0; sel < kVorneCommands; ++sel) {
            Bytes seed{static_cast<std::uint8_t>(sel | 0x80)};
            seed.insert(seed.end(), module.begin(), module.end());
            put(vor, name + "_" + std::to_string(sel), seed);
        }
    }

    // ------------------------------------------------------------ vorne_cmd
    const fs::path vcmd = seeds / "vorne_cmd";
    auto vcmd_seed = [&](const std::string& name, const std::vector<std::string>& parts) {
        std::vector<Bytes> p;
        for (const auto& s : parts) p.push_back(text(s));
        put(vcmd, name, join_parts(p));
    };
    vcmd_seed("plain", {"a.lnk TO o.abs NOPRINT"});
    vcmd_seed("default", {"a.lnk"});
    vcmd_seed("controls", {"a.lnk TO o.abs AD(SM(CODE(1000H), DATA\\DATA(2000H)), CS(BSS(30000H)), "
                           "GR(DGROUP(40000H))) OD(SM(CODE), CS(CODE(CODE))) RS(0 TO 1FFH) SS(CODE(+4)) "
                           "ST(ENTRY) NA(P) PR(p.mp2) SC(3) NOWA(26) PC(NOLI) OC(PU) BS IC(300H) NOCA"});
    vcmd_seed("cmdfile", {"@x.cmd", "b.lnk TO o.abs &\r\nNOIC PRINT(q.mp2)\n"});
    // Part 0 is the command line and part 1 the text of x.cmd. Both are empty, so the command
    // comes from the two console lines, the first continued by its &.
    vcmd_seed("console", {"", "", "a.lnk TO o.abs &", "MAP PUBLICS"});
    // The text breaks off inside three open parentheses, after a number that lies beyond the 1-MB
    // space.
    vcmd_seed("bad", {"a.lnk TO o.abs AD(SM(CODE(1000000H"});

    // ------------------------------------------------------------ delvor
    const fs::path dv = seeds / "delvor";
    constexpr unsigned kDelvorControls = 8;
    const Bytes cv_small = cv_absolute(false), cv_rich = cv_absolute(true);
    for (unsigned sel = 0; sel < kDelvorControls; ++sel) {
        // The pairs hold pointers, so the modules are not copied for each selector; both must
        // outlive the loop.
        for (const auto& [name, module] : {std::pair{"small", &cv_small}, std::pair{"rich", &cv_rich}}) {
            Bytes seed{static_cast<std::uint8_t>(sel | 0x80)};
            seed.insert(seed.end(), module->begin(), module->end());
            put(dv, std::string(name) + "_" + std::to_string(sel), seed);
        }
    }
    return 0;
}

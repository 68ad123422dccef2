// The linker's main flow: banner, command, first pass over every input
// file, then the step between the passes and the second pass.
#include "linker/mainlnk.h"

#include <new>
#include <stdexcept>

#include "linker/firstpass.h"
#include "linker/header.h"
#include "linker/linker.h"
#include "linker/names.h"
#include "linker/pass2.h"
#include "linker/settings.h"
#include "linker/symbols.h"

namespace zollink {

Linker::Linker(zsys::Console& console)
    : con(console), prn(zc::Flavor::Linker), msg(zc::Flavor::Linker, console, prn),
      in(zc::Flavor::Linker), out(zc::Flavor::Linker),
      cmd(zc::Flavor::Linker, console, msg) {
    in.console = &console;
    in.cache = &files;
    cmd.cache = &files;
    out.console = &console;
    prn.console = &console;
    in.on_error = [this](int n) { rec_err(*this, n); };
    msg.warn_on = [this](int n) { return warn_on(*this, n); };
    msg.record_context = [this]() { return std::pair<std::uint8_t, std::uint32_t>(in.rec_type, in.position()); };
    msg.close_files = [this]() {
        if (in.is_open()) in.bf_close();
        out.discard();   // an error leaves the linked module unfinished
    };
    cmd.keywords = lnk_keywords();
    cmd.parse_c = [this](int n) { parse_c(*this, n); };
    cmd.pubonly_control = 29;
    cmd.on_noprint = [this]() { set.map_flag = false; };
}

namespace {

constexpr const char* kBanner = "\nZOL 8086/8087/8088/80186 Object Code Linker, V6.0\n";
constexpr const char* kBannerLine2 = "Links OMF-86 object modules and libraries into one relocatable module\n";
constexpr const char* kMemoryFull = "*** Memory Buffer Is Full ***\n";

}  // namespace

void lnk_command(Linker& L, const std::vector<std::string>& args) {
    L.stamp.read_clock();
    L.con.write(kBanner);
    L.con.write(kBannerLine2);
    L.cmd.cmd_prs(args);
}

void lnk_first_pass(Linker& L) {
    init_names(L);
    // The public index sized once for the publics the inputs may hold (a
    // public takes some 64 bytes of object file or more), instead of
    // doubling its way there.
    L.syms.pubs.reserve(static_cast<std::size_t>(L.files.bytes_kept() / 64));
    // The list is complete once the command is read; index it, since a
    // reference would not survive a change of the vector.
    for (std::size_t i = 0; i < L.cmd.input_list.size(); ++i) {
        const zc::InputEntry e = L.cmd.input_list[i];
        if (!L.in.bf_open(e.name)) L.msg.io_fatal(zc::Messages::kIoInput, e.name);
        L.fp.cur_input = e.name;
        L.fp.cur_input_pubonly = e.pubonly;
        lnk_p1(L);
        L.in.bf_close();
    }
    // Decided once, over the register initialization of all modules: CS:IP
    // alone goes into MODEND and no start-up code is made.  A later module's
    // SS:SP or DS must not be lost to an early decision.
    if (L.set.initcode_flag && L.fp.init_kind == kInitCsIp) L.fp.no_init_seg = true;
}

int run_stages(Linker& L, const std::vector<std::string>& args, LinkStage stop) {
    try {
        lnk_command(L, args);
        if (stop == LinkStage::Command) return 0;
        lnk_first_pass(L);
        if (stop == LinkStage::FirstPass) return 0;
        // Without modules nothing is written: no output, no print file.
        if (!L.modules.empty()) {
            transition(L);
            blnkp2(L);
        }
        return 0;
    } catch (const zsys::ExitRun& e) {
        // An output the run did not finish is never completed: its
        // temporary goes, and the file its name denotes keeps what it had.
        // A print file that records the error was completed when the
        // error was reported.
        if (e.status != 0) {
            L.out.discard();
            L.prn.discard();
        }
        return e.status;
    } catch (...) {
        L.out.discard();
        L.prn.discard();
        throw;
    }
}

int run_link(zsys::Console& console, const std::vector<std::string>& args) {
    // Exhausted memory ends the run at once; the Linker's records are given
    // back before the text is written.
    try {
        Linker L(console);
        return run_stages(L, args, LinkStage::All);
    } catch (const std::bad_alloc&) {
        console.write(kMemoryFull);
        return 2;
    } catch (const std::length_error&) {
        console.write(kMemoryFull);
        return 2;
    } catch (const zsys::ExitRun& e) {
        return e.status;
    }
}

int run_main(int argc, char** argv) { return zsys::run_program(argc, argv, run_link, kMemoryFull, 2); }

}  // namespace zollink

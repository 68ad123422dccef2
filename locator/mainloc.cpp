// The locator's main flow: banner, command, input and print file, first
// pass, address assignment, output file, group bases, second pass, print
// file maps, closing of the files.
#include "locator/mainloc.h"

#include <new>

#include "common/omf/conout.h"
#include "locator/locator.h"

namespace vorne {

using zc::MsgArg;

namespace {

constexpr const char* kBanner = "8086/8087/8088/80186 Object Code Locater, V6.0\n";
// Memory exhausted outside the stages (which report message 4 themselves).
constexpr const char* kNoMemoryText = "\nError 4:  Insufficient memory\n";

}  // namespace

Locator::Locator(zsys::Console& console)
    : con(console), prn(zc::Flavor::Locator), msg(zc::Flavor::Locator, console, prn), in(zc::Flavor::Locator),
      obj(zc::Flavor::Locator), cmd(zc::Flavor::Locator, console, msg) {
    in.console = &console;
    obj.console = &console;
    prn.console = &console;
    pool.on_exhausted = [this]() { msg.error(vm::kNoMemory); };
    lname_tab.push_back(pool.store_name("(NO NAME)"));
    in.on_error = [this](int n) { mod_error(*this, n); };
    msg.warn_on = [this](int n) { return warn_on(*this, n); };
    // An error closes the input and removes an absolute module that was
    // begun: it would be incomplete.  The print file keeps the error.
    msg.close_files = [this]() {
        if (in.is_open()) in.bf_close();
        if (obj.is_open()) {
            std::string name = obj.file_name();
            obj.close();
            zsys::remove_file(name);
        }
    };
    // A failed write of either file removes both (the other one closed
    // quietly first) and closes the input; the failing writer then shows
    // its text, removes its own file and ends the run.
    auto drop_print = [this]() {
        if (print_made.empty()) return;
        zsys::Console* c = prn.console;
        prn.console = nullptr;
        try {
            if (prn.is_open()) prn.close();
        } catch (const zsys::ExitRun&) {
        }
        prn.console = c;
        zsys::remove_file(print_made);
    };
    auto drop_output = [this]() {
        if (!obj.is_open()) return;
        std::string name = obj.file_name();
        zsys::Console* c = obj.console;
        obj.console = nullptr;
        try {
            obj.close();
        } catch (const zsys::ExitRun&) {
        }
        obj.console = c;
        zsys::remove_file(name);
    };
    obj.on_write_error = [this, drop_print]() {
        if (write_failing) return;
        write_failing = true;
        if (in.is_open()) in.bf_close();
        drop_print();
    };
    prn.on_write_error = [this, drop_output]() {
        if (write_failing) return;
        write_failing = true;
        if (in.is_open()) in.bf_close();
        drop_output();
    };
    cmd.keywords = loc_keywords();
    cmd.parse_c = [this](int n) { parse_c(*this, n); };
    cmd.after_controls = [this]() {
        if (set.reserve_given) sort_reserve(*this);
    };
    cmd.on_noprint = [this]() {
        set.prt_comments = set.prt_lines = set.prt_symbols = set.prt_publics = 0;
        set.map_flag = 0;
    };
}

Locator::~Locator() = default;

namespace {

void io_error(Locator& L, const char* text) { L.msg.error(vm::kIoError, {MsgArg::nm(text)}); }

int stages(Locator& L, const std::vector<std::string>& args, LocStage stop) {
    zc::con_printf(L.con, kBanner);
    L.stamp.read_clock();
    L.cmd.cmd_prs(args);
    if (stop == LocStage::Command) return 0;
    if (!L.in.bf_open(L.cmd.inp_name)) io_error(L, "OPEN FILE ERROR");
    if (L.cmd.print_name.kind == zc::PrintName::Named) {
        if (!L.prn.open(L.cmd.print_name.name)) io_error(L, "CREATE MAP FILE ERROR");
        L.print_made = L.cmd.print_name.name;
    }
    loc_p1(L);
    if (stop == LocStage::FirstPass) return 0;
    locate(L);
    if (stop == LocStage::Locate) return 0;
    if (!L.obj.of_create(*L.cmd.out_name)) io_error(L, "CREATE OBJECT FILE ERROR");
    set_grp_bases(L);
    out_module(L);
    print_file(L);
    if (L.prn.is_open()) L.prn.close();
    L.in.bf_close();
    return L.obj.close() ? 0 : 1;
}

}  // namespace

int run_stages(Locator& L, const std::vector<std::string>& args, LocStage stop) {
    try {
        try {
            return stages(L, args, stop);
        } catch (const std::bad_alloc&) {
            // Memory exhausted anywhere: message 4 through the error path.
            L.msg.error(vm::kNoMemory);
        }
    } catch (const zsys::ExitRun& e) {
        return e.status;
    }
}

int run_vorne(zsys::Console& console, const std::vector<std::string>& args) {
    try {
        Locator L(console);
        return run_stages(L, args, LocStage::All);
    } catch (const std::bad_alloc&) {
        console.write(kNoMemoryText);
        return 1;
    } catch (const zsys::ExitRun& e) {
        return e.status;
    }
}

int run_main(int argc, char** argv) {
    zsys::StdConsole con;
    std::vector<std::string> args(argv + 1, argv + argc);
    int status = run_vorne(con, args);
    con.flush();
    return status;
}

}  // namespace vorne

// The locator's main flow: banner, command, input and print file, first
// pass, address assignment, output file, group bases, second pass, print
// file maps, closing of the files.
#include "locator/mainloc.h"

#include <filesystem>
#include <new>
#include <optional>

#include "common/omf/conout.h"
#include "locator/locator.h"

namespace vorne {

using zc::MsgArg;

namespace {

constexpr const char* kBanner = "8086/8087/8088/80186 Object Code Locater, V6.0\n";
// Memory exhausted outside the stages (which report message 4 themselves).
constexpr const char* kNoMemoryText = "\nError 4:  Insufficient memory\n";

// The absolute module this run completed, deleted when the print file then
// fails: only while its name still denotes that regular file.
void drop_done_output(Locator& L) {
    if (!L.output_done) return;
    const std::string& name = L.output_done->first;
    std::error_code ec;
    if (std::filesystem::is_regular_file(name, ec) && zsys::file_id(name) == L.output_done->second) zsys::remove_file(name);
    L.output_done.reset();
}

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
    // An error closes the input and discards an absolute module that was
    // begun: it would be incomplete, and a file of its name keeps what it
    // had.  The print file keeps the error.
    msg.close_files = [this]() {
        if (in.is_open()) in.bf_close();
        obj.discard();
    };
    // A failed write of either file ends both (the failing one is
    // discarded by its writer) and closes the input; the writer then shows
    // its text and ends the run.  Only the print file's close comes after
    // the absolute module is complete: when it fails, the module the run
    // made is deleted.
    obj.on_write_error = [this]() {
        if (in.is_open()) in.bf_close();
        prn.discard();
    };
    prn.on_write_error = [this]() {
        if (in.is_open()) in.bf_close();
        obj.discard();
        drop_done_output(*this);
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
    // The input as the command's test opened it; opened by its name when
    // the test kept none.
    L.in.bf_open_file(L.cmd.take_input_file());
    if (!L.in.is_open() && !L.in.bf_open(L.cmd.inp_name)) io_error(L, "OPEN FILE ERROR");
    if (L.cmd.print_name.kind == zc::PrintName::Named) {
        if (!L.prn.open(L.cmd.print_name.name)) io_error(L, "CREATE MAP FILE ERROR");
    }
    loc_p1(L);
    if (stop == LocStage::FirstPass) return 0;
    locate(L);
    if (stop == LocStage::Locate) return 0;
    if (!L.obj.of_create(*L.cmd.out_name)) io_error(L, "CREATE OBJECT FILE ERROR");
    set_grp_bases(L);
    out_module(L);
    print_file(L);
    // Both files are written out before either replaces its file; then
    // the absolute module is completed, then the print file.
    L.prn.flush();
    L.in.bf_close();
    const std::optional<zsys::FileId> id = L.obj.file_id();
    std::string name = L.obj.file_name();
    if (!L.obj.close()) return 1;
    if (id) L.output_done = {std::move(name), *id};
    if (L.prn.is_open()) L.prn.close();
    return 0;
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

int run_main(int argc, char** argv) { return zsys::run_program(argc, argv, run_vorne, kNoMemoryText, 1); }

}  // namespace vorne

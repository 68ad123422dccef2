// The programs given a folder, a FIFO or a device as an input or command
// file: each refuses it with its own open-failure message and error status,
// at once (no wait in open, no endless read).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/sysio.h"
#include "debugconv/delvor.h"
#include "hexconv/hexconv.h"
#include "linker/linker.h"
#include "locator/mainloc.h"
#include "special_files.h"
#include "support/omf_builder.h"


namespace {

using robust::Watchdog;

// The special inputs, each under an input's name: FIFO, folder, /dev/zero.
struct Specials {
    std::string d = omftest::temp_dir("special-inputs");
    Specials() { robust::make_special_files(d, {"obj", "cmd", "abs", "lnk"}); }
    std::string path(const std::string& kind, const std::string& ext) const { return d + "/" + kind + "." + ext; }
};

const char* const kKinds[] = {"fifo", "dir", "zero"};

struct ProgramCase {
    const char* name;
    const char* ext;        // of the special file
    bool at;                // given as an "@" command file
    int status;
    // The message the program owes for the path.
    std::function<std::string(const std::string&)> message;
};
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

std::vector<ProgramCase> program_cases() {
    auto lnk_open = [](const std::string& p) { return "ERROR 1 : I/O ERROR \n          FILE DOESN'T EXIST :  " + p + "\n"; };
    auto loc_open = [](const std::string&) { return std::string("\nError 1:  I/O error\n  FILE DOESN'T EXIST\n"); };
    return {
        {"LinkerInput", "obj", false, 2, lnk_open},
        {"LinkerCommandFile", "cmd", true, 2, lnk_open},
        {"TulmaInput", "abs", false, 2,
         [](const std::string& p) { return "\nError: cannot open input file - " + p + "\n"; }},
        {"LocatorInput", "lnk", false, 1, loc_open},
        {"LocatorCommandFile", "cmd", true, 1, loc_open},
        {"DelvorInput", "abs", false, 1, [](const std::string&) { return std::string(delvor::kErrOpenInput); }},
    };
}

int run_program(const std::string& name, zsys::CaptureConsole& con, const std::vector<std::string>& args) {
    if (name.rfind("Linker", 0) == 0) return zollink::run_link(con, args);
    if (name.rfind("Locator", 0) == 0) return vorne::run_vorne(con, args);
    if (name.rfind("Delvor", 0) == 0) return delvor::run_delvor(con, args);
    return tulma::run_tulma(con, args);
}

class SpecialInputs : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(SpecialInputs, RefusedWithTheOpenFailureMessage) {
    const ProgramCase& c = GetParam();
    Specials s;
    for (const char* kind : kKinds) {
        SCOPED_TRACE(kind);
        const std::string p = s.path(kind, c.ext);
        Watchdog w;
        zsys::CaptureConsole con;
        const int status = run_program(c.name, con, {c.at ? "@" + p : p});
        EXPECT_EQ(status, c.status);
        EXPECT_NE(con.out.find(c.message(p)), std::string::npos) << con.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Robust, SpecialInputs, ::testing::ValuesIn(program_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The programs given a folder, a FIFO or a device as an input or command
// file: each refuses it with its own open-failure message and error status,
// at once (no wait in open, no endless read).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/sysio.h"
#include "hexconv/hexconv.h"
#include "linker/linker.h"
#include "support/omf_builder.h"

namespace fs = std::filesystem;

namespace {

// Seconds after which a blocked open or an endless read kills the test.
constexpr unsigned kWatchdog = 20;

struct Watchdog {
    Watchdog() { ::alarm(kWatchdog); }
    ~Watchdog() { ::alarm(0); }
};

// The special inputs, each under an input's name: FIFO, folder, /dev/zero.
struct Specials {
    std::string d = omftest::temp_dir("special-inputs");
    Specials() {
        std::error_code ec;
        for (const char* ext : {"obj", "cmd", "abs"}) {
            const std::string e = ext;
            ::mkfifo((d + "/fifo." + e).c_str(), 0600);
            fs::create_directory(d + "/dir." + e, ec);
            fs::create_symlink("/dev/zero", d + "/zero." + e, ec);
        }
    }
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

std::vector<ProgramCase> program_cases() {
    auto lnk_open = [](const std::string& p) { return "ERROR 1 : I/O ERROR \n          FILE DOESN'T EXIST :  " + p + "\n"; };
    return {
        {"LinkerInput", "obj", false, 2, lnk_open},
        {"LinkerCommandFile", "cmd", true, 2, lnk_open},
        {"TulmaInput", "abs", false, 2,
         [](const std::string& p) { return "\nError: cannot open input file - " + p + "\n"; }},
    };
}

int run_program(const std::string& name, zsys::CaptureConsole& con, const std::vector<std::string>& args) {
    if (name.rfind("Linker", 0) == 0) return zollink::run_link(con, args);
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

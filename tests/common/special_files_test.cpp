// Inputs that are not regular files (a folder, a FIFO, a device) are
// refused at once by the file layer, by the record reader and by the
// command reader's "@" files, as a missing file is: never a wait in open,
// never an endless read.
#include "common/sysio.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/omf/cmdline.h"
#include "common/omf/messages.h"
#include "common/omf/printline.h"
#include "common/omf/recread.h"
#include "robust/special_files.h"
#include "support/omf_builder.h"

namespace fs = std::filesystem;

namespace {

using robust::Watchdog;

// A folder holding one of each kind of input, all with names an input
// could have: a plain module, a link to it, a folder, a FIFO without a
// writer and links to /dev/zero and /dev/null, and command files of the
// three special kinds.
struct SpecialDir {
    std::string d = omftest::temp_dir("special-files");
    SpecialDir() {
        std::FILE* f = std::fopen((d + "/plain.obj").c_str(), "wb");
        std::fputs("x", f);
        std::fclose(f);
        std::error_code ec;
        fs::create_symlink(d + "/plain.obj", d + "/link.obj", ec);
        fs::create_symlink("/dev/null", d + "/null.obj", ec);
        robust::make_special_files(d, {"obj", "cmd"});
    }
};

struct OpenCase {
    const char* name;   // in the folder
    bool opens;
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

const OpenCase kOpenCases[] = {
    {"plain.obj", true},
    {"link.obj", true},      // a link to a regular file is that file
    {"PLAIN.OBJ", true},     // found ignoring case
    {"dir.obj", false},
    {"fifo.obj", false},
    {"FIFO.OBJ", false},     // the case-blind match is refused as well
    {"zero.obj", false},
    {"null.obj", false},
    {"missing.obj", false},
};

class SpecialInput : public ::testing::TestWithParam<OpenCase> {
protected:
    static SpecialDir& dir() {
        static SpecialDir d;
        return d;
    }
    std::string path() const { return dir().d + "/" + GetParam().name; }
};

TEST_P(SpecialInput, FileOpensOnlyARegularFile) {
    Watchdog w;
    zsys::File f;
    EXPECT_EQ(f.open_read(path()), GetParam().opens);
    EXPECT_EQ(f.is_open(), GetParam().opens);
    if (GetParam().opens) {
        ASSERT_TRUE(f.regular_size().has_value());
        EXPECT_EQ(*f.regular_size(), 1u);
        char c = 0;
        EXPECT_EQ(f.read(&c, 1), 1);
        EXPECT_EQ(c, 'x');
    }
}

TEST_P(SpecialInput, WholeFileReadOnlyOfARegularFile) {
    Watchdog w;
    auto data = zsys::read_whole_file(path());
    EXPECT_EQ(data.has_value(), GetParam().opens);
    if (data) {
        EXPECT_EQ(data->size(), 1u);
    }
}

TEST_P(SpecialInput, RecordReaderOpensOnlyARegularFile) {
    Watchdog w;
    for (bool cached : {false, true}) {
        zc::FileCache cache;
        zc::RecordReader in(zc::Flavor::Linker);
        if (cached) in.cache = &cache;
        EXPECT_EQ(in.bf_open(path()), GetParam().opens) << (cached ? "with" : "without") << " the cache";
        if (in.is_open()) in.bf_close();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SpecialInput, ::testing::ValuesIn(kOpenCases), [](const auto& info) {
    std::string n;
    for (char c : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
});

// The command reader with no controls of its own: only its "@" file is
// looked at.
struct CmdRig {
    explicit CmdRig(zc::Flavor f) : prn(f), msg(f, con, prn), rd(f, con, msg) {
        rd.parse_c = [](int) {};
    }
    int run(const std::vector<std::string>& args) {
        try {
            rd.cmd_prs(args);
        } catch (const zsys::ExitRun& e) {
            return e.status;
        }
        return 0;
    }
    zsys::CaptureConsole con;
    zc::PrintLine prn;
    zc::Messages msg;
    zc::CmdReader rd;
};

TEST(SpecialCommandFile, RefusedAsAMissingFile) {
    SpecialDir sd;
    for (const char* name : {"fifo.cmd", "zero.cmd", "dir.cmd"}) {
        SCOPED_TRACE(name);
        const std::string path = sd.d + "/" + name;
        Watchdog w;
        {
            CmdRig r(zc::Flavor::Linker);
            EXPECT_EQ(r.run({"@" + path}), 2);
            EXPECT_EQ(r.con.out, "\nERROR 1 : I/O ERROR \n          FILE DOESN'T EXIST :  " + path + "\n");
        }
        {
            CmdRig r(zc::Flavor::Locator);
            EXPECT_EQ(r.run({"@" + path}), 1);
            EXPECT_EQ(r.con.out, "\nError 1:  I/O error\n  FILE DOESN'T EXIST\n");
        }
    }
}

}  // namespace

// Outputs opened by zsys::File::create: written to a temporary beside the
// output and renamed over it at close, so each holds exactly what the
// opening wrote, whatever was there before, and an output not completed
// leaves the file there as it was.
#include "common/sysio.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/omf/printline.h"
#include "common/omf/recwrite.h"
#include "robust/child_faults.h"
#include "support/omf_builder.h"

using omftest::Bytes;

namespace {

namespace fs = std::filesystem;

Bytes pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed + i / 251);
    return b;
}

bool put(zsys::File& f, const Bytes& b) { return f.write(b.data(), b.size()); }

// The names in a folder, sorted.
using robust::names_in;

// One way of using an output once it is open; `want` is what the file must
// hold after the close.
struct ReplaceCase {
    const char* name;
    std::size_t old_size;                           // 0: no file before; else 0xFF bytes
    std::function<void(zsys::File&)> use;
    Bytes want;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

const Bytes kShort = pattern(1000, 1);
const Bytes kLong = pattern(300000, 2);

Bytes patched_head() {
    Bytes b = kLong;
    for (std::size_t i = 0; i < 4; ++i) b[10 + i] = 0xAB;
    return b;
}

std::vector<ReplaceCase> replace_cases() {
    return {
        {"ShorterOverLonger", 5 << 20, [](zsys::File& f) { EXPECT_TRUE(put(f, kShort)); }, kShort},
        {"LongerOverShorter", 1000, [](zsys::File& f) { EXPECT_TRUE(put(f, kLong)); }, kLong},
        {"SameLength", kShort.size(), [](zsys::File& f) { EXPECT_TRUE(put(f, kShort)); }, kShort},
        {"NewFile", 0, [](zsys::File& f) { EXPECT_TRUE(put(f, kShort)); }, kShort},
        {"NothingWrittenOverAFile", 5 << 20, [](zsys::File&) {}, {}},
        {"NothingWrittenNewFile", 0, [](zsys::File&) {}, {}},
        // A patch behind the end leaves the end where the furthest write went.
        {"PatchAfterTheEnd", 5 << 20,
         [](zsys::File& f) {
             EXPECT_TRUE(put(f, kLong));
             EXPECT_TRUE(f.seek(10));
             const Bytes p(4, 0xAB);
             EXPECT_TRUE(put(f, p));
         },
         patched_head()},
        // A seek past the written end without a write does not move the end.
        {"SeekBeyondWithoutWrite", 5 << 20,
         [](zsys::File& f) {
             EXPECT_TRUE(put(f, kShort));
             EXPECT_TRUE(f.seek(4 << 20));
         },
         kShort},
        // Reads back see what was written and end there, never the older bytes.
        {"ReadBackEndsAtTheWrittenEnd", 5 << 20,
         [](zsys::File& f) {
             EXPECT_TRUE(put(f, kShort));
             EXPECT_TRUE(f.seek(0));
             Bytes got(kShort.size() + 100);
             EXPECT_EQ(f.read(got.data(), got.size()), static_cast<long>(kShort.size()));
             got.resize(kShort.size());
             EXPECT_EQ(got, kShort);
             std::uint8_t more[16];
             EXPECT_EQ(f.read_some(more, sizeof more), 0);
             EXPECT_TRUE(f.seek(kShort.size() - 3));
             EXPECT_EQ(f.read_some(more, sizeof more), 3);
         },
         kShort},
    };
}

class OutputReplace : public ::testing::TestWithParam<ReplaceCase> {
protected:
    // The output's name in a fresh folder, with the case's older content.
    std::string prepare() {
        const ReplaceCase& c = GetParam();
        dir_ = omftest::temp_dir(std::string("replace-") + c.name);
        const std::string path = dir_ + "/out.bin";
        if (c.old_size) omftest::write_file(path, old());
        return path;
    }
    Bytes old() const { return Bytes(GetParam().old_size, 0xFF); }
    // What the folder holds: the output alone, or nothing.
    void expect_only_output(bool there) {
        EXPECT_EQ(names_in(dir_), there ? std::vector<std::string>{"out.bin"} : std::vector<std::string>{});
    }
    std::string dir_;
};

TEST_P(OutputReplace, ClosedFileHoldsWhatWasWritten) {
    const ReplaceCase& c = GetParam();
    const std::string path = prepare();
    zsys::File f;
    ASSERT_TRUE(f.create(path));
    // Until the close the output's name shows what was there before.
    EXPECT_EQ(f.name(), path);
    EXPECT_TRUE(f.created_regular());
    c.use(f);
    if (c.old_size) {
        EXPECT_EQ(omftest::read_file(path), old());
    } else {
        EXPECT_FALSE(zsys::file_exists(path));
    }
    // The file written is the one the name denotes after the close.
    const zsys::FileId written = *f.id();
    EXPECT_TRUE(f.close());
    EXPECT_FALSE(f.created_regular());
    EXPECT_EQ(omftest::read_file(path), c.want);
    EXPECT_EQ(fs::file_size(path), c.want.size());
    EXPECT_EQ(*zsys::file_id(path), written);
    expect_only_output(true);
}

TEST_P(OutputReplace, DestroyedFileLeavesWhatWasThere) {
    const ReplaceCase& c = GetParam();
    const std::string path = prepare();
    {
        zsys::File f;
        ASSERT_TRUE(f.create(path));
        c.use(f);
    }
    if (c.old_size) {
        EXPECT_EQ(omftest::read_file(path), old());
    }
    expect_only_output(c.old_size != 0);
}

TEST_P(OutputReplace, DiscardedFileLeavesWhatWasThere) {
    const ReplaceCase& c = GetParam();
    const std::string path = prepare();
    zsys::File f;
    ASSERT_TRUE(f.create(path));
    c.use(f);
    f.discard();
    EXPECT_FALSE(f.is_open());
    // Nothing is left to complete.
    EXPECT_TRUE(f.close());
    if (c.old_size) {
        EXPECT_EQ(omftest::read_file(path), old());
    }
    expect_only_output(c.old_size != 0);
}

TEST_P(OutputReplace, MovedFileIsCompletedByItsNewOwner) {
    const ReplaceCase& c = GetParam();
    const std::string path = prepare();
    zsys::File f;
    ASSERT_TRUE(f.create(path));
    c.use(f);
    zsys::File g(std::move(f));
    EXPECT_FALSE(f.is_open());
    zsys::File h;
    h = std::move(g);
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(g.close());
    if (c.old_size) {
        EXPECT_EQ(omftest::read_file(path), old());
    }
    EXPECT_TRUE(h.close());
    EXPECT_EQ(omftest::read_file(path), c.want);
    expect_only_output(true);
}

INSTANTIATE_TEST_SUITE_P(Files, OutputReplace, ::testing::ValuesIn(replace_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputReplace, OpeningAnotherFileCompletesTheFirst) {
    const std::string d = omftest::temp_dir("replace-reopen");
    omftest::write_file(d + "/a.bin", Bytes(100000, 0xFF));
    omftest::write_file(d + "/b.bin", Bytes(100000, 0xFF));
    zsys::File f;
    ASSERT_TRUE(f.create(d + "/a.bin"));
    ASSERT_TRUE(put(f, kShort));
    ASSERT_TRUE(f.create(d + "/b.bin"));
    ASSERT_TRUE(put(f, pattern(10, 3)));
    ASSERT_TRUE(f.open_read(d + "/a.bin"));
    EXPECT_EQ(omftest::read_file(d + "/a.bin"), kShort);
    EXPECT_EQ(omftest::read_file(d + "/b.bin"), pattern(10, 3));
}

TEST(OutputReplace, ModesStayAsCreatedOrAsFound) {
    const std::string d = omftest::temp_dir("replace-modes");
    const mode_t mask = ::umask(022);
    omftest::write_file(d + "/old.bin", Bytes(5000, 0xFF));
    ASSERT_EQ(::chmod((d + "/old.bin").c_str(), 0640), 0);
    zsys::File f;
    ASSERT_TRUE(f.create(d + "/old.bin"));
    ASSERT_TRUE(put(f, kShort));
    ASSERT_TRUE(f.close());
    ASSERT_TRUE(f.create(d + "/new.bin"));
    ASSERT_TRUE(put(f, kShort));
    ASSERT_TRUE(f.close());
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat((d + "/old.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat((d + "/new.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(omftest::read_file(d + "/old.bin"), kShort);
}

// The output's file is replaced, not rewritten: a file of another name
// linked to the old one keeps the old content.
TEST(OutputReplace, HardLinkKeepsTheOldContent) {
    const std::string d = omftest::temp_dir("replace-link");
    omftest::write_file(d + "/out.bin", Bytes(5000, 0xFF));
    fs::create_hard_link(d + "/out.bin", d + "/other.bin");
    zsys::File f;
    ASSERT_TRUE(f.create(d + "/out.bin"));
    ASSERT_TRUE(put(f, kShort));
    ASSERT_TRUE(f.close());
    EXPECT_EQ(omftest::read_file(d + "/out.bin"), kShort);
    EXPECT_EQ(omftest::read_file(d + "/other.bin"), Bytes(5000, 0xFF));
}

// A device takes the writes as it is: no temporary.
TEST(OutputReplace, DeviceIsWrittenAsItIs) {
    zsys::File f;
    ASSERT_TRUE(f.create("/dev/null"));
    EXPECT_FALSE(f.created_regular());
    EXPECT_EQ(f.temporary(), "");
    EXPECT_EQ(f.id(), zsys::file_id("/dev/null"));
    EXPECT_TRUE(put(f, kLong));
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The record writer's and the print line's outputs over longer files: the
// record writer's patches seek back into what it wrote.
TEST(OutputReplace, RecordWriterOverALongerFile) {
    const std::string d = omftest::temp_dir("replace-recwrite");
    auto write_into = [](const std::string& path) {
        zc::RecordWriter out(zc::Flavor::Linker);
        EXPECT_TRUE(out.of_create(path));
        const Bytes body = pattern(996, 4);
        std::uint32_t first = 0;
        for (int i = 0; i < 300; ++i) {
            if (i == 1) first = out.position();
            out.put_byte(0xA0);
            out.put_word(0);
            out.put_bytes(body.data(), body.size());
            out.end_record();
        }
        out.patch_word(first + 3, 0x1234);
        EXPECT_TRUE(out.close());
    };
    write_into(d + "/fresh.lnk");
    omftest::write_file(d + "/old.lnk", Bytes(5 << 20, 0xFF));
    write_into(d + "/old.lnk");
    EXPECT_EQ(omftest::read_file(d + "/old.lnk"), omftest::read_file(d + "/fresh.lnk"));
}

TEST(OutputReplace, PrintFileOverALongerFile) {
    const std::string d = omftest::temp_dir("replace-print");
    omftest::write_file(d + "/out.mp1", Bytes(5 << 20, 0xFF));
    zc::PrintLine prn(zc::Flavor::Linker);
    ASSERT_TRUE(prn.open(d + "/out.mp1"));
    prn.prn_text(1, "PRINT FILE");
    prn.prn_line();
    EXPECT_TRUE(prn.close());
    const Bytes got = omftest::read_file(d + "/out.mp1");
    EXPECT_EQ(std::string(got.begin(), got.end()), "PRINT FILE\n");
}

}  // namespace

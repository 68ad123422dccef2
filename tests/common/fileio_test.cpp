// The file layer under the readers: how an input name is opened (exact
// name first, a case-insensitive match in its folder only when that
// fails) and the identity an open input carries.  Inputs that are not
// regular files (a FIFO among them) are refused: special_files_test.cpp.
#include "common/sysio.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/omf/recread.h"
#include "support/omf_builder.h"

namespace {

void put(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::string read_all(zsys::File& f) {
    std::string s;
    char buf[7];
    for (;;) {
        long n = f.read_some(buf, sizeof buf);
        EXPECT_GE(n, 0);
        if (n <= 0) break;
        s.append(buf, static_cast<std::size_t>(n));
    }
    return s;
}

}  // namespace

TEST(FileOpen, ExactNameFirstThenCaseInsensitiveMatch) {
    const std::string d = omftest::temp_dir("fileio-open");
    put(d + "/Mixed.OBJ", "mixed");
    put(d + "/two.obj", "lower");
    put(d + "/TWO.OBJ", "upper");
    std::filesystem::create_directory(d + "/sub.obj");

    struct Case {
        std::string name;    // as asked
        std::string found;   // name of the file opened ("" = refused)
        std::string bytes;
    };
    const Case cases[] = {
        {d + "/Mixed.OBJ", d + "/Mixed.OBJ", "mixed"},
        {d + "/mixed.obj", d + "/Mixed.OBJ", "mixed"},
        {d + "/MIXED.obj", d + "/Mixed.OBJ", "mixed"},
        {d + "/two.obj", d + "/two.obj", "lower"},   // the exact name wins over a match
        {d + "/TWO.OBJ", d + "/TWO.OBJ", "upper"},
        {d + "/none.obj", "", ""},
        {d + "/sub.obj", "", ""},                      // a folder is no input
        {d + "/SUB.OBJ", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zsys::File f;
        const bool ok = f.open_read(c.name);
        EXPECT_EQ(ok, !c.found.empty());
        EXPECT_EQ(f.is_open(), ok);
        if (!ok) {
            EXPECT_FALSE(f.id().has_value());
            continue;
        }
        EXPECT_EQ(f.name(), c.found);
        // The identity taken at the opening is the file's own.
        ASSERT_TRUE(f.id().has_value());
        EXPECT_EQ(*f.id(), *zsys::file_id(c.found));
        EXPECT_EQ(read_all(f), c.bytes);
        EXPECT_TRUE(f.close());
        EXPECT_FALSE(f.id().has_value());
    }
}

TEST(FileOpen, IdentityFollowsTheFileNotTheSpelling) {
    const std::string d = omftest::temp_dir("fileio-id");
    put(d + "/a.obj", "a");
    put(d + "/b.obj", "b");
    std::filesystem::remove(d + "/hard.obj");
    std::filesystem::create_hard_link(d + "/a.obj", d + "/hard.obj");
    zsys::File a, h, b;
    ASSERT_TRUE(a.open_read(d + "/a.obj"));
    ASSERT_TRUE(h.open_read(d + "/./HARD.OBJ"));
    ASSERT_TRUE(b.open_read(d + "/b.obj"));
    EXPECT_EQ(*a.id(), *h.id());
    EXPECT_NE(*a.id(), *b.id());
    // A moved-from file hands its identity on with its descriptor.
    zsys::File moved(std::move(a));
    EXPECT_EQ(*moved.id(), *h.id());
    // A created output's identity is its temporary's, which the output
    // has once it is closed; the file it replaces is its target.
    zsys::File out;
    ASSERT_TRUE(out.create(d + "/out.lnk"));
    EXPECT_EQ(*out.id(), *zsys::file_id(out.temporary()));
    EXPECT_FALSE(out.target_id().has_value());
    const zsys::FileId first = *out.id();
    ASSERT_TRUE(out.create(d + "/out2.lnk"));
    EXPECT_EQ(*zsys::file_id(d + "/out.lnk"), first);
    const zsys::FileId second = *out.id();
    ASSERT_TRUE(out.close());
    EXPECT_EQ(*zsys::file_id(d + "/out2.lnk"), second);
    ASSERT_TRUE(out.create(d + "/out.lnk"));
    EXPECT_EQ(out.target_id(), first);
    EXPECT_NE(*out.id(), first);
}

namespace {

// THEADR "M" and a COMENT of n text bytes, as one file's bytes.
std::vector<std::uint8_t> two_records(std::size_t n) {
    std::vector<std::uint8_t> b = {0x80, 0x03, 0x00, 0x01, 'M'};
    std::uint8_t sum = 0;
    for (std::uint8_t c : b) sum = static_cast<std::uint8_t>(sum + c);
    b.push_back(static_cast<std::uint8_t>(-sum));
    const std::size_t at = b.size();
    const std::size_t len = n + 3;
    b.insert(b.end(), {0x88, static_cast<std::uint8_t>(len & 0xFF), static_cast<std::uint8_t>(len >> 8), 0x00, 0x00});
    for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(i * 7));
    sum = 0;
    for (std::size_t i = at; i < b.size(); ++i) sum = static_cast<std::uint8_t>(sum + b[i]);
    b.push_back(static_cast<std::uint8_t>(-sum));
    return b;
}

void put_bytes(const std::string& path, const std::vector<std::uint8_t>& b) {
    put(path, std::string(b.begin(), b.end()));
}

// Reads the two records from the reader's position 0 on; the bytes read.
std::vector<std::uint8_t> read_two(zc::RecordReader& in) {
    std::vector<std::uint8_t> got;
    int c;
    while ((c = in.bf_getc()) >= 0) got.push_back(static_cast<std::uint8_t>(c));
    return got;
}

}  // namespace

// A small file is read once: later openings of the same name are served
// from the cache (the file may even be gone), with its name, identity,
// seeks and end of file as from the file itself.
TEST(FileCache, LaterOpeningsReadTheKeptBytes) {
    const std::string d = omftest::temp_dir("fileio-cache");
    const std::vector<std::uint8_t> bytes = two_records(600);
    put_bytes(d + "/Small.obj", bytes);
    const zsys::FileId id = *zsys::file_id(d + "/Small.obj");

    zc::FileCache cache;
    zc::RecordReader in(zc::Flavor::Linker);
    in.cache = &cache;
    ASSERT_TRUE(in.bf_open(d + "/small.obj"));   // found ignoring case, then kept
    EXPECT_NE(cache.find(d + "/small.obj"), nullptr);
    in.bf_close();
    std::filesystem::remove(d + "/Small.obj");

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(in.bf_open(d + "/small.obj"));
        EXPECT_TRUE(in.is_open());
        EXPECT_EQ(in.file_name(), d + "/Small.obj");
        EXPECT_EQ(*in.file_id(), id);
        EXPECT_EQ(read_two(in), bytes);
        EXPECT_EQ(in.position(), bytes.size());
        // Back into the file, then past its end.
        ASSERT_TRUE(in.bf_seek(6, false));
        EXPECT_EQ(in.readtyp(), 0x88);
        EXPECT_EQ(in.readlen(), 603u);
        in.skip_rec();
        ASSERT_TRUE(in.bf_seek(static_cast<std::uint32_t>(bytes.size()) + 100, false));
        EXPECT_EQ(in.position(), bytes.size() + 100);
        EXPECT_EQ(in.bf_getc(), -1);
        ASSERT_TRUE(in.bf_seek(0, false));
        EXPECT_EQ(in.readtyp(), 0x80);
        in.bf_close();
        EXPECT_FALSE(in.is_open());
        EXPECT_EQ(in.bf_getc(), -1);
        EXPECT_FALSE(in.bf_seek(0, false));
    }
    // A name never opened is still looked for on disk.
    EXPECT_FALSE(in.bf_open(d + "/small2.obj"));
}

// Files the cache does not keep (a large file, and anything when no cache
// is given) are read whole at the opening too, for the reader alone: what
// happens to the file afterwards is not seen.
TEST(FileCache, LargeFilesAndNoCacheAreReadWholeForTheReader) {
    const std::string d = omftest::temp_dir("fileio-nocache");
    const std::vector<std::uint8_t> big = two_records(static_cast<std::size_t>(zc::FileCache::kMaxFile));
    put_bytes(d + "/big.obj", big);
    const std::vector<std::uint8_t> small = two_records(10);
    put_bytes(d + "/small.obj", small);

    zc::FileCache cache;
    zc::RecordReader in(zc::Flavor::Linker);
    in.cache = &cache;
    ASSERT_TRUE(in.bf_open(d + "/big.obj"));
    EXPECT_EQ(cache.find(d + "/big.obj"), nullptr);
    std::filesystem::resize_file(d + "/big.obj", 10);
    EXPECT_EQ(read_two(in), big);
    ASSERT_TRUE(in.bf_seek(6, false));
    EXPECT_EQ(in.readtyp(), 0x88);
    in.bf_close();

    zc::RecordReader plain(zc::Flavor::Linker);
    ASSERT_TRUE(plain.bf_open(d + "/small.obj"));
    std::filesystem::remove(d + "/small.obj");
    EXPECT_EQ(read_two(plain), small);
    plain.bf_close();
    put_bytes(d + "/small.obj", small);
    ASSERT_TRUE(plain.bf_open(d + "/small.obj"));
    EXPECT_EQ(read_two(plain), small);
    plain.bf_close();
    std::filesystem::remove(d + "/small.obj");
    EXPECT_FALSE(plain.bf_open(d + "/small.obj"));
}

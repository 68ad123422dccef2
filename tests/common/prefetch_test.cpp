// Reading ahead: the guess of a command's inputs, the bytes handed over in order, names passed over, files never read ahead, and the record reader's use of them.
#include "common/omf/prefetch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/omf/recread.h"
#include "support/omf_builder.h"

namespace {

// Writes n files f0000.obj ... into d, each with bytes of its own.
std::vector<std::string> make_files(const std::string& d, int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        char b[32];
        std::snprintf(b, sizeof b, "/f%04d.obj", i);
        names.push_back(d + b);
        std::FILE* f = std::fopen(names.back().c_str(), "wb");
        // File i holds i % 37 + 1 bytes counting up from i, so no file is empty and neighbours
        // differ. File 15 has 16 bytes, file 16 has 17 and file 38 has 2, sizes that the test with
        // the 16-byte limit relies on.
        for (int k = 0; k <= i % 37; ++k) std::fputc((i + k) & 0xFF, f);
        std::fclose(f);
    }
    return names;
}

// The result is dereferenced unchecked, so the name must be that of a readable file.
std::vector<std::uint8_t> bytes_of(const std::string& name) { return *zsys::read_whole_file(name); }

std::vector<std::uint8_t> as_vector(const zc::FileBytes& b) { return {b.data(), b.data() + b.size()}; }

}  // namespace

TEST(Prefetch, GuessesTheInputsOfALinkCommand) {
    // A name without an extension gets .obj, and the dot in dir.x does not count as one. The
    // library with its module list and the @ name are left out, and TO ends the inputs, so
    // out.lnk, p.mp1 and e are not guessed.
    EXPECT_EQ(zc::guess_link_inputs("a, b.obj,\r\n dir.x/c & lib.lib(m1, m2) @more d.o TO out.lnk PRINT(p.mp1) e"),
              (std::vector<std::string>{"a.obj", "b.obj", "dir.x/c.obj", "d.o"}));
    EXPECT_TRUE(zc::guess_link_inputs("").empty());
    EXPECT_EQ(zc::guess_link_command_inputs({"x", "y.o,", "to", "z"}), (std::vector<std::string>{"x.obj", "y.o"}));
    EXPECT_TRUE(zc::guess_link_command_inputs({}).empty());
    const std::string d = omftest::temp_dir("prefetch-guess");
    std::FILE* f = std::fopen((d + "/cmd.BAT").c_str(), "wb");
    // The byte 0x1A ends the command text, so r is no input. The file is cmd.BAT but is asked for
    // as cmd, so the lookup has to add the extension and ignore its case.
    std::fputs("p, q\x1Ar", f);
    std::fclose(f);
    EXPECT_EQ(zc::guess_link_command_inputs({"@" + d + "/cmd"}), (std::vector<std::string>{"p.obj", "q.obj"}));
    EXPECT_TRUE(zc::guess_link_command_inputs({"@" + d + "/none"}).empty());
}

TEST(Prefetch, HandsOverEveryFileInOrder) {
    const std::string d = omftest::temp_dir("prefetch-order");
    const std::vector<std::string> names = make_files(d, 300);
    zc::Prefetch p(names, 3, 256 * 1024);
    ASSERT_GT(p.workers(), 0u);
    for (const std::string& n : names) {
        zc::FileBytes got;
        zsys::FileId id;
        // Starts false so that the check below proves take() set it.
        bool close_ok = false;
        ASSERT_TRUE(p.take(n, got, id, close_ok)) << n;
        EXPECT_EQ(as_vector(got), bytes_of(n));
        EXPECT_EQ(id, *zsys::file_id(n));
        EXPECT_TRUE(close_ok);
    }
}

TEST(Prefetch, PassesOverNamesAndLeavesOtherFilesToTheRun) {
    const std::string d = omftest::temp_dir("prefetch-pass");
    std::vector<std::string> names = make_files(d, 40);
    names[5] = d + "/missing.obj";
    names[6] = d + "/fifo.obj";
    ASSERT_EQ(::mkfifo(names[6].c_str(), 0600), 0);
    names[7] = d;   // a folder
    zc::Prefetch p(names, 2, 16);   // files above 16 bytes are not read ahead
    zc::FileBytes got;
    zsys::FileId id;
    bool close_ok = false;
    // A name outside the list is refused without moving the place in it, or names[1] could not be
    // taken next.
    EXPECT_FALSE(p.take(d + "/other.obj", got, id, close_ok));   // not in the list
    EXPECT_TRUE(p.take(names[1], got, id, close_ok));             // names[0] passed over
    EXPECT_EQ(as_vector(got), bytes_of(names[1]));
    EXPECT_FALSE(p.take(names[5], got, id, close_ok));
    EXPECT_FALSE(p.take(names[6], got, id, close_ok));
    // The FIFO was never opened for reading: a writer finds no reader.
    const int w = ::open(names[6].c_str(), O_WRONLY | O_NONBLOCK);
    // O_NONBLOCK makes the open fail at once when the FIFO has no reader; a plain open would wait
    // for one and hang the test.
    EXPECT_EQ(w, -1);
    if (w >= 0) ::close(w);
    EXPECT_FALSE(p.take(names[7], got, id, close_ok));
    EXPECT_FALSE(p.take(names[0], got, id, close_ok));   // behind the run now
    EXPECT_TRUE(p.take(names[15], got, id, close_ok));   // 16 bytes
    EXPECT_FALSE(p.take(names[16], got, id, close_ok));  // 17 bytes
    // This file has 38 % 37 + 1 = 2 bytes, so it is under the limit: the refusals before it have
    // not ended the reading ahead.
    EXPECT_TRUE(p.take(names[38], got, id, close_ok));
    EXPECT_EQ(as_vector(got), bytes_of(names[38]));
}

TEST(Prefetch, StopsWithFilesStillAhead) {
    const std::string d = omftest::temp_dir("prefetch-stop");
    const std::vector<std::string> names = make_files(d, 500);
    for (int round = 0; round < 5; ++round) {
        zc::Prefetch p(names, 3, 256 * 1024);
        zc::FileBytes got;
        zsys::FileId id;
        bool close_ok = false;
        // After one take out of 500 names p goes out of scope, so its destructor has to cope with
        // files nobody asked for.
        EXPECT_TRUE(p.take(names[round * 3], got, id, close_ok));
    }
    zc::Prefetch none(std::vector<std::string>(names.begin(), names.begin() + 3), 3, 256 * 1024);
    EXPECT_EQ(none.workers(), 0u);   // a short list starts no thread
}

TEST(Prefetch, RecordReaderTakesTheFilesReadAhead) {
    const std::string d = omftest::temp_dir("prefetch-reader");
    const std::vector<std::string> names = make_files(d, 100);
    zc::FileCache cache;
    cache.read_ahead(names);
    // The second pass opens names that the first pass already left in the cache, and must read the
    // same bytes and file id.
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& n : names) {
            zc::RecordReader r(zc::Flavor::Linker);
            r.cache = &cache;
            ASSERT_TRUE(r.bf_open(n));
            EXPECT_EQ(r.file_id(), zsys::file_id(n));
            std::vector<std::uint8_t> got;
            // c is an int so that a data byte 0xFF stays apart from the negative value at the end
            // of the file.
            for (int c; (c = r.bf_getc()) >= 0;) got.push_back(static_cast<std::uint8_t>(c));
            EXPECT_EQ(got, bytes_of(n));
            r.bf_close();
            ASSERT_NE(cache.find(n), nullptr);
        }
    }
}

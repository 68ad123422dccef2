// Record writer: framing, large records, collected output, patches and
// fatal failures in both programs' settings.
#include "common/omf/recwrite.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "support/omf_builder.h"

using omftest::Bytes;
using omftest::Rec;
using zc::Flavor;
using zc::RecordWriter;

namespace {

struct WriteFault {};
struct TooLong {};

const char* flavor_name(Flavor f) { return f == Flavor::Linker ? "linker" : "locator"; }

// Puts a record the way every output routine does: type, placeholder,
// body, end.
void put_rec(RecordWriter& out, const Rec& r) {
    out.put_byte(r.type());
    out.put_word(0);
    out.put_bytes(r.body().data(), r.body().size());
    out.end_record();
}

// Creates an output file, runs `fill`, closes it and returns its bytes.
Bytes written(Flavor f, const std::function<void(RecordWriter&)>& fill) {
    std::string path = omftest::temp_dir(std::string("recwrite-") + flavor_name(f)) + "/out.lnk";
    RecordWriter out(f);
    out.on_write_error = [] { throw WriteFault{}; };
    out.on_too_long = [] { throw TooLong{}; };
    EXPECT_TRUE(out.of_create(path));
    fill(out);
    EXPECT_TRUE(out.close());
    return omftest::read_file(path);
}

Bytes pattern(std::size_t n, unsigned seed = 0) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + seed + i / 256);
    return b;
}

const Flavor kBoth[] = {Flavor::Linker, Flavor::Locator};

}  // namespace

TEST(RecordWriter, SmallRecordsExactBytes) {
    for (Flavor f : kBoth) {
        Bytes file = written(f, [](RecordWriter& out) {
            out.put_byte(0x96);
            out.put_word(0);
            out.put_name("");
            out.end_record();
            out.put_byte(0x8A);
            out.put_word(0);
            out.end_record();
        });
        EXPECT_EQ(file, (Bytes{0x96, 0x02, 0x00, 0x00, 0x68, 0x8A, 0x01, 0x00, 0x75})) << flavor_name(f);
    }
}

TEST(RecordWriter, FieldWriters) {
    Rec want(0x9C);
    want.idx(0).idx(127).idx(128).idx(32767).w(0xBEEF).whi(0xBEEF).dw(0x12345678).name("SEG").raw({0xFF, 0x00});
    for (Flavor f : kBoth) {
        Bytes file = written(f, [](RecordWriter& out) {
            out.put_byte(0x9C);
            out.put_word(0);
            for (unsigned v : {0u, 127u, 128u, 32767u}) out.put_index(static_cast<std::uint16_t>(v));
            out.put_word(0xBEEF);
            out.put_word_hi(0xBEEF);
            out.put_dword(0x12345678);
            out.put_name("SEG");
            const std::uint8_t raw[] = {0xFF, 0x00};
            out.put_bytes(raw, 2);
            out.end_record();
        });
        EXPECT_EQ(file, want.bytes()) << flavor_name(f);
    }
    // The index forms as they stand in the file.
    EXPECT_EQ(Bytes(want.body().begin(), want.body().begin() + 6), (Bytes{0x00, 0x7F, 0x80, 0x80, 0xFF, 0xFF}));
}

// Bodies around the programs' record buffer sizes (1048 and 4120 bytes from
// the type byte on), the largest possible body, and enough records to pass
// many output blocks; every record is exact and follows the one before.
TEST(RecordWriter, RecordsOfEverySize) {
    const std::vector<std::size_t> sizes = {0,    1,    1044, 1045, 1046, 1047, 4116,  4117,  4118,
                                            4119, 9000, 2,    65534, 70,  65533, 30000, 40000, 5};
    omftest::Image want;
    for (std::size_t i = 0; i < sizes.size(); ++i) want.add(Rec(0xA0).raw(pattern(sizes[i], static_cast<unsigned>(i))));
    for (int r = 0; r < 500; ++r) want.add(Rec(0x9C).w(static_cast<unsigned>(r)).raw(pattern(r % 37)));
    for (Flavor f : kBoth) {
        Bytes file = written(f, [&](RecordWriter& out) {
            std::uint32_t pos = 0;
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                put_rec(out, Rec(0xA0).raw(pattern(sizes[i], static_cast<unsigned>(i))));
                pos += static_cast<std::uint32_t>(sizes[i] + 4);
                ASSERT_EQ(out.position(), pos) << "record " << i;
            }
            for (int r = 0; r < 500; ++r) {
                // Field by field this time.
                out.put_byte(0x9C);
                out.put_word(0);
                out.put_word(static_cast<std::uint16_t>(r));
                for (std::uint8_t b : pattern(r % 37)) out.put_byte(b);
                out.end_record();
            }
        });
        ASSERT_EQ(file.size(), want.data.size()) << flavor_name(f);
        EXPECT_TRUE(file == want.data) << flavor_name(f);
        auto split = omftest::split_records(file);
        EXPECT_TRUE(split.ok);
        for (const auto& r : split.recs) EXPECT_TRUE(r.checksum_ok) << "record at " << r.offset;
    }
}

TEST(RecordWriter, BodyBeyondTheLengthFieldIsFatal) {
    for (Flavor f : kBoth) {
        // One byte at a time and as a block: 65534 body bytes fit (length
        // field 65535), one more does not.
        Bytes body(65534, 0x11);
        for (bool bytewise : {true, false}) {
            std::string path = omftest::temp_dir("recwrite-long") + "/out.lnk";
            RecordWriter out(f);
            out.on_too_long = [] { throw TooLong{}; };
            ASSERT_TRUE(out.of_create(path));
            out.put_byte(0xA0);
            out.put_word(0);
            if (bytewise)
                for (std::uint8_t b : body) out.put_byte(b);
            else
                out.put_bytes(body.data(), body.size());
            if (bytewise)
                EXPECT_THROW(out.put_byte(0x11), TooLong) << flavor_name(f);
            else
                EXPECT_THROW(out.put_bytes(body.data(), 1), TooLong) << flavor_name(f);
        }
    }
    // Without a hook the run ends with the program's status and its text.
    for (Flavor f : kBoth) {
        zsys::CaptureConsole con;
        RecordWriter out(f);
        out.console = &con;
        ASSERT_TRUE(out.of_create(omftest::temp_dir("recwrite-long2") + "/out.lnk"));
        out.put_byte(0xA0);
        out.put_word(0);
        Bytes big(70000);
        try {
            out.put_bytes(big.data(), big.size());
            ADD_FAILURE() << "no error";
        } catch (const zsys::ExitRun& e) {
            EXPECT_EQ(e.status, f == Flavor::Linker ? 2 : 1);
        }
        EXPECT_NE(con.out.find("RECORD TOO LONG"), std::string::npos);
    }
}

// Patches on records already in the file and on records still collected,
// with the checksum correction of each program's layout.
TEST(RecordWriter, PatchesCorrectTheChecksum) {
    enum Kind { Byte, Word, Dword };
    struct Case {
        const char* what;
        Kind kind;
        std::size_t at;        // body offset of the patched value
        std::uint32_t value;
    };
    // The patched record: a 20-byte body, the layout patch_dword expects.
    const Bytes body = pattern(20, 5);
    const std::vector<Case> cases = {
        {"byte", Byte, 18, 0xA5},         // low byte of the last word (locator layout)
        {"byte, same value", Byte, 18, body[18]},
        {"byte in the middle", Byte, 7, 0x00},
        {"dword", Dword, 0, 0xDEADBEEF},
        {"word", Word, 4, 0x1234},
    };
    for (Flavor f : kBoth) {
        for (bool in_file : {true, false}) {
            for (const Case& c : cases) {
                if (f == Flavor::Locator && c.kind == Byte && c.at != 18) continue;  // fixed layout
                std::uint32_t rec_at = 0;
                std::size_t filler = in_file ? 200000 : 100;
                Bytes file = written(f, [&](RecordWriter& out) {
                    put_rec(out, Rec(0x6E).raw({1, 2, 3}));
                    rec_at = out.position();
                    put_rec(out, Rec(0x6E).raw(body));
                    for (std::size_t n = 0; n < filler; n += 1000) put_rec(out, Rec(0xA0).raw(pattern(996)));
                    std::uint32_t off = rec_at + 3 + static_cast<std::uint32_t>(c.at);
                    std::uint32_t before = out.position();
                    if (c.kind == Byte)
                        out.patch_byte(off, static_cast<std::uint8_t>(c.value),
                                       static_cast<std::uint32_t>(body.size() - c.at - 1));
                    else if (c.kind == Word)
                        out.patch_word(off, static_cast<std::uint16_t>(c.value));
                    else
                        out.patch_dword(off, c.value);
                    EXPECT_EQ(out.position(), before);
                    put_rec(out, Rec(0x8A).b(0xC1));   // goes right after the rest
                });
                std::string what = std::string(flavor_name(f)) + (in_file ? " in file: " : " pending: ") + c.what;
                auto split = omftest::split_records(file);
                ASSERT_TRUE(split.ok) << what;
                ASSERT_GE(split.recs.size(), 3u);
                Bytes want = body;
                std::size_t width = c.kind == Byte ? 1 : c.kind == Word ? 2 : 4;
                for (std::size_t i = 0; i < width; ++i) want[c.at + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
                EXPECT_EQ(split.recs[1].offset, rec_at) << what;
                EXPECT_EQ(split.recs[1].body, want) << what;
                // A word patch (the length of a record) leaves the sum
                // alone; the others keep the record summing to zero.
                if (c.kind != Word) {
                    EXPECT_TRUE(split.recs[1].checksum_ok) << what;
                }
                for (std::size_t i = 0; i < split.recs.size(); ++i) {
                    if (i != 1) {
                        EXPECT_TRUE(split.recs[i].checksum_ok) << what << ", record " << i;
                    }
                }
                EXPECT_EQ(split.recs.back().type, 0x8A) << what;
                EXPECT_EQ(split.recs.back().offset + 5, file.size()) << what;
                if (c.what == std::string("byte, same value")) {
                    EXPECT_TRUE(split.recs[1].body == body && split.recs[1].checksum_ok) << what;
                }
            }
        }
    }
}

TEST(RecordWriter, LinkerPatchByteTakesTheChecksumDistance) {
    // Same call, two layouts: the linker finds the checksum 1 + distance
    // bytes on, the locator always 2 bytes on.
    for (Flavor f : kBoth) {
        Bytes file = written(f, [](RecordWriter& out) {
            put_rec(out, Rec(0x70).raw({9, 8, 7, 6, 5, 4}));
            out.patch_byte(3 + 4, 0x40, 1);
        });
        auto split = omftest::split_records(file);
        ASSERT_EQ(split.recs.size(), 1u);
        EXPECT_EQ(split.recs[0].body, (Bytes{9, 8, 7, 6, 0x40, 4}));
        EXPECT_TRUE(split.recs[0].checksum_ok) << flavor_name(f);
    }
}

TEST(RecordWriter, FailedWritesAreFatal) {
    // The collected output meets the full device at a block boundary or at
    // the close, whichever comes first.
    for (Flavor f : kBoth) {
        for (std::size_t total : {std::size_t{100}, std::size_t{300000}}) {
            RecordWriter out(f);
            int calls = 0;
            out.on_write_error = [&] {
                ++calls;
                throw WriteFault{};
            };
            ASSERT_TRUE(out.of_create("/dev/full"));
            bool thrown = false;
            try {
                for (std::size_t n = 0; n < total; n += 1000) put_rec(out, Rec(0xA0).raw(pattern(996)));
                out.close();
            } catch (const WriteFault&) {
                thrown = true;
            }
            EXPECT_TRUE(thrown) << flavor_name(f) << " " << total;
            EXPECT_EQ(calls, 1);
            // A later close (the error path closing the files) reports no more.
            EXPECT_FALSE(out.close());
            EXPECT_EQ(calls, 1);
        }
    }
}

TEST(RecordWriter, DefaultWriteFailure) {
    for (Flavor f : kBoth) {
        zsys::CaptureConsole con;
        RecordWriter out(f);
        out.console = &con;
        ASSERT_TRUE(out.of_create("/dev/full"));
        put_rec(out, Rec(0x96).name(""));
        try {
            out.close();
            ADD_FAILURE() << "no error";
        } catch (const zsys::ExitRun& e) {
            EXPECT_EQ(e.status, f == Flavor::Linker ? 2 : 1);
        }
        // The program's text, then the file and why.
        EXPECT_EQ(con.out, f == Flavor::Linker ? " ERROR : WRITE ERROR OR MEMORY OVERFLOW \n"
                                                 "  FILE:  /dev/full (No space left on device)\n"
                                               : "\a\a\a ERROR : MEMORY OVERFLOW OR WRITE ERROR\n"
                                                 "  File:  /dev/full (No space left on device)\n");
        EXPECT_TRUE(zsys::file_exists("/dev/full"));
    }
}

// Writes into a regular file that stops growing at 100000 bytes and exits
// with the run's status * 10, plus 1 when the file is there and holds what
// it held before (`old`), plus 2 when anything else is in its folder.
[[noreturn]] static void write_past_limit(Flavor f, const std::string& path, const Bytes& old) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &lim);
    RecordWriter out(f);
    if (!out.of_create(path)) _exit(99);
    int status = 0;
    try {
        for (int n = 0; n < 300; ++n) put_rec(out, Rec(0xA0).raw(pattern(996)));
        out.close();
    } catch (const zsys::ExitRun& e) {
        status = e.status;
    }
    const bool kept = zsys::file_exists(path) && omftest::read_file(path) == old;
    std::size_t others = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        if (e.path() != path) ++others;
    _exit(status * 10 + (kept ? 1 : 0) + (others ? 2 : 0));
}

// A regular file that stops growing: the output is not completed, its
// temporary goes, and a file of its name keeps what it had.  Run in a child
// process with a file size limit.
TEST(RecordWriter, FailedOutputLeavesTheOldFile) {
    for (Flavor f : kBoth) {
        for (bool had_file : {false, true}) {
            std::string path = omftest::temp_dir(std::string("recwrite-limit-") + flavor_name(f)) + "/out.abs";
            const Bytes old(had_file ? 5000 : 0, 0x5A);
            if (had_file) omftest::write_file(path, old);
            const int status = f == Flavor::Linker ? 2 : 1;
            EXPECT_EXIT(write_past_limit(f, path, old), ::testing::ExitedWithCode(status * 10 + (had_file ? 1 : 0)), "")
                << flavor_name(f) << (had_file ? " over a file" : " new");
        }
    }
}

TEST(RecordWriter, UnfinishedRecordIsNotWritten) {
    Bytes file = written(Flavor::Linker, [](RecordWriter& out) {
        put_rec(out, Rec(0x96).name("A"));
        out.put_byte(0xA0);
        out.put_word(0);
        out.put_byte(1);
    });
    EXPECT_EQ(file, Rec(0x96).name("A").bytes());
}

TEST(RecordWriter, CreatingAnotherFileCompletesTheFirst) {
    std::string dir = omftest::temp_dir("recwrite-reopen");
    RecordWriter out(Flavor::Locator);
    ASSERT_TRUE(out.of_create(dir + "/a.abs"));
    put_rec(out, Rec(0x96).name("A"));
    ASSERT_TRUE(out.of_create(dir + "/b.abs"));
    EXPECT_EQ(out.position(), 0u);
    put_rec(out, Rec(0x96).name("B"));
    EXPECT_TRUE(out.close());
    EXPECT_EQ(omftest::read_file(dir + "/a.abs"), Rec(0x96).name("A").bytes());
    EXPECT_EQ(omftest::read_file(dir + "/b.abs"), Rec(0x96).name("B").bytes());
}

// Record reader: input read whole, seeks, record frame and field checks in
// both programs' settings.
#include "common/omf/recread.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/omf_builder.h"

using omftest::Bytes;
using omftest::Rec;
using zc::Flavor;
using zc::RecordReader;

namespace {

// Carries the number given to on_error out of the parse as an exception.
struct Fault {
    int n;
};

const char* flavor_name(Flavor f) { return f == Flavor::Linker ? "linker" : "locator"; }

// Opens a reader on a file holding `data`; faults throw Fault.
class Input {
public:
    Input(Flavor f, const Bytes& data, const std::string& tag) : in(f) {
        path = omftest::temp_dir("recread-" + tag) + "/in.obj";
        omftest::write_file(path, data);
        // A constructor cannot use the ASSERT macros, so a failed open is only recorded here and
        // the test goes on.
        EXPECT_TRUE(in.bf_open(path));
        // The hook throws and so never returns to the reader, which means a parse stops at its
        // first fault.
        in.on_error = [](int n) { throw Fault{n}; };
    }
    RecordReader in;
    std::string path;
};

// Runs a parse and gives the fault number, 0 when none.
int fault_of(Flavor f, const Bytes& data, const std::function<void(RecordReader&)>& parse) {
    // The reader is opened outside the try block, so only faults raised by the parse count. Each
    // call gets a new reader, and nothing carries over from one case to the next.
    Input t(f, data, flavor_name(f));
    try {
        parse(t.in);
    } catch (const Fault& e) {
        return e.n;
    }
    return 0;
}

// Reads the three bytes that open a record, the type and then the length. The order is fixed, and
// the field readers need both done first because the length sets how much of the record is left.
void head(RecordReader& in) {
    in.readtyp();
    in.readlen();
}

Bytes pattern(std::size_t n) {
    Bytes b(n);
    // The i / 251 term breaks the period of 256 that i * 7 has in a byte: byte 0 is 3, byte 256 is
    // 4 and byte 512 is 5. Data taken from a wrong 256 or 512-byte block therefore does not match.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3 + i / 251);
    return b;
}

}  // namespace

TEST(RecordReader, FrameAndFieldFaults) {
    struct Case {
        const char* what;
        Bytes data;
        std::function<void(RecordReader&)> parse;
        int linker, locator;
    };
    Bytes cut_body = Rec(0x96).raw({1, 2, 3, 4, 5}).bytes();
    // The whole record has 9 bytes: type, two length bytes, five of body and the checksum. Cut to
    // 6 it ends after three body bytes while its length still claims six more.
    cut_body.resize(6);
    Bytes no_checksum = Rec(0x96).raw({1, 2}).bytes();
    // Only the checksum is missing, so the word reads well and the fault comes from chksum().
    no_checksum.pop_back();
    // The two numbers are the expected faults, linker first, with 0 for none. The linker tells a
    // broken frame (23) from a wrong checksum (6) and accepts a COMENT with a wrong checksum; the
    // locator gives 12 for each of these. A length of 0 is a fault because the length counts the
    // checksum, so 1 is the least a record can have.
    const std::vector<Case> cases = {
        {"well formed, read field by field", Rec(0x96).b(1).w(0x1234).name("AB"),
         [](RecordReader& in) { head(in); in.readb(); in.readw(); in.readname(); in.chksum(); }, 0, 0},
        {"length 0", {0x96, 0x00, 0x00}, [](RecordReader& in) { head(in); in.chksum(); }, 23, 12},
        {"parser stops before the end", Rec(0x96).raw({1, 2, 3}),
         [](RecordReader& in) { head(in); in.readb(); in.chksum(); }, 23, 12},
        {"wrong checksum", Rec(0x96).raw({1, 2}).bytes_bad_checksum(), [](RecordReader& in) { head(in); in.skip_rec(); }, 6,
         12},
        {"COMENT with a wrong checksum", Rec(0x88).raw({0, 0, 'x'}).bytes_bad_checksum(),
         [](RecordReader& in) { head(in); in.skip_rec(); }, 0, 12},
        {"end of file for the type", {}, [](RecordReader& in) { in.readtyp(); }, 23, 12},
        {"end of file in the length", {0x96, 0x05}, [](RecordReader& in) { head(in); }, 23, 12},
        {"end of file in the body", cut_body, [](RecordReader& in) { head(in); in.skip_rec(); }, 23, 12},
        {"end of file in a word", {0x96, 0x03, 0x00, 0x01}, [](RecordReader& in) { head(in); in.readw(); }, 23, 12},
        {"end of file for the checksum", no_checksum, [](RecordReader& in) { head(in); in.readw(); in.chksum(); }, 23,
         12},
        {"word past the record", Rec(0x96).b(1), [](RecordReader& in) { head(in); in.readb(); in.readw(); }, 23, 12},
        {"double word past the record", Rec(0x96).w(1), [](RecordReader& in) { head(in); in.readdw(); }, 23, 12},
        {"bytes past the record", Rec(0xA0).raw({1, 2, 3, 4}),
         [](RecordReader& in) { head(in); std::uint8_t b[10]; in.readn(b, sizeof b); }, 23, 12},
        {"name longer than its record", Rec(0x96).b(10).str("AB"), [](RecordReader& in) { head(in); in.readname(); },
         23, 12},
        {"index cut by the record end", Rec(0x8C).b(0x81), [](RecordReader& in) { head(in); in.readidx(); in.readb(); },
         23, 12},
        {"size field with first byte 0x82", Rec(0xB0).raw({0x82, 1, 2}), [](RecordReader& in) { head(in); in.readsize(); },
         23, 12},
        {"size field cut by the record end", Rec(0xB0).raw({0x84, 0x34}),
         [](RecordReader& in) { head(in); in.readsize(); }, 23, 12},
        {"skipping to the next record past its end", Rec(0x96).raw({1, 2}),
         [](RecordReader& in) { head(in); in.skip_rec(); head(in); }, 23, 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fault_of(Flavor::Linker, c.data, c.parse), c.linker) << "linker: " << c.what;
        EXPECT_EQ(fault_of(Flavor::Locator, c.data, c.parse), c.locator) << "locator: " << c.what;
    }
}

// The input position at a fault (shown with error 23) lies after the byte
// that was read past the record, or at the end of the file.
TEST(RecordReader, FaultPositionFollowsTheLastByteRead) {
    struct Case {
        const char* what;
        Bytes data;
        std::function<void(RecordReader&)> parse;
        std::uint32_t position;
    };
    // A small valid record to put behind the faulty one, so that there are bytes to read past the
    // record's end and the fault is not just the end of the file.
    Bytes next = Rec(0x8A).b(0).bytes();
    auto then_next = [&](Bytes b) {
        b.insert(b.end(), next.begin(), next.end());
        return b;
    };
    Bytes four = Rec(0xA0).raw({1, 2, 3, 4}).bytes();   // 8 bytes
    // The checksum still counts as part of the record, so a field may run into it before the
    // fault. For the word case the record has 5 bytes: the byte ends at 4, the word takes the
    // checksum as its first half, and its second half is the byte past the record, giving 6. Ten
    // bytes asked of the 8-byte record give 9 when another record follows and 8 when the file ends
    // there.
    const std::vector<Case> cases = {
        {"length 0, more records follow", then_next({0x96, 0x00, 0x00}), [](RecordReader& in) { head(in); in.chksum(); },
         4},
        {"length 0 at the end of the file", {0x96, 0x00, 0x00}, [](RecordReader& in) { head(in); in.chksum(); }, 3},
        {"word reaching into the next record", then_next(Rec(0x96).b(1).bytes()),
         [](RecordReader& in) { head(in); in.readb(); in.readw(); }, 6},
        {"bytes reaching into the next record", then_next(four),
         [](RecordReader& in) { head(in); std::uint8_t b[10]; in.readn(b, sizeof b); }, 9},
        {"bytes reaching past the end of the file", four,
         [](RecordReader& in) { head(in); std::uint8_t b[10]; in.readn(b, sizeof b); }, 8},
        {"name reaching into the next record", then_next(Rec(0x96).b(10).str("AB").bytes()),
         [](RecordReader& in) { head(in); in.readname(); }, 8},
        {"no record at all", {}, [](RecordReader& in) { in.readtyp(); }, 0},
    };
    for (Flavor f : {Flavor::Linker, Flavor::Locator}) {
        for (const Case& c : cases) {
            Input t(f, c.data, "faultpos");
            // The parse runs on a reader kept here, not through fault_of(), because the position
            // has to be asked of the same reader after the throw.
            EXPECT_THROW(c.parse(t.in), Fault) << c.what;
            EXPECT_EQ(t.in.position(), c.position) << flavor_name(f) << ": " << c.what;
        }
    }
}

TEST(RecordReader, FieldValues) {
    struct Case {
        const char* what;
        Bytes body;
        std::function<std::uint32_t(RecordReader&)> field;
        std::uint32_t value;
    };
    auto idx = [](RecordReader& in) -> std::uint32_t { return in.readidx(); };
    auto size = [](RecordReader& in) { return in.readsize(); };
    // An index below 0x80 is one byte; otherwise the low seven bits of the first byte are the high
    // part, so FF FF gives 127 * 256 + 255 = 32767, and 80 00 is a valid way to write 0. A size
    // starting with 0x81, 0x84 or 0x88 is followed by two, three or four bytes, lowest first.
    const std::vector<Case> cases = {
        {"index 7F", {0x7F}, idx, 127},
        {"index 80 80", {0x80, 0x80}, idx, 128},
        {"index FF FF", {0xFF, 0xFF}, idx, 32767},
        {"index 80 00", {0x80, 0x00}, idx, 0},
        {"size below 0x80", {0x7F}, size, 0x7F},
        {"size 0x81", {0x81, 0x34, 0x12}, size, 0x1234},
        {"size 0x84", {0x84, 0x34, 0x12, 0x56}, size, 0x561234},
        {"size 0x88", {0x88, 0x78, 0x56, 0x34, 0x12}, size, 0x12345678},
        {"word", {0x34, 0x12}, [](RecordReader& in) -> std::uint32_t { return in.readw(); }, 0x1234},
        {"double word", {0x78, 0x56, 0x34, 0x12}, [](RecordReader& in) { return in.readdw(); }, 0x12345678},
    };
    for (Flavor f : {Flavor::Linker, Flavor::Locator}) {
        for (const Case& c : cases) {
            Input t(f, Rec(0xB0).raw(c.body), "values");
            EXPECT_EQ(t.in.readtyp(), 0xB0);
            // The length counts the body and the checksum, hence the + 1.
            EXPECT_EQ(t.in.readlen(), c.body.size() + 1);
            EXPECT_EQ(c.field(t.in), c.value) << flavor_name(f) << ": " << c.what;
            // The field must take exactly the body, leaving the checksum byte alone; a reader that
            // took too few or too many bytes would show here even with the right value.
            EXPECT_EQ(t.in.rec_left, 1u) << c.what;
            t.in.chksum();
            EXPECT_EQ(t.in.rec_left, 0u);
            // The checksum byte is chosen so that the bytes of a record, from the type on, add up
            // to 0 modulo 256.
            EXPECT_EQ(t.in.rec_chksum, 0);
            // The body and four more bytes: the type, two for the length and the checksum.
            EXPECT_EQ(t.in.position(), c.body.size() + 4);
        }
    }
}

TEST(RecordReader, ComentFlagOnlyInTheLinker) {
    Bytes data = Rec(0x88).raw({0, 0}).bytes();
    for (Flavor f : {Flavor::Linker, Flavor::Locator}) {
        Input t(f, data, "coment");
        // The flag is set by the type alone, before the length is read.
        t.in.readtyp();
        EXPECT_EQ(t.in.rec_is_coment, f == Flavor::Linker);
    }
}

// Records of every size, around 512-byte boundaries and the largest body a
// record can have, read with each field reader in turn.
TEST(RecordReader, RecordsOfEverySize) {
    // A record takes its body and 4 bytes more, so bodies of 508 and 512 make records of 512 and
    // 516. A body of 65534 with its checksum gives 65535, the largest length two bytes can hold.
    // The mixed order makes records start at uneven places: the second starts at 4, the third at
    // 9.
    std::vector<std::size_t> sizes = {0, 1, 508, 509, 510, 2000, 65534, 3, 700, 511, 512, 513, 9000};
    omftest::Image img;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        starts.push_back(img.data.size());
        Bytes body = pattern(sizes[i] + i);
        body.resize(sizes[i]);
        img.add(Rec(0xA0).raw(body));
    }
    for (Flavor f : {Flavor::Linker, Flavor::Locator}) {
        Input t(f, img.data, "blocks");
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            // Starting exactly where the image put the record proves that the one before was
            // consumed to its checksum and no further.
            ASSERT_EQ(t.in.position(), starts[i]);
            Bytes want = pattern(sizes[i] + i);
            want.resize(sizes[i]);
            ASSERT_EQ(t.in.readtyp(), 0xA0);
            ASSERT_EQ(t.in.readlen(), sizes[i] + 1);
            Bytes got(sizes[i]);
            // The record's number picks the way to read: one block, byte by byte, or half as a
            // block and the rest by bytes, which checks that both ways share one position. Record
            // 0 asks for a block of 0 bytes, which must leave the checksum unread; the largest
            // record, number 6, is read as one block.
            if (i % 3 == 0) {
                t.in.readn(got.data(), got.size());
            } else if (i % 3 == 1) {
                for (auto& b : got) b = t.in.readb();
            } else {
                std::size_t half = got.size() / 2;
                t.in.readn(got.data(), half);
                for (std::size_t k = half; k < got.size(); ++k) got[k] = t.in.readb();
            }
            EXPECT_EQ(got, want) << "record " << i;
            t.in.chksum();
        }
        EXPECT_EQ(t.in.position(), img.data.size());
        // After the last record the end of the file is a fault for readtyp(), while bf_getc()
        // would report it by its result.
        EXPECT_THROW(t.in.readtyp(), Fault);
    }
}

TEST(RecordReader, SkipRecordChecksEveryByte) {
    // A wrong byte in the middle of a long record is found by skip_rec.
    Bytes data = Rec(0xA0).raw(pattern(5000)).bytes();
    // Offset 2500 lies inside the body, and flipping one bit changes the sum by 64, so it cannot
    // come out as 0 again.
    data[2500] ^= 0x40;
    EXPECT_EQ(fault_of(Flavor::Linker, data, [](RecordReader& in) { head(in); in.skip_rec(); }), 6);
    EXPECT_EQ(fault_of(Flavor::Locator, data, [](RecordReader& in) { head(in); in.skip_rec(); }), 12);
}

// Seeks to arbitrary targets, absolute and relative, then reads to the end:
// exactly the file's bytes from the target come back, the last 512-byte
// piece included, then end of file for good.
TEST(RecordReader, SeekThenReadToEnd) {
    // 70300 bytes are 137 pieces of 512 and a last one of 156. The size is above 65535, so offsets
    // cut to 16 bits would be noticed.
    const Bytes data = pattern(70000 + 300);
    struct Case {
        std::uint32_t read_first;   // bytes read before the seek
        std::uint32_t offset;
        bool relative;
    };
    // 70299 leaves one byte to read and 70300 none. 90000 lies past the end, where the seek still
    // succeeds. A relative offset counts from the bytes already read: 600 and 65600 lead to 66200,
    // while 100 and an absolute 50 go back to 50.
    const std::vector<Case> cases = {
        {0, 0, false},     {0, 1, false},     {0, 511, false},    {0, 512, false},   {0, 513, false},
        {0, 40000, false}, {0, 70299, false}, {0, 70300, false},  {0, 90000, false}, {100, 0, false},
        {100, 50, false},  {100, 50, true},   {600, 65600, true}, {69999, 3, false}, {70000, 1, true},
        {5000, 4000, false},
    };
    for (Flavor f : {Flavor::Linker, Flavor::Locator}) {
        Input t(f, data, "seek");
        for (const Case& c : cases) {
            // One reader serves the whole table, so this seek must also undo the end of file that
            // the case before ran into.
            ASSERT_TRUE(t.in.bf_seek(0, false));
            for (std::uint32_t i = 0; i < c.read_first; ++i) ASSERT_EQ(t.in.bf_getc(), data[i]);
            ASSERT_TRUE(t.in.bf_seek(c.offset, c.relative));
            std::uint32_t target = c.relative ? c.read_first + c.offset : c.offset;
            ASSERT_EQ(t.in.position(), target);
            // Reading at the end does not move the position: it stops at 70300, or stays at 90000
            // when the seek went there.
            std::size_t expect_end = std::max<std::size_t>(target, data.size());
            for (std::size_t p = target; p < data.size(); ++p) {
                int b = t.in.bf_getc();
                ASSERT_EQ(b, data[p]) << "offset " << p << " after seek to " << target;
            }
            // Asked more than once, because reaching the end must not start the data again.
            for (int k = 0; k < 3; ++k) EXPECT_EQ(t.in.bf_getc(), -1);
            EXPECT_EQ(t.in.position(), expect_end);
        }
    }
}

// Going back and forth between records, as the second pass does with the
// positions recorded in the first.
TEST(RecordReader, SeekBetweenRecords) {
    omftest::Image img;
    std::vector<std::uint32_t> starts;
    for (unsigned i = 0; i < 40; ++i) {
        starts.push_back(static_cast<std::uint32_t>(img.data.size()));
        // The first word holds the record's number, so a seek to a wrong record is seen at once.
        // The body grows by 97 bytes each time and records start at uneven offsets: 0, 6, 109 and
        // so on.
        img.add(Rec(0xA0).w(i).raw(pattern(97 * i)));
    }
    Input t(Flavor::Linker, img.data, "between");
    // The order covers the last and first records, neighbours in both directions, and the same
    // record twice running.
    for (unsigned i : {39u, 0u, 7u, 6u, 8u, 25u, 24u, 39u, 1u, 1u}) {
        ASSERT_TRUE(t.in.bf_seek(starts[i], false));
        head(t.in);
        EXPECT_EQ(t.in.readw(), i);
        // Reads the rest of the body and the checksum, which leaves the reader at the start of the
        // next record, or at the end of the file after record 39.
        t.in.skip_rec();
        EXPECT_EQ(t.in.position(), i + 1 < starts.size() ? starts[i + 1] : img.data.size());
    }
}

TEST(RecordReader, OpenCloseAndUnopened) {
    RecordReader in(Flavor::Linker);
    // With no file open both calls answer by their result and raise no fault; no hook is set here,
    // so a fault would end the test with an exception.
    EXPECT_FALSE(in.bf_seek(0, false));
    EXPECT_EQ(in.bf_getc(), -1);
    std::string dir = omftest::temp_dir("recread-open");
    // A failed open leaves the reader usable, as the open of the next file shows.
    EXPECT_FALSE(in.bf_open(dir + "/missing.obj"));
    omftest::write_file(dir + "/Mixed.OBJ", {1, 2, 3});
    ASSERT_TRUE(in.bf_open(dir + "/mixed.obj"));   // found ignoring case
    EXPECT_TRUE(in.is_open());
    EXPECT_EQ(in.bf_getc(), 1);
    in.bf_close();
    EXPECT_FALSE(in.is_open());
    // A second close on a reader already closed has to do nothing.
    in.bf_close();
}

TEST(RecordReader, UnsetHookEndsTheRunWithTheStatus) {
    for (Flavor f : {Flavor::Linker, Flavor::Locator}) {
        Input t(f, {0x96}, "status");
        // Takes away the throwing hook that Input installed, so that the default ending is
        // reached.
        t.in.on_error = nullptr;
        // The file's one byte is enough for the type, so the fault comes only with the length.
        t.in.readtyp();
        try {
            t.in.readlen();
            ADD_FAILURE() << "no fault";
        } catch (const zsys::ExitRun& e) {
            EXPECT_EQ(e.status, f == Flavor::Linker ? 2 : 1);
        }
    }
}

TEST(NameCompare, CaseRules) {
    struct Case {
        const char* a;
        const char* b;
        bool with_case, without_case;
    };
    // Braces and brackets, like E4 and C4, differ by 0x20 just as small and capital letters do. A
    // fold that cleared this bit in any byte would wrongly make them equal.
    const std::vector<Case> cases = {
        {"", "", true, true},
        {"CODE", "CODE", true, true},
        {"code", "CODE", false, true},
        {"CODE", "CODE_", false, false},
        {"{", "[", false, false},
        {"\xE4x", "\xC4X", false, false},   // only a-z fold
        {"a@z", "A@Z", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zc::name_eq(c.a, c.b, true), c.with_case) << c.a << " / " << c.b;
        EXPECT_EQ(zc::name_eq(c.a, c.b, false), c.without_case) << c.a << " / " << c.b;
        // mem_ne_ci() and mem_ne() answer the opposite question, true when the names differ, so
        // their expected values are negated.
        EXPECT_EQ(zc::mem_ne_ci(c.a, c.b), !c.without_case) << c.a << " / " << c.b;
        EXPECT_EQ(zc::mem_ne(c.a, c.b), !c.with_case) << c.a << " / " << c.b;
    }
    // A long name is compared by its whole length, never by a few low bits
    // of it.
    EXPECT_FALSE(zc::name_eq(std::string(64, 'A'), "", true));
    EXPECT_EQ(zc::up_char('z'), 'Z');
    // The character just after z marks the upper edge of the range that is folded.
    EXPECT_EQ(zc::up_char('{'), '{');
    EXPECT_EQ(zc::up_char('\xE4'), '\xE4');
}

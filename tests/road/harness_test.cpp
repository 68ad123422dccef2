// The 8086 machine and the HEX reader on small images made with nasm -f bin
// and converted to HEX by srec_cat: why a run stops, what it reports, the
// memory it leaves, and the reader against srecord's own reading.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "road_support.h"
#include "support/omf_builder.h"

using road::sh;
using zolrun::HexError;
using zolrun::RunOptions;
using zolrun::Stop;

namespace {

// Equals kLoadSeg * 16, and the two must stay in step: the sources carry no org, so nasm counts
// labels from 0, and these match only when the piece starts at offset 0 of its segment.
constexpr std::uint32_t kLoad = 0x10000;          // where the small programs are put
constexpr unsigned kLoadSeg = 0x1000;

// A temp folder for one test, removed at its end unless the test failed.
struct Folder {
    explicit Folder(const std::string& tag) : path(omftest::temp_dir(tag)) {}
    ~Folder() {
        // HasFailure covers the running test, so a failed EXPECT anywhere before the end of its
        // scope keeps the .asm, .bin and .hex files for a look.
        if (!::testing::Test::HasFailure()) std::filesystem::remove_all(path);
    }
    // Lets a Folder stand wherever a path string is wanted, as in the calls to make_hex and sh.
    operator const std::string&() const { return path; }
    std::string path;
};

// A piece of flat code: nasm source and the linear address it is put at.
struct Piece {
    std::string source;
    std::uint32_t at = kLoad;
};

// Assembles the pieces with nasm -f bin and joins them into one HEX file
// with srec_cat (segment addressing, a start record when `start_seg` is
// not negative).  Returns the HEX file's path.
std::string make_hex(const std::string& dir, const std::vector<Piece>& pieces, long start_seg = kLoadSeg) {
    std::string cat = "srec_cat";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string name = "p" + std::to_string(i);
        // The stream is a temporary, closed and flushed at the end of this statement; a named
        // stream still open here could leave nasm reading an incomplete file.
        std::ofstream(dir + "/" + name + ".asm") << "bits 16\n" << pieces[i].source << "\n";
        auto r = sh(dir, "nasm -f bin -o " + name + ".bin " + name + ".asm");
        // EXPECT and not ASSERT, because gtest's ASSERT returns without a value and cannot be used
        // in a function that returns a string. After a failure the function therefore goes on and
        // still returns a path.
        EXPECT_EQ(r.status, 0) << r.output << pieces[i].source;
        // The offset belongs to the input file named just before it, so each piece gets its own.
        // It is the linear address in decimal: 0x10000 is written as 65536.
        cat += " " + name + ".bin -binary -offset " + std::to_string(pieces[i].at);
    }
    // The segment goes in the high word and the offset, always 0, in the low one: 0x1000 becomes
    // 0x10000000, for a start at 1000:0000.
    if (start_seg >= 0) cat += " -execution-start-address=" + std::to_string(static_cast<unsigned long>(start_seg) << 16);
    cat += " -o prog.hex -I -address-length=3";
    auto r = sh(dir, cat);
    EXPECT_EQ(r.status, 0) << r.output;
    return dir + "/prog.hex";
}

// Reads the file anew on each call, so one HEX file can be run several times with different
// options, each run from a fresh image.
zolrun::RunResult run_hex(const std::string& path, const RunOptions& opt = {}, bool from_reset = false) {
    return zolrun::run_image(zolrun::read_hex_file(path), opt, from_reset);
}

// ------------------------------------------------------------ how runs end

struct StopCase {
    // Also becomes part of the gtest name and of the temp folder's name, so it must be unique and
    // made of letters and digits only.
    const char* name;
    const char* source;
    Stop stop;
    std::string output;
    unsigned value;           // exit value or interrupt vector
};
// gtest finds this by the argument's type and prints the name in place of a dump of the struct.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// PUTC prints AL through the output port.
const char* const kPrelude =
    "%define PUTC out 0E9h, al\n"
    "%define EXIT out 0F4h, al\n";

// Where code follows the stopping instruction it prints one more character ('!', 'b' or '?'), so a
// run that went on too far shows in the output. In the word case nasm stores 'AB' as 4241H, which
// puts 'A' in AL and makes it the first byte out. The value 0 counts only for DivideError, where
// it is the vector; elsewhere a 0 is not compared.
const StopCase kStopCases[] = {
    {"HaltAfterOutput", "mov al,'o'\nPUTC\nmov al,'k'\nPUTC\nhlt\nmov al,'!'\nPUTC\n", Stop::Halt, "ok", 0},
    {"WordOutputIsLowByteFirst", "mov ax,'AB'\nout 0E9h, ax\nhlt\n", Stop::Halt, "AB", 0},
    {"OutputThroughDx", "mov dx,0E9h\nmov al,'d'\nout dx,al\nhlt\n", Stop::Halt, "d", 0},
    {"OtherPortsAreNotOutput", "mov al,'x'\nout 80h, al\nmov al,'y'\nPUTC\nhlt\n", Stop::Halt, "y", 0},
    {"ExitPortEndsTheRun", "mov al,'a'\nPUTC\nmov al,7\nEXIT\nmov al,'b'\nPUTC\nhlt\n", Stop::ExitPort, "a", 7},
    {"InstructionLimit", "again: inc ax\njmp again\n", Stop::InstructionLimit, "", 0},
    {"JumpToItself", "mov al,'j'\nPUTC\njmp $\n", Stop::Loop, "j", 0},
    {"SoftwareInterrupt", "mov al,'i'\nPUTC\nint 21h\nmov al,'?'\nPUTC\nhlt\n", Stop::Interrupt, "i", 0x21},
    {"DivideError", "xor cx,cx\nmov ax,1\ndiv cl\nhlt\n", Stop::Interrupt, "", 0},
    {"PortReadsGiveAllOnes", "in al, 60h\nPUTC\nhlt\n", Stop::Halt, "\xFF", 0},
};

class Stops : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stops, EachEndIsReportedWithTheOutputSoFar) {
    const StopCase& c = GetParam();
    Folder dir(std::string("harness_") + c.name);
    RunOptions opt;
    // Bounds the endless inc/jmp case, and is far above what the other cases need to reach their
    // own end.
    opt.max_instructions = 10000;
    // The inner braces make one Piece with the default address kLoad. The prelude must come first,
    // since nasm macros have to be defined before their use.
    auto r = run_hex(make_hex(dir, {{std::string(kPrelude) + c.source}}), opt);
    EXPECT_EQ(r.stop, c.stop) << zolrun::describe(r);
    EXPECT_EQ(r.output, c.output);
    if (c.stop == Stop::ExitPort) {
        EXPECT_EQ(r.exit_value, c.value);
    }
    if (c.stop == Stop::Interrupt) {
        EXPECT_EQ(r.interrupt, c.value);
    }
    // The run must stop exactly at the limit, not at some later check: 10000 allowed, 10000
    // counted.
    if (c.stop == Stop::InstructionLimit) {
        EXPECT_EQ(r.instructions, opt.max_instructions);
    }
}

INSTANTIATE_TEST_SUITE_P(Harness, Stops, ::testing::ValuesIn(kStopCases),
                         [](const auto& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ the machine

TEST(Harness, TimeoutStopsARunThatOutlastsIt) {
    Folder dir("harness_timeout");
    RunOptions opt;
    // The largest 64-bit count, so the instruction limit cannot end the loop before the one-second
    // timeout does.
    opt.max_instructions = ~std::uint64_t{0};
    opt.timeout_seconds = 1;
    auto r = run_hex(make_hex(dir, {{"again: inc ax\njmp again\n"}}), opt);
    EXPECT_EQ(r.stop, Stop::Timeout) << zolrun::describe(r);
    EXPECT_GT(r.instructions, 0u);
}

TEST(Harness, RegistersAndMemoryAfterTheRun) {
    Folder dir("harness_regs");
    auto r = run_hex(make_hex(dir, {{"mov ax,2000h\nmov ds,ax\nmov word [12h],0BEEFh\n"
                                     "mov bx,1234h\nmov cx,5678h\nmov sp,100h\npush bx\nhlt\n"}}));
    // ASSERT, because the registers below mean nothing if the program stopped early.
    ASSERT_EQ(r.stop, Stop::Halt) << zolrun::describe(r);
    EXPECT_EQ(r.regs.ax, 0x2000);
    EXPECT_EQ(r.regs.ds, 0x2000);
    EXPECT_EQ(r.regs.bx, 0x1234);
    EXPECT_EQ(r.regs.cx, 0x5678);
    // SP was set to 100H and the push took two bytes: 0x100 - 2 = 0xFE.
    EXPECT_EQ(r.regs.sp, 0xFE);
    EXPECT_EQ(r.regs.cs, kLoadSeg);
    // The word was written at DS:0012 with DS = 2000H: 0x2000 * 16 + 0x12 = 0x20012.
    EXPECT_EQ(r.word(0x20012), 0xBEEFu);
    EXPECT_EQ(r.word(0xFE), 0x1234u);          // SS is 0: the pushed word
    EXPECT_EQ(r.instructions, 8u);           // HLT itself is not counted
}

TEST(Harness, AddressesWrapAtOneMegabyteAsOnThe8086) {
    Folder dir("harness_wrap");
    // FFFF:0010 is physical 0; FFFF:0020 reads back what 0:0010 holds.
    auto r = run_hex(make_hex(dir, {{"mov ax,0FFFFh\nmov es,ax\nmov byte [es:10h],5Ah\n"
                                     "xor ax,ax\nmov ds,ax\nmov byte [10h],'w'\n"
                                     "mov al,[es:20h]\nout 0E9h,al\nhlt\n"}}));
    ASSERT_EQ(r.stop, Stop::Halt) << zolrun::describe(r);
    // 0xFFFF * 16 + 0x10 = 0x100000, one past the last address; with only 20 address bits kept,
    // that is 0. This checks a wrapping write.
    EXPECT_EQ(r.mem[0], 0x5A);
    // Checks a wrapping read: 'w' is stored through DS at 0x10 and fetched through ES, where
    // 0xFFFF0 + 0x20 = 0x100010 wraps to 0x10.
    EXPECT_EQ(r.output, "w");
}

// The target of each far jump must equal the address of the next piece, so change both together:
// 0F000h:0FF00h is 0xF0000 + 0xFF00 = 0xFFF00, where the last piece lies.
TEST(Harness, CodeRunsOnEveryPageOfTheMegabyte) {
    Folder dir("harness_pages");
    // Each piece prints its letter and jumps far to the next; pages far
    // apart, the last one in the top page of the space.
    std::vector<Piece> pieces = {
        {"mov al,'1'\nout 0E9h,al\njmp 0500h:0\n", kLoad},
        {"mov al,'2'\nout 0E9h,al\njmp 9FFFh:0\n", 0x5000},
        {"mov al,'3'\nout 0E9h,al\njmp 0F000h:0FF00h\n", 0x9FFF0},
        {"mov al,'4'\nout 0E9h,al\nhlt\n", 0xFFF00},
    };
    auto r = run_hex(make_hex(dir, pieces));
    EXPECT_EQ(r.stop, Stop::Halt) << zolrun::describe(r);
    EXPECT_EQ(r.output, "1234");
}

TEST(Harness, ImageWithoutStartRecordStartsAtTheResetVector) {
    Folder dir("harness_reset");
    std::vector<Piece> pieces = {
        {"jmp 0F000h:100h\n", 0xFFFF0},
        {"mov al,'r'\nout 0E9h,al\nhlt\n", 0xF0100},
    };
    // Start segment -1 leaves the start record out. The image is read here and not through run_hex
    // so that its empty start can be checked before the run.
    auto img = zolrun::read_hex_file(make_hex(dir, pieces, -1));
    EXPECT_FALSE(img.start.has_value());
    auto r = zolrun::run_image(img);
    EXPECT_EQ(r.stop, Stop::Halt) << zolrun::describe(r);
    EXPECT_EQ(r.output, "r");
    // The far jump at FFFF:0000 loaded this CS, which shows that the run went through the reset
    // address and did not begin at 0xF0100.
    EXPECT_EQ(r.regs.cs, 0xF000);
}

TEST(Harness, ResetOverridesTheStartRecord) {
    Folder dir("harness_reset2");
    std::vector<Piece> pieces = {
        {"mov al,'s'\nout 0E9h,al\nhlt\n", kLoad},
        {"mov al,'r'\nout 0E9h,al\nhlt\n", 0xFFFF0},
    };
    std::string hex = make_hex(dir, pieces);
    // Both runs use the same file, so the letter printed tells which of the two starts was taken.
    EXPECT_EQ(run_hex(hex).output, "s");
    EXPECT_EQ(run_hex(hex, {}, true).output, "r");
}

TEST(Harness, InterruptsThroughTheVectorTableWhenAsked) {
    Folder dir("harness_ivt");
    // Vector 60H points at a handler that prints 'h' and returns.
    std::string src =
        "xor ax,ax\nmov ds,ax\nmov word [60h*4],handler\nmov word [60h*4+2],1000h\n"
        "mov ss,ax\nmov sp,800h\nint 60h\nmov al,'m'\nout 0E9h,al\nhlt\n"
        "handler: mov al,'h'\nout 0E9h,al\niret\n";
    // The vector takes two words at 60H * 4 = 180H: the offset first, then the segment, which must
    // be kLoadSeg. The stack at 0:800H lies above the 400H bytes of the vector table, so the words
    // pushed by INT do not overwrite it.
    std::string hex = make_hex(dir, {{src}});
    RunOptions opt;
    opt.vector_interrupts = true;
    auto r = run_hex(hex, opt);
    EXPECT_EQ(r.stop, Stop::Halt) << zolrun::describe(r);
    EXPECT_EQ(r.output, "hm");
    // The same image with default options: INT 60H ends the run although its vector is filled in.
    auto stopped = run_hex(hex);
    EXPECT_EQ(stopped.stop, Stop::Interrupt);
    EXPECT_EQ(stopped.interrupt, 0x60u);
}

// ------------------------------------------------------------ the HEX reader

TEST(HexReader, ReadsWhatSrecordReads) {
    Folder dir("harness_vs_srec");
    std::vector<Piece> pieces = {
        {"times 40 db 11h\n", 0x00100},
        {"db 'segment crossing data', 0\ntimes 300 db 22h\n", 0x1FFF0},
        {"times 70 db 33h\n", 0x12345},
        {"jmp 0F000h:0\n", 0xFFFF0},
    };
    std::string hex = make_hex(dir, pieces, 0x1234);
    auto img = zolrun::read_hex_file(hex);
    std::string err;
    auto theirs = road::srecord_image(hex, err);
    // Must come before the comparison, as srecord_image returns an empty vector when srec_cat
    // fails.
    ASSERT_TRUE(err.empty()) << err;
    // Compares the whole megabyte, so the gaps between the pieces must be zero in our image, as
    // srecord_image fills them with 0.
    EXPECT_TRUE(img.mem == theirs);
    // The text is 21 characters and a zero, hence 22; the far jump is 5 bytes.
    EXPECT_EQ(img.data_bytes, 40u + 22 + 300 + 70 + 5);
    EXPECT_EQ(img.low, 0x100u);
    // The highest address is inclusive: the 5-byte jump at 0xFFFF0 ends at 0xFFFF4.
    EXPECT_EQ(img.high, 0xFFFF4u);
    ASSERT_TRUE(img.start.has_value());
    EXPECT_EQ(img.start->seg, 0x1234);
    EXPECT_EQ(img.start->off, 0);
}

struct BadHex {
    const char* name;
    const char* text;
    // Counted from 1.
    unsigned line;
};
void PrintTo(const BadHex& c, std::ostream* os) { *os << c.name; }

const BadHex kBadHex[] = {
    {"NoColon", "00000001FF\n", 1},
    {"OddDigits", ":0000000 1FF\n", 1},
    {"NotHex", ":0100000G41BE\n:00000001FF\n", 1},
    {"BadChecksum", ":0100000041BF\n:00000001FF\n", 1},
    {"CountTooBig", ":0200000041BD\n:00000001FF\n", 1},
    {"TooShort", ":0000\n", 1},
    {"NoEndRecord", ":0100000041BE\n", 1},
    {"TextAfterEnd", ":00000001FF\n:0100000041BE\n", 2},
    {"UnknownType", ":00000006FA\n:00000001FF\n", 1},
    {"ShortSegmentRecord", ":0100000210ED\n:00000001FF\n", 1},
    {"DataPastOneMegabyte", ":020000040010EA\n:0100000041BE\n:00000001FF\n", 2},
};

class HexErrors : public ::testing::TestWithParam<BadHex> {};

TEST_P(HexErrors, AreReportedWithTheirLine) {
    const BadHex& c = GetParam();
    // A try block and not EXPECT_THROW, because the line number inside the exception is checked
    // too.
    try {
        zolrun::read_hex(c.text);
        FAIL() << "read without error";
    } catch (const HexError& e) {
        EXPECT_EQ(e.line(), c.line) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(HexReader, HexErrors, ::testing::ValuesIn(kBadHex),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(HexReader, MissingFileIsAnError) {
    EXPECT_THROW(zolrun::read_hex_file("/nonexistent/prog.hex"), HexError);
}

TEST(HexReader, CrLfLinesAndOverlapsAreCounted) {
    // The segment record sets the base 1000H * 16 = 0x10000, and both data records then write
    // offset 0. The later byte wins, and data_bytes counts both.
    auto img = zolrun::read_hex(":020000021000EC\r\n:0100000041BE\r\n:0100000042BD\r\n:00000001FF\r\n");
    EXPECT_EQ(img.mem[0x10000], 0x42);
    EXPECT_EQ(img.overlaps, 1u);
    EXPECT_EQ(img.data_bytes, 2u);
}

// ------------------------------------------------------------ the runner program

TEST(Zolrun, PrintsTheOutputAndExitsWithTheExitValue) {
    Folder dir("harness_zolrun");
    std::string hex = make_hex(dir, {{"mov al,'z'\nout 0E9h,al\nmov al,3\nout 0F4h,al\n"}});
    auto r = sh(dir, road::bin("zolrun") + " prog.hex -quiet");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, "z\n");
    auto regs = sh(dir, road::bin("zolrun") + " prog.hex -regs");
    // Four instructions of two bytes each, so IP stands at 8, just behind the OUT that ended the
    // run.
    EXPECT_NE(regs.output.find("exit port at 1000:0008 after 4 instructions, exit value 3"), std::string::npos)
        << regs.output;
    EXPECT_NE(regs.output.find("CS=1000 IP=0008"), std::string::npos) << regs.output;
    // Status 2 is expected for a missing file argument, a limit that is no number and a file that
    // cannot be opened.
    EXPECT_EQ(sh(dir, road::bin("zolrun")).status, 2);
    EXPECT_EQ(sh(dir, road::bin("zolrun") + " prog.hex -limit x").status, 2);
    auto bad = sh(dir, road::bin("zolrun") + " missing.hex");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.output.find("cannot open"), std::string::npos) << bad.output;
}

}  // namespace

// The ROM program: located at F0000H with a bootstrap jump at the reset
// vector, its data copied to RAM by its own code.  It runs on the 8086
// machine from FFFF:0 and boots in qemu-system-i386 as the BIOS image,
// reporting through the debug console and the isa-debug-exit device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "road_support.h"
#include "support/omf_builder.h"

namespace {

constexpr std::uint32_t kRomBase = 0xF0000;
constexpr std::uint32_t kRomSize = 0x10000;          // one 64-KiB bank, the least qemu takes
constexpr std::uint32_t kResetAddr = 0xFFFF0;
constexpr std::uint8_t kJmpFar = 0xEA;
constexpr std::uint8_t kErasedByte = 0xFF;
constexpr unsigned kExitOk = 0x21;                   // what rom.asm writes to the exit port
constexpr unsigned kQemuTimeout = 30;
// isa-debug-exit ends qemu with (value << 1) | 1, never 0.
constexpr int qemu_status(unsigned value) { return static_cast<int>((value << 1) | 1); }
const char* const kOutput = "rom: data copied to RAM, count=0003\n";
const char* const kLocate = "ADDRESSES(CLASSES(CODE(0F0000H), ROMDATA(0F8000H))) BOOTSTRAP NOINITCODE";

std::string qemu_cmd(const std::string& bios, const std::string& console) {
    return "qemu-system-i386 -bios " + bios + " -display none -nodefaults -monitor none -serial none"
           " -parallel none -no-reboot -debugcon file:" + console +
           " -device isa-debug-exit,iobase=0xf4,iosize=0x01";
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class Rom : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = omftest::temp_dir(std::string("rom_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        chain_.dir = dir_;
        for (const char* n : {"rom", "util"}) {
            std::string err = road::assemble(dir_, n);
            ASSERT_TRUE(err.empty()) << err;
        }
        chain_.link("rom.obj, util.obj", "rom");
        chain_.locate("rom", kLocate);
        chain_.convert("rom");
        ASSERT_TRUE(chain_.ok) << chain_.log;
        hex_ = zolrun::read_hex_file(chain_.path("rom.hex"));
    }
    void TearDown() override {
        if (!HasFailure()) std::filesystem::remove_all(dir_);
    }

    // The ROM image: the top 64 KiB of the space, erased bytes where the HEX
    // file gives none.
    std::vector<std::uint8_t> rom_image() const {
        std::vector<std::uint8_t> rom(kRomSize, kErasedByte);
        for (std::uint32_t i = 0; i < kRomSize; ++i)
            if (hex_.written[kRomBase + i]) rom[i] = hex_.mem[kRomBase + i];
        return rom;
    }

    std::string dir_;
    road::Chain chain_;
    zolrun::HexImage hex_;
};

TEST_F(Rom, EveryByteOfTheImageLiesInTheRomAndTheResetVectorJumps) {
    EXPECT_GE(hex_.low, kRomBase) << "data outside the ROM cannot be in a ROM image";
    EXPECT_EQ(hex_.mem[kResetAddr], kJmpFar);
    EXPECT_TRUE(hex_.written[kResetAddr + 4]);
    auto abs = road::read_abs(chain_.path("rom.abs"));
    ASSERT_TRUE(abs.ok) << abs.problem;
    const road::AbsSeg* code = abs.seg("ROMCODE");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->address(), kRomBase);
    // The jump goes to the program's start, the start of ROMCODE.
    const unsigned off = hex_.mem[kResetAddr + 1] | (hex_.mem[kResetAddr + 2] << 8);
    const unsigned seg = hex_.mem[kResetAddr + 3] | (hex_.mem[kResetAddr + 4] << 8);
    EXPECT_EQ(seg * 16 + off, kRomBase);
    // Its data lies in RAM, below the ROM.
    const road::AbsSeg* data = abs.seg("DATA");
    ASSERT_NE(data, nullptr);
    EXPECT_LT(data->address() + data->length, kRomBase);
}

TEST_F(Rom, RunsFromTheResetVectorOnThe8086Machine) {
    std::vector<std::uint8_t> mem(zolrun::kMemSize, 0);
    auto rom = rom_image();
    std::copy(rom.begin(), rom.end(), mem.begin() + kRomBase);
    auto r = zolrun::run(mem, zolrun::kResetVector);
    EXPECT_EQ(r.stop, zolrun::Stop::ExitPort) << zolrun::describe(r);
    EXPECT_EQ(r.exit_value, kExitOk);
    EXPECT_EQ(r.output, kOutput);
}

TEST_F(Rom, BootsInQemuAsTheBiosImage) {
    // A probe ROM that only writes 1 to the exit port tells whether qemu can
    // start here at all.
    constexpr std::uint32_t kProbeAt = kResetAddr - kRomBase;
    std::vector<std::uint8_t> probe(kRomSize, kErasedByte);
    const std::uint8_t code[] = {0xB0, 0x01, 0xE6, 0xF4, 0xF4};   // mov al,1; out 0F4h,al; hlt
    std::copy(std::begin(code), std::end(code), probe.begin() + kProbeAt);
    write_bytes(dir_ + "/probe.bin", probe);
    auto p = road::sh(dir_, qemu_cmd("probe.bin", "probe.txt"), kQemuTimeout);
    if (p.status != qemu_status(1))
        GTEST_SKIP() << "qemu-system-i386 cannot start here (status " << p.status << "): " << p.output;

    auto rom = rom_image();
    ASSERT_EQ(rom.size() % kRomSize, 0u) << "the image must be a multiple of 64 KiB";
    write_bytes(dir_ + "/rom.bin", rom);
    auto r = road::sh(dir_, qemu_cmd("rom.bin", "console.txt"), kQemuTimeout);
    EXPECT_EQ(r.status, qemu_status(kExitOk)) << r.output;
    EXPECT_EQ(road::read_text(dir_ + "/console.txt"), kOutput);
}

}  // namespace

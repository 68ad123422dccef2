// An 8086 machine on libx86emu: a 1-MB memory that wraps at 1 MB like the
// 8086's, an output port, an exit port and an instruction limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/zolrun/hexload.h"

namespace zolrun {

inline constexpr std::uint16_t kOutPort = 0xE9;     // bytes written here are the program's output
inline constexpr std::uint16_t kExitPort = 0xF4;    // a write here ends the run with its value
inline constexpr SegOff kResetVector{0xFFFF, 0x0000};
inline constexpr std::uint64_t kDefaultInstrLimit = 10'000'000;
inline constexpr unsigned kDefaultTimeoutSeconds = 20;

struct RunOptions {
    std::uint64_t max_instructions = kDefaultInstrLimit;
    unsigned timeout_seconds = kDefaultTimeoutSeconds;   // a second guard beside the limit
    std::uint16_t out_port = kOutPort;
    std::uint16_t exit_port = kExitPort;
    // INT n and processor exceptions go through the vector table at 0:0;
    // when false (the default) the first one ends the run.
    bool vector_interrupts = false;
};

enum class Stop {
    Halt,              // HLT
    ExitPort,          // a write to the exit port
    InstructionLimit,  // max_instructions reached
    Timeout,           // timeout_seconds passed
    Loop,              // a jump to itself
    Interrupt,         // INT n or an exception, with vector_interrupts off
    Error,             // the emulator stopped for a reason of its own
};

const char* stop_name(Stop s);

struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, sp = 0;
    std::uint16_t ip = 0, flags = 0, cs = 0, ds = 0, es = 0, ss = 0;
};

struct RunResult {
    Stop stop = Stop::Error;
    std::string output;                 // bytes written to the output port
    unsigned exit_value = 0;            // the value written to the exit port
    unsigned interrupt = 0;             // the vector that ended the run (Stop::Interrupt)
    std::uint64_t instructions = 0;
    Registers regs;
    std::vector<std::uint8_t> mem;      // the 1-MB memory after the run
    // A word of memory after the run.
    unsigned word(std::uint32_t addr) const { return mem[addr % kMemSize] | (mem[(addr + 1) % kMemSize] << 8); }
};

// Runs a 1-MB memory image (`mem` must hold kMemSize bytes) from `start`.
RunResult run(const std::vector<std::uint8_t>& mem, SegOff start, const RunOptions& opt = {});
// Runs a HEX image from its start address, or from the reset vector when it
// has none (or when `from_reset` is set).
RunResult run_image(const HexImage& img, const RunOptions& opt = {}, bool from_reset = false);

// One line for a person: why the run stopped, where, after how many
// instructions.
std::string describe(const RunResult& r);

}  // namespace zolrun

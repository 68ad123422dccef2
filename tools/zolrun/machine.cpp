// An 8086 machine on libx86emu.  The emulator's pages are pointed into our
// own memory; the 64 KB past 1 MB that FFFF:xxxx reaches are pointed at the
// first 64 KB, so addresses wrap as on the 8086.
#include "tools/zolrun/machine.h"

#include <x86emu.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace zolrun {

namespace {

constexpr std::uint32_t kWrapArea = 0x10000;        // reached past 1 MB by segment:offset
constexpr std::uint32_t kPageSize = X86EMU_PAGE_SIZE;
constexpr unsigned kIoTypeMask = 0xFF00;
constexpr unsigned kSizeMask = 0x00FF;

struct State {
    std::vector<std::uint8_t> mem;     // kMemSize bytes
    RunOptions opt;
    x86emu_memio_handler_t inner = nullptr;
    RunResult* result = nullptr;
    bool exited = false;
    bool interrupted = false;
};

State& state_of(x86emu_t* emu) { return *static_cast<State*>(emu->_private); }

unsigned io_bytes(unsigned type) {
    switch (type & kSizeMask) {
    case X86EMU_MEMIO_16: return 2;
    case X86EMU_MEMIO_32: return 4;
    default: return 1;
    }
}

// Port accesses go to the output and exit ports; memory goes on to the
// emulator's own handler.
unsigned memio(x86emu_t* emu, u32 addr, u32* val, unsigned type) {
    State& st = state_of(emu);
    const unsigned kind = type & kIoTypeMask;
    if (kind == X86EMU_MEMIO_O) {
        const unsigned port = addr & 0xFFFF;
        if (port == st.opt.out_port) {
            for (unsigned i = 0; i < io_bytes(type); ++i)
                st.result->output += static_cast<char>((*val >> (8 * i)) & 0xFF);
        } else if (port == st.opt.exit_port) {
            st.result->exit_value = *val;
            st.exited = true;
            x86emu_stop(emu);
        }
        return 0;
    }
    if (kind == X86EMU_MEMIO_I) {
        *val = 0xFFFFFFFFu >> (32 - 8 * io_bytes(type));   // no device answers
        return 0;
    }
    return st.inner(emu, addr, val, type);
}

int intr(x86emu_t* emu, u8 num, unsigned /*type*/) {
    State& st = state_of(emu);
    if (st.opt.vector_interrupts) return 0;     // the emulator takes the vector
    st.result->interrupt = num;
    st.interrupted = true;
    x86emu_stop(emu);
    return 1;
}

struct EmuDeleter {
    void operator()(x86emu_t* e) const { x86emu_done(e); }
};

}  // namespace

const char* stop_name(Stop s) {
    switch (s) {
    case Stop::Halt: return "halted";
    case Stop::ExitPort: return "exit port";
    case Stop::InstructionLimit: return "instruction limit";
    case Stop::Timeout: return "timeout";
    case Stop::Loop: return "jump to itself";
    case Stop::Interrupt: return "interrupt";
    case Stop::Error: return "emulator error";
    }
    return "?";
}

RunResult run(const std::vector<std::uint8_t>& mem, SegOff start, const RunOptions& opt) {
    if (mem.size() != kMemSize) throw std::invalid_argument("the memory image must hold 1 MB");
    RunResult result;
    State st;
    st.mem = mem;
    st.opt = opt;
    st.result = &result;

    std::unique_ptr<x86emu_t, EmuDeleter> emu(x86emu_new(0, X86EMU_PERM_RW));
    if (!emu) throw std::runtime_error("the emulator could not be made");
    emu->_private = &st;
    // Permissions one page at a time: one call over the whole space leaves
    // all but its first page without execute permission.
    for (std::uint32_t page = 0; page < kMemSize + kWrapArea; page += kPageSize) {
        x86emu_set_page(emu.get(), page, st.mem.data() + page % kMemSize);
        x86emu_set_perm(emu.get(), page, page + kPageSize - 1, X86EMU_PERM_RWX | X86EMU_PERM_VALID);
    }
    st.inner = x86emu_set_memio_handler(emu.get(), memio);
    x86emu_set_intr_handler(emu.get(), intr);
    x86emu_set_seg_register(emu.get(), emu->x86.R_CS_SEL, start.seg);
    emu->x86.R_EIP = start.off;
    emu->max_instr = opt.max_instructions;
    emu->timeout = opt.timeout_seconds;

    const unsigned flags = X86EMU_RUN_MAX_INSTR | X86EMU_RUN_TIMEOUT | X86EMU_RUN_LOOP;
    const unsigned why = x86emu_run(emu.get(), flags);

    // x86emu_stop marks the CPU halted too, so our own marks come first.
    if (st.exited) result.stop = Stop::ExitPort;
    else if (st.interrupted) result.stop = Stop::Interrupt;
    else if (why & X86EMU_RUN_MAX_INSTR) result.stop = Stop::InstructionLimit;
    else if (why & X86EMU_RUN_TIMEOUT) result.stop = Stop::Timeout;
    else if (why & X86EMU_RUN_LOOP) result.stop = Stop::Loop;
    else if (emu->x86.mode & _MODE_HALTED) result.stop = Stop::Halt;
    else result.stop = Stop::Error;

    const auto& x = emu->x86;
    result.regs = Registers{x.R_AX, x.R_BX, x.R_CX, x.R_DX, x.R_SI, x.R_DI, x.R_BP, x.R_SP,
                            x.R_IP, static_cast<std::uint16_t>(x.R_FLG), x.R_CS, x.R_DS, x.R_ES, x.R_SS};
    result.instructions = x.R_TSC;
    emu.reset();    // the emulator's pages point into st.mem
    result.mem = std::move(st.mem);
    return result;
}

RunResult run_image(const HexImage& img, const RunOptions& opt, bool from_reset) {
    SegOff start = (img.start && !from_reset) ? *img.start : kResetVector;
    return run(img.mem, start, opt);
}

std::string describe(const RunResult& r) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s at %04X:%04X after %llu instructions", stop_name(r.stop), r.regs.cs,
                  r.regs.ip, static_cast<unsigned long long>(r.instructions));
    std::string s = buf;
    if (r.stop == Stop::ExitPort) s += ", exit value " + std::to_string(r.exit_value);
    if (r.stop == Stop::Interrupt) s += ", vector " + std::to_string(r.interrupt);
    return s;
}

}  // namespace zolrun

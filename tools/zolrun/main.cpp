// zolrun: runs a HEX file on the 8086 machine and prints what the program
// wrote to its output port, then why and where it stopped.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/zolrun/machine.h"

namespace {

constexpr int kStatusBad = 2;    // bad command, unreadable HEX file, or a run that did not end

void usage() {
    std::fputs("usage: zolrun FILE.hex [-reset] [-limit N] [-regs] [-quiet]\n"
               "  runs the image from its start record (or from FFFF:0 with -reset or without one)\n"
               "  until HLT, a write to the exit port F4H, or N instructions (default 10000000);\n"
               "  bytes written to port E9H are printed.  Exit status: 0 after HLT, the value\n"
               "  written to the exit port, 2 otherwise.\n",
               stderr);
}

}  // namespace

// Program output goes to stdout alone; usage, errors, the stop line and registers go to stderr, so
// a redirected stdout holds just what the program wrote.
int main(int argc, char** argv) {
    const char* file = nullptr;
    bool from_reset = false, regs = false, quiet = false;
    zolrun::RunOptions opt;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-reset")) from_reset = true;
        else if (!std::strcmp(argv[i], "-regs")) regs = true;
        else if (!std::strcmp(argv[i], "-quiet")) quiet = true;
        else if (!std::strcmp(argv[i], "-limit") && i + 1 < argc) {
            // A trailing -limit with no number never gets here: it falls through to the usage
            // branch, since it starts with '-'.
            char* end = nullptr;
            opt.max_instructions = std::strtoull(argv[++i], &end, 10);
            // end stops at the first character that is not part of the number, so "500x" is
            // refused; "abc" and an empty argument parse as 0 and are refused too.
            if (!end || *end || opt.max_instructions == 0) { usage(); return kStatusBad; }
        } else if (argv[i][0] != '-' && !file) file = argv[i];
        else { usage(); return kStatusBad; }
    }
    if (!file) { usage(); return kStatusBad; }

    zolrun::HexImage img;
    try {
        img = zolrun::read_hex_file(file);
    } catch (const zolrun::HexError& e) {
        std::fprintf(stderr, "zolrun: %s\n", e.what());
        return kStatusBad;
    }
    const zolrun::RunResult r = zolrun::run_image(img, opt, from_reset);
    // Written by length, so zero bytes in the output do not cut it short.
    std::fwrite(r.output.data(), 1, r.output.size(), stdout);
    if (!r.output.empty() && r.output.back() != '\n') std::fputc('\n', stdout);
    // Flushed before the stderr lines below, so they follow the output when both streams share a
    // terminal.
    std::fflush(stdout);
    if (!quiet) std::fprintf(stderr, "zolrun: %s\n", zolrun::describe(r).c_str());
    if (regs) {
        const auto& g = r.regs;
        std::fprintf(stderr, "AX=%04X BX=%04X CX=%04X DX=%04X SI=%04X DI=%04X BP=%04X SP=%04X\n"
                     "CS=%04X IP=%04X DS=%04X ES=%04X SS=%04X FLAGS=%04X\n",
                     g.ax, g.bx, g.cx, g.dx, g.si, g.di, g.bp, g.sp, g.cs, g.ip, g.ds, g.es, g.ss, g.flags);
    }
    switch (r.stop) {
    case zolrun::Stop::Halt: return 0;
    // Only the low byte is kept: 0x1234 gives status 0x34, or 52. A program that writes 2 gives
    // the same status as kStatusBad.
    case zolrun::Stop::ExitPort: return static_cast<int>(r.exit_value & 0xFF);
    default: return kStatusBad;
    }
}

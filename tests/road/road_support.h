// Road test support: running the built programs and outside tools in a
// folder, assembling nasm sources, and the chain zollink -> vorne -> tulma.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/zolrun/hexload.h"
#include "tools/zolrun/machine.h"

namespace road {

// What a command printed (stdout and stderr together) and its exit status
// (-1 when it did not end normally).
struct CmdResult {
    int status = -1;
    std::string output;
};

// The text in single quotes for the shell: one argument.
std::string quoted(const std::string& s);

// Runs `cmd` through the shell in `dir`, stopped after `timeout_s` seconds.
CmdResult sh(const std::string& dir, const std::string& cmd, unsigned timeout_s = 60);

// Paths: a built program, a nasm source of tests/road/asm (util.asm, the
// output routines every program links, is the sample's examples/util.asm).
std::string bin(const std::string& program);
std::string asm_src(const std::string& file);

// Assembles tests/road/asm/<name>.asm into <dir>/<name>.obj with `nasm -f
// <format>`; returns the nasm output, empty on success.
std::string assemble(const std::string& dir, const std::string& name, const std::string& format = "obj");

std::string read_text(const std::string& path);

// One program's trip through the chain.  Each step's command line and what
// it printed is kept for failure messages.
struct Chain {
    std::string dir;
    std::string log;            // every command and its output
    bool ok = true;
    // zollink <inputs> TO <name>.lnk <link_controls>
    bool link(const std::string& inputs, const std::string& name, const std::string& controls = "");
    // vorne <name>.lnk TO <name>.abs <controls>
    bool locate(const std::string& name, const std::string& controls = "");
    // tulma <name>.abs to <name>.hex, then srec_info -I on the HEX file
    bool convert(const std::string& name);
    std::string path(const std::string& file) const { return dir + "/" + file; }

private:
    bool step(const std::string& cmd, int want_status = 0);
};

// Memory of a HEX file as srecord sees it: srec_cat's binary of the whole
// 1 MB, compared byte for byte with our own reader's image by the caller.
std::vector<std::uint8_t> srecord_image(const std::string& hex_path, std::string& error);


// What the road tests read from an absolute module: its segments with their
// names and places, the record types in order, and the MODEND start.
struct AbsSeg {
    std::string name, cls;          // empty for the unnamed absolute entries
    unsigned acbp = 0, frame = 0, offset = 0;
    std::uint32_t length = 0;
    std::uint32_t address() const { return frame * 16u + offset; }
};

struct AbsSummary {
    bool ok = true;                 // every record framed, checksums right
    std::string problem;
    std::vector<AbsSeg> segs;
    std::vector<std::uint8_t> types;   // record types in file order
    std::optional<zolrun::SegOff> start;   // a physical MODEND start
    unsigned count(std::uint8_t type) const;
    const AbsSeg* seg(const std::string& name) const;
};

AbsSummary read_abs(const std::string& path);

}  // namespace road

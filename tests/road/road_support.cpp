// Road test support: commands in a folder, nasm, and the chain.
#include "road_support.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/omf_builder.h"

namespace road {

namespace {
// Only the size of one read; sh loops until the end of the output, so longer output is not cut.
constexpr std::size_t kReadChunk = 4096;
constexpr int kTimedOut = 124;          // timeout(1)'s status for a command it stopped
}  // namespace

// A single quote cannot stand inside single quotes, so each one closes the text, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. An empty string gives '', still one argument.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

CmdResult sh(const std::string& dir, const std::string& cmd, unsigned timeout_s) {
    CmdResult r;
    // The command is quoted and given to an inner shell, so the timeout covers all of a compound
    // command such as "a && b". A command that outlives the first signal is killed 5 seconds
    // later. Input comes from /dev/null, so a program that reads stdin sees its end and does not
    // wait.
    const std::string full = "cd " + quoted(dir) + " && timeout -k 5 " + std::to_string(timeout_s) + " sh -c " +
                             quoted(cmd) + " 2>&1 </dev/null";
    FILE* p = ::popen(full.c_str(), "r");
    // Leaves status at -1 with no output, which no caller can take for a real exit status (0 to
    // 255).
    if (!p) return r;
    std::array<char, kReadChunk> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
    // Only after the read loop has reached the end of the output: closing earlier could break the
    // pipe under a command that is still writing.
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (r.status == kTimedOut) r.output += "\n[stopped after " + std::to_string(timeout_s) + " s]\n";
    return r;
}

std::string bin(const std::string& program) { return std::string(ZOL_BIN_DIR) + "/" + program; }
std::string asm_src(const std::string& file) {
    // The output routines are the sample program's own.
    if (file == "util.asm") return std::string(ZOL_SOURCE_DIR) + "/examples/util.asm";
    return std::string(ZOL_ROAD_ASM) + "/" + file;
}

std::string assemble(const std::string& dir, const std::string& name, const std::string& format) {
    // The slash after the include folder lets nasm find the files even where it merely joins the
    // two strings. Every format other than bin gets the extension .obj.
    CmdResult r = sh(dir, "nasm -f " + format + " -I " + std::string(ZOL_ROAD_ASM) + "/ -o " + name +
                              (format == "bin" ? ".bin " : ".obj ") + asm_src(name + ".asm"));
    // Warnings of a successful nasm run are dropped, because callers take any text as a failure.
    if (r.status == 0) return "";
    return "nasm " + name + ".asm: status " + std::to_string(r.status) + "\n" + r.output;
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool Chain::step(const std::string& cmd, int want_status) {
    CmdResult r = sh(dir, cmd);
    log += "$ " + cmd + "\n" + r.output + "[status " + std::to_string(r.status) + "]\n";
    // ok is only ever cleared here, never set again, so the result tells whether the whole chain
    // is still good and not just this command.
    if (r.status != want_status) ok = false;
    return ok;
}

// Does nothing once ok is false, so callers may run link, locate and convert in a row and check ok
// once; the log then ends at the step that failed. Inputs are split by the shell, while controls
// are quoted, as their parentheses would be shell syntax.
bool Chain::link(const std::string& inputs, const std::string& name, const std::string& controls) {
    return ok && step(bin("zollink") + " " + inputs + " TO " + name + ".lnk" +
                      (controls.empty() ? "" : " " + quoted(controls)));
}

bool Chain::locate(const std::string& name, const std::string& controls) {
    return ok && step(bin("vorne") + " " + name + ".lnk TO " + name + ".abs" +
                      (controls.empty() ? "" : " " + quoted(controls)));
}

bool Chain::convert(const std::string& name) {
    // srec_info runs only when tulma succeeded, so it does not report on a HEX file that was not
    // made.
    return ok && step(bin("tulma") + " " + name + ".abs to " + name + ".hex") &&
           step("srec_info " + name + ".hex -I");
}

std::vector<std::uint8_t> srecord_image(const std::string& hex_path, std::string& error) {
    const std::string out = hex_path + ".srec.bin";
    // Crop drops data outside the megabyte and fill closes the gaps with zeros, so that the
    // position of a byte in the output file is its address. The command runs in "/", so hex_path
    // must be absolute.
    CmdResult r = sh("/", "srec_cat " + hex_path + " -I -crop 0 0x100000 -fill 0x00 0 0x100000 -o " + out +
                              " -binary");
    if (r.status != 0) {
        error = "srec_cat: " + r.output;
        return {};
    }
    std::ifstream f(out, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The data is returned even when its size is wrong, and error is never cleared here: pass in
    // an empty string and test it before using the result.
    if (data.size() != zolrun::kMemSize) error = "srec_cat wrote " + std::to_string(data.size()) + " bytes";
    return data;
}


unsigned AbsSummary::count(std::uint8_t type) const {
    unsigned n = 0;
    for (auto t : types) n += t == type;
    return n;
}

// Gives the first segment of that name or null. The pointer goes into segs, so it is valid only
// while this summary lives and segs is not changed.
const AbsSeg* AbsSummary::seg(const std::string& name) const {
    for (const auto& s : segs)
        if (s.name == name) return &s;
    return nullptr;
}

AbsSummary read_abs(const std::string& path) {
    using namespace omftest;
    constexpr unsigned kAlignNoNames = 5;
    constexpr unsigned kModendStart = 0x40;
    constexpr unsigned kModendLogical = 0x01;
    AbsSummary a;
    // A framing error is noted, but the records that were split off are still read. problem keeps
    // the last fault found, as later ones overwrite it.
    Split sp = split_records(read_file(path));
    if (!sp.ok) {
        a.ok = false;
        a.problem = "a record runs past the end of the file";
    }
    std::vector<std::string> names;
    for (const auto& r : sp.recs) {
        a.types.push_back(r.type);
        if (!r.checksum_ok) {
            a.ok = false;
            a.problem = "bad checksum at offset " + std::to_string(r.offset);
        }
        BodyReader br(r.body);
        if (r.type == LNAMES) {
            while (!br.at_end()) names.push_back(br.name());
        } else if (r.type == SEGDEF) {
            AbsSeg s;
            // These reads must keep the order of the fields in the record, since each one moves
            // the reader on.
            s.acbp = br.b();
            s.frame = br.w();
            s.offset = br.b();
            s.length = br.w();
            // A 16-bit length cannot hold 64 KB, so such a segment has length 0 with bit 1 of acbp
            // set; 0 without that bit is an empty segment.
            if (s.length == 0 && (s.acbp & 2)) s.length = 0x10000;
            // The top three bits of acbp hold the alignment. With value 5 the entry has no name
            // indexes, and reading them would run past the record.
            if ((s.acbp >> 5) != kAlignNoNames) {
                unsigned n = br.idx(), c = br.idx();
                // The third index is not used, but reading it lets the overrun check below cover
                // it.
                br.idx();
                // Name indexes count from 1, so index 1 is names[0]; 0 or an index beyond the
                // names read so far leaves the name empty.
                if (n >= 1 && n <= names.size()) s.name = names[n - 1];
                if (c >= 1 && c <= names.size()) s.cls = names[c - 1];
            }
            a.segs.push_back(s);
        } else if (r.type == MODEND) {
            unsigned t = br.b();
            // Takes only a physical start: 0x40 says there is one and bit 0 must be clear, so 0xC0
            // passes and 0xC1 does not. The frame word comes before the offset.
            if ((t & kModendStart) && !(t & kModendLogical) && br.left() >= 4) {
                zolrun::SegOff so;
                so.seg = static_cast<std::uint16_t>(br.w());
                so.off = static_cast<std::uint16_t>(br.w());
                a.start = so;
            }
        }
        // Checked once after all fields of the record, so a segment read from a record that is too
        // short is already in segs; callers must look at ok first.
        if (br.overrun()) {
            a.ok = false;
            a.problem = "a field runs past its record at offset " + std::to_string(r.offset);
        }
    }
    return a;
}

}  // namespace road

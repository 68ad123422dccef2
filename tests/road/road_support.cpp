// Road test support: commands in a folder, nasm, and the chain.
#include "road_support.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace road {

namespace {
constexpr std::size_t kReadChunk = 4096;
constexpr int kTimedOut = 124;          // timeout(1)'s status for a command it stopped
}  // namespace

// The text in single quotes for the shell.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

CmdResult sh(const std::string& dir, const std::string& cmd, unsigned timeout_s) {
    CmdResult r;
    const std::string full = "cd " + quoted(dir) + " && timeout -k 5 " + std::to_string(timeout_s) + " sh -c " +
                             quoted(cmd) + " 2>&1 </dev/null";
    FILE* p = ::popen(full.c_str(), "r");
    if (!p) return r;
    std::array<char, kReadChunk> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (r.status == kTimedOut) r.output += "\n[stopped after " + std::to_string(timeout_s) + " s]\n";
    return r;
}

std::string bin(const std::string& program) { return std::string(ZOL_BIN_DIR) + "/" + program; }
std::string asm_src(const std::string& file) { return std::string(ZOL_ROAD_ASM) + "/" + file; }

std::string assemble(const std::string& dir, const std::string& name, const std::string& format) {
    CmdResult r = sh(dir, "nasm -f " + format + " -o " + name + (format == "bin" ? ".bin " : ".obj ") +
                              asm_src(name + ".asm"));
    if (r.status == 0) return "";
    return "nasm " + name + ".asm: status " + std::to_string(r.status) + "\n" + r.output;
}

std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool Chain::step(const std::string& cmd, int want_status) {
    CmdResult r = sh(dir, cmd);
    log += "$ " + cmd + "\n" + r.output + "[status " + std::to_string(r.status) + "]\n";
    if (r.status != want_status) ok = false;
    return ok;
}

bool Chain::link(const std::string& inputs, const std::string& name, const std::string& controls) {
    return ok && step(bin("zollink") + " " + inputs + " TO " + name + ".lnk " + controls);
}

bool Chain::locate(const std::string& name, const std::string& controls) {
    return ok && step(bin("vorne") + " " + name + ".lnk TO " + name + ".abs " + controls);
}

bool Chain::convert(const std::string& name) {
    return ok && step(bin("tulma") + " " + name + ".abs TO " + name + ".hex") &&
           step("srec_info " + name + ".hex -I");
}

std::vector<std::uint8_t> srecord_image(const std::string& hex_path, std::string& error) {
    const std::string out = hex_path + ".srec.bin";
    CmdResult r = sh("/", "srec_cat " + hex_path + " -I -crop 0 0x100000 -fill 0x00 0 0x100000 -o " + out +
                              " -binary");
    if (r.status != 0) {
        error = "srec_cat: " + r.output;
        return {};
    }
    std::ifstream f(out, std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (data.size() != zolrun::kMemSize) error = "srec_cat wrote " + std::to_string(data.size()) + " bytes";
    return data;
}

}  // namespace road

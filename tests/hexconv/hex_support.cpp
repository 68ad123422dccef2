// The converter tests' helpers: in-process runs, line splitting and HEX read-back with srecord.
#include "hex_support.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>

#include "hexconv/hexconv.h"

namespace hextest {

using omftest::Bytes;

// Runs the converter inside the test process on files in a temporary folder and gives tests its
// status, console text and output. convert() writes the module, calls run() and loads the HEX file
// if there is one. read_back() checks that file independently: it uses shell() to call srec_info
// for the address ranges and srec_cat for the bytes, and builds a memory image from both.
const char kBanner[] = "\nTULMA Hex-File Converter, V2.1\n";

RunResult run(const std::vector<std::string>& args) {
    zsys::CaptureConsole con;
    RunResult r;
    r.status = tulma::run_tulma(con, args);
    r.console = con.out;
    return r;
}

Conversion convert(const std::string& tag, const Bytes& module) {
    Conversion c;
    c.dir = omftest::temp_dir(tag);
    c.in = c.dir + "/prog.abs";
    c.out = c.dir + "/prog.hex";
    omftest::write_file(c.in, module);
    // Only the input is named, so the converter must derive prog.hex by itself; c.out is where the
    // tests expect it.
    c.result = run({c.in});
    c.out_exists = std::filesystem::exists(c.out);
    if (c.out_exists) {
        Bytes b = omftest::read_file(c.out);
        c.hex.assign(b.begin(), b.end());
    }
    return c;
}

std::string lines(const std::vector<std::string>& ls) {
    std::string s;
    for (auto& l : ls) s += l + "\r\n";
    return s;
}

// Text after the last CR LF is kept with a marker, so a comparison with the expected lines fails:
// "a", CR LF, "b" gives "a" and "b<no CR LF>". Text that ends in CR LF adds no empty last line.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto e = text.find("\r\n", pos);
        if (e == std::string::npos) {
            out.push_back(text.substr(pos) + "<no CR LF>");
            break;
        }
        out.push_back(text.substr(pos, e - pos));
        pos = e + 2;
    }
    return out;
}

std::string shell(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return "popen failed";
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = ::pclose(p);
    // A shell that did not exit normally is reported as -1, the same value as a failed popen.
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

Readback read_back(const std::string& hex_path) {
    Readback rb;
    int st = 0;
    std::string info = shell("srec_info '" + hex_path + "' -I", &st);
    // A HEX file with just a start address or an end record is valid, so this report counts as an
    // empty image even when the status is not 0.
    bool no_data = info.find("contains no data") != std::string::npos;
    if (st != 0 && !no_data) {
        rb.diag = "srec_info: " + info;
        return rb;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    std::istringstream is(info);
    std::string line;
    bool in_data = false;
    while (std::getline(is, line)) {
        const std::string start_key = "Execution Start Address: ";
        if (line.rfind(start_key, 0) == 0) {
            rb.start = static_cast<std::uint32_t>(std::stoul(line.substr(start_key.size()), nullptr, 16));
            continue;
        }
        if (line.rfind("Data:", 0) == 0) {
            in_data = true;
            // Without the "Data:" label the first range looks like the continuation lines, which
            // start with a blank, and the same parsing serves both.
            line = line.substr(5);
        } else if (!in_data || line.empty() || line[0] != ' ') {
            in_data = false;
            continue;
        }
        auto dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        ranges.emplace_back(static_cast<std::uint32_t>(std::stoul(line.substr(0, dash), nullptr, 16)),
                            static_cast<std::uint32_t>(std::stoul(line.substr(dash + 3), nullptr, 16)));
    }
    if (!ranges.empty()) {
        // Shifting everything down by the lowest address makes the binary start with the first
        // data byte, not with filler from address 0.
        std::uint32_t lo = ranges.front().first;
        for (auto& r : ranges) lo = std::min(lo, r.first);
        std::string bin = hex_path + ".bin";
        std::string cat = shell("srec_cat '" + hex_path + "' -I -offset -" + std::to_string(lo) + " -o '" + bin +
                                    "' -binary",
                                &st);
        if (st != 0) {
            rb.diag = "srec_cat: " + cat;
            return rb;
        }
        Bytes data = omftest::read_file(bin);
        for (auto& [a, b] : ranges) {
            // Range ends are inclusive: with lo = 0x400, the range 0x400 to 0x427 needs 0x28
            // bytes. The check must come before the copy, which would otherwise read past the end
            // of data.
            if (b + 1 - lo > data.size()) {
                rb.diag = "binary shorter than the data ranges";
                return rb;
            }
            rb.mem.put(a, Bytes(data.begin() + (a - lo), data.begin() + (b + 1 - lo)));
        }
    }
    rb.ok = true;
    return rb;
}

}  // namespace hextest

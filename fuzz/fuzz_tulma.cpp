// Fuzz harness: TULMA on a fuzzed absolute module.  Besides the sanitizers
// it checks the HEX file: after a run that succeeded, every line well formed
// with a right checksum and an end-of-file line at the end; after an error,
// no HEX file left.
// The first input byte is a flag byte: bit 0 has the checksums of the
// module's records set right before the run.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/sysio.h"
#include "fuzz_util.h"
#include "hexconv/hexconv.h"

namespace {

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns whether the file ends with an end-of-file line; traps on a bad line.
bool check_hex(const std::string& text) {
    std::size_t pos = 0;
    bool eof = false;
    while (pos < text.size()) {
        if (eof) __builtin_trap();  // nothing after the end-of-file line
        std::size_t nl = text.find("\r\n", pos);
        if (nl == std::string::npos) __builtin_trap();
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 2;
        if (line.size() < 11 || line[0] != ':' || (line.size() - 1) % 2 != 0) __builtin_trap();
        unsigned sum = 0;
        std::vector<unsigned> b;
        for (std::size_t i = 1; i < line.size(); i += 2) {
            int h = hexval(line[i]), l = hexval(line[i + 1]);
            if (h < 0 || l < 0) __builtin_trap();
            b.push_back(static_cast<unsigned>(h * 16 + l));
            sum += b.back();
        }
        if ((sum & 0xFF) != 0) __builtin_trap();
        if (b[0] + 5 != b.size()) __builtin_trap();
        if (b[0] > 16) __builtin_trap();
        if (b[3] == 1) eof = true;
        else if (b[3] > 3) __builtin_trap();
    }
    return eof;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    zfuzz::absolute_paths(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zfuzz::WorkDir work;
    if (size < 1) return 0;
    zfuzz::Bytes module(data + 1, data + size);
    if (data[0] & 1) zfuzz::fix_checksums(module);
    zfuzz::write_file("in.abs", module);
    std::remove("out.hex");
    zsys::CaptureConsole con;
    int status = tulma::run_tulma(con, {"in.abs", "out.hex"});
    if (status != 0 && status != 2) __builtin_trap();
    std::ifstream f("out.hex", std::ios::binary);
    if (status == 2) {
        if (f) __builtin_trap();  // a failed run makes no HEX file
        return 0;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    if (!check_hex(ss.str())) __builtin_trap();
    return 0;
}

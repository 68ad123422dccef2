// Helpers of the converter tests: run the converter in-process on files
// in a temporary folder, and read a HEX file back with srecord's tools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/absmod_builder.h"

namespace hextest {

extern const char kBanner[];

struct RunResult {
    int status = -1;
    std::string console;
};

RunResult run(const std::vector<std::string>& args);

// Writes `module` as <dir>/prog.abs, converts it with the default output
// name and reads <dir>/prog.hex.
struct Conversion {
    std::string dir, in, out;
    RunResult result;
    std::string hex;  // the output text, empty when there is none
    bool out_exists = false;
};
Conversion convert(const std::string& tag, const omftest::Bytes& module);

// Lines joined with CR LF after each.
std::string lines(const std::vector<std::string>& ls);
// The output split into lines without their CR LF.
std::vector<std::string> split_lines(const std::string& text);

// A command's standard output and error, and its exit status.
std::string shell(const std::string& cmd, int* status = nullptr);

// What srec_info and srec_cat read from a HEX file.
struct Readback {
    bool ok = false;
    std::string diag;                       // tool output when not ok
    std::optional<std::uint32_t> start;     // linear execution start address
    omftest::MemImage mem;
};
Readback read_back(const std::string& hex_path);

}  // namespace hextest

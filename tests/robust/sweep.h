// The corruption sweep: every truncation of a file and every byte set to
// 00h, FFh and 80h, each with the checksum of its record left as it is and
// fixed afterwards; and a HEX file reader for the converter's output.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/sysio.h"
#include "support/linked_reader.h"
#include "support/omf_builder.h"

namespace robust {

using omftest::Bytes;

// One changed copy of the file and what was changed, for failure messages.
struct Variant {
    std::string what;
    Bytes bytes;
};

// Calls `each` for every variant of `file`: the truncations to 0 .. n-1
// bytes, then for every byte position and every value of 00h, FFh and 80h
// that differs from the byte: the change alone, and the change with the
// checksum byte of its record (as the original file frames it) set right.
// A change of a checksum byte is tried alone.
void sweep(const Bytes& file, const std::function<void(const Variant&)>& each);

// The number of variants sweep() makes of `file`.
std::size_t variant_count(const Bytes& file);

// A HEX file as the converter writes it, decoded.
struct HexFile {
    std::vector<std::string> problems;   // empty when well formed
    std::map<std::uint32_t, std::uint8_t> mem;   // data bytes by physical address
    std::optional<std::pair<unsigned, unsigned>> start;   // the last start segment address
    bool ok() const { return problems.empty(); }
};
// Every line ':' + digit pairs + CR LF with a right checksum and a count
// that matches, records of types 00 to 03 only, the end-of-file line last
// and nothing after it.
HexFile read_hex(const std::string& text);

// Collects failures of one sweep; the summary counts them by kind (the
// reason with its numbers left out) and lists the first ones.
struct Failures {
    std::vector<std::string> list;
    std::map<std::string, std::size_t> kinds;
    void add(const Variant& v, const std::string& why);
    std::string summary(std::size_t max = 20) const;
};

// A program under the sweep.  `run` runs it on the input file (already
// written); `error_status` is the status of its errors and `has_message`
// tells whether a console shows one of its error texts; `check_output`
// returns the first problem of what a run with status 0 wrote ("" when
// none) and `check_error` of what a run with the error status left.
struct Program {
    int error_status = 1;
    std::function<int(zsys::CaptureConsole&)> run;
    std::function<bool(const std::string& console)> has_message;
    std::function<std::string()> check_output;
    std::function<std::string()> check_error = [] { return std::string(); };
};

struct SweepResult {
    std::size_t runs = 0, accepted = 0;
    Failures bad;
    std::chrono::steady_clock::duration took{};
};

// Writes every variant of `file` to `in`, removes `outputs` and runs the
// program on it, with its checks.
SweepResult run_sweep(const Bytes& file, const std::string& in, const std::vector<std::string>& outputs,
                      const Program& program);

// Whether the strict reader found no problem in the unchanged input of a
// sweep; else the problems, one a line.
::testing::AssertionResult reads_clean(const omftest::StrictModule& m);

// The test's verdict on a sweep: no failure, inside `budget`, every
// variant run, and both outcomes reached (some variants accepted, some
// refused).
void expect_clean(const SweepResult& r, const Bytes& file, std::chrono::seconds budget);

}  // namespace robust

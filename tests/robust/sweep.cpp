// The corruption sweep's variants and the HEX file reader.
#include "sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace robust {

namespace {

constexpr std::uint8_t kValues[] = {0x00, 0xFF, 0x80};
// The length word counts everything after these three bytes, the checksum byte included, so a
// whole record takes kRecordHead + length bytes.
constexpr std::size_t kRecordHead = 3;   // type byte and length word

// The record a byte belongs to, as the original file's length fields
// frame it: where it starts and where its checksum byte is.
struct Frame {
    // sum_at keeps npos for a byte that no whole record covers; sweep() then tries the change
    // without a fixed checksum.
    std::size_t start = 0, sum_at = std::string::npos;
};

// The frame of every byte of `file`; sum_at npos past the last whole record.
std::vector<Frame> frames(const Bytes& file) {
    std::vector<Frame> at(file.size());
    std::size_t pos = 0;
    while (pos + kRecordHead <= file.size()) {
        const std::size_t len = file[pos + 1] | (file[pos + 2] << 8);
        // A length of 0 leaves no room for a checksum byte, and a record that runs past the end
        // has none to fix. Either ends the walk, since the start of a next record can no longer be
        // known.
        if (len == 0 || pos + kRecordHead + len > file.size()) break;
        // With a length word of 4 at position 0 the record covers bytes 0 to 6: the checksum is at
        // 0 + 3 + 4 - 1 = 6 and the next record starts at 7.
        const std::size_t sum_at = pos + kRecordHead + len - 1;
        for (std::size_t i = pos; i <= sum_at; ++i) at[i] = {pos, sum_at};
        pos = sum_at + 1;
    }
    return at;
}

void set_checksum(Bytes& b, const Frame& f) {
    unsigned sum = 0;
    for (std::size_t i = f.start; i < f.sum_at; ++i) sum += b[i];
    // Makes the record sum to 0 modulo 256. A sum of 1F0h gives 100h - F0h = 10h; a sum whose low
    // byte is 0 gives 100h, which the cast turns into 0.
    b[f.sum_at] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

}  // namespace

void sweep(const Bytes& file, const std::function<void(const Variant&)>& each) {
    // The bound leaves out the full length, so the unchanged file is not a variant; an empty file
    // has no variants at all.
    for (std::size_t n = 0; n < file.size(); ++n)
        each({"cut to " + std::to_string(n) + " bytes", Bytes(file.begin(), file.begin() + static_cast<long>(n))});
    // Taken once from the unchanged file. A variant with a damaged length byte thus still gets its
    // checksum fixed at the place where the original record ends.
    const std::vector<Frame> fr = frames(file);
    for (std::size_t i = 0; i < file.size(); ++i) {
        for (std::uint8_t v : kValues) {
            // Writing the value already there would pass the unchanged file as a variant.
            if (file[i] == v) continue;
            Variant var{"byte " + std::to_string(i) + " := " + std::to_string(v), file};
            var.bytes[i] = v;
            each(var);
            // Outside a whole record there is no checksum to fix, and at the checksum byte itself
            // a fix would overwrite the change under test.
            if (fr[i].sum_at == std::string::npos || fr[i].sum_at == i) continue;
            // The same Variant is altered and passed a second time, so a callback that wants to
            // keep the first form has to copy it.
            set_checksum(var.bytes, fr[i]);
            var.what += ", checksum fixed";
            each(var);
        }
    }
}

std::size_t variant_count(const Bytes& file) {
    std::size_t n = 0;
    // Counts by running the real enumeration, so the number cannot drift from what sweep() does
    // when its rules change; the price is one copy of the file per variant.
    sweep(file, [&](const Variant&) { ++n; });
    return n;
}

namespace {

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Lower-case digits end here too, so read_hex() reports them as a fault.
    return -1;
}

}  // namespace

HexFile read_hex(const std::string& text) {
    HexFile h;
    auto& P = h.problems;
    std::size_t pos = 0;
    bool eof = false;
    unsigned frame = 0;
    for (std::size_t line_no = 1; pos < text.size(); ++line_no) {
        const std::string where = "line " + std::to_string(line_no);
        // Tested before the next line is read, so anything after the end-of-file line is reported
        // once, whatever it holds.
        if (eof) {
            P.push_back(where + ": after the end-of-file line");
            break;
        }
        const std::size_t nl = text.find("\r\n", pos);
        if (nl == std::string::npos) {
            P.push_back(where + ": no CR LF");
            break;
        }
        const std::string line = text.substr(pos, nl - pos);
        pos = nl + 2;
        // Eleven characters are the colon and five digit pairs: count, two address bytes, type and
        // checksum. An odd total means whole pairs, so line[i + 1] below stays inside the line and
        // b[0] to b[3] exist.
        if (line.size() < 11 || line[0] != ':' || line.size() % 2 == 0) {
            P.push_back(where + ": malformed \"" + line + "\"");
            continue;
        }
        std::vector<unsigned> b;
        bool digits = true;
        for (std::size_t i = 1; i < line.size(); i += 2) {
            const int hi = hexval(line[i]), lo = hexval(line[i + 1]);
            if (hi < 0 || lo < 0) digits = false;
            // A bad digit stores a meaningless number here, but the line is dropped before b is
            // used.
            b.push_back(static_cast<unsigned>(hi * 16 + lo));
        }
        if (!digits) {
            P.push_back(where + ": not upper-case hexadecimal digits");
            continue;
        }
        unsigned sum = 0;
        for (unsigned x : b) sum += x;
        // The checksum byte is part of the sum, so a right line adds up to 0 modulo 256. A wrong
        // sum is noted, yet the line is still decoded.
        if ((sum & 0xFF) != 0) P.push_back(where + ": bad checksum");
        // The count covers the data bytes only: 16 data bytes make 21 bytes in b. Past this test
        // the reads of b[4 + k] below stay in range.
        if (b[0] + 5 != b.size()) {
            P.push_back(where + ": count does not match the line");
            continue;
        }
        const unsigned addr = (b[1] << 8) | b[2];
        switch (b[3]) {
        case 0:
            if (b[0] == 0 || b[0] > 16) P.push_back(where + ": data line of " + std::to_string(b[0]) + " bytes");
            if (addr + b[0] > 0x10000) P.push_back(where + ": data line crosses the end of its frame");
            // The offset wraps inside its 64 KB frame and does not carry into the next one. Frame
            // 1000h with address 5 gives 10005h; a later line replaces the bytes of an earlier
            // one.
            for (unsigned k = 0; k < b[0]; ++k) h.mem[frame * 16 + ((addr + k) & 0xFFFF)] = static_cast<std::uint8_t>(b[4 + k]);
            break;
        case 1:
            if (b[0] != 0 || addr != 0) P.push_back(where + ": end-of-file line with fields");
            eof = true;
            break;
        case 2:
            // The frame holds for all data lines that follow, until another line of this type sets
            // a new one.
            if (b[0] != 2) P.push_back(where + ": extended segment address of " + std::to_string(b[0]) + " bytes");
            else frame = (b[4] << 8) | b[5];
            break;
        case 3:
            if (b[0] != 4) P.push_back(where + ": start segment address of " + std::to_string(b[0]) + " bytes");
            else h.start = std::make_pair((b[4] << 8) | b[5], (b[6] << 8) | b[7]);
            break;
        default:
            P.push_back(where + ": record type " + std::to_string(b[3]));
        }
    }
    // Reported only when nothing else is wrong, because an earlier break, such as the one for a
    // missing CR LF, also leaves eof unset.
    if (!eof && P.empty()) P.push_back("no end-of-file line");
    return h;
}

void Failures::add(const Variant& v, const std::string& why) {
    list.push_back(v.what + ": " + why);
    std::string kind;
    // Each run of digits becomes one '#', so "status 3" and "status 139" both count as "status #".
    for (char c : why)
        if (c < '0' || c > '9') kind += c;
        else if (kind.empty() || kind.back() != '#') kind += '#';
    ++kinds[kind];
}

std::string Failures::summary(std::size_t max) const {
    std::string s = std::to_string(list.size()) + " failures\n";
    for (const auto& [kind, n] : kinds) s += "  " + std::to_string(n) + " x " + kind + "\n";
    for (std::size_t i = 0; i < list.size() && i < max; ++i) s += "  " + list[i] + "\n";
    return s;
}

SweepResult run_sweep(const Bytes& file, const std::string& in, const std::vector<std::string>& outputs,
                      const Program& program) {
    SweepResult r;
    const auto t0 = std::chrono::steady_clock::now();
    sweep(file, [&](const Variant& v) {
        ++r.runs;
        omftest::write_file(in, v.bytes);
        // Without this an output of an earlier variant could pass for the work of the current run.
        for (const auto& o : outputs) std::filesystem::remove(o);
        zsys::CaptureConsole con;
        const int status = program.run(con);
        // The error status is tested first; any status other than this one and 0 is a failure in
        // itself.
        if (status == program.error_status) {
            if (!program.has_message(con.out)) r.bad.add(v, "error status without an error message");
            const std::string left = program.check_error();
            if (!left.empty()) r.bad.add(v, left);
            return;
        }
        if (status != 0) {
            r.bad.add(v, "status " + std::to_string(status));
            return;
        }
        // Counts every run with status 0, even when check_output() then finds a problem.
        ++r.accepted;
        const std::string problem = program.check_output();
        if (!problem.empty()) r.bad.add(v, problem);
    });
    r.took = std::chrono::steady_clock::now() - t0;
    return r;
}

::testing::AssertionResult reads_clean(const omftest::StrictModule& m) {
    if (m.ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << m.report();
}

void expect_clean(const SweepResult& r, const Bytes& file, std::chrono::seconds budget) {
    EXPECT_LT(r.took, budget);
    EXPECT_EQ(r.runs, variant_count(file));
    EXPECT_TRUE(r.bad.list.empty()) << r.bad.summary();
    // These two catch a sweep that proves nothing, because the program refused every variant or
    // accepted every one.
    EXPECT_GT(r.accepted, 0u);
    EXPECT_LT(r.accepted, r.runs);
}

}  // namespace robust

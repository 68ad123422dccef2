// HEX file reader: record by record into a 1-MB image.
#include "tools/zolrun/hexload.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace zolrun {

namespace {

enum : unsigned {
    kData = 0x00,
    kEof = 0x01,
    kExtSegment = 0x02,
    kStartSegment = 0x03,
    kExtLinear = 0x04,
};

// A record also ends with one checksum byte, so the shortest holds five bytes.
constexpr std::size_t kHeaderBytes = 4;   // count, address (2), type
constexpr std::uint32_t kOffsetWrap = 0x10000;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string hex4(std::uint32_t v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (int shift = 12; shift >= 0; shift -= 4) s += kDigits[(v >> shift) & 0xF];
    return s;
}

}  // namespace

HexError::HexError(unsigned line, const std::string& detail, const std::string& file)
    : std::runtime_error((file.empty() ? "" : file + ": ") + (line ? "line " + std::to_string(line) + ": " : "") +
                         detail),
      line_(line), detail_(detail) {}

HexImage read_hex(std::string_view text) {
    HexImage img;
    // Holds until the next type 02 or 04 record; either kind replaces the value the other has set.
    std::uint32_t base = 0;
    bool ended = false;
    unsigned line_no = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // A last line without a newline is read as well; `pos` then passes the size and the loop
        // ends.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Counted before blank lines are skipped, so the numbers in errors match the file's own
        // lines.
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        // Blank lines have been skipped by now and may follow the end record.
        if (ended) throw HexError(line_no, "text after the end-of-file record");
        if (line[0] != ':') throw HexError(line_no, "a record must begin with ':'");
        line.remove_prefix(1);
        // The loop below reads digits in pairs and would run past the line on an odd length.
        if (line.size() % 2 != 0) throw HexError(line_no, "odd number of hex digits");
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < line.size(); i += 2) {
            int hi = hex_digit(line[i]), lo = hex_digit(line[i + 1]);
            if (hi < 0 || lo < 0) throw HexError(line_no, "not a hex digit");
            bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        }
        // Must come before bytes[0] to bytes[3] are used.
        if (bytes.size() < kHeaderBytes + 1) throw HexError(line_no, "record too short");
        const std::size_t count = bytes[0];
        if (bytes.size() != kHeaderBytes + count + 1)
            throw HexError(line_no, "byte count " + std::to_string(count) + " does not match the record");
        unsigned sum = 0;
        for (auto b : bytes) sum += b;
        // The sum includes the checksum byte, which brings it to a multiple of 256: 00 00 00 01 FF
        // adds up to 256.
        if (sum % 256 != 0) throw HexError(line_no, "checksum error");
        const std::uint32_t addr = (bytes[1] << 8) | bytes[2];
        const unsigned type = bytes[3];
        const std::uint8_t* data = bytes.data() + kHeaderBytes;
        // High byte first: 12 34 gives 1234h. It checks no bounds, so each case tests `count`
        // before calling it.
        auto word = [&](std::size_t i) { return static_cast<std::uint16_t>((data[i] << 8) | data[i + 1]); };
        switch (type) {
        case kData:
            for (std::size_t i = 0; i < count; ++i) {
                // The offset wraps within 64 KB and never carries into the base: with base 10000h
                // and address FFFFh, the second byte lands at 10000h.
                const std::uint32_t a = base + (addr + i) % kOffsetWrap;
                // An address past the end is refused, not wrapped as SegOff::linear does: base
                // FFFF0h with offset 10h is 100000h and fails.
                if (a >= kMemSize)
                    throw HexError(line_no, "data at " + hex4(a >> 4) + "0H+ lies past 1 MB");
                // Tested before the mark is set below; on an overlap the later byte wins.
                if (img.written[a]) ++img.overlaps;
                img.mem[a] = data[i];
                img.written[a] = true;
                // Without any data `low` stays at kMemSize and `high` at 0, so low > high means an
                // empty image.
                img.low = std::min(img.low, a);
                img.high = std::max(img.high, a);
            }
            img.data_bytes += count;
            break;
        case kEof:
            if (count != 0) throw HexError(line_no, "end-of-file record with data");
            ended = true;
            break;
        case kExtSegment:
            if (count != 2) throw HexError(line_no, "extended segment address record needs 2 bytes");
            base = static_cast<std::uint32_t>(word(0)) * 16;
            break;
        case kStartSegment:
            if (count != 4) throw HexError(line_no, "start segment address record needs 4 bytes");
            // The segment comes first, then the offset; a later record of this type replaces an
            // earlier one.
            img.start = SegOff{word(0), word(2)};
            break;
        case kExtLinear:
            if (count != 2) throw HexError(line_no, "extended linear address record needs 2 bytes");
            // A word of 10h or more puts the base at or past 1 MB, which is an error only once a
            // data byte follows.
            base = static_cast<std::uint32_t>(word(0)) << 16;
            break;
        default:
            throw HexError(line_no, "record type " + std::to_string(type) + " is not used for 8086 images");
        }
    }
    // Reports the last line read, or no line at all for an empty text.
    if (!ended) throw HexError(line_no, "no end-of-file record");
    return img;
}

HexImage read_hex_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw HexError(0, "cannot open the file", path);
    std::ostringstream ss;
    ss << f.rdbuf();
    try {
        return read_hex(ss.str());
    } catch (const HexError& e) {
        // Built from detail(), not what(), so the line prefix isn't repeated after the path.
        throw HexError(e.line(), e.detail(), path);
    }
}

}  // namespace zolrun

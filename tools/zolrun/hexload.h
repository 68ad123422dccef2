// HEX file reader: loads the data records of a HEX file (segment or linear
// addressing) into a 1-MB memory image and keeps its start address.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zolrun {

inline constexpr std::uint32_t kMemSize = 0x100000;  // the 8086's address space

// A real-mode address.
struct SegOff {
    std::uint16_t seg = 0, off = 0;
    std::uint32_t linear() const { return (static_cast<std::uint32_t>(seg) * 16 + off) % kMemSize; }
    bool operator==(const SegOff&) const = default;
};

// A HEX file that cannot be read: the text says what and on which line.
class HexError : public std::runtime_error {
public:
    HexError(unsigned line, const std::string& detail, const std::string& file = "");
    unsigned line() const { return line_; }
    const std::string& detail() const { return detail_; }

private:
    unsigned line_;
    std::string detail_;
};

struct HexImage {
    std::vector<std::uint8_t> mem = std::vector<std::uint8_t>(kMemSize, 0);
    std::vector<bool> written = std::vector<bool>(kMemSize, false);
    std::optional<SegOff> start;       // from a start segment address record
    std::size_t data_bytes = 0;        // bytes given by data records
    std::uint32_t low = kMemSize, high = 0;   // lowest and highest address written
    unsigned overlaps = 0;             // bytes given more than once
};

// Reads a HEX file's text.  Record types 00 (data), 01 (end of file), 02
// (extended segment address), 03 (start segment address) and 04 (extended
// linear address) are taken; anything else, a bad checksum, a short record,
// data past 1 MB or a missing end record is a HexError.
HexImage read_hex(std::string_view text);
// The same from a file; a file that cannot be read is a HexError on line 0.
HexImage read_hex_file(const std::string& path);

}  // namespace zolrun

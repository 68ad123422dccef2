// Small helpers of the output stage: beginning an output record, words
// into a byte buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "locator/locator.h"

namespace vorne {

// Begins an output record: its type byte and a length word filled in when
// the record ends.
inline void begin_rec(Locator& L, std::uint8_t type) {
    L.obj.put_byte(type);
    L.obj.put_word(0);
}

// A 16-bit value, low byte first, appended to a buffer.
inline void push_word(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

}  // namespace vorne

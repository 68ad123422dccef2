// Small helpers of the output stage: beginning an output record.
#pragma once

#include <cstdint>

#include "locator/locator.h"

namespace vorne {

// Begins an output record: its type byte and a length word filled in when
// the record ends.
inline void begin_rec(Locator& L, std::uint8_t type) {
    L.obj.put_byte(type);
    L.obj.put_word(0);
}

}  // namespace vorne

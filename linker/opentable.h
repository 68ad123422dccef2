// Growth of the linker's open-addressing hash tables (names, publics,
// waiting externals).
#pragma once

#include <bit>
#include <cstddef>
#include <vector>

namespace zollink {

// Doubles an open-addressing table (64 slots when it is empty).  `bits` is
// the width of the table's hash product (32 or 64) and sets `shift`;
// `used` tells a filled slot; `home` gives a hash's first slot under the new
// shift.  The slots keep their hashes, so no name is read again.
template <class Slot, class Used, class Home>
void double_table(std::vector<Slot>& slots, unsigned& shift, unsigned bits, Used used, Home home) {
    std::vector<Slot> old = std::move(slots);
    const std::size_t size = old.empty() ? 64 : old.size() * 2;
    slots.assign(size, Slot{});
    shift = bits - static_cast<unsigned>(std::countr_zero(size));
    const std::size_t mask = size - 1;
    for (const Slot& s : old) {
        if (!used(s)) continue;
        std::size_t i = home(s.hash);
        while (used(slots[i])) i = (i + 1) & mask;
        slots[i] = s;
    }
}

}  // namespace zollink

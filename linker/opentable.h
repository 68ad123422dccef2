// Growth of the linker's open-addressing hash tables (names, publics,
// waiting externals).
#pragma once

#include <bit>
#include <cstddef>
#include <vector>

namespace zollink {

// Gives an open-addressing table `size` slots (a power of two that holds
// every filled slot; double_table: twice its size, 64 when it is empty).
// `bits` is the width of the table's hash product (32 or 64) and sets
// `shift`; `used` tells a filled slot; `home` gives a hash's first slot under
// the new shift.  The slots keep their hashes, so no name is read again.
template <class Slot, class Used, class Home>
void resize_table(std::vector<Slot>& slots, unsigned& shift, unsigned bits, std::size_t size, Used used, Home home) {
    std::vector<Slot> old = std::move(slots);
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

template <class Slot, class Used, class Home>
void double_table(std::vector<Slot>& slots, unsigned& shift, unsigned bits, Used used, Home home) {
    resize_table(slots, shift, bits, slots.empty() ? 64 : slots.size() * 2, used, home);
}

}  // namespace zollink

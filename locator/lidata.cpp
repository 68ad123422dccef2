// Size of an iterated data block of a LIDATA record, for the second pass.
#include <vector>

#include "locator/locator.h"

namespace vorne {

namespace {

// Largest expansion that is not refused: anything larger fits no segment.
constexpr std::uint64_t kCap = 0xFFFFFFFFu;

std::uint32_t rd16(const std::uint8_t* d, std::uint32_t& c) {
    std::uint32_t v = d[c] | (std::uint32_t{d[c + 1]} << 8);
    c += 2;
    return v;
}

}  // namespace

// Nested blocks are walked with a stack of their own, so a deep nesting in
// a hostile record costs heap, not the call stack.  Every count and length
// byte is checked against `limit` before it is read.
std::uint32_t lidata_size(std::uint32_t& cursor, const std::uint8_t* data, std::uint32_t limit) {
    struct Level {
        std::uint64_t repeat;
        std::uint32_t left;     // nested blocks still to size
        std::uint64_t sum;
    };
    std::vector<Level> stack;
    std::uint32_t c = cursor;
    for (;;) {
        // Start of a block: repeat count and block count.
        if (c > limit || limit - c < 4) return 0;
        std::uint64_t repeat = rd16(data, c);
        std::uint32_t blocks = rd16(data, c);
        if (repeat == 0) return 0;
        if (blocks != 0) {
            stack.push_back(Level{repeat, blocks, 0});
            continue;
        }
        if (c >= limit) return 0;
        std::uint32_t n = data[c++];
        if (n > limit - c) return 0;
        c += n;
        std::uint64_t size = repeat * n;
        // Finish the blocks that this one completes.
        for (;;) {
            if (size == 0 || size > kCap) return 0;
            if (stack.empty()) {
                cursor = c;
                return static_cast<std::uint32_t>(size);
            }
            Level& lv = stack.back();
            lv.sum += size;
            if (lv.sum > kCap) return 0;
            if (--lv.left != 0) break;
            size = lv.repeat * lv.sum;
            stack.pop_back();
        }
    }
}

}  // namespace vorne

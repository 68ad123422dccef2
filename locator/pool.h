// The locator's allocation pool: zero-filled memory handed out by moving a
// free position forward, never freed piece by piece.  It grows in blocks
// up to `limit` bytes; beyond that (or when the system has no more memory)
// the run ends with message 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace vorne {

class Pool {
public:
    // Called when an allocation would pass the limit; must not return.
    std::function<void()> on_exhausted;
    // Largest number of bytes handed out (alignment bytes included).
    std::size_t limit = std::numeric_limits<std::size_t>::max();

    std::uint8_t* pool_alloc(std::size_t n);
    void pool_align();                           // to an even position
    std::uint8_t* pool_alloc_even(std::size_t n);
    std::uint8_t* pool_alloc_odd(std::size_t n);
    // A counted name's characters at an even position (its length byte
    // just before them); returns the characters.
    std::string_view store_name(std::string_view s);

    std::size_t position() const { return pos_; }   // bytes handed out so far
    std::uint8_t* latest() const { return latest_; }
    // Gives back everything allocated since `pos` (a value of position()).
    void release_to(std::size_t pos);

private:
    struct Block {
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t base = 0;    // position of data[0]
        std::size_t size = 0;
    };
    std::uint8_t* at(std::size_t pos);
    void skip(std::size_t n);                    // as pool_alloc(n), result unused

    std::vector<Block> blocks_;
    std::size_t cur_ = 0;          // block holding pos_
    std::size_t pos_ = 0;
    std::uint8_t* latest_ = nullptr;
};

}  // namespace vorne

// The locator's allocation pool.
#include "locator/pool.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vorne {

namespace {
constexpr std::size_t kFirstBlock = 64 * 1024;
constexpr std::size_t kLargestStep = 16 * 1024 * 1024;
}  // namespace

std::uint8_t* Pool::at(std::size_t pos) {
    Block& b = blocks_[cur_];
    return b.data.get() + (pos - b.base);
}

std::uint8_t* Pool::pool_alloc(std::size_t n) {
    // pos_ never passes limit, so the difference cannot wrap.
    if (n > limit - pos_) {
        if (on_exhausted) on_exhausted();
        throw std::bad_alloc();
    }
    if (blocks_.empty() || pos_ + n > blocks_[cur_].base + blocks_[cur_].size) {
        // A new block, starting at an even position so that the parity of
        // a position is the parity of its address.
        std::size_t prev = blocks_.empty() ? 0 : blocks_[cur_].size;
        std::size_t size = std::max(kFirstBlock, std::min(prev * 2, kLargestStep));
        std::size_t need = n + 1;
        if (size < need) size = need;
        Block b;
        b.data.reset(new std::uint8_t[size]());
        b.base = pos_ & ~std::size_t{1};
        b.size = size;
        blocks_.push_back(std::move(b));
        cur_ = blocks_.size() - 1;
    }
    std::uint8_t* p = at(pos_);
    latest_ = p;
    pos_ += n;
    return p;
}

void Pool::skip(std::size_t n) { pool_alloc(n); }

void Pool::pool_align() {
    if (pos_ & 1) skip(1);
    latest_ = blocks_.empty() ? nullptr : at(pos_);
}

std::uint8_t* Pool::pool_alloc_even(std::size_t n) {
    pool_align();
    return pool_alloc(n);
}

std::uint8_t* Pool::pool_alloc_odd(std::size_t n) {
    if ((pos_ & 1) == 0) skip(1);
    return pool_alloc(n);
}

std::string_view Pool::store_name(std::string_view s) {
    std::uint8_t* p = pool_alloc_odd(s.size() + 1);
    p[0] = static_cast<std::uint8_t>(s.size() > 255 ? 255 : s.size());
    if (!s.empty()) std::memcpy(p + 1, s.data(), s.size());
    return std::string_view(reinterpret_cast<const char*>(p + 1), s.size());
}

void Pool::release_to(std::size_t pos) {
    if (pos >= pos_) return;
    while (blocks_.size() > 1 && blocks_.back().base > pos) blocks_.pop_back();
    cur_ = blocks_.empty() ? 0 : blocks_.size() - 1;
    if (!blocks_.empty()) {
        // Fresh pool memory reads as zero, also after a release.
        Block& b = blocks_[cur_];
        std::size_t from = pos - b.base;
        std::size_t to = std::min(pos_ - b.base, b.size);
        if (to > from) std::memset(b.data.get() + from, 0, to - from);
    }
    pos_ = pos;
}

}  // namespace vorne

// Test support: builders of absolute-module records.
#include "support/absmod_builder.h"

#include <cstdio>
#include <stdexcept>

namespace omftest {

namespace {
// Large enough for the highest segment address, FFFF:FFFF, which is FFFF0h + FFFFh = 10FFEFh.
constexpr std::size_t kImageSize = 0x110000;

void put_word(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
}  // namespace

Bytes pi_leaf(unsigned repeat_count, const Bytes& data) {
    // The length of a leaf is stored in a single byte.
    if (data.size() > 255) throw std::invalid_argument("leaf of more than 255 bytes");
    Bytes b;
    put_word(b, repeat_count);
    // The block count of 0 marks the leaf. pi_leaf(3, {7}) gives 03 00 00 00 01 07.
    put_word(b, 0);
    b.push_back(static_cast<std::uint8_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes pi_nest(unsigned repeat_count, const std::vector<Bytes>& blocks) {
    Bytes b;
    put_word(b, repeat_count);
    // The list must not be empty, since a block count of 0 would be read as a leaf. pi_nest(2,
    // {pi_leaf(1, {7})}) gives 02 00 01 00, then the leaf 01 00 00 00 01 07.
    put_word(b, static_cast<unsigned>(blocks.size()));
    for (auto& x : blocks) b.insert(b.end(), x.begin(), x.end());
    return b;
}

Bytes pi_seq(const std::vector<Bytes>& blocks) {
    Bytes b;
    for (auto& x : blocks) b.insert(b.end(), x.begin(), x.end());
    return b;
}

Rec pidata(unsigned frame, unsigned offset, const Bytes& blocks) {
    Rec r(PIDATA);
    r.w(frame).b(offset).raw(blocks);
    return r;
}

Rec regint_one(unsigned reg_type, unsigned frame, unsigned offset) {
    return Rec(REGINT).b(reg_type).b(0).b(0).w(frame).w(offset);
}

Rec modend_start(unsigned module_type, unsigned frame, unsigned offset) {
    // read_absmod() takes the two words as a physical start address only when the type byte has
    // bit 40h set and bit 0 clear, as C0h has.
    return Rec(MODEND).b(module_type).w(frame).w(offset);
}

Bytes abs_module(std::initializer_list<Bytes> records, std::string_view name) {
    Image img;
    img.add(lheadr(name));
    for (auto& r : records) img.add(r);
    return img.data;
}

Bytes ramp(std::size_t n, unsigned first) {
    Bytes b(n);
    // The cast wraps the count: ramp(3, 254) gives FE FF 00.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
    return b;
}

Bytes repeat(const Bytes& b, std::size_t times) {
    Bytes out;
    out.reserve(b.size() * times);
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), b.begin(), b.end());
    return out;
}

MemImage::MemImage() : bytes_(kImageSize, 0), mark_(kImageSize, false) {}

void MemImage::put(std::uint32_t addr, const Bytes& data) {
    // Tested before the first write, so a throw leaves the image unchanged.
    if (addr + data.size() > kImageSize) throw std::out_of_range("data past the image");
    for (std::size_t i = 0; i < data.size(); ++i) {
        bytes_[addr + i] = data[i];
        mark_[addr + i] = true;
    }
}

bool MemImage::operator==(const MemImage& o) const {
    // Both images must hold data at the same addresses; after that only marked bytes are compared.
    // How the data was divided into put() calls does not matter.
    if (mark_ != o.mark_) return false;
    for (std::size_t i = 0; i < kImageSize; ++i)
        if (mark_[i] && bytes_[i] != o.bytes_[i]) return false;
    return true;
}

std::size_t MemImage::count() const {
    std::size_t n = 0;
    for (bool m : mark_) n += m;
    return n;
}

std::string MemImage::describe() const {
    std::string s;
    char buf[40];
    for (std::size_t i = 0; i < kImageSize;) {
        if (!mark_[i]) {
            ++i;
            continue;
        }
        // j ends one past the run of marked bytes, so the range printed is i to j - 1. Twenty
        // bytes at 10000h print as "10000-10013", and adjoining records show as one range.
        std::size_t j = i;
        while (j < kImageSize && mark_[j]) ++j;
        std::snprintf(buf, sizeof buf, "%s%05zX-%05zX", s.empty() ? "" : " ", i, j - 1);
        s += buf;
        i = j;
    }
    return s.empty() ? "(no data)" : s;
}

}  // namespace omftest

// Test support: records of absolute modules that omf_builder.h does not
// make (iterated physical data, one-entry register initialization, start
// addresses of any module type) and a memory image to compare data with.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/omf_builder.h"

namespace omftest {

// Iterated data blocks: a leaf (block count 0) repeats its bytes; a nest
// repeats its nested blocks in order.
Bytes pi_leaf(unsigned repeat, const Bytes& data);
Bytes pi_nest(unsigned repeat, const std::vector<Bytes>& blocks);
// Concatenation of blocks (several blocks in one data field).
Bytes pi_seq(const std::vector<Bytes>& blocks);
Rec pidata(unsigned frame, unsigned offset, const Bytes& blocks);

// REGINT of one physical entry: register type byte (0x00 CS:IP, 0x40 SS:SP),
// group and segment index 0, frame, offset.  Length field 8.
Rec regint_one(unsigned reg_type, unsigned frame, unsigned offset);
// MODEND with the given module type byte, frame and offset (length field 6).
Rec modend_start(unsigned module_type, unsigned frame, unsigned offset);

// A module: LHEADR, the given records, nothing added at the end.
Bytes abs_module(std::initializer_list<Bytes> records, std::string_view name = "PROG");

// `n` bytes counting up from `first` (mod 256).
Bytes ramp(std::size_t n, unsigned first = 0);
// `times` copies of `b`.
Bytes repeat(const Bytes& b, std::size_t times);

// The bytes of the 1-MB space (and the 64 KB past it that segment
// addressing reaches), with a mark on each byte that holds data.
class MemImage {
public:
    MemImage();
    void put(std::uint32_t addr, const Bytes& data);
    bool operator==(const MemImage& o) const;
    // Ranges of marked bytes, "lo-hi" in hex, for failure messages.
    std::string describe() const;
    std::size_t count() const;

private:
    Bytes bytes_;
    std::vector<bool> mark_;
};

}  // namespace omftest

// Memory map of the 1-MB space: the ranges handed out or reserved during
// address assignment, kept in address order, with first-fit and
// highest-fit searches and the registration of fixed ranges.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace vorne {

struct Locator;
struct seg_desc;

// Range kinds.
enum RangeKind : std::uint8_t {
    kRangeReserved = 0,     // RESERVE, free of segments
    kRangeSegment = 1,      // occupied by its owner
    kRangeResSeg = 2,       // reserved and occupied by its owner
    kRangeOverlay = 255,    // overlay area while one overlay is placed
};

inline constexpr std::uint32_t kTopAddr = 0xFFFFF;     // last byte of the space
inline constexpr std::uint32_t kNoRange = 0xFFFFFFFFu; // "fits nowhere"

// One range; `end` = start + length - 1 (ranges are never empty).
struct mem_range {
    seg_desc* owner = nullptr;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint32_t end = 0;
    std::uint8_t kind = kRangeSegment;
};

// The ranges by start address; no two overlap.
struct MemMap {
    std::map<std::uint32_t, mem_range> ranges;
    std::vector<std::uint32_t> ovl_starts;     // starts of the overlay-area ranges
    // First-fit bounds: per alignment (1, 2, 16, 256), length -> an address
    // below which no gap holds a range of that length.  Gaps only shrink
    // while ranges are added, so a bound stays true until a range is
    // removed, which clears them.  Kept as a staircase (bounds rise with
    // the length) so the best bound for a length is one look-up.
    std::map<std::uint32_t, std::uint32_t> fit_floor[4];
};

// Whether start..start+length-1 lies in the address space.
inline bool range_fits(std::uint32_t start, std::uint32_t length) {
    return start <= kTopAddr && length <= kTopAddr + 1 - start;
}

// Alignment of a segment in bytes.
std::uint32_t acbp_align(const seg_desc& s);

// `a` rounded up to a multiple of `al`.
inline std::uint64_t align_up(std::uint64_t a, std::uint32_t al) { return (a + al - 1) / al * al; }

// First range whose end is at or above `a`.
std::map<std::uint32_t, mem_range>::iterator first_ending_at_or_above(std::map<std::uint32_t, mem_range>& r,
                                                                      std::uint32_t a);

// memmap.cpp
void add_reserve(Locator& L, std::uint32_t start, std::uint32_t length);
// How s..e lies against the range ns..ne (codes 1-6).
int range_overlap(std::uint32_t s, std::uint32_t e, std::uint32_t ns, std::uint32_t ne);
// Registers `g` at exactly start..start+length-1; false when another
// segment held part of it (warning 36), the segment then owning the rest.
bool insert_range(Locator& L, std::uint32_t start, std::uint32_t length, seg_desc* g);
// Where alloc_range would place a range, registering nothing.
std::uint32_t find_fit(Locator& L, std::uint32_t a, std::uint32_t length, const seg_desc* g);
// First fit at or above `a` with g's alignment; kNoRange when none.
std::uint32_t alloc_range(Locator& L, std::uint32_t a, std::uint32_t length, seg_desc* g,
                          std::uint8_t kind = kRangeSegment);
// Highest fit ending below `top`; kNoRange when none.
std::uint32_t alloc_range_top(Locator& L, std::uint32_t top, std::uint32_t length, seg_desc* g);
// Removes every overlay-area range.
void drop_ovl_ranges(Locator& L);
// Enters a range that the caller knows to be free (length above 0).
void add_range(Locator& L, std::uint32_t start, std::uint32_t length, std::uint8_t kind, seg_desc* owner);

}  // namespace vorne

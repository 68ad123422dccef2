// The locator's print file: heading, symbol table, memory, segment and group
// maps, start address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorne {

struct Locator;
struct seg_desc;

// Kinds of symbol-table entries and their bases.
enum SymKind : std::uint8_t { kSymSym = 0, kSymLin = 1, kSymBas = 2, kSymPub = 3 };
enum SymBase : std::uint8_t { kBaseFrame = 0, kBaseStack = 3 };

// One symbol-table entry.
struct sym_entry {
    std::uint8_t kind = kSymPub;
    std::uint8_t base_kind = kBaseFrame;
    std::uint32_t frame = 0;
    std::uint32_t offset = 0;
    std::uint32_t line = 0;         // kind LIN
    std::string_view name;          // other kinds (the caller's text, read during prt_sym_ent)
};

// State of the print file of a run.
struct PrintState {
    std::uint32_t sym_col = 0;      // entries on the current line
    std::string sym_cont[4];        // the rest of each column's name beyond 16 characters
    bool mod_pending = false;       // a THEADR was met since the last MODULE heading
    bool maps_done = false;         // prt_maps has run
};

// ---------------------------------------------------------------- printfile.cpp
// Writes `digits` hexadecimal digits of v (leading zeros, higher digits
// dropped) and "H" at out; returns the end.  The print file's 4-digit
// (16-bit) and 5-digit (20-bit) fields.
inline char* put_hex(char* out, std::uint32_t v, int digits) {
    for (int i = digits; i-- > 0;) {
        out[i] = "0123456789ABCDEF"[v & 0xF];
        v >>= 4;
    }
    out[digits] = 'H';
    return out + digits + 1;
}
// Writes the decimal digits of v at out; returns the end.
char* put_dec(char* out, std::uint32_t v);
// The same fields placed on the print line at column col.
void prt_hex(Locator& L, int col, std::uint32_t v, int digits);
// Writes the heading; called at the start of the first pass when there is
// a print file.
void prt_heading(Locator& L);
// Writes the maps and the kept warnings at the end of a run (once).
void print_file(Locator& L);
void prt_maps(Locator& L);
// The module name that titles the symbol table and the memory map: NAME's,
// else the header's.
std::string_view prt_title_name(const Locator& L);

// ---------------------------------------------------------------- prtsym.cpp
// Entries on one line of the symbol table (SYMBOLCOLUMNS, 1 to 4).
std::uint32_t sym_columns(const Locator& L);
void prt_sym_head(Locator& L);
void prt_sym_ent(Locator& L, const sym_entry& e);
void prt_sym_cont(Locator& L);

// ---------------------------------------------------------------- prtmap.cpp
void prt_memory_map(Locator& L);
void prt_segment_map(Locator& L);
void prt_group_map(Locator& L);
// Sorts segments for the segment map: by address, then the ordered ones
// among themselves by their ORDER position.
void sort_segs(Locator& L, std::vector<seg_desc*>& segs);

}  // namespace vorne

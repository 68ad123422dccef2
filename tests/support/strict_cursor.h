// Test support: the pieces the two strict readers (linked_reader,
// absmod_reader) decode with: the body cursor that notes overruns as
// problems, index checks, the framing of each record and the module header
// record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/linked_reader.h"
#include "support/omf_builder.h"

namespace omftest::strict {

// The value in hexadecimal, two digits at least, with "h" ("8Ah").
std::string hex(unsigned v);

// Body cursor that notes overruns as problems instead of failing: a field
// past the end of the body reads as 0, and only the first overrun is noted.
struct Cur {
    const Bytes& b;
    std::size_t pos = 0;
    std::vector<std::string>& problems;
    std::string where;
    bool over = false;

    bool end() const { return pos >= b.size(); }
    unsigned byte() {
        if (pos >= b.size()) {
            if (!over) problems.push_back(where + ": field past the end of the record");
            over = true;
            return 0;
        }
        return b[pos++];
    }
    unsigned word() { unsigned lo = byte(); return lo | (byte() << 8); }
    std::uint32_t dword() { std::uint32_t lo = word(); return lo | (std::uint32_t(word()) << 16); }
    unsigned idx() {
        unsigned f = byte();
        if (f & 0x80) return ((f & 0x7F) << 8) | byte();
        return f;
    }
    // A count byte and that many characters; stops at an overrun.
    std::string name() {
        unsigned n = byte();
        std::string s;
        for (unsigned i = 0; i < n && !over; ++i) s.push_back(static_cast<char>(byte()));
        return s;
    }
    Bytes rest() {
        Bytes r(b.begin() + static_cast<long>(std::min(pos, b.size())), b.end());
        pos = b.size();
        return r;
    }
    // Notes the bytes the record holds past its last field.
    void done() {
        if (!over && pos != b.size())
            problems.push_back(where + ": " + std::to_string(b.size() - pos) + " bytes left over in the record");
    }
};

// Index checks that note what they find in `P`.
struct Checks {
    std::vector<std::string>& P;

    // `v` must lie in 1..count (or be 0 when `zero_ok`).
    void check_range(const std::string& where, const std::string& what, unsigned v, std::size_t count, bool zero_ok) {
        if ((v == 0 && !zero_ok) || v > count)
            P.push_back(where + ": " + what + " index " + std::to_string(v) + " outside 1.." + std::to_string(count));
    }
    // A SEGDEF's segment, class and overlay names index the `names` LNAMES
    // names (or are 0 when `zero_ok`).
    template <class Seg>
    void check_seg_names(const std::string& where, const Seg& s, std::size_t names, bool zero_ok) {
        check_range(where, "segment name", s.name, names, zero_ok);
        check_range(where, "class name", s.cls, names, zero_ok);
        check_range(where, "overlay name", s.ovl, names, zero_ok);
    }
    // A fixup's frame or target datum (`role`) by method 0, 1 or 2 names a
    // segment, a group or an external of `m`.
    template <class Module>
    void check_datum(const std::string& where, const char* role, unsigned method, const std::optional<unsigned>& datum,
                     const Module& m) {
        if (!datum) return;
        const std::string r(role);
        if (method == 0) check_range(where, r + " segment", *datum, m.segs.size(), false);
        if (method == 1) check_range(where, r + " group", *datum, m.grps.size(), false);
        if (method == 2) check_range(where, r + " external", *datum, m.exts.size(), false);
    }
};

// Splits `file` into m.recs; notes a record that runs past its end.
void split_into(StrictModule& m, const Bytes& file);

// The place of record `i` of m.recs in problems ("record 3 (8Ah at 120)"),
// after noting a bad checksum and a record after MODEND.
std::string open_record(StrictModule& m, std::size_t i);

// The order of the header's record kinds: LNAMES 1, SEGDEF 2, TYPDEF 3,
// EXTDEF 4, GRPDEF 5, PUBDEF 6; 0 for any other record.
int header_rank(std::uint8_t type);

// The first record, `r` read through `c`: LHEADR, or RHEADR with its
// counts, the overlay offset and four doublewords (into `dwords`).
void read_header_record(const ParsedRec& r, Cur& c, StrictModule& m, std::uint32_t (&dwords)[4]);

}  // namespace omftest::strict

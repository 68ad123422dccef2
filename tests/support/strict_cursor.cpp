// Test support: the record framing and module header of the strict readers.
#include "support/strict_cursor.h"

#include <cstdio>

namespace omftest::strict {

std::string hex(unsigned v) {
    char buf[16];
    // %02X pads to two digits but never cuts: 0x8A gives "8Ah", 0x5 gives "05h" and 0x123 gives
    // "123h".
    std::snprintf(buf, sizeof buf, "%02Xh", v);
    return buf;
}

void split_into(StrictModule& m, const Bytes& file) {
    Split sp = split_records(file);
    // The split records are taken over even when sp.ok is false, so a truncated file still leaves
    // a problem beside its records.
    m.recs = sp.recs;
    if (!sp.ok) m.problems.push_back("a record runs past the end of the file");
}

std::string open_record(StrictModule& m, std::size_t i) {
    const ParsedRec& r = m.recs[i];
    std::string where = "record " + std::to_string(i) + " (" + hex(r.type) + " at " + std::to_string(r.offset) + ")";
    if (!r.checksum_ok) m.problems.push_back(where + ": bad checksum");
    // The flag is tested before the caller handles record `i`, so it must be set only after MODEND
    // itself has been opened.
    if (m.has_modend) m.problems.push_back(where + ": record after MODEND");
    return where;
}

int header_rank(std::uint8_t type) {
    switch (type) {
    case LNAMES: return 1;
    case SEGDEF: return 2;
    case TYPDEF: return 3;
    case EXTDEF: return 4;
    case GRPDEF: return 5;
    case PUBDEF: return 6;
    // 0 is below each real rank, so a caller must sort out these kinds before it compares ranks.
    default: return 0;
    }
}

void read_header_record(const ParsedRec& r, Cur& c, StrictModule& m, std::uint32_t (&dwords)[4]) {
    if (r.type != LHEADR && r.type != RHEADR) m.problems.push_back(c.where + ": first record is not LHEADR or RHEADR");
    m.header_type = r.type;
    m.mod_name = c.name();
    if (r.type == RHEADR) {
        m.rh_attr = c.byte();
        m.rh_segs = c.word();
        m.rh_grps = c.word();
        m.rh_ovls = c.word();
        m.rh_ovl_offset = c.dword();
        // An LHEADR never gets here and leaves `dwords` as the caller set it.
        for (auto& s : dwords) s = c.dword();
    }
    c.done();
}

}  // namespace omftest::strict

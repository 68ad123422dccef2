// Union conversion: a CodeView structure whose first two members both lie
// at offset 0 becomes an OMF-86 union TYPDEF with a type LIST and a name
// LIST per member.
#include <string>

#include "common/sysio.h"
#include "debugconv/convert.h"

namespace delvor {

namespace {

constexpr std::string_view kWarnUnionSize = "Warning : Union size exceeds OMF specification\n   size truncated\n";
constexpr std::string_view kWarnUnionMemory = "Warning Internal Software Error, Union memory miscalculated\n";

// Numeric leaf as a signed 32-bit value; a wrong leaf is malformed (0).
std::int64_t read_num(CvState& cv, CvCursor& c) {
    // A byte below 0x80 is the value itself, otherwise it selects the width. Failures are reported
    // through the sticky-style flag in cv, since the returned 0 is also a valid number; callers
    // must test cv.bad_codeview.
    unsigned b = c.byte();
    std::uint32_t v = 0;
    switch (b) {
    case CV_U16: v = c.word(); break;
    case CV_U32: v = c.word(); v |= static_cast<std::uint32_t>(c.word()) << 16; break;
    // The signed cast comes first so that the sign spreads over 32 bits: 0xFF becomes 0xFFFFFFFF
    // and returns as -1.
    case CV_S8: v = static_cast<std::uint32_t>(static_cast<std::int8_t>(c.byte())); break;
    case CV_S16: v = static_cast<std::uint32_t>(static_cast<std::int16_t>(c.word())); break;
    case CV_S32: v = c.word(); v |= static_cast<std::uint32_t>(c.word()) << 16; break;
    default:
        if (b < 0x80 && !c.over) return b;
        set_bad_codeview(cv, true);
        return 0;
    }
    if (c.over) {
        set_bad_codeview(cv, true);
        return 0;
    }
    // All widths pass through int32_t, so an unsigned leaf of 0x80000000 or more comes back
    // negative, and insert_numleaf then rejects it.
    return static_cast<std::int32_t>(v);
}

// Name leaf: 0x82, length, characters through up_case.
std::string read_name(CvState& cv, CvCursor& c) {
    std::string s;
    if (c.byte() != CV_NAME || c.over) {
        set_bad_codeview(cv, true);
        return s;
    }
    unsigned n = c.byte();
    // The whole length is checked before a character is taken, so a bad name comes back empty
    // rather than cut short.
    if (c.over || c.left() < n) {
        set_bad_codeview(cv, true);
        return s;
    }
    for (unsigned i = 0; i < n; ++i) s.push_back(static_cast<char>(up_case(cv, static_cast<std::uint8_t>(c.byte()))));
    return s;
}

// The record of a CodeView index (an index below 512 gives the first).
const CvTypeRec* get_cv_type(CvState& cv, unsigned ix) {
    // Index 512 is record 0, 515 is record 3. The result points into cv.type_recs and is null,
    // with the bad flag set, when the index is beyond the last record.
    std::size_t k = ix < 512 ? 0 : ix - 512;
    if (k >= cv.type_recs.size()) {
        set_bad_codeview(cv, true);
        return nullptr;
    }
    return &cv.type_recs[k];
}

// A cursor from the first leaf of a list record (4 bytes into it).
CvCursor list_cursor(const CvState& cv, const CvTypeRec& r) {
    return CvCursor{cv.types, r.start + 4, r.end, false};
}

Bytes new_ix_list(unsigned ix) { return index_typdef(OMF_LIST, ix); }

Bytes new_name_list(const std::string& name) {
    Bytes r = typdef_head(OMF_LIST);
    r.push_back(OMF_NAME);
    // One byte holds the length. The names passed here come from read_name, whose own length byte
    // limits them to 255.
    r.push_back(static_cast<std::uint8_t>(name.size()));
    r.insert(r.end(), name.begin(), name.end());
    end_record(r);
    return r;
}

}  // namespace

// Appends the shortest form that holds the value, low byte first: 0x7F is one byte, 0x1234 becomes
// OMF_NUM16 34 12. A negative value appends nothing and marks the input bad.
void insert_numleaf(CvState& cv, Bytes& out, std::int64_t value) {
    if (value < 0) {
        set_bad_codeview(cv, true);
    } else if (value < 0x80) {
        out.push_back(static_cast<std::uint8_t>(value));
    } else if (value <= 0xFFFF) {
        out.push_back(OMF_NUM16);
        out.push_back(static_cast<std::uint8_t>(value & 0xFF));
        out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    } else {
        // Three bytes are the widest form here, so a larger value is written with its low 24 bits
        // after the warning: 0x1000005 goes out as 05 00 00.
        if (value >= 0x1000000) warn(cv, kWarnUnionSize);
        out.push_back(OMF_NUM24);
        out.push_back(static_cast<std::uint8_t>(value & 0xFF));
        out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
        out.push_back(static_cast<std::uint8_t>((value >> 16) & 0xFF));
    }
}

// Reads the first two name and offset pairs and the first member type. The flag is tested once
// after all the reads, so a list too short for two members gives false with the flag left set.
bool is_union(CvState& cv, const CvTypeRec& names, const CvTypeRec& types) {
    CvCursor n = list_cursor(cv, names);
    read_name(cv, n);
    std::int64_t off1 = read_num(cv, n);
    read_name(cv, n);
    std::int64_t off2 = read_num(cv, n);
    CvCursor t = list_cursor(cv, types);
    unsigned first = read_cv_index(cv, t);
    if (cv.bad_codeview || off1 != 0 || off2 != 0) return false;
    // Bit fields packed into one word can share offset 0 in an ordinary structure, so a first
    // member of that kind rules out a union. An index below 512 has no record to look up, and
    // get_cv_type would map it to record 0.
    if (first >= 512) {
        const CvTypeRec* r = get_cv_type(cv, first);
        if (!r || r->leaf == CV_BITFIELD) return false;
    }
    return true;
}

// Returns the finished union record, or nullopt both for a structure that is no union and for
// malformed input; cv.bad_codeview tells the two apart. The per-member lists are added as extra
// typdefs along the way, so those added before a failure are not taken back here.
std::optional<Bytes> fix_unions(CvState& cv, std::size_t k) {
    const CvTypeRec rec = cv.type_recs[k];
    CvCursor c{cv.types, rec.start + 4, rec.end, false};
    std::int64_t bits = read_num(cv, c);
    std::int64_t count = read_num(cv, c);
    unsigned tlist = read_cv_index(cv, c);
    unsigned nlist = read_cv_index(cv, c);
    // As for any structure, fewer than two bytes left means no tag name.
    std::string tag = c.left() >= 2 ? read_name(cv, c) : std::string();
    // One test covers all the reads above, before the two list indexes are used for a lookup.
    if (cv.bad_codeview) return std::nullopt;
    const CvTypeRec* types = get_cv_type(cv, tlist);
    const CvTypeRec* names = get_cv_type(cv, nlist);
    if (!types || !names || count < 2) return std::nullopt;
    if (!is_union(cv, *names, *types)) return std::nullopt;

    Bytes r = typdef_head(OMF_STRUCTURE);
    insert_numleaf(cv, r, bits);
    r.insert(r.end(), {0x00, 0x80, 0x80, OMF_NAME, static_cast<std::uint8_t>(tag.size())});
    r.insert(r.end(), tag.begin(), tag.end());
    r.push_back(0x66);
    insert_numleaf(cv, r, count);
    r.insert(r.end(), {0x00, 0x80, 0x80});
    // Catches a negative size, for which insert_numleaf wrote nothing into r.
    if (cv.bad_codeview) return std::nullopt;
    CvCursor tc = list_cursor(cv, *types);
    CvCursor nc = list_cursor(cv, *names);
    unsigned part = 0;
    // Counts the leaves of the member part and puts a zero byte before leaves 7, 15, 23 and so on.
    // With three leaves per member, the first one falls before the third member's 0x01.
    auto leaf = [&](std::uint8_t first) {
        if (++part % 8 == 7) r.push_back(0x00);
        r.push_back(first);
    };
    // Both cursors move one member per turn. A count larger than the lists hold ends in a failed
    // read and nullopt.
    for (std::int64_t m = 0; m < count; ++m) {
        leaf(0x01);
        unsigned ti = read_cv_index(cv, tc);
        if (cv.bad_codeview) return std::nullopt;
        unsigned ix = cv2omf(cv, ti);
        if (cv.bad_codeview) return std::nullopt;
        add_extra_typdef(cv, new_ix_list(ix));
        leaf(OMF_INDEX);
        // The list was added just above, so the next free index less one is its own. Adding
        // another typdef between the two steps would make this point to the wrong record.
        put_index(r, get_extra_typdef_ix(cv) - 1);
        std::string name = read_name(cv, nc);
        if (cv.bad_codeview) return std::nullopt;
        add_extra_typdef(cv, new_name_list(name));
        leaf(OMF_INDEX);
        put_index(r, get_extra_typdef_ix(cv) - 1);
        // The offset is read just to bring nc to the next name. Its value is dropped, so offsets
        // after the second member are not compared with 0.
        read_num(cv, nc);
        if (cv.bad_codeview) return std::nullopt;
    }
    // A size check that warns without stopping: for 3 members the limit is 60 bytes, and a longer
    // record is still finished and returned.
    if (static_cast<std::int64_t>(r.size()) > count * 10 + 30) warn(cv, kWarnUnionMemory);
    end_record(r);
    return r;
}

}  // namespace delvor

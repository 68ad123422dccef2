// CodeView type conversion: the two passes over a module's type records
// and the conversion of each leaf into its OMF-86 TYPDEF.
#include "common/sysio.h"
#include "debugconv/convert.h"

namespace delvor {

namespace {

constexpr std::string_view kWarnUnpacked = "Warning : Unpacked structure found\n";
constexpr std::string_view kWarnScalar = "Warning : Scalar type not OMF compatable, using Signed Int for type\n";
constexpr std::string_view kWarnSize = "Warning : Debug Symbol size exceeds OMF specification\n    size truncated\n";

// Any value besides these three counts as far, including the 0 a read past the record yields;
// callers discard that record afterwards.
bool near_model(unsigned m) { return m == 0x74 || m == 0x63 || m == 0x95; }

// A cursor over the leaves of record k (after its leaf byte).
CvCursor leaves_of(const CvState& cv, std::size_t k) {
    // The leaves begin four bytes in, past the linkage byte, two more bytes and the leaf byte. In
    // a record too short for that, the cursor starts at or beyond `end`, so the first read sets
    // `over` instead of touching the next record.
    const CvTypeRec& r = cv.type_recs[k];
    return CvCursor{cv.types, r.start + 4, r.end, false};
}

// Marks the data malformed when the cursor ran past its record.
bool checked(CvState& cv, const CvCursor& c) {
    // Also fails when an earlier step had already marked the data malformed, so one call covers
    // both the cursor and the nested conversions.
    if (c.over) set_bad_codeview(cv, true);
    return !cv.bad_codeview;
}

// Copies `n` bytes from the cursor.
void copy_bytes(CvCursor& c, Bytes& out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(c.byte()));
}

// Common exit of the converters: length and checksum are added only to a record whose reads all
// stayed in bounds. The caller's buffer is moved out, and leaves still unread are ignored.
std::optional<Bytes> finish(CvState& cv, const CvCursor& c, Bytes& r) {
    if (!checked(cv, c)) return std::nullopt;
    end_record(r);
    return std::move(r);
}

std::optional<Bytes> conv_bitfield(CvState& cv, CvCursor& c) {
    Bytes r = typdef_head(OMF_SCALAR);
    cvnum2omf(cv, c, r);
    r.push_back(static_cast<std::uint8_t>(c.byte()));   // base type, 0x7C or 0x7D
    return finish(cv, c, r);
}

std::optional<Bytes> conv_label(CvState& cv, CvCursor& c) {
    Bytes r = typdef_head(OMF_LABEL);
    r.push_back(static_cast<std::uint8_t>(c.byte()));
    r.push_back(near_model(c.byte()) ? OMF_NEAR : OMF_FAR);
    return finish(cv, c, r);
}

// The output order is the copied byte, return type index, call mark, parameter count and parameter
// list index. `skip3` passes over three bytes that the 0x9E form has before its call byte and the
// 0x75 form lacks.
std::optional<Bytes> conv_procedure(CvState& cv, CvCursor& c, bool skip3) {
    Bytes r = typdef_head(OMF_PROCEDURE);
    r.push_back(static_cast<std::uint8_t>(c.byte()));
    cvtype2omf(cv, c, r);
    if (skip3) { c.byte(); c.byte(); c.byte(); }
    unsigned conv = c.byte();
    // An unlisted call byte keeps this far mark and is not treated as malformed.
    std::uint8_t mark = OMF_FAR;
    if (conv == 0x63 || conv == 0x95) mark = OMF_CALL_C_SHORT;
    else if (conv == 0x74) mark = OMF_NEAR;
    else if (conv == 0x64 || conv == 0x96) mark = OMF_CALL_C_LONG;
    r.push_back(mark);
    cvnum2omf(cv, c, r);
    cvtype2omf(cv, c, r);
    return finish(cv, c, r);
}

std::optional<Bytes> conv_array(CvState& cv, CvCursor& c) {
    Bytes r = typdef_head(OMF_ARRAY);
    cvnum2omf(cv, c, r);
    cvtype2omf(cv, c, r);
    return finish(cv, c, r);
}

std::optional<Bytes> conv_structure(CvState& cv, CvCursor& c) {
    Bytes r = typdef_head(OMF_STRUCTURE);
    cvnum2omf(cv, c, r);
    cvnum2omf(cv, c, r);
    cvtype2omf(cv, c, r);
    cvtype2omf(cv, c, r);
    if (!checked(cv, c)) return std::nullopt;
    // The tag is optional and needs at least two bytes, its leaf byte and a name length; a single
    // leftover byte is ignored.
    if (c.left() >= 2) {
        r.push_back(static_cast<std::uint8_t>(c.byte()));   // the tag's name leaf byte
        if (!copy_name(cv, c, r)) return std::nullopt;
        // The flag is run-wide, so the warning appears once for all modules together.
        if (c.left() >= 1 && c.byte() == CV_UNPACKED && cv.unpacked_warning) {
            warn(cv, kWarnUnpacked);
            cv.unpacked_warning = false;
        }
    }
    return finish(cv, c, r);
}

std::optional<Bytes> conv_pointer(CvState& cv, CvCursor& c) {
    unsigned model = c.byte();
    Bytes p = typdef_head(OMF_POINTER);
    cvtype2omf(cv, c, p);
    if (!checked(cv, c)) return std::nullopt;
    end_record(p);
    // Read only after `cvtype2omf`, which may itself add extras for a primitive met for the first
    // time; an index fetched earlier could then name one of those instead of this POINTER.
    unsigned pointer_ix = get_extra_typdef_ix(cv);
    add_extra_typdef(cv, std::move(p));
    // The type's own TYPDEF is a SCALAR of 16 bits (near) or 32 bits (far) that refers to the
    // POINTER just added as an extra.
    Bytes r = typdef_head(OMF_SCALAR);
    r.push_back(near_model(model) ? 0x10 : 0x20);
    r.push_back(OMF_INDEX);
    // The two-byte form is taken once the next extra index reaches 128.
    if (get_extra_typdef_ix(cv) < 0x80) {
        r.push_back(static_cast<std::uint8_t>(pointer_ix));
    } else {
        // High byte first with its top bit set: index 0x1234 becomes 0x92 0x34.
        r.push_back(static_cast<std::uint8_t>(0x80 | ((pointer_ix >> 8) & 0x7F)));
        r.push_back(static_cast<std::uint8_t>(pointer_ix & 0xFF));
    }
    end_record(r);
    return r;
}

std::optional<Bytes> conv_scalar(CvState& cv, CvCursor& c) {
    // Measured before any leaf is consumed, since it describes the whole record: five or more
    // bytes mean a name, an index and two numeric leaves follow the base type.
    const bool extended = c.left() >= 5;
    Bytes r = typdef_head(OMF_SCALAR);
    cvnum2omf(cv, c, r);
    if (!checked(cv, c)) return std::nullopt;
    unsigned kind = c.byte();
    // Without this check a missing kind byte would read as 0 and print the scalar warning for a
    // record that is dropped anyway.
    if (!checked(cv, c)) return std::nullopt;
    if (kind == OMF_UNSIGNED || kind == OMF_SIGNED || kind == OMF_REAL) {
        r.push_back(static_cast<std::uint8_t>(kind));
    } else {
        r.push_back(OMF_SIGNED);
        warn(cv, kWarnScalar);
    }
    if (extended) {
        r.push_back(static_cast<std::uint8_t>(c.byte()));
        if (!copy_name(cv, c, r)) return std::nullopt;
        cvtype2omf(cv, c, r);
        cvnum2omf(cv, c, r);
        cvnum2omf(cv, c, r);
    }
    return finish(cv, c, r);
}

// LIST: names copied, indexes converted, numeric leaves dropped; an EN
// byte before every 9th, 17th, ... leaf written (the 7F is the first).
std::optional<Bytes> conv_list(CvState& cv, CvCursor& c) {
    Bytes r = typdef_head(OMF_LIST);
    unsigned leaves = 1;
    // Runs before the leaf's bytes are written, so the EN byte precedes them. The 7F and seven
    // more leaves fill the first group of eight; the eighth call makes `leaves` 9 and writes 0x00.
    // A name with its characters counts as one leaf, and dropped numerics do not count.
    auto next_leaf = [&] {
        if (++leaves % 8 == 1) r.push_back(0x00);
    };
    // Each branch consumes at least one byte or marks the data malformed, so the loop ends.
    while (c.left() > 0 && !cv.bad_codeview) {
        unsigned b = c.peek();
        if (b == CV_NAME) {
            next_leaf();
            r.push_back(static_cast<std::uint8_t>(c.byte()));
            if (!copy_name(cv, c, r)) return std::nullopt;
        } else if (b == CV_INDEX || b == CV_NULL || b == 0x81) {
            // 80h and 81h are one-byte index leaves (char, int), not numerics.
            next_leaf();
            cvtype2omf(cv, c, r);
        } else if (b < 0x80) {
            c.byte();
        } else if (b == CV_U16 || b == CV_S16) {
            c.byte(); c.word();
        } else if (b == CV_U32 || b == CV_S32) {
            c.byte(); c.word(); c.word();
        } else if (b == CV_S8) {
            c.byte(); c.byte();
        } else {
            set_bad_codeview(cv, true);
        }
        if (!checked(cv, c)) return std::nullopt;
    }
    return finish(cv, c, r);
}

}  // namespace

unsigned read_cv_index(CvState& cv, CvCursor& c) {
    unsigned b = c.byte();
    if (b == CV_INDEX) {
        // The top bit is masked off: bytes 83 00 82 give the word 0x8200 and thus index 512.
        unsigned ix = c.word() & 0x7FFF;
        if (!c.over) return ix;
    } else if (!c.over && b < 0x82) {
        return b;
    }
    // The 0 returned here is also a possible index, so callers have to test `bad_codeview` rather
    // than the result.
    set_bad_codeview(cv, true);
    return 0;
}

void cvnum2omf(CvState& cv, CvCursor& c, Bytes& out) {
    unsigned b = c.byte();
    if (c.over) { set_bad_codeview(cv, true); return; }
    std::size_t n = 0;
    std::uint8_t leaf = 0;
    switch (b) {
    case CV_U16: leaf = OMF_NUM16; n = 2; break;
    case CV_U32: leaf = OMF_NUM24; n = 3; break;
    case CV_S8: leaf = OMF_SNUM8; n = 1; break;
    case CV_S16: leaf = OMF_SNUM16; n = 2; break;
    case CV_S32: leaf = OMF_SNUM32; n = 4; break;
    default:
        if (b < 0x80) { out.push_back(static_cast<std::uint8_t>(b)); return; }
        set_bad_codeview(cv, true);
        return;
    }
    // Checked before anything is written, so a short leaf leaves no partial output. The 32-bit
    // form needs four bytes although only three are copied.
    if (c.left() < (b == CV_U32 ? 4 : n)) { set_bad_codeview(cv, true); return; }
    out.push_back(leaf);
    copy_bytes(c, out, n);
    // The fourth byte is consumed in any case to keep the cursor aligned. 86 00 00 01 00 becomes
    // 84 00 00 01 silently; a nonzero last byte is lost with a warning.
    if (b == CV_U32 && c.byte() != 0) warn(cv, kWarnSize);
}

void cvtype2omf(CvState& cv, CvCursor& c, Bytes& out) {
    unsigned ix = read_cv_index(cv, c);
    if (cv.bad_codeview) return;
    // May append extra TYPDEFs, so callers must not hold an extra index across this call.
    unsigned omf = cv2omf(cv, ix);
    out.push_back(OMF_INDEX);
    put_index(out, omf);
}

std::optional<Bytes> convert_a_type(CvState& cv, std::size_t k) {
    CvCursor c = leaves_of(cv, k);
    switch (cv.type_recs[k].leaf) {
    case CV_BITFIELD: return conv_bitfield(cv, c);
    case CV_LABEL: return conv_label(cv, c);
    case CV_PROCEDURE: return conv_procedure(cv, c, false);
    case CV_PROCEDURE2: return conv_procedure(cv, c, true);
    case CV_ARRAY: return conv_array(cv, c);
    case CV_STRUCTURE:
        if (cv.ctl.convert_unions) {
            std::optional<Bytes> u = fix_unions(cv, k);
            // No union and no error falls through to the plain structure conversion, whose cursor
            // `c` is still at the first leaf.
            if (u || cv.bad_codeview) return u;
        }
        return conv_structure(cv, c);
    case CV_POINTER: return conv_pointer(cv, c);
    case CV_SCALAR: return conv_scalar(cv, c);
    case CV_LIST: return conv_list(cv, c);
    case 0x60: case 0x71: case 0x76: case 0x8C: case 0x8D: case 0x8E:
        // These leaves are accepted with their contents unread; the null TYPDEF still fills their
        // place in the main list.
        return null_typdef;
    case CV_NULL: case CV_NEWTYPE: case CV_NEWPTR:
        // Nothing is added in the first pass; the 0x5D and 0x91 records get their TYPDEFs from
        // `convert_newtype`.
        return std::nullopt;
    default:
        set_bad_codeview(cv, true);
        return std::nullopt;
    }
}

namespace {

// Second pass: one TYPDEF for a new-type record.
void convert_newtype(CvState& cv, std::size_t k) {
    CvCursor c = leaves_of(cv, k);
    const bool pointer = cv.type_recs[k].leaf == CV_NEWPTR;
    unsigned g = read_cv_index(cv, c);
    if (cv.bad_codeview) return;
    if (g < 512) {
        // For a primitive, the pointer form is itself a primitive, found 0x20 higher: 0x81 becomes
        // 0xA1.
        if (pointer) g += 0x20;
        std::optional<Bytes> t = simple_typdef(cv, g);
        add_typdef(cv, t ? std::move(*t) : null_typdef);
        return;
    }
    unsigned h = cv2omf(cv, g);
    if (cv.bad_codeview) return;
    const Bytes* old = get_old_type(cv, h);
    if (!old) {
        add_typdef(cv, null_typdef);
    } else if (!pointer) {
        add_typdef(cv, Bytes(*old));
    } else {
        // Copied before `add_typdef`, because `old` points into the main list and appending there
        // can move its elements.
        Bytes copy = *old;
        // The next extra index is taken before the POINTER is added, so the SCALAR refers to
        // exactly that POINTER. Swapping these calls would make it refer to a later extra.
        add_typdef(cv, scalar_to_pointer(16, get_extra_typdef_ix(cv)));
        add_extra_typdef(cv, pointer_to_scalar(h));
        add_extra_typdef(cv, std::move(copy));
    }
}

}  // namespace

void convert_types(CvState& cv) {
    for (std::size_t k = 0; k < cv.type_recs.size() && !cv.bad_codeview; ++k) {
        const CvTypeRec& rec = cv.type_recs[k];
        if (rec.leaf == CV_SKIP) {
            // The skip record stands for the one index the count pass gave it.
            CvCursor c = leaves_of(cv, k);
            // The word's value is not used; reading it only proves that the record holds one.
            c.word();
            if (c.over) { set_bad_codeview(cv, true); break; }
            add_typdef(cv, null_typdef);
            continue;
        }
        std::optional<Bytes> t = convert_a_type(cv, k);
        if (cv.bad_codeview) break;
        if (t) add_typdef(cv, std::move(*t));
    }
    // Complete records are converted first, but a truncated last one still makes the module
    // malformed and keeps the second pass from running.
    if (cv.types_truncated) set_bad_codeview(cv, true);
    if (cv.bad_codeview) return;
    // New types copy TYPDEFs already in the main list, so they wait until the first pass has added
    // its own, even where the type they name comes later in the module.
    for (std::size_t k : cv.newtype_recs) {
        convert_newtype(cv, k);
        if (cv.bad_codeview) return;
    }
}

}  // namespace delvor

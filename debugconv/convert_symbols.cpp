// CodeView symbol conversion: BLKDEF, BLKEND and DEBSYM records, code
// labels with their LABEL TYPDEF, register COMENTs, and the drop rules.
#include "debugconv/convert.h"

namespace delvor {

namespace {

// What an open block on the block stack is: a converted block (its end
// writes a BLKEND), a with block or a block dropped by "ob" (no BLKEND).
enum : std::uint8_t { BLOCK_CONVERTED = 0, BLOCK_WITH = 1, BLOCK_DROPPED = 2 };

// Symbol kinds.
enum : unsigned {
    SYM_BLOCK = 0, SYM_PROC = 1, SYM_END = 2, SYM_BPREL = 4, SYM_LOCAL = 5, SYM_LABEL = 11,
    SYM_WITH = 12, SYM_REGISTER = 13, SYM_CONSTANT = 14, SYM_PROC2 = 15, SYM_SKIP16 = 16,
    SYM_CODESEG = 17, SYM_SKIP18 = 18,
};

// Record types and bytes of the converted records.
enum : std::uint8_t {
    REC_BLKDEF = 0x7A, REC_BLKEND = 0x7C, REC_DEBSYM = 0x7E, REC_COMENT = 0x88,
    FRAME_BASED = 0x00, FRAME_BP_RELATIVE = 0x02, PROC_NEAR = 0x80, PROC_FAR = 0xC0,
    REGSYM_TYPE = 0xC0, REGSYM_CLASS = 0xC7, REGSYM_SUBTYPE = 0x0D,
};

void put_word(Bytes& out, unsigned w) {
    out.push_back(static_cast<std::uint8_t>(w & 0xFF));
    out.push_back(static_cast<std::uint8_t>((w >> 8) & 0xFF));
}

Bytes record_head(std::uint8_t type) { return Bytes{type, 0x00, 0x00}; }

// The record's name from the cursor on: 0x00 when the record ends here.
bool put_sym_name(CvState& cv, CvCursor& c, Bytes& out) {
    if (c.left() == 0) {
        out.push_back(0x00);
        return true;
    }
    return copy_name(cv, c, out);
}

void put_type(CvState& cv, Bytes& out, unsigned cv_type) { put_index(out, cv2omf(cv, cv_type)); }

// Fixed fields read past the record: the data is malformed.
bool fields_ok(CvState& cv, const CvCursor& c) {
    if (c.over) set_bad_codeview(cv, true);
    return !cv.bad_codeview;
}

bool open_block(CvState& cv) {
    if (cv.block_level >= kMaxOmfIndex) {
        set_bad_codeview(cv, true);
        return false;
    }
    cv.block_stack.push_back(BLOCK_CONVERTED);
    ++cv.block_level;
    return true;
}

// BLKDEF up to its procedure flags: group and segment 0, the code frame,
// the name from the cursor, offset and length; false when the name is bad.
bool blkdef_head(CvState& cv, CvCursor& c, Bytes& r, unsigned offset, unsigned length) {
    r = record_head(REC_BLKDEF);
    r.push_back(0);
    r.push_back(0);
    put_word(r, cv.code_base);
    if (!put_sym_name(cv, c, r)) return false;
    put_word(r, offset);
    put_word(r, length);
    return true;
}

std::optional<Bytes> conv_block(CvState& cv, CvCursor& c) {
    unsigned offset = c.word(), length = c.word();
    if (!fields_ok(cv, c)) return std::nullopt;
    Bytes r;
    if (!blkdef_head(cv, c, r, offset, length)) return std::nullopt;
    r.push_back(0x00);
    if (!open_block(cv)) return std::nullopt;
    end_record(r);
    return r;
}

std::optional<Bytes> conv_procedure(CvState& cv, CvCursor& c) {
    unsigned offset = c.word(), type = c.word(), length = c.word();
    c.word(); c.word(); c.word();     // debug start, debug end, reserved
    unsigned far = c.byte();
    if (!fields_ok(cv, c)) return std::nullopt;
    Bytes r;
    if (!blkdef_head(cv, c, r, offset, length)) return std::nullopt;
    r.push_back(far ? PROC_FAR : PROC_NEAR);
    put_word(r, 0x0002);              // return address offset
    put_type(cv, r, type);
    if (cv.bad_codeview || !open_block(cv)) return std::nullopt;
    end_record(r);
    return r;
}

std::optional<Bytes> conv_end(CvState& cv) {
    if (cv.block_stack.empty()) {     // an end without a block
        set_bad_codeview(cv, true);
        return std::nullopt;
    }
    std::uint8_t kind = cv.block_stack.back();
    cv.block_stack.pop_back();
    if (kind != BLOCK_CONVERTED) return std::nullopt;
    --cv.block_level;
    return Bytes{REC_BLKEND, 0x01, 0x00, 0x83};
}

// A DEBSYM based on a frame: frame information, group and segment 0, frame.
Bytes debsym_based(unsigned frame) {
    Bytes r = record_head(REC_DEBSYM);
    r.push_back(FRAME_BASED);
    r.push_back(0);
    r.push_back(0);
    put_word(r, frame);
    return r;
}

// The DEBSYM's name from the cursor, its offset and OMF type index, and
// its completion; none when the name is malformed.
std::optional<Bytes> debsym_tail(CvState& cv, CvCursor& c, Bytes& r, unsigned offset, unsigned omf_type) {
    if (cv.bad_codeview || !put_sym_name(cv, c, r)) return std::nullopt;
    put_word(r, offset);
    put_index(r, omf_type);
    end_record(r);
    return std::move(r);
}

std::optional<Bytes> conv_bprel(CvState& cv, CvCursor& c) {
    unsigned offset = c.word(), type = c.word();
    if (!fields_ok(cv, c)) return std::nullopt;
    Bytes r = record_head(REC_DEBSYM);
    r.push_back(FRAME_BP_RELATIVE);
    put_index(r, cv.block_level);
    unsigned omf_type = cv2omf(cv, type);
    return debsym_tail(cv, c, r, offset, omf_type);
}

std::optional<Bytes> conv_local(CvState& cv, CvCursor& c) {
    unsigned offset = c.word(), segment = c.word(), type = c.word();
    if (!fields_ok(cv, c)) return std::nullopt;
    Bytes r = debsym_based(segment);
    unsigned omf_type = cv2omf(cv, type);
    return debsym_tail(cv, c, r, offset, omf_type);
}

// A code label: the DEBSYM and, once it converted, its LABEL TYPDEF as the
// next extra.
std::optional<Bytes> conv_label(CvState& cv, CvCursor& c) {
    if (!cv.ctl.code_label) return std::nullopt;
    unsigned offset = c.word(), far = c.byte();
    if (!fields_ok(cv, c)) return std::nullopt;
    Bytes r = debsym_based(cv.code_base);
    std::optional<Bytes> sym = debsym_tail(cv, c, r, offset, get_extra_typdef_ix(cv));
    if (!sym) return std::nullopt;
    Bytes t = typdef_head(OMF_LABEL);
    t.push_back(OMF_NIL);
    t.push_back(far ? OMF_FAR : OMF_NEAR);
    end_record(t);
    add_extra_typdef(cv, std::move(t));
    return sym;
}

std::optional<Bytes> conv_register(CvState& cv, CvCursor& c) {
    unsigned type = c.word(), reg = c.byte();
    if (!fields_ok(cv, c)) return std::nullopt;
    Bytes r = record_head(REC_COMENT);
    r.push_back(REGSYM_TYPE);
    r.push_back(REGSYM_CLASS);
    r.push_back(REGSYM_SUBTYPE);
    put_type(cv, r, type);
    r.push_back(static_cast<std::uint8_t>(reg));
    if (!put_sym_name(cv, c, r) || cv.bad_codeview) return std::nullopt;
    end_record(r);
    return r;
}

}  // namespace

std::optional<Bytes> convert_a_symbol(CvState& cv, std::size_t pos) {
    unsigned len = cv.symbols[pos];
    if (len == 0 || cv.symbols_len - pos - 1 < len) {
        set_bad_codeview(cv, true);
        return std::nullopt;
    }
    CvCursor c{cv.symbols, pos + 2, pos + 1 + len, false};
    switch (cv.symbols[pos + 1]) {
    case SYM_BLOCK: return conv_block(cv, c);
    case SYM_PROC: case SYM_PROC2: return conv_procedure(cv, c);
    case SYM_END: return conv_end(cv);
    case SYM_BPREL: return conv_bprel(cv, c);
    case SYM_LOCAL: return conv_local(cv, c);
    case SYM_LABEL: return conv_label(cv, c);
    case SYM_WITH: cv.block_stack.push_back(BLOCK_WITH); return std::nullopt;
    case SYM_REGISTER: return conv_register(cv, c);
    case SYM_CONSTANT: return std::nullopt;
    default:
        set_bad_codeview(cv, true);
        return std::nullopt;
    }
}

void convert_symbols(CvState& cv) {
    if (cv.bad_codeview || !cv.symbols) return;
    std::size_t pos = 0;
    while (pos < cv.symbols_len && !cv.bad_codeview) {
        unsigned len = cv.symbols[pos];
        if (len == 0 || cv.symbols_len - pos - 1 < len) {   // a zero byte, or a record past the end
            set_bad_codeview(cv, true);
            break;
        }
        unsigned kind = cv.symbols[pos + 1];
        bool dropped = true;
        if (kind == SYM_END && !cv.block_stack.empty() && cv.block_stack.back() == BLOCK_DROPPED) {
            cv.block_stack.pop_back();
        } else if (cv.ctl.one_blkdef && kind == SYM_BLOCK) {
            cv.block_stack.push_back(BLOCK_DROPPED);
        } else if (kind == SYM_SKIP16 || kind == SYM_SKIP18) {
        } else if (kind == SYM_CODESEG) {
            CvCursor c{cv.symbols, pos + 2, pos + 1 + len, false};
            unsigned frame = c.word();
            if (c.over) set_bad_codeview(cv, true);
            else cv.code_base = static_cast<std::uint16_t>(frame);
        } else {
            dropped = false;
        }
        if (!dropped) {
            std::optional<Bytes> r = convert_a_symbol(cv, pos);
            if (cv.bad_codeview) break;
            if (r) cv.debug_list.push_back(std::move(*r));
        }
        pos += len + 1;
    }
}

}  // namespace delvor

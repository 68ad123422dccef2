// CodeView conversion: the per-module entry, the index map, the primitive
// TYPDEFs and the list helpers shared by the type, symbol and union parts.
#include "debugconv/convert.h"

#include "common/omf/omf.h"
#include "common/sysio.h"
#include "debugconv/delvor.h"

namespace delvor {

const Bytes null_typdef = {0x8E, 0x04, 0x00, 0x00, 0x00, 0x80, 0xEE};

namespace {

// OMF base type by CodeView primitive kind (0 = none).
constexpr std::uint8_t scalar_kind_table[6] = {OMF_SIGNED, OMF_UNSIGNED, OMF_REAL, 0, OMF_BOOLEAN, 0};

constexpr std::string_view kErrTooManyTypes = "ERROR : Too many type definitions for OMF type indexes\n";

[[noreturn]] void index_overflow(CvState& cv) {
    if (cv.con) cv.con->write(kErrTooManyTypes);
    throw zsys::ExitRun{1};
}

bool is_newtype_leaf(int leaf) { return leaf == CV_NEWTYPE || leaf == CV_NEWPTR; }

// Count pass: finds the complete records, counts them and fills the map.
void count_types(CvState& cv, unsigned first) {
    cv.type_recs.clear();
    cv.newtype_recs.clear();
    cv.types_truncated = false;
    cv.newtype_count = 0;
    std::size_t p = 0;
    while (cv.types && p < cv.types_len) {
        if (cv.types_len - p < 3) { cv.types_truncated = true; break; }
        std::size_t len = (cv.types[p + 1] | (cv.types[p + 2] << 8)) & 0x7FFF;
        if (cv.types_len - p - 3 < len) { cv.types_truncated = true; break; }
        CvTypeRec r;
        r.start = p;
        r.end = p + 3 + len;
        r.leaf = len > 0 ? cv.types[p + 3] : -1;
        if (is_newtype_leaf(r.leaf)) cv.newtype_recs.push_back(cv.type_recs.size());
        if (r.leaf == CV_NEWTYPE) ++cv.newtype_count;
        cv.type_recs.push_back(r);
        p = r.end;
    }
    unsigned ordinary = 0, nonnull = 0;
    for (const CvTypeRec& r : cv.type_recs) {
        if (r.leaf == CV_NULL) continue;
        ++nonnull;
        if (!is_newtype_leaf(r.leaf)) ++ordinary;
    }
    cv.main_count = 1 + nonnull;
    if (first + cv.main_count - 1 > kMaxOmfIndex) index_overflow(cv);
    cv.extra_typdef_ix = first + cv.main_count;
    cv.typ_array.assign(cv.type_recs.size(), 0);
    unsigned m = 0, j = 0;
    for (std::size_t k = 0; k < cv.type_recs.size(); ++k) {
        int leaf = cv.type_recs[k].leaf;
        if (leaf == CV_NULL) cv.typ_array[k] = cv.null_index;
        else if (is_newtype_leaf(leaf)) cv.typ_array[k] = static_cast<std::uint16_t>(first + 1 + ordinary + j++);
        else cv.typ_array[k] = static_cast<std::uint16_t>(first + 1 + m++);
    }
}

}  // namespace

void init_cv86(Delvor& d) { d.cv = CvState{}; }

CvResult convert_module(CvState& cv, zsys::Console& con, const CvControls& ctl,
                        const std::uint8_t* types, std::size_t types_len,
                        const std::uint8_t* symbols, std::size_t symbols_len, unsigned& omf_ix,
                        std::uint16_t code_base) {
    cv.ctl = ctl;
    cv.con = &con;
    cv.types = types;
    cv.types_len = types ? types_len : 0;
    cv.symbols = symbols;
    cv.symbols_len = symbols ? symbols_len : 0;
    cv.code_base = code_base;
    cv.main_list.clear();
    cv.extra_list.clear();
    cv.debug_list.clear();
    cv.bad_codeview = false;
    cv.block_level = 0;
    cv.block_stack.clear();
    const std::size_t cache_mark = cv.primitive_type_cache.size();

    const unsigned first = omf_ix;
    if (first > kMaxOmfIndex) index_overflow(cv);
    if (!cv.null_index_set) {
        cv.null_index = static_cast<std::uint16_t>(first);
        cv.null_index_set = true;
    }
    cv.first_ix = first;
    cv.omf_ix = first;
    count_types(cv, first);
    add_typdef(cv, null_typdef);
    if (cv.types) convert_types(cv);
    // The main list keeps its counted size whatever happened, so the extras
    // and the next modules get the indexes the count pass gave them.
    while (cv.main_list.size() < cv.main_count) add_typdef(cv, null_typdef);
    if (cv.main_list.size() > cv.main_count) cv.main_list.resize(cv.main_count);
    cv.omf_ix = first + cv.main_count;
    convert_symbols(cv);
    if (cv.bad_codeview) cv.primitive_type_cache.resize(cache_mark);

    CvResult r;
    r.typdef_ptr = std::move(cv.main_list);
    for (Bytes& e : cv.extra_list) r.typdef_ptr.push_back(std::move(e));
    r.debug_ptr = std::move(cv.debug_list);
    r.bad_codeview = cv.bad_codeview;
    cv.main_list.clear();
    cv.extra_list.clear();
    cv.debug_list.clear();
    omf_ix = first + static_cast<unsigned>(r.typdef_ptr.size());
    cv.types = nullptr;
    cv.symbols = nullptr;
    return r;
}

CvResult convert_cv86(Delvor& d, const std::uint8_t* types, std::size_t types_len,
                      const std::uint8_t* symbols, std::size_t symbols_len, unsigned& omf_ix,
                      std::uint16_t code_base) {
    CvControls ctl;
    ctl.upper_case = d.upper_case;
    ctl.one_blkdef = d.one_blkdef;
    ctl.code_label = d.code_label;
    ctl.convert_unions = d.convert_unions;
    return convert_module(d.cv, d.con, ctl, types, types_len, symbols, symbols_len, omf_ix, code_base);
}

std::uint16_t cv2omf(Delvor& d, unsigned cv_index) {
    const CvState& cv = d.cv;
    if (cv_index >= 512 && cv_index - 512 < cv.typ_array.size()) return cv.typ_array[cv_index - 512];
    for (const auto& [c, o] : cv.primitive_type_cache)
        if (c == cv_index) return o;
    return cv.null_index;
}

std::uint16_t cv2omf(CvState& cv, unsigned cv_index) {
    if (cv_index >= 512) {
        if (cv_index - 512 < cv.typ_array.size()) return cv.typ_array[cv_index - 512];
        set_bad_codeview(cv, true);   // a type the module does not define
        return cv.null_index;
    }
    for (const auto& [c, o] : cv.primitive_type_cache)
        if (c == cv_index) return o;
    std::optional<Bytes> t = simple_typdef(cv, cv_index);
    if (!t) return cv.null_index;
    unsigned ix = cv.extra_typdef_ix;
    if (cv.primitive_type_cache.size() < 64)
        cv.primitive_type_cache.emplace_back(static_cast<std::uint16_t>(cv_index), static_cast<std::uint16_t>(ix));
    add_extra_typdef(cv, std::move(*t));
    return static_cast<std::uint16_t>(ix);
}

void add_typdef(CvState& cv, Bytes record) {
    if (cv.omf_ix > kMaxOmfIndex) index_overflow(cv);
    cv.main_list.push_back(std::move(record));
    ++cv.omf_ix;
}

void add_extra_typdef(CvState& cv, Bytes record) {
    if (cv.extra_typdef_ix > kMaxOmfIndex) index_overflow(cv);
    cv.extra_list.push_back(std::move(record));
    ++cv.extra_typdef_ix;
}

unsigned get_extra_typdef_ix(const CvState& cv) { return cv.extra_typdef_ix; }

void set_bad_codeview(CvState& cv, bool value) { cv.bad_codeview = value; }

void warn(CvState& cv, std::string_view text) {
    if (cv.con) cv.con->write(text);
}

std::uint8_t up_case(const CvState& cv, std::uint8_t c) {
    return cv.ctl.upper_case ? static_cast<std::uint8_t>(ToUpper(static_cast<char>(c))) : c;
}

const Bytes* get_old_type(const CvState& cv, unsigned omf_ix) {
    if (omf_ix < cv.first_ix || omf_ix - cv.first_ix >= cv.main_list.size()) return nullptr;
    return &cv.main_list[omf_ix - cv.first_ix];
}

Bytes typdef_head(std::uint8_t leaf) { return Bytes{0x8E, 0x00, 0x00, 0x00, 0x00, leaf}; }

void end_record(Bytes& record) {
    record.push_back(0);   // the checksum's place
    finish_record(record);
}

void put_index(Bytes& out, unsigned ix) { omf::append_index(out, static_cast<std::uint16_t>(ix)); }

bool copy_name(CvState& cv, CvCursor& c, Bytes& out) {
    unsigned n = c.byte();
    if (c.over || c.left() < n) {
        set_bad_codeview(cv, true);
        return false;
    }
    out.push_back(static_cast<std::uint8_t>(n));
    for (unsigned i = 0; i < n; ++i) out.push_back(up_case(cv, static_cast<std::uint8_t>(c.byte())));
    return true;
}

std::optional<Bytes> simple_scalar(unsigned bits, unsigned kind) {
    if (kind > 5 || scalar_kind_table[kind] == 0) return std::nullopt;
    Bytes r = typdef_head(OMF_SCALAR);
    r.push_back(static_cast<std::uint8_t>(bits));
    r.push_back(scalar_kind_table[kind]);
    end_record(r);
    return r;
}

Bytes index_typdef(std::uint8_t leaf, unsigned ix) {
    Bytes r = typdef_head(leaf);
    r.push_back(OMF_INDEX);
    put_index(r, ix);
    end_record(r);
    return r;
}

Bytes pointer_to_scalar(unsigned ix) { return index_typdef(OMF_POINTER, ix); }

Bytes scalar_to_pointer(unsigned bits, unsigned ix) {
    Bytes r = typdef_head(OMF_SCALAR);
    r.push_back(static_cast<std::uint8_t>(bits));
    r.push_back(OMF_INDEX);
    put_index(r, ix);
    end_record(r);
    return r;
}

std::optional<Bytes> simple_typdef(CvState& cv, unsigned cv_index) {
    if (!(cv_index & 0x80)) return std::nullopt;
    unsigned mode = (cv_index >> 5) & 3, kind = (cv_index >> 2) & 7, size = cv_index & 3;
    if (size == 3 || kind > 5) return std::nullopt;
    static constexpr unsigned size_bits[3][3] = {{8, 16, 32}, {32, 64, 80}, {64, 128, 160}};
    unsigned bits = size_bits[kind == 2 ? 1 : kind == 3 ? 2 : 0][size];
    std::optional<Bytes> scalar = simple_scalar(bits, kind);
    if (!scalar || mode == 0) return scalar;
    unsigned scalar_ix = get_extra_typdef_ix(cv);
    add_extra_typdef(cv, std::move(*scalar));
    unsigned pointer_ix = get_extra_typdef_ix(cv);
    add_extra_typdef(cv, pointer_to_scalar(scalar_ix));
    return scalar_to_pointer(mode == 1 ? 16 : 32, pointer_ix);
}

}  // namespace delvor

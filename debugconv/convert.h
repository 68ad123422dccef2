// CodeView conversion: types into TYPDEF records, symbols into BLKDEF,
// BLKEND, DEBSYM and register COMENT records, unions into structures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace zsys {
class Console;
}

namespace delvor {

struct Delvor;

using Bytes = std::vector<std::uint8_t>;

// One module's converted records, handed back by `convert_cv86`.
struct CvResult {
    std::vector<Bytes> typdef_ptr;   // TYPDEF records in index order (null, main, extras)
    std::vector<Bytes> debug_ptr;    // BLKDEF, BLKEND, DEBSYM and register COMENT records
    bool bad_codeview = false;       // the module's CodeView data was malformed
};

// The controls one module's conversion runs with.
struct CvControls {
    bool upper_case = false;
    bool one_blkdef = false;
    bool code_label = true;
    bool convert_unions = false;
};

// OMF type leaves and CodeView type leaves the conversion writes or reads.
enum : std::uint8_t {
    OMF_LABEL = 0x71, OMF_FAR = 0x72, OMF_NEAR = 0x73, OMF_PROCEDURE = 0x74, OMF_ARRAY = 0x77,
    OMF_STRUCTURE = 0x79, OMF_POINTER = 0x7A, OMF_SCALAR = 0x7B, OMF_UNSIGNED = 0x7C,
    OMF_SIGNED = 0x7D, OMF_REAL = 0x7E, OMF_LIST = 0x7F, OMF_NIL = 0x80, OMF_NUM16 = 0x81,
    OMF_NAME = 0x82, OMF_INDEX = 0x83, OMF_NUM24 = 0x84, OMF_SNUM8 = 0x86, OMF_SNUM16 = 0x87,
    OMF_SNUM32 = 0x88, OMF_CALL_C_SHORT = 0x5E, OMF_CALL_C_LONG = 0x5F, OMF_BOOLEAN = 0x6A,
};
enum : std::uint8_t {
    CV_BITFIELD = 0x5C, CV_NEWTYPE = 0x5D, CV_LABEL = 0x72, CV_PROCEDURE = 0x75, CV_ARRAY = 0x78,
    CV_STRUCTURE = 0x79, CV_POINTER = 0x7A, CV_SCALAR = 0x7B, CV_LIST = 0x7F, CV_NULL = 0x80,
    CV_NAME = 0x82, CV_INDEX = 0x83, CV_U16 = 0x85, CV_U32 = 0x86, CV_S8 = 0x88, CV_S16 = 0x89,
    CV_S32 = 0x8A, CV_SKIP = 0x90, CV_NEWPTR = 0x91, CV_PROCEDURE2 = 0x9E,
    CV_UNPACKED = 0x69,
};

// Where one CodeView type record lies in the module's type bytes.
struct CvTypeRec {
    std::size_t start = 0;   // its linkage byte
    std::size_t end = 0;     // one past its last byte
    int leaf = -1;           // its leaf byte, -1 for a record without one
};

// A bounded cursor over bytes [pos, end) of a CodeView area: a read past
// `end` yields 0 and sets `over`.
struct CvCursor {
    const std::uint8_t* data = nullptr;
    std::size_t pos = 0, end = 0;
    bool over = false;
    unsigned byte() {
        if (pos >= end) { over = true; return 0; }
        return data[pos++];
    }
    unsigned word() { unsigned lo = byte(); return lo | (byte() << 8); }
    unsigned peek() const { return pos < end ? data[pos] : 0; }
    std::size_t left() const { return pos < end ? end - pos : 0; }
};

// Conversion state: the run-wide index map, null index and primitive cache,
// and the lists and cursors of the module being converted.
struct CvState {
    // ---- run-wide
    std::vector<std::uint16_t> typ_array;     // OMF index of CodeView index 512 + k (this module)
    std::uint16_t null_index = 0;             // index of the first module's null TYPDEF
    bool null_index_set = false;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> primitive_type_cache;  // (CV, OMF), at most 64
    bool unpacked_warning = true;             // "Unpacked structure" not yet printed

    // ---- per module
    CvControls ctl;
    zsys::Console* con = nullptr;
    const std::uint8_t* types = nullptr;      // the module's $$TYPES bytes (null: none)
    std::size_t types_len = 0;
    const std::uint8_t* symbols = nullptr;    // the module's $$SYMBOLS bytes (null: none)
    std::size_t symbols_len = 0;
    std::vector<CvTypeRec> type_recs;         // the complete type records, by index - 512
    bool types_truncated = false;             // the last type record runs past the bytes
    std::vector<std::size_t> newtype_recs;    // ordinals of the 0x5D and 0x91 records
    std::vector<Bytes> main_list;             // TYPDEFs from the module's first index on
    std::vector<Bytes> extra_list;            // TYPDEFs behind the main list
    std::vector<Bytes> debug_list;            // converted symbol records
    unsigned first_ix = 0;                    // the module's first OMF index (null TYPDEF)
    unsigned omf_ix = 0;                      // next index of the main list
    unsigned extra_typdef_ix = 0;             // next index of the extra list
    unsigned main_count = 0;                  // main list size the count pass gave
    unsigned newtype_count = 0;               // records of leaf 0x5D
    bool bad_codeview = false;
    std::uint16_t code_base = 0;              // frame of BLKDEFs and code labels
    unsigned block_level = 0;                 // open converted blocks of this module
    std::vector<std::uint8_t> block_stack;    // kinds of the open blocks (see convert_symbols.cpp)
};

// Largest OMF-86 index.
inline constexpr unsigned kMaxOmfIndex = 0x7FFF;

// ---- convert.cpp

// Start-up: empties the run-wide state.
void init_cv86(Delvor& d);

// Converts one module's CodeView data (null pointers: none of that kind)
// with the run's controls; `omf_ix` is the index of the module's first
// TYPDEF and comes back as the index after its last.
CvResult convert_cv86(Delvor& d, const std::uint8_t* types, std::size_t types_len,
                      const std::uint8_t* symbols, std::size_t symbols_len, unsigned& omf_ix,
                      std::uint16_t code_base);

// The same on the conversion state alone.
CvResult convert_module(CvState& cv, zsys::Console& con, const CvControls& ctl,
                        const std::uint8_t* types, std::size_t types_len,
                        const std::uint8_t* symbols, std::size_t symbols_len, unsigned& omf_ix,
                        std::uint16_t code_base);

// OMF index of a CodeView type index of the module converted last (public
// type patching); an index the module does not define gives the null index.
std::uint16_t cv2omf(Delvor& d, unsigned cv_index);

// The OMF index for a CodeView index while a module converts; a primitive
// met for the first time adds its extra TYPDEFs; an index the module does
// not define marks the data malformed.
std::uint16_t cv2omf(CvState& cv, unsigned cv_index);
void add_typdef(CvState& cv, Bytes record);
void add_extra_typdef(CvState& cv, Bytes record);
unsigned get_extra_typdef_ix(const CvState& cv);
void set_bad_codeview(CvState& cv, bool value);
// Writes a warning to the run's console (none: nothing).
void warn(CvState& cv, std::string_view text);
std::uint8_t up_case(const CvState& cv, std::uint8_t c);
// The module's main TYPDEF of that OMF index, or null.
const Bytes* get_old_type(const CvState& cv, unsigned omf_ix);
// A TYPDEF head (type, length slot, empty name, EN byte, first leaf) and
// the completion of any record (length field and checksum appended).
Bytes typdef_head(std::uint8_t leaf);
void end_record(Bytes& record);
// OMF-86 index field.
void put_index(Bytes& out, unsigned ix);
// Name leaf or counted name: a length byte and characters through
// `up_case`; false (and the data malformed) when it runs past the cursor.
bool copy_name(CvState& cv, CvCursor& c, Bytes& out);

// Primitive TYPDEFs.
std::optional<Bytes> simple_typdef(CvState& cv, unsigned cv_index);
std::optional<Bytes> simple_scalar(unsigned bits, unsigned kind);
Bytes pointer_to_scalar(unsigned ix);
// A TYPDEF of one leaf followed by an index leaf (POINTER, LIST).
Bytes index_typdef(std::uint8_t leaf, unsigned ix);
Bytes scalar_to_pointer(unsigned bits, unsigned ix);
extern const Bytes null_typdef;

// ---- convert_types.cpp
void convert_types(CvState& cv);
// The TYPDEF of the k-th type record, if it makes one.
std::optional<Bytes> convert_a_type(CvState& cv, std::size_t k);
// Numeric and index leaves, read at the cursor and written to `out`.
void cvnum2omf(CvState& cv, CvCursor& c, Bytes& out);
void cvtype2omf(CvState& cv, CvCursor& c, Bytes& out);
// A CodeView index leaf (0x83 and a word, or one byte below 0x82).
unsigned read_cv_index(CvState& cv, CvCursor& c);

// ---- convert_symbols.cpp
void convert_symbols(CvState& cv);
// The converted record of the symbol record at `pos`, if it makes one.
std::optional<Bytes> convert_a_symbol(CvState& cv, std::size_t pos);

// ---- union.cpp
// The union TYPDEF of the structure record k, or none when it is no union.
std::optional<Bytes> fix_unions(CvState& cv, std::size_t k);
bool is_union(CvState& cv, const CvTypeRec& names, const CvTypeRec& types);
// Union numeric form of a value.
void insert_numleaf(CvState& cv, Bytes& out, std::int64_t value);

}  // namespace delvor

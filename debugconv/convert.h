// CodeView conversion: types into TYPDEF records, symbols into BLKDEF,
// BLKEND, DEBSYM and register COMENT records, unions into structures.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The controls and the frame one module's conversion runs with.
struct CvControls {
    bool upper_case = false;
    bool one_blkdef = false;
    bool code_label = true;
    bool convert_unions = false;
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
    std::vector<std::uint8_t> block_stack;    // kinds of the open blocks (converted, with, dropped)
};

// ---- convert.cpp

// Start-up: empties the run-wide state.
void init_cv86(Delvor& d);

// Converts one module's CodeView data (null pointers: none of that kind)
// with the run's controls; `omf_ix` is the index of the module's first
// TYPDEF and comes back as the index after its last.
CvResult convert_cv86(Delvor& d, const std::uint8_t* types, std::size_t types_len,
                      const std::uint8_t* symbols, std::size_t symbols_len, unsigned& omf_ix,
                      std::uint16_t code_base);

// The same on the conversion state alone (the run object supplies `cv`,
// its controls and its console).
CvResult convert_module(CvState& cv, zsys::Console& con, const CvControls& ctl,
                        const std::uint8_t* types, std::size_t types_len,
                        const std::uint8_t* symbols, std::size_t symbols_len, unsigned& omf_ix,
                        std::uint16_t code_base);

// OMF index of a CodeView type index of the module converted last (public
// type patching); an index the module does not define gives the null index.
std::uint16_t cv2omf(Delvor& d, unsigned cv_index);

}  // namespace delvor

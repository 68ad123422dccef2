// The state of one DELVOR run: controls, input and output files, the
// current record, the captured CodeView ranges and data, the public and
// type stores, and the entry points of the driver's modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/sysio.h"
#include "debugconv/convert.h"

namespace delvor {

// ---------------------------------------------------------------- texts
// Fatal texts (each ends the run with status 1).
inline constexpr std::string_view kErrOpenInput = "Error in opening input file\n";
inline constexpr std::string_view kErrOpenTemp = "Error in opening tempory output file\n";
inline constexpr std::string_view kErrOpenTempIn = "Error in opening tempory input file\n";
inline constexpr std::string_view kErrOpenOutput = "Error in opening output file\n";
inline constexpr std::string_view kErrMemory = "Memory Allocation Error\n";
inline constexpr std::string_view kErrRead = "Input File Read Error\n";
inline constexpr std::string_view kErrWrite = "Output File Write Error\n";
inline constexpr std::string_view kErrInvalid = "ERROR : Invalid OMF Record in Input File\n";
inline constexpr std::string_view kErrNotAbs = "Not an ABS file \n";
inline constexpr std::string_view kErrTypesOverflow = "$$TYPES mem_alloc overflow";
inline constexpr std::string_view kErrSymbolsOverflow = "$$SYMBOLS mem_alloc overflow";

// Largest captured CodeView area of one kind in one module.
inline constexpr std::uint32_t kMaxCvRange = 65534;

// The physical address range of one `$$TYPES` or `$$SYMBOLS` segment:
// start = frame * 16 + offset, end = start + length (exclusive).
struct cv_range {
    std::uint32_t start = 0, end = 0;
    bool operator==(const cv_range&) const = default;
};

// A sorted view of a range table for the capture's look-ups: table
// positions by start; `nested` when a range holds one that starts later.
struct RangeIndex {
    std::vector<std::uint32_t> order;
    std::size_t built = 0;        // table size the view was built for
    bool nested = false;
};

// ---------------------------------------------------------------- public store
// One public of a held PUBDEF record, its type index kept in a 2-byte slot
// (a one-byte index followed by 0x00, or both bytes of a two-byte index).
struct StoredPublic {
    std::string name;
    std::uint16_t offset = 0;
    std::uint8_t slot[2] = {0, 0};
};
// A held PUBDEF record: its 4-byte `abs_base` head and its publics.
struct StoredPubdef {
    std::uint8_t head[4] = {0, 0, 0, 0};
    std::vector<StoredPublic> pubs;
};
// Where a public stands in the store.
struct PubRef {
    std::uint32_t rec = 0, pub = 0;
};
struct PublicStore {
    std::vector<StoredPubdef> recs;                       // in input order
    std::unordered_map<std::string, PubRef> pub_hash;     // name -> newest public of that name
};

// ---------------------------------------------------------------- the run
// A temporary file of the run's own, made by create_temporary: removed
// when the run is done with it, and at the latest when the run ends, by
// whatever way; a signal that ends the process removes it too.
struct OwnTemporary {
    std::string name;             // "" when there is none
    OwnTemporary() = default;
    OwnTemporary(const OwnTemporary&) = delete;
    OwnTemporary& operator=(const OwnTemporary&) = delete;
    ~OwnTemporary() { remove(); }
    void remove() {
        if (!name.empty()) (void)zsys::remove_file(name);
        name.clear();
    }
};

struct Delvor {
    explicit Delvor(zsys::Console& console) : con(console) {}
    Delvor(const Delvor&) = delete;
    Delvor& operator=(const Delvor&) = delete;

    zsys::Console& con;

    // Controls, fixed once the command line is read.
    bool upper_case = false;      // "uppercase" / "uc"
    bool debug = false;           // "debug" / "db"
    bool code_label = true;       // "nocodelabel" / "ncl" clears it
    bool one_blkdef = false;      // "oneblkdef" / "ob"
    bool not_contiguous = false;  // "notcontiguous" / "nc" (only together with "noe")
    bool convert_unions = false;  // "convertunions" / "cu"
    bool optional_extra = true;   // "NoOptionalExtra" / "noe" clears it

    // Files.  The output (zsys::File::create) is written through the
    // platform's temporary beside it, which takes the output's name only
    // when the run completes it; the first pass of the default mode writes
    // a temporary of the converter's own, `stage`.
    std::string in_name, out_name;
    zsys::File in_file;
    zsys::FileId in_id;
    OwnTemporary stage;           // the first pass's file (default mode)
    zsys::File out_file;          // where put_record writes now
    std::string out_buf;          // output bytes not yet written
    std::uint64_t out_pos = 0;    // bytes put into out_file so far
    std::vector<std::uint8_t> in_buf;
    std::size_t in_at = 0, in_len = 0;
    std::uint64_t in_pos = 0;     // input offset of the next unread byte

    // Current record: type, 2 length bytes, body and checksum as read.
    unsigned rec_type = 0;
    unsigned rec_len = 0;         // bytes of body and checksum not yet read
    Bytes rec_ptr;
    std::size_t rec_at = 0;       // read position in rec_ptr
    std::uint64_t rec_offset = 0; // input offset of the record's type byte

    // Module state.
    unsigned module_num = 0;
    std::string module_name;
    unsigned last_typdef = 0;
    unsigned omf_ix = 1;
    std::uint16_t code_base = 0;
    bool bad_codeview = false;

    // CodeView location.
    unsigned lname_count = 0;     // names read from LNAMES so far
    unsigned types_index = 0, symbols_index = 0;
    std::vector<cv_range> types_addrs, symbols_addrs;
    Bytes types_data, symbols_data;
    bool has_types = false, has_symbols = false;
    cv_range mod_types, mod_symbols;
    RangeIndex types_ix, symbols_ix;

    // Segment renumbering after the CodeView SEGDEFs are dropped: input
    // index k (from 1) becomes seg_map[k - 1]; 0 marks a dropped segment.
    unsigned seg_count = 0;
    std::vector<std::uint16_t> seg_map;
    unsigned dropped_segs = 0;
    bool drop_fixupp = false;     // the data record before was captured

    // Overlay offsets: file offsets of THEADRs, input -> first-pass output.
    std::unordered_map<std::uint64_t, std::uint64_t> theadr_at;
    Bytes rheadr;                 // the RHEADR as written (empty: none)
    std::uint64_t rheadr_at = 0;  // its output offset
    std::uint64_t first_ovldef_at = 0;
    bool ovldef_seen = false;

    // Lists handed between the modules.
    std::vector<Bytes> coment_stack;      // held class-0xC7 COMENTs, oldest first
    std::vector<Bytes> typdef_ptr;        // the module's converted TYPDEFs
    std::vector<Bytes> debug_ptr;         // its BLKDEF, BLKEND, DEBSYM, COMENT records
    Bytes typdef_store;                   // every stored TYPDEF record, back to back
    bool typdefs_inline = false;          // a TYPDEF stood in a module body
    std::size_t store_kept = 0;           // then: the stored bytes that stay for the header
    PublicStore pubs;

    CvState cv;                           // CodeView conversion state (convert.h)
};

// ---- marsun.cpp
// One run with the given console and arguments (without the program
// name); returns the exit status (0 or 1).  Memory exhaustion escapes as
// std::bad_alloc, after the run's temporaries are removed.
int run_delvor(zsys::Console& console, const std::vector<std::string>& args);
// The program: one run through the platform's run frame, which ends a run
// that ran out of memory with "Memory Allocation Error" and status 1.
int run_main(int argc, char** argv);
// The run's steps after the command line is read, by stage.
void delvor_main(Delvor& d, const std::vector<std::string>& args);
// The input name cut at the last '.' of its last component (unless that
// '.' begins the component), plus ".omf".
std::string default_output_name(const std::string& in);
// Creates a new file in the folder of `beside` ("tempomf.$$$", else
// "tempomf1.$$$", ...), never one that exists nor `beside` itself; its
// name goes to `temp`.
bool create_temporary(const std::string& beside, zsys::File& f, OwnTemporary& temp);

// ---- io.cpp
// Prints the text and ends the run with status 1.
[[noreturn]] void fatal(Delvor& d, std::string_view text);
// A write, flush or close of out_file failed: "Output File Write Error",
// then the file's name and its error, status 1.
[[noreturn]] void write_error(Delvor& d);
void get_record(Delvor& d);               // next input record into rec_ptr
unsigned getbyte(Delvor& d);
unsigned getshort(Delvor& d);
unsigned getindex(Delvor& d);
// Invalid record unless only the checksum byte is left.
void end_of_fields(Delvor& d);
// The bytes of a record its own length field frames (at most its size;
// 0 for fewer than 3 bytes).
std::size_t framed_size(const Bytes& record);
// Writes a complete record of framed_size bytes.
void put_record(Delvor& d, const Bytes& record);
void put_bytes(Delvor& d, const std::uint8_t* p, std::size_t n);
void flush_output(Delvor& d);
std::uint8_t gen_chksum(const std::uint8_t* p, std::size_t n);
// Sets the length field and the checksum of a complete record in place.
void finish_record(Bytes& record);

// ---- string.cpp
char ToUpper(char c);
// 0 when a and b have the same length and equal letters after ToUpper, else 1.
int strcmpx(std::string_view a, std::string_view b);

// ---- module.cpp
void read_records(Delvor& d);             // the record loop, to MODEND
void end_module(Delvor& d);               // the eight module-end steps
void relocate_ovldef(Delvor& d, Bytes& rec, const std::unordered_map<std::uint64_t, std::uint64_t>& at);

// ---- public.cpp
void store_pubdef(Delvor& d);             // the current record into the store
void push_record(std::vector<Bytes>& stack, const Bytes& record);
bool pop_record(std::vector<Bytes>& stack, Bytes& record);
void fix_pubdef(Delvor& d, std::vector<Bytes>& stack);
void fix_a_pubdef(Delvor& d, std::string_view name, unsigned cv_index);
StoredPublic* search_pub_hash(Delvor& d, std::string_view name);
void write_pubdef(Delvor& d);
void write_a_pubdef(Delvor& d, const StoredPubdef& rec);

// ---- cvems.cpp
void debug_to_disk(Delvor& d);
void typdef_to_ems(Delvor& d);
void store_typdef(Delvor& d, const Bytes& record);
void put_typdef(Delvor& d);
void write_debug(Delvor& d);
// Ends a successful run: the RHEADR brought in line, the first pass's file
// removed, the output closed, which puts it in its place.
void finish_output(Delvor& d);

// ---- output.cpp
void parse_codeview(Delvor& d);
void mod_write_codeview(Delvor& d);

}  // namespace delvor

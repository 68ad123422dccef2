// Test support: decodes a linked module (the linker's output) into plain
// structures, so tests can check it against the inputs.  The reader is
// strict: every departure from the record grammar of a linked module (bad
// checksum, a record out of place, an index beyond its numbering, a field
// past its record) is noted in `problems`; decoding goes on where it can.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/omf_builder.h"

namespace omftest {

// Group index, segment index, and the frame word when both are 0.
struct LBase {
    unsigned grp = 0;
    unsigned seg = 0;
    unsigned frame = 0;
    bool operator==(const LBase&) const = default;
};

// A fixup body: fix data, frame datum, target datum, displacement.
struct LFixBody {
    unsigned fixdat = 0;
    bool frame_thread = false;      // F bit
    bool target_thread = false;     // T bit
    bool no_disp = false;           // P bit
    unsigned frame_method = 0;      // 0-7 (with F: the thread number in 0-3)
    unsigned target_method = 0;     // 0-7, P as bit 2 (with T: thread number + 4*P)
    std::optional<unsigned> frame_datum;
    std::optional<unsigned> target_datum;
    std::optional<unsigned> disp;
    std::size_t size = 0;           // encoded bytes
};

// One FIXUPP subrecord.
struct LSub {
    bool is_thread = false;
    // THREAD
    bool thread_frame = false;      // D bit
    unsigned thread_method = 0;
    unsigned thread_number = 0;
    std::optional<unsigned> thread_datum;
    // FIXUP
    unsigned locat = 0;             // the two locat bytes, high byte first
    bool seg_relative = false;      // M
    unsigned loc = 0;               // bits 12-10
    unsigned data_offset = 0;       // bits 9-0
    LFixBody body;
};

// A data record (LEDATA, LIDATA, REDATA, RIDATA, PEDATA, PIDATA) and the
// FIXUPP records that follow it.
struct LData {
    std::uint8_t type = 0;
    std::size_t file_offset = 0;
    unsigned seg = 0;               // LEDATA / LIDATA
    LBase base;                     // REDATA / RIDATA
    unsigned frame = 0;             // PEDATA / PIDATA
    unsigned offset = 0;
    Bytes data;                     // the data (or the iterated blocks) as written
    std::vector<LSub> fixups;
};

struct LSeg {
    unsigned acbp = 0;
    unsigned frame = 0, frame_offset = 0;  // alignment 0 and 5
    Bytes ltl;                             // alignment 6: 5 bytes
    std::uint32_t length = 0;              // 65536 when B is set and the field is 0
    unsigned name = 0, cls = 0, ovl = 0;
    unsigned align() const { return acbp >> 5; }
    unsigned combine() const { return (acbp >> 2) & 7; }
};

struct LGrpDesc {
    unsigned kind = 0;
    std::vector<unsigned> vals;     // FF/FE: 1 index; FD: 3 indexes; FB: 3 values; FA: 2 values
};

struct LGrp {
    unsigned name = 0;
    std::vector<LGrpDesc> descs;
};

struct LExt {
    std::string name;
    unsigned type = 0;
};

struct LPub {
    LBase base;
    std::string name;
    unsigned offset = 0;
    unsigned type = 0;
};

struct LRegEntry {
    unsigned reg_type = 0;          // the register type byte
    unsigned reg() const { return reg_type >> 6; }
    bool logical() const { return reg_type & 1; }
    LFixBody value;                 // logical form
    LBase base;                     // base form
    std::optional<unsigned> offset; // base form, CS:IP and SS:SP
};

struct LOvl {
    std::string name;
    std::uint32_t location = 0;
    unsigned attr = 0;
};

// One module body: its THEADR and the records up to the next module.
struct LModule {
    std::string name;               // THEADR name
    std::size_t file_offset = 0;    // offset of the THEADR
    std::vector<ParsedRec> recs;    // every record of the body, THEADR first
    std::vector<LData> data;        // its data records with their fixups
    std::vector<LSub> loose_fixups; // FIXUPP subrecords before any data record
    bool ends_overlay = false;      // the body ends with ENDREC type 0
};

// What a strict reader decodes the same way in a linked and in an absolute
// module: the records and the problems found, the module header record,
// the names, the TYPDEF bodies, the externals and the MODEND.
struct StrictModule {
    std::vector<ParsedRec> recs;    // every record of the file, in order
    std::vector<std::string> problems;

    // Header.
    std::uint8_t header_type = 0;   // LHEADR or RHEADR
    std::string mod_name;
    unsigned rh_attr = 0, rh_segs = 0, rh_grps = 0, rh_ovls = 0;
    std::uint32_t rh_ovl_offset = 0;
    std::vector<std::string> names;           // LNAMES: index k is names[k-1]
    std::vector<Bytes> typdefs;               // TYPDEF bodies
    std::vector<LExt> exts;                   // index k is exts[k-1]
    std::size_t extdef_records = 0;

    // Tail.
    std::size_t first_ovldef_offset = 0;      // 0 when there is none
    bool has_modend = false;
    unsigned modend_type = 0;
    std::optional<std::pair<unsigned, unsigned>> start_physical;  // MODEND frame, offset
    std::optional<LFixBody> start_logical;    // MODEND in logical form

    // Look-ups (0 / "" when absent).
    unsigned name_index(const std::string& n) const;
    const std::string& name_of(unsigned index) const;
    bool ok() const { return problems.empty(); }
    // The problems, one a line, for failure messages.
    std::string report() const;
};

struct LinkedModule : StrictModule {
    // Header.
    std::uint32_t rh_sizes[4] = {0, 0, 0, 0};
    std::vector<LSeg> segs;                   // index k is segs[k-1]
    std::vector<LGrp> grps;                   // index k is grps[k-1]
    std::vector<LPub> pubs;                   // one per PUBDEF, in order
    std::size_t lnames_records = 0;

    // Bodies and tail.
    std::vector<LModule> modules;
    std::vector<LOvl> ovldefs;
    bool tail_endrec = false;                 // ENDREC type 0 before the OVLDEF (OVERLAY control)
    std::optional<LData> init_code;           // LEDATA + FIXUPP of ??INITCODE
    std::optional<std::vector<LRegEntry>> regint;

    // Look-ups (0 / nullptr when absent).
    unsigned seg_index(const std::string& seg, const std::string& cls = "") const;  // "" cls: any
    const LPub* pub(const std::string& n) const;
    unsigned ext_index(const std::string& n) const;
    unsigned grp_index(const std::string& n) const;
    std::string seg_name(unsigned index) const;
    // Every LEDATA of every module (and the start-up code), in order.
    std::vector<const LData*> all_data() const;
};

LinkedModule read_linked(const Bytes& file);
LinkedModule read_linked_file(const std::string& path);

// Fixup body decoder, shared with tests that check REGINT values or
// MODEND starts directly.  Advances `pos`; notes overruns in `problems`.
LFixBody decode_fixbody(const Bytes& b, std::size_t& pos, std::vector<std::string>& problems);

// FIXUPP body decoder (no index checks).
std::vector<LSub> decode_fixupp(const Bytes& body, std::vector<std::string>& problems);

// Readable one-line form of a fixup body, for failure messages.
std::string describe(const LFixBody& f);

}  // namespace omftest

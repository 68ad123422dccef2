// Absolute-module output: the state of the second pass (header records,
// record translation, fixup evaluation, start-up code, bootstrap jump and
// MODEND) and its routines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorne {

struct Locator;

// One THREAD slot: index D * 4 + n (D 0 target, 1 frame; n the number).
struct ThreadSlot {
    bool defined = false;
    std::uint8_t method = 0;
    std::uint32_t datum = 0;
};

// The data record being translated, rebased to its physical frame.
struct DataRec {
    std::uint8_t type = 0;          // input record type
    std::uint32_t grp = 0, seg = 0; // indexes as read (0 for none)
    std::uint32_t frame = 0;
    std::uint32_t offset = 0;       // relative to `frame`
    std::vector<std::uint8_t> data;
};

// A register value or start address in physical form.
struct RegValue {
    std::uint32_t frame = 0;
    std::uint32_t offset = 0;
};

// One entry of the register initialization: CS:IP, SS:SP, DS, ES.
struct RegInit {
    bool set = false;
    std::uint32_t frame = 0, offset = 0;
};

// The program start: a public's name still to be met, or frame and offset.
struct ProgStart {
    std::string name;               // not empty: pending public name
    std::uint32_t frame = 0, offset = 0;
    bool pending() const { return !name.empty(); }
};

// Register numbers of REGINT entries (bits 7-6 of the type byte).
enum RegNum : unsigned { kRegCsIp = 0, kRegSsSp = 1, kRegDs = 2, kRegEs = 3 };

// State of the output stage of a run.
struct OutState {
    // Last base read by rd_base.
    std::uint32_t base_grp = 0, base_seg = 0, base_frame = 0, base_delta = 0;
    DataRec data_rec;
    std::uint32_t rec_pos = 0;      // input offset of the current record's type byte
    bool theadr_seen = false;       // a module body has begun
    // Overlays.
    std::uint32_t cur_ovl = 0;
    std::vector<bool> ovl_matched;  // an overlay's location is matched once
    bool ovldef_written = false;
    // Output positions of the two patched fields.
    std::uint32_t rhdr_ovl_pos = 0;
    std::uint32_t initcode_len_pos = 0;
    // Fixups.
    ThreadSlot thread_tab[8];
    std::vector<std::uint8_t> fixup_out_buf;   // external fixups of the current data record
    // Register initialization and start.
    RegInit reg_init_tbl[4];
    bool cs_from_start = false;     // CS:IP came from START
    std::uint32_t init_kind = 0;
    bool regint_seen = false;
    bool init_code_written = false;
    bool init_deferred = false;     // start-up code without CS:IP waits for MODEND's start
    std::optional<ProgStart> start_rec;
    std::uint32_t start_frame = 0, start_offset = 0;   // start address for the memory map
};

// ---------------------------------------------------------------- absmod.cpp
// Writes the absolute module once every address is assigned: the header
// records, then the second pass over the rest of the input up to MODEND.
void out_module(Locator& L);
void w_header(Locator& L);
void w_lnames(Locator& L);
void w_segdef(Locator& L);
void w_typdef(Locator& L);
void w_extdef(Locator& L);
void w_grpdef(Locator& L);
void w_ovldef(Locator& L);
// Physical address of segment or group n (from 1).
std::uint32_t seg_addr(const Locator& L, std::uint32_t n);
std::uint32_t grp_addr(const Locator& L, std::uint32_t n);

// Whether a record of this type belongs to a module body (after its THEADR).
bool body_record(std::uint8_t t);
// Reads the next record's type and notes where it began.
void next_type(Locator& L);
// One PUBDEF record of the header (its type read): translated, the next
// type read.
void t_pub_record(Locator& L);
// One record of the module bodies (its type read): translated, the next
// type read; true for MODEND, which ends the pass.
bool t_body_record(Locator& L);

// ---------------------------------------------------------------- p2trans.cpp
void rd_base(Locator& L);
void w_abs_base(Locator& L);
void t_pubdef(Locator& L);
void t_locsym(Locator& L);
void t_linnum(Locator& L);
void t_debsym(Locator& L);
void t_blkdef(Locator& L);
void t_blkend(Locator& L);
void t_theadr(Locator& L);
void t_endrec(Locator& L);
void t_coment(Locator& L);
void t_fixupp(Locator& L);
// A type index copied into the output must name one of the TYPDEF records.
void check_type_idx(Locator& L, std::uint32_t t);
// Copies every remaining byte of the input record into the output record,
// a block at a time.
void copy_rest(Locator& L);

// ---------------------------------------------------------------- p2data.cpp
// Translates a data record and the FIXUPP records after it; returns with
// the next record's type read.
void t_data(Locator& L);
void w_pdata(Locator& L);

// ---------------------------------------------------------------- p2fixup.cpp
void fix_thread(Locator& L, std::uint8_t b);
// Evaluates the FIXUP whose location word is `locat`: patches the current
// data record, or (with `result`) returns a register value.
void fix_eval(Locator& L, std::uint16_t locat, RegValue* result);
void fix_extern(Locator& L, std::uint16_t locat, unsigned frame_method, std::uint32_t frame_datum,
                unsigned target_method, std::uint32_t target_datum);
const std::string& ext_name(const Locator& L, std::uint32_t n);

// ---------------------------------------------------------------- outtail.cpp
void t_regint(Locator& L);
void rd_reg_val(Locator& L, unsigned r, RegValue& v);
void t_modend(Locator& L);
// Start-up code length for an init_kind (0 when no code is written).
std::uint32_t init_code_len(std::uint32_t init_kind);

}  // namespace vorne

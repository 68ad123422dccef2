// Second pass: the modules' records translated into the global numbering,
// the fixups, and the tail of the linked module.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/omf/messages.h"
#include "common/omf/omf.h"
#include "linker/records.h"

namespace zollink {

struct Linker;

// One FIXUPP thread of the current module.
struct fix_thread {
    bool defined = false;
    std::uint8_t method = 0;    // as read (target threads: 0 to 3)
    std::uint16_t datum = 0;    // as read
    std::uint8_t gmethod = 0;   // translated
    std::uint16_t gdatum = 0;
};

// A translated fixup body, ready to be written or stored.
struct fix_state {
    std::uint16_t locat = 0;
    bool f = false;             // frame given by a thread (kept in the output)
    bool t = false;             // target given by a thread (kept in the output)
    bool p = false;             // no displacement
    std::uint8_t frame_method = 0;
    std::uint8_t frame_thread = 0;
    std::uint16_t frame_datum = 0;
    std::uint8_t target_method = 0;  // 0 to 3 (P separate)
    std::uint8_t target_thread = 0;
    std::uint16_t target_datum = 0;
    std::uint16_t disp = 0;
};

// A fixup body in its encoded form (REGINT values, MODEND starts).
struct fix_image {
    std::uint8_t len = 0;
    std::array<std::uint8_t, 10> bytes{};
    bool empty() const { return len == 0; }
};

// One register of the merged register initialization.
struct reg_value {
    std::uint8_t reg_type = 0;  // the register type byte as read
    std::uint8_t len = 0;       // value bytes; 0 while no value is taken
    std::array<std::uint8_t, 10> value{};
};

// How an external resolves: to its public's segment, to its group, to an
// unresolved external of the linked module, or to an absolute frame.  Each
// value is the fixup method that names that kind of target.
enum ExtKind : std::uint8_t {
    kExtSeg = omf::kTargetSeg,
    kExtGrp = omf::kTargetGrp,
    kExtUnresolved = omf::kTargetExt,
    kExtAbs = omf::kTargetAbs,
};

struct ext_res {
    ExtKind kind = kExtUnresolved;
    std::uint16_t datum = 0;    // segment, external index or frame
    std::uint16_t group = 0;
    std::uint16_t offset = 0;   // to add to the displacement
};

struct Pass2State {
    std::array<fix_thread, 8> fix_thread_tab{};  // target threads 0-3, frame threads 4-7
    std::uint16_t typdef_count = 0;   // TYPDEF records of the current module so far
    std::uint32_t ovl_location = 0;   // OVERLAY control: output position of the first module
    std::uint8_t modend_type = 0;     // OR of every MODEND type byte read
    std::uint8_t start_l = 0;         // L bit of the start in start_image
    fix_image start_image;            // last start address met (physical: 4 bytes)
    std::array<reg_value, 4> reg_tab{};  // CS:IP, SS:SP, DS, ES values
    std::array<bool, 4> reg_seen{};      // a REGINT of the second pass named the register
    bool data_seen = false;           // a data record since the current body's THEADR
    std::vector<std::uint8_t> copy_buf;  // work buffer of copy_rest
};

// ---------------------------------------------------------------- blnkp2.cpp
// Second pass over every module, then the module tail, the closing of the
// files and the queued warnings into the print file.
void blnkp2(Linker& L);
// Translates the records of L.cur_module from L.in up to its MODEND.
void dsph_rec(Linker& L);

// Record translators of the second pass; each is called after the input
// record's length has been read and ends with its checksum checked.

// ---------------------------------------------------------------- trans.cpp
void o_theadr(Linker& L);
void o_ldata(Linker& L, std::uint8_t type);
void o_rdata(Linker& L, std::uint8_t type);
void o_phdata(Linker& L, std::uint8_t type);
void o_coment(Linker& L);
void o_pubtyp(Linker& L);
void o_blkend(Linker& L);
void o_endrec(Linker& L);
void o_modend(Linker& L);

// ---------------------------------------------------------------- odeb.cpp
void o_debsym(Linker& L);
void o_blkdef(Linker& L);
// A DEBSYM base given by an external.
ext_res chg_ext_bas(Linker& L, std::uint16_t ext);

// ---------------------------------------------------------------- odeb1.cpp
void o_locsym(Linker& L);

// ---------------------------------------------------------------- olin.cpp
void o_linnum(Linker& L);

// ---------------------------------------------------------------- oreg.cpp
void oregint(Linker& L);

// ---------------------------------------------------------------- fixupp.cpp
void o_fixupp(Linker& L);
void o_thread(Linker& L, std::uint8_t first);
// Reads the rest of one FIXUP and translates it; writes the body into the
// output record, or stores it in `image` when one is given.
void m_fixup(Linker& L, std::uint16_t locat, fix_image* image);
void out_fixupp(Linker& L, const fix_state& s, fix_image* image);
ext_res gt_g_ext(Linker& L, std::uint16_t ext, std::uint8_t frame_method);
// Converts a register value in base form (rel_base, then the offset word
// when `has_offset`) into a fixup body with the same meaning, always with
// a displacement word (0 without an offset).
fix_image base_to_fixup(const std::uint8_t* value, std::size_t len, bool has_offset);

// ---------------------------------------------------------------- pass2.cpp
// Copies the rest of the input record's body unchanged, checks the
// checksum and ends the output record.
void copy_rest(Linker& L);
// Base field of the input: group, segment (and frame when both are 0);
// written as a global base when `write`.  Returns the piece base of the
// segment (0 without one).
std::uint16_t m_base(Linker& L, bool write);
// The current module's segment and group maps (error 23 outside them).
seg_entry& p2_piece(Linker& L, std::uint16_t local);
std::uint16_t p2_seg(Linker& L, std::uint16_t local, std::uint16_t* piece_base = nullptr);
std::uint16_t p2_grp(Linker& L, std::uint16_t local);
// Begins an output record: its type and the length placeholder.
void begin_rec(Linker& L, std::uint8_t type);
// Module-local type index of the current module -> global type number
// (index 0, or every index with the TYPE setting off, gives 1).
std::uint16_t typ_loc_glbl(Linker& L, std::uint16_t index);

// ---------------------------------------------------------------- omodtail.cpp
// The module tail.
void o_modtail(Linker& L);
void ovl_attr(Linker& L);
void o_ovldef(Linker& L);

}  // namespace zollink

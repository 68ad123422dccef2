// The first pass: the module list is L.modules, the module being read
// L.cur_module; this struct holds the pass's counters and the register
// bookkeeping of the REGINT records.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/omf/messages.h"
#include "linker/records.h"

namespace zollink {

struct Linker;

// Register kinds of REGINT, in this order.
enum RegKind { kRegCsIp = 0, kRegSsSp = 1, kRegDs = 2, kRegEs = 3 };

// init_kind is the sum of these over the registers the first pass saw
// (0, 1, 3, 4, 5, 6, 8 or 9: each sum names one set of registers).
inline constexpr std::uint16_t kInitCsIp = 1, kInitSsSp = 3, kInitDs = 5;
// Whether the set `kind` names holds the register of `part` (one of the three).
inline constexpr bool init_has(std::uint16_t kind, std::uint16_t part) {
    switch (kind) {
    case kInitCsIp + kInitSsSp + kInitDs: return true;
    case kInitCsIp + kInitSsSp: return part != kInitDs;
    case kInitCsIp + kInitDs: return part != kInitSsSp;
    case kInitSsSp + kInitDs: return part != kInitCsIp;
    default: return kind == part;
    }
}

struct reg_init_entry {
    bool seen = false;   // some REGINT of the first pass named the register
};

struct FirstPass {
    std::uint32_t module_count = 0;   // modules whose MODEND was read (never wraps)
    std::uint16_t typdef_count = 0;   // TYPDEF records of the current module so far
    std::string cur_input;            // name of the input file being read
    bool cur_input_pubonly = false;   // the input entry is a publics-only file
    std::uint16_t init_kind = 0;      // 1 CS:IP + 3 SS:SP + 5 DS over the registers seen
    std::array<reg_init_entry, 4> reg_init_tab{};
    bool no_init_seg = false;         // no start-up code segment is to be made
    // Overlay names of the OVLDEF records so far, keyed as compared
    // (upper-cased under NOCASE).
    std::unordered_set<std::string> ovl_names;
};

// ---------------------------------------------------------------- lnkp1.cpp
// FILE and MODULE values of module m (MODULE missing while m has no name).
std::vector<zc::MsgArg> file_module(const module_rec& m);
// The same for the current module; before the first module of the input
// file being read, FILE alone (nothing when no file is being read).
std::vector<zc::MsgArg> file_module(const Linker& L);
// Message n with the current file and module (file_module(L)); never returns.
[[noreturn]] void rec_err(Linker& L, int n);
// Error 23 "Bad object file" for a fault found in module m after the first
// pass (an index its own records do not define).
[[noreturn]] void bad_module(Linker& L, const module_rec& m);
// First pass over the open input file L.in.
void lnk_p1(Linker& L);
// INITCODE switched off under overlays, with warning 73 (once: it stays off).
void initcode_off_with_overlays(Linker& L);

// ---------------------------------------------------------------- bldproc.cpp
// Reads one object module whose first record type has been read; its
// module record gets `position`.
void bld_proc(Linker& L, std::uint32_t position);

// Header, overlay and register records (called after readlen; each reads
// its body up to the checksum byte).

// ---------------------------------------------------------------- iheader.cpp
void i_theadr(Linker& L);
void i_lheadr(Linker& L);
void i_rheadr(Linker& L);
// A THEADR name less its path and extension.
std::string strip_module_name(const std::string& name);

// ---------------------------------------------------------------- iovldef.cpp
void i_ovldef(Linker& L);

// ---------------------------------------------------------------- ireg.cpp
void i_regint(Linker& L);

// ---------------------------------------------------------------- assign.cpp
// ASSIGN entries -> absolute publics of the first module.
void i_pubasn(Linker& L);

}  // namespace zollink

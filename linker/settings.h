// The linker's control settings.  Every setting holds its default before
// the command is read, is set while the controls are executed and is only
// read afterwards.  The file names of the command (inputs, output, print
// file, kept control text) live in the command reader, L.cmd.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/omf/cmdline.h"
#include "linker/records.h"

namespace zollink {

struct Linker;

// PUBLICS / NOPUBLICS for one side (linked module or print file).
struct publics_ctl {
    bool publics_on = true;            // public symbols are written
    bool has_except = false;           // an EXCEPT list was given
    std::vector<std::string> except;   // names as written; each gets !publics_on
};

// OVERLAY: not given, given without a name, or given with one.
struct ovl_setting {
    bool on = false;       // OVERLAY in force ("ovl_name not 0")
    std::string name;      // empty: OVERLAY without a name
    bool named() const { return on && !name.empty(); }
};

// One ASSIGN entry.
struct assign_entry {
    std::uint32_t address = 0;   // at most 0xFFFFF
    std::string name;            // as written
};

// NOWARNINGS: nothing suppressed, all suppressed, or the listed numbers.
enum class NoWarn : std::uint8_t { None, All, Listed };

struct Settings {
    // Object side / print side switches.
    bool obj_comments = true, obj_lines = true, obj_symbols = true, obj_type = true;
    bool prt_comments = true, prt_lines = true, prt_symbols = true, prt_type = true;
    bool map_flag = true;
    publics_ctl obj_publics;
    publics_ctl prt_publics;
    int symbol_columns = 2;

    bool has_out_mod_name = false;        // NAME given
    std::string out_mod_name;             // at most 40 characters
    ovl_setting ovl_name;
    std::vector<std::pair<std::string, std::string>> rename_list;  // (old, new)

    bool initcode_flag = false;
    bool case_flag = true;
    bool sort_flag = true;
    bool srcheader_flag = false;
    bool fastload_flag = false;

    NoWarn nowarn_mode = NoWarn::None;
    std::vector<std::uint16_t> nowarn_tab;  // kept after WARNINGS, not consulted
    std::unordered_set<std::uint16_t> nowarn_set;  // the same numbers, for warn_on

    // ASSIGN / ASSUMEROOT.
    std::vector<assign_entry> assign_list;     // in the order written, all ASSIGNs
    bool assumeroot_flag = false;
    std::string root_file;                     // as written
    std::vector<std::string> root_mod_list;    // module names found in the root file
};

// ---------------------------------------------------------------- command.cpp
// Control dispatcher of the command reader (control number 0 to 43).
void parse_c(Linker& L, int n);
// The linker's keyword table (43 pairs, control number = position from 1).
const std::vector<zc::Keyword>& lnk_keywords();
// PURGE (on = false) and NOPURGE (on = true) for the given sides.
void set_purge(Settings& s, bool on, bool obj_side, bool prt_side);

// ---------------------------------------------------------------- contrl.cpp
// Name rule of NAME, OVERLAY, RENAMEGROUPS and ASSUMEROOT: upper-cases a-z
// and tells whether every character is one of A-Z 0-9 ? @ : . _
bool chk_name(std::string& name);
// Whether warning n is to be shown.
bool warn_on(const Linker& L, int n);
// Control parsers.
void name_c(Linker& L);
void obj_prn_c(Linker& L, bool print_side);
void ovl_c(Linker& L);
void print_c(Linker& L);
void pub_c(Linker& L, bool on, bool in_list, publics_ctl* side);
void pubonly_c(Linker& L);
void rename_c(Linker& L);
void symclmn_c(Linker& L);
void nowarn_l(Linker& L);

// ---------------------------------------------------------------- assign.cpp
void assign_c(Linker& L);
void asm_rt_c(Linker& L);

}  // namespace zollink

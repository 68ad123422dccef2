// Helpers shared by the files of the name pool, the segment / group
// handlers and the type descriptions; not for other parts of the linker.
#pragma once

#include <cstdint>
#include <string_view>

#include "linker/firstpass.h"
#include "linker/records.h"

namespace zollink {

struct Linker;

// OMF index fields hold 15 bits: no numbering may pass this.
constexpr std::size_t kMaxIndex = 0x7FFF;

// ---------------------------------------------------------------- names.cpp
[[noreturn]] void index_limit(Linker& L, std::string_view what);

// ---------------------------------------------------------------- names_cfg.cpp
void ctl_names_settings(Linker& L);

// ---------------------------------------------------------------- lnames.cpp
// Next body byte of the current record; error 23 when only the checksum
// byte is left.
std::uint8_t body_byte(Linker& L);

// ---------------------------------------------------------------- igrpdef.cpp
void check_grp_externals(Linker& L, const module_rec& m);

}  // namespace zollink

// Libraries (LIBHED, LIBNAM, LIBLOC, LIBDIC) and publics-only files.
#pragma once

#include <cstdint>
#include <functional>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "linker/records.h"

namespace zollink {

struct Linker;

// One member of the library being read.
struct lib_member {
    bool loaded = false;          // loaded, or found in the root list
    std::uint32_t position = 0;   // block * 128 + byte of its first record
    std::vector<std::string> names;  // its public names, dictionary order
    std::size_t waiting = 0;      // how many of its names have an external waiting
};

struct LibState {
    // The library being searched (empty between libraries).
    std::vector<std::string> lib_names;  // LIBNAM names, member order
    std::vector<lib_member> members;
    // Dictionary: name key -> the members that define it, ascending.
    std::unordered_map<std::string, std::vector<std::uint32_t>> dict;
    // Members that may be needed, lowest number first (entries may be stale).
    std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> candidates;
    bool searching = false;
};

// ---------------------------------------------------------------- library.cpp
// Reads and searches the library whose LIBHED type byte has been read.
void lib_rtn(Linker& L);
// The search loop over the members of the library being read.
void in_module(Linker& L, std::uint16_t n);
// Called by the symbol routines when the first external of a name starts
// (or the last one stops) waiting; keeps the member candidates of the
// library search current.
void lib_name_waits(Linker& L, const std::string& key, bool waits);

// ---------------------------------------------------------------- libfl.cpp
// Reads the first module of a publics-only file whose first type byte has been read.
void po_rtn(Linker& L);
void po_i_pubdef(Linker& L);

}  // namespace zollink

// Test support: a small librarian.  Builds library files in the OMF-86
// library format: LIBHED at offset 0, every member starting at a 128-byte
// block, then LIBNAM, LIBLOC and LIBDIC one after another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/omf_builder.h"

namespace omftest {

struct LibMember {
    std::string name;                  // the LIBNAM name
    Bytes module;                      // the member's records
    std::vector<std::string> publics;  // its dictionary names
};

// A member whose dictionary names are the publics of its PUBDEF records.
LibMember member(std::string name, const Bytes& module);

// Names of the PUBDEF records of a module image, in record order.
std::vector<std::string> module_publics(const Bytes& module);

// Directory records, for tests that build a faulty library by hand.
Rec libhed(unsigned count, unsigned block, unsigned byte);
Rec libnam(const std::vector<std::string>& names);
Rec libloc(const std::vector<std::uint32_t>& positions);  // block*128+byte each
Rec libdic(const std::vector<std::vector<std::string>>& groups);

struct Library {
    Bytes data;
    std::vector<std::uint32_t> positions;  // member offsets
    std::uint32_t libnam_pos = 0;          // offset of LIBNAM
};

Library build_library(const std::vector<LibMember>& members);

// Writes the library to `path` and returns its image.
Library write_library(const std::string& path, const std::vector<LibMember>& members);

}  // namespace omftest

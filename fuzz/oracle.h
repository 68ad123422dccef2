// The checks a successful run's output must pass, shared by the fuzz
// harnesses and the corruption sweeps.
#pragma once

#include <string>
#include <vector>

#include "fuzz_util.h"

namespace zfuzz {

// The faults of an absolute module that a run wrote and reported as a
// success: whatever the strict test reader finds, and, with `in_segments`,
// every data record (the start-up code and the bootstrap jump too) whose
// bytes do not lie inside one segment of the module.  Empty when none.
std::vector<std::string> absmod_faults(const Bytes& file, bool in_segments);

// The debug converter's output under "noe nc" has each module's TYPDEF
// records behind the module instead of in the header.  This gives the same
// file with every TYPDEF record moved, in order, to the end of the header's
// TYPDEF records (so each keeps its type index), for the strict reader.
Bytes typdefs_into_header(const Bytes& file);

}  // namespace zfuzz

// The checks a successful run's output must pass, shared by the fuzz
// harnesses and the corruption sweeps.
#pragma once

#include <string>
#include <vector>

#include "fuzz_util.h"

namespace zfuzz {

// The faults of an absolute module that a run wrote and reported as a
// success: whatever the strict test reader finds, and, with `in_segments`,
// every enumerated data record (PEDATA, the start-up code and the bootstrap
// jump too) that starts inside a segment of the module and runs past its
// end.  The locator checks only enumerated data against its segment:
// iterated data and the data of stack segments may run on, and a physical
// data record of the linked module keeps its own address, in no segment.
// The stack segments are taken from `linked`, the linked module the
// absolute module was located from, when it is given.  Empty when none.
std::vector<std::string> absmod_faults(const Bytes& file, bool in_segments, const Bytes& linked = {});

// The debug converter's output under "noe nc" has each module's TYPDEF
// records behind the module instead of in the header.  This gives the same
// file with every TYPDEF record moved, in order, to the end of the header's
// TYPDEF records (so each keeps its type index), for the strict reader.
Bytes typdefs_into_header(const Bytes& file);

// The faults of the debug converter's output `out` made from the input
// `in`: all the strict reader finds when the input passes it; otherwise
// (the converter copies the records it does not convert, damage and all)
// only broken framing: a record past the end of the file or a record whose
// checksum is wrong.  `typdefs_behind` as for typdefs_into_header.
std::vector<std::string> converted_faults(const Bytes& in, const Bytes& out, bool typdefs_behind);

// For a harness: traps after printing the faults, if there are any.
void require_no_faults(const std::string& what, const std::vector<std::string>& faults);

// For a harness after a run with status 0: the file `path` must exist and
// pass absmod_faults (after typdefs_into_header when `typdefs_behind`);
// else the faults go to standard error and the harness traps.
void require_absmod(const std::string& path, bool in_segments, bool typdefs_behind = false, const Bytes& linked = {});

}  // namespace zfuzz

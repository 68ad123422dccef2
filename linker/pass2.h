// Second pass: the modules' records translated into the global numbering,
// the fixups, and the tail of the linked module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "linker/records.h"

namespace zollink {

struct Linker;

struct Pass2State {
};

// Second pass over every module, then the module tail, the closing of the
// files and the queued warnings into the print file.
void blnkp2(Linker& L);

}  // namespace zollink

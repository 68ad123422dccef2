// The state of one locate run: settings, the tables of the first pass, the
// memory map and the output stage's state, all in one `Locator` object.
#pragma once

#include "locator/absmod.h"
#include "locator/printfile.h"

namespace vorne {

struct Locator {
    OutState out;      // absolute-module output (absmod.h)
    PrintState prt;    // print file (printfile.h)
};

}  // namespace vorne

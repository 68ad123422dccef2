// The locator's print file: heading, symbol table, memory, segment and group
// maps, start address.
#pragma once

namespace vorne {

struct Locator;

// State of the print file of a run.
struct PrintState {
};

// Writes the print file's maps at the end of a run.
void print_file(Locator& L);

}  // namespace vorne

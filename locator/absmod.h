// Absolute-module output: header records, second pass, fixup evaluation,
// start-up code, bootstrap jump and MODEND.
#pragma once

namespace vorne {

struct Locator;

// State of the output stage of a run.
struct OutState {
};

// Writes the absolute module once every address is assigned.
void out_module(Locator& L);

}  // namespace vorne

// Small valid modules built with the test record builder: the fixed files
// of the command harness and the starting points of the seed corpora.
#pragma once

#include "fuzz_util.h"

namespace zfuzz {

Bytes module_a();   // code segment, a public, an external, data and a fixup, main
Bytes module_b();   // the public module_a needs, a group, a communal, types
Bytes module_c();   // iterated data, line numbers, register initialization, locals
Bytes module_d();   // typed publics, index leaves (one naming itself), combine kinds
Bytes module_e();   // typed externals of module_d's publics, one with another type
Bytes library_of(const std::vector<std::pair<std::string, Bytes>>& members);

}  // namespace zfuzz

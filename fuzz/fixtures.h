// Small valid inputs built with the test record builders: the fixed files
// of the command harnesses, the starting points of the seed corpora and the
// files of the corruption sweeps.  Linked modules come from the linker run
// in-process on the object modules here.
#pragma once

#include "fuzz_util.h"

namespace zfuzz {

Bytes module_a();   // code segment, a public, an external, data and a fixup, main
Bytes module_b();   // the public module_a needs, a group, a communal, types
Bytes module_c();   // iterated data, line numbers, register initialization, locals
Bytes module_d();   // typed publics, index leaves (one naming itself), combine kinds
Bytes module_e();   // typed externals of module_d's publics, one with another type
Bytes library_of(const std::vector<std::pair<std::string, Bytes>>& members);

// The linked module of one in-process link: `objects` are written as
// a.obj, b.obj, ... in a fresh folder, `command` names them so (without a
// folder) and must write the linked module "out.lnk".  Empty when the link
// failed.
Bytes linked_of(const std::vector<Bytes>& objects, const std::string& command);
// A small linked module: module_a and module_b linked.
Bytes linked_ab();

// Absolute modules with CodeView data for the debug converter: code,
// $$TYPES and $$SYMBOLS segments, a PUBDEF, a class-0C7h comment giving a
// public's type, line numbers and the CodeView bytes as PEDATA.
// `rich` adds structures, a procedure type, a union candidate, blocks and
// a second module.
Bytes cv_absolute(bool rich = false);

}  // namespace zfuzz

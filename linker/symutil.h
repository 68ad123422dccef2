// Helpers shared by the symbol, communal and library readers: reading a
// symbol name, adjusting a type index, a warning naming a symbol.
#pragma once

#include <cstdint>
#include <string>

namespace zollink {

struct Linker;

// Warning n naming the current file and module and, after a module name,
// the symbol when one is given.
void sym_warn(Linker& L, int n, const std::string* symbol);

// Reads a counted symbol name of 1 to 40 characters (else error 23).
std::string read_sym_name(Linker& L);

// How a symbol's type index read from a record is adjusted.
enum class TypeUse { External, Public, Comdef, PubOnly };
std::uint16_t adjust_type(Linker& L, TypeUse use, std::uint16_t t);

}  // namespace zollink

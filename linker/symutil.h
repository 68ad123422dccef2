// Helpers shared by the symbol, communal and library readers: reading a
// symbol name, adjusting a type index, the messages with the current file
// and module, and the few settings of other parts that these readers read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/omf/messages.h"
#include "linker/records.h"

namespace zollink {

struct Linker;

namespace symd {

// Settings and first-pass state read here.
bool case_on(const Linker& L);                 // CASE (names compared exactly)
std::uint16_t typdef_count(const Linker& L);   // TYPDEF records of the current module
bool assumeroot_on(const Linker& L);
const std::vector<std::string>& root_modules(const Linker& L);
bool cur_input_pubonly(const Linker& L);
std::string cur_input_name(const Linker& L);

// Error 23 with the current file and module.
[[noreturn]] void bad_object(Linker& L);
// FILE and MODULE values of the current module (MODULE left out while the
// module has no name).
std::vector<zc::MsgArg> file_module(const Linker& L);
// Warning n naming the current file and module and, when given, a symbol.
void warn(Linker& L, int n, const std::string* symbol);

// Reads a counted symbol name of 1 to 40 characters (else error 23).
std::string read_sym_name(Linker& L);

// Reads the body up to the checksum byte.
void skip_body(Linker& L);

// How a symbol's type index read from a record is adjusted.
enum class TypeUse { External, Public, Comdef, PubOnly };
std::uint16_t adjust_type(Linker& L, TypeUse use, std::uint16_t t);

// The first-pass reader of one module (the linker's bld_proc) and the
// header handlers the publics-only reader uses.
void load_module(Linker& L, std::uint32_t position);
void header_record(Linker& L, std::uint8_t type);

}  // namespace symd
}  // namespace zollink

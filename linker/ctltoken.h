// Token helpers of the control parsers (contrl.cpp, assign.cpp): each takes
// the next token of the command through the command reader, and a token
// that is not what the control needs is error 22 at the scan position.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zollink {

struct Linker;

// The longest name a record can carry; a longer name in a control could
// never match one and is refused.
inline constexpr std::size_t kMaxName = 40;

// ---------------------------------------------------------------- command.cpp
// Error 22 "Invalid syntax" at the scan position; never returns.
[[noreturn]] void bad(Linker& L);
// The next token, which must exist.
std::string_view take(Linker& L);
// The next token, which must be `what`.
void need(Linker& L, std::string_view what);
// Whether a token is a bracket or a comma.
bool is_punct(std::string_view t);
// A list separator, which must follow an item: true for ",", false for ")".
bool more_items(Linker& L);
// A symbol name taken as written (no name rule, no cut).  A bracket or a
// comma where the name belongs is a fault of the list, not a name, and a
// name longer than a record can carry could never match one: both are
// refused.
std::string symbol_name(Linker& L);

}  // namespace zollink

// Console formatter: the programs' own formatted console output with the
// directives %a %p %b %c %i %l and %u %h %o %t followed by i, l or c.
//
// Type-safe: every value is passed as a ConArg, never through C varargs, and
// outside text is only ever a value, never a format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/sysio.h"

namespace zc {

// One value for a directive.  Integers keep their bits; the directive says
// how many of them and whether signed.  Text values serve %p and %b (%b
// prints the text's bytes as they stand, NULs included).
struct ConArg {
    enum Kind { Int, Text } kind = Int;
    std::int64_t i = 0;
    std::string text;
    ConArg(int v) : i(v) {}
    ConArg(unsigned v) : i(v) {}
    ConArg(long v) : i(v) {}
    ConArg(unsigned long v) : i(static_cast<std::int64_t>(v)) {}
    ConArg(long long v) : i(v) {}
    ConArg(unsigned long long v) : i(static_cast<std::int64_t>(v)) {}
    ConArg(char c) : i(static_cast<unsigned char>(c)) {}
    ConArg(const char* s) : kind(Text), text(s ? s : "") {}
    ConArg(std::string_view s) : kind(Text), text(s) {}
    ConArg(const std::string& s) : kind(Text), text(s) {}
};

// Formats into a string (the formatter itself).
std::string con_format(std::string_view fmt, const std::vector<ConArg>& args);

// Writes the formatted text to the console.
void con_printf(zsys::Console& con, std::string_view fmt, const std::vector<ConArg>& args = {});

// Digit writers: value in radix; a negative radix means signed.
std::string con_prt_int(std::int16_t v, int radix);
std::string con_prt_long(std::int32_t v, int radix);
std::string con_prt_char(std::int8_t v, int radix);

}  // namespace zc

// Console formatter: every directive, the size letters, the values it
// consumes, and text values that look like formats.
#include "common/omf/conout.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using zc::ConArg;
using namespace std::string_literals;

// con_format takes the low bits that the size letter asks for and then reads them as signed or
// unsigned. So 70000 under "%ui" gives 70000 - 65536 = 4464, and 200 under "%c" gives 200 - 256 =
// -56.
TEST(ConFormat, Directives) {
    struct Case {
        // A std::string, not a char pointer, so that a row can hold bytes after a NUL; such rows
        // need the s suffix, since a plain literal would be cut there.
        std::string fmt;
        // May be shorter than the list of directives: a directive without a value prints nothing
        // and the text after it still appears.
        std::vector<ConArg> args;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"%i", {-5}, "-5"},
        {"%i", {0}, "0"},
        {"%i", {0x18000}, "-32768"},               // 16 bits of the value
        {"%c", {'\xFF'}, "-1"},
        {"%c", {200}, "-56"},
        {"%l", {-100000}, "-100000"},
        {"%l", {INT_MIN}, "-2147483648"},
        {"%ui", {70000}, "4464"},
        {"%ui", {-1}, "65535"},
        {"%uc", {0xFF}, "255"},
        {"%ul", {0xFFFFFFFFu}, "4294967295"},
        {"%hi", {255}, "FF"},
        {"%hlH", {0x1234ABCD}, "1234ABCDH"},
        {"%hc", {0x1AB}, "AB"},
        {"%hi", {0}, "0"},
        {"%oi", {8}, "10"},
        {"%ol", {-1}, "37777777777"},
        {"%ti", {5}, "101"},
        {"%tc", {-1}, "11111111"},
        {"%a", {'Q'}, "Q"},
        {"%p", {"abc"}, "abc"},
        {"%p", {"ab\0cd"s}, "ab"},                 // up to the NUL
        {"%b", {"ab\0cd"s}, "ab\0cd"s},            // every byte
        {"%p%b|", {"FILE:  ", "X.OBJ"}, "FILE:  X.OBJ|"},
        {"%ix", {}, "x"},                          // missing value
        {"%%%i", {1, 2}, "2"},                     // "%%" takes a value
        {"%q%i", {1, 2}, "2"},                     // so does an unknown letter
        {"%hx%i", {7, 9}, "9"},                    // bad size letter: value gone
        {"%uq.%ui", {7, 9}, ".9"},
        {"end %", {}, "end "},
        {"%h", {3}, ""},
        {"a\0%ib"s, {4}, "a"},                     // the format ends at NUL
        {"%i", {"12"}, ""},                        // wrong kind prints nothing
        {"%p%i", {5, 6}, "6"},
        {"%p", {"%i%p%hl"}, "%i%p%hl"},            // a value is never a format
        {"\nERROR %i : I/O ERROR \n", {3}, "\nERROR 3 : I/O ERROR \n"},
        {"%i %ui %hi", {-1, -1, -1}, "-1 65535 FFFF"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    for (const Case& c : cases) EXPECT_EQ(zc::con_format(c.fmt, c.args), c.out) << "format \"" << c.fmt << "\"";
}

TEST(ConFormat, PrintfWritesToTheConsole) {
    zsys::CaptureConsole con;
    zc::con_printf(con, "  %p%b\n", {"MODULE:  ", "MAIN"});
    // With no value this call must add nothing, so the texts of its two neighbours meet in the
    // captured output.
    zc::con_printf(con, "%i", {});
    // The value needs more than 16 bits: without the l size letter, 0xF0000 would lose its only
    // nonzero digit.
    zc::con_printf(con, "%hlH", {0xF0000});
    EXPECT_EQ(con.out, "  MODULE:  MAIN\nF0000H");
}

// The sign of the radix chooses how the value is read: negative means signed, positive means
// unsigned at the writer's own width. So -5 with radix 10 is 65536 - 5 = 65531 in 16 bits, and -1
// is 255 in 8 bits.
TEST(ConFormat, DigitWriters) {
    struct Case {
        std::string got, want;
    };
    // The writers run while this table is being built, so a row holds a finished result and not
    // the arguments that gave it.
    const std::vector<Case> cases = {
        {zc::con_prt_int(-5, -10), "-5"},
        {zc::con_prt_int(-5, 10), "65531"},
        {zc::con_prt_int(-32768, -10), "-32768"},
        {zc::con_prt_int(0, 16), "0"},
        {zc::con_prt_int(0x7ABC, 16), "7ABC"},
        {zc::con_prt_int(5, 2), "101"},
        {zc::con_prt_int(5, -2), "101"},
        {zc::con_prt_long(INT32_MIN, -10), "-2147483648"},
        {zc::con_prt_long(-1, 16), "FFFFFFFF"},
        {zc::con_prt_long(100000, 8), "303240"},
        {zc::con_prt_char(-1, 10), "255"},
        {zc::con_prt_char(-128, -10), "-128"},
        {zc::con_prt_char(127, -16), "7F"},
        {zc::con_prt_int(5, 0), ""},              // no such radix
        {zc::con_prt_int(5, 1), ""},
        {zc::con_prt_int(5, 40), ""},
    };
    // The row number is the way back to the failing call, because the arguments are not kept.
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

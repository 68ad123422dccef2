// The locator's print file: the heading and the end of the file (maps and
// kept warnings).
#include "locator/printfile.h"

#include "locator/locator.h"

namespace vorne {

namespace {

constexpr std::string_view kBannerText = "8086/8087/8088/80186 Object Code Locater, V6.0";
// Wide enough for four symbol columns and a name of 255 characters on
// its continuation line.
constexpr int kPrintColumns = 40 * 3 + 21 + 255;

}  // namespace

char* put_dec(char* out, std::uint32_t v) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

void prt_hex(Locator& L, int col, std::uint32_t v, int digits) {
    char text[8];
    L.prn.prn_text(col, std::string_view(text, static_cast<std::size_t>(put_hex(text, v, digits) - text)));
}

void prt_heading(Locator& L) {
    zc::PrintLine& P = L.prn;
    P.set_columns(kPrintColumns);
    P.prn_line();
    P.prn_text(1, kBannerText);
    P.prn_text(81, L.stamp.text);
    P.prn_line();
    P.prn_line();
    P.prn_line();
    P.prn_text(1, "INPUT FILES:");
    P.prn_text(14, L.cmd.inp_name);
    P.prn_line();
    P.prn_text(1, "OUTPUT FILE:");
    P.prn_text(14, L.cmd.out_name.value_or(""));
    P.prn_line();
    P.prn_text(1, "CONTROLS SPECIFIED IN INVOCATION COMMAND:");
    P.prn_line();
    for (const std::string& t : L.cmd.ctl_text_list) {
        P.prn_text(3, t);
        P.prn_line();
    }
}

void prt_maps(Locator& L) {
    if (L.prt.maps_done) return;
    L.prt.maps_done = true;
    if (!L.prn.is_open()) return;
    L.prn.set_columns(kPrintColumns);
    if (L.set.map_flag) {
        prt_memory_map(L);
        if (L.grp_count != 0) prt_group_map(L);
    }
    L.msg.prt_warnings();
}

void print_file(Locator& L) { prt_maps(L); }

std::string_view prt_title_name(const Locator& L) {
    return L.set.out_mod_name ? std::string_view(*L.set.out_mod_name) : std::string_view(L.hdr_mod_name);
}

}  // namespace vorne

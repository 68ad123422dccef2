// The print file's symbol table: title, column headings, MODULE headings,
// entries in 1 to 4 columns and the continuation lines of long names.
#include <algorithm>
#include <cstring>

#include "locator/locator.h"
#include "locator/printfile.h"

namespace vorne {

namespace {

constexpr int kColWidth = 40;
constexpr std::size_t kNameShown = 16;

void col_heads(Locator& L) {
    for (std::uint32_t c = 0; c < sym_columns(L); ++c) {
        int b = kColWidth * static_cast<int>(c);
        L.prn.prn_text(b + 1, "BASE");
        L.prn.prn_text(b + 9, "OFFSET");
        L.prn.prn_text(b + 16, "TYPE");
        L.prn.prn_text(b + 21, "SYMBOL");
    }
    L.prn.prn_line();
}

}  // namespace

std::uint32_t sym_columns(const Locator& L) { return std::clamp<std::uint32_t>(L.set.symbol_columns, 1, 4); }

void prt_sym_head(Locator& L) {
    for (int i = 0; i < 4; ++i) L.prn.prn_line();
    L.prn.prn_text(1, "SYMBOL TABLE OF MODULE");
    L.prn.prn_text(25, prt_title_name(L));
    L.prn.prn_line();
    col_heads(L);
    L.prt.sym_col = 0;
}

void prt_sym_ent(Locator& L, const sym_entry& e) {
    PrintState& S = L.prt;
    zc::PrintLine& P = L.prn;
    if (S.mod_pending && (L.set.prt_lines || L.set.prt_symbols)) {
        S.mod_pending = false;
        if (S.sym_col != 0) prt_sym_cont(L);
        else P.prn_line();
        P.prn_text(1, "\nMODULE = ");
        P.prn_text(11, L.cur_mod_name);
        P.prn_line();
        P.prn_line();
        col_heads(L);
        S.sym_col = 0;
    }
    // The entry's columns b+1 to b+20 and its name or line number, put on
    // the line in one piece: base at b+1, offset at b+9, kind at b+16,
    // name at b+21, blanks between them (the column is blank before).
    int b = kColWidth * static_cast<int>(S.sym_col);
    char text[20 + kNameShown];
    char* p = text;
    if (e.base_kind == kBaseStack) {
        std::memcpy(p, "STACK", 5);
        p += 5;
    } else {
        p = put_hex(p, e.frame, 4);
    }
    std::memcpy(p, "   ", 3);
    p = put_hex(p + 3, e.offset, 4);
    static constexpr std::string_view kKindText[] = {"SYM", "LIN", "BAS", "PUB"};
    std::memcpy(p, "  ", 2);
    std::memcpy(p + 2, kKindText[e.kind & 3].data(), 3);
    std::memcpy(p + 5, "  ", 2);
    p += 7;
    if (e.kind == kSymLin) {
        p = put_dec(p, e.line);
    } else {
        std::string_view n = e.name;
        std::string_view shown = n.substr(0, kNameShown);
        std::memcpy(p, shown.data(), shown.size());
        p += shown.size();
        if (n.size() > kNameShown) S.sym_cont[S.sym_col] = std::string(n.substr(kNameShown));
    }
    P.prn_text(b + 1, std::string_view(text, static_cast<std::size_t>(p - text)));
    if (++S.sym_col >= sym_columns(L)) prt_sym_cont(L);
}

// A rest that would run into the next column's rest goes on a line of its
// own, so every name stays whole.
void prt_sym_cont(Locator& L) {
    PrintState& S = L.prt;
    zc::PrintLine& P = L.prn;
    P.prn_line();
    S.sym_col = 0;
    int used_to = 0;   // last column filled on the continuation line
    for (std::uint32_t c = 0; c < 4; ++c) {
        std::string& rest = S.sym_cont[c];
        if (rest.empty()) continue;
        int b = kColWidth * static_cast<int>(c);
        if (used_to >= b + 20) {
            P.prn_line();
            used_to = 0;
        }
        P.prn_chr(b + 20, '-');
        P.prn_text(b + 21, rest);
        used_to = b + 20 + static_cast<int>(rest.size());
        rest.clear();
    }
    if (used_to != 0) P.prn_line();
}

}  // namespace vorne

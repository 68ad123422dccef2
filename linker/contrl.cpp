// Argument parsers of the linker's controls.  Each reads its arguments
// through the command reader's gt_tkn and puts back a token it does not
// take; every fault of syntax is error 22 at the scan position.
#include "linker/ctltoken.h"
#include "linker/linker.h"
#include "linker/settings.h"

namespace zollink {

namespace {

// The next token is "(": taken; otherwise put back (nothing, or another
// control).
bool open_paren(Linker& L) {
    if (L.cmd.gt_tkn() && L.cmd.token_is("(")) return true;
    L.cmd.unget();
    return false;
}

// A name under the name rule, upper-cased.
std::string ruled_name(Linker& L) {
    std::string t(take(L));
    if (!chk_name(t)) bad(L);
    return t;
}

}  // namespace

bool chk_name(std::string& name) {
    bool ok = true;
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const bool good = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '?' || c == '@' ||
                          c == ':' || c == '.' || c == '_';
        if (!good) ok = false;
    }
    return ok;
}

bool warn_on(const Linker& L, int n) {
    switch (L.set.nowarn_mode) {
    case NoWarn::None: return true;
    case NoWarn::All: return false;
    case NoWarn::Listed: break;
    }
    return L.set.nowarn_set.count(static_cast<std::uint16_t>(n)) == 0;
}

void name_c(Linker& L) {
    need(L, "(");
    std::string t = ruled_name(L);
    if (t.size() > kMaxName) t.resize(kMaxName);
    need(L, ")");
    L.set.has_out_mod_name = true;
    L.set.out_mod_name = std::move(t);
}

void ovl_c(Linker& L) {
    ovl_setting o;
    o.on = true;
    if (open_paren(L)) {
        o.name = ruled_name(L);
        if (o.name.size() > kMaxName) o.name.resize(kMaxName);
        need(L, ")");
    }
    L.set.ovl_name = std::move(o);
}

void obj_prn_c(Linker& L, bool print_side) {
    Settings& s = L.set;
    need(L, "(");
    do {
        const int k = L.cmd.find_keyword(take(L));
        bool& comments = print_side ? s.prt_comments : s.obj_comments;
        bool& lines = print_side ? s.prt_lines : s.obj_lines;
        bool& symbols = print_side ? s.prt_symbols : s.obj_symbols;
        bool& type = print_side ? s.prt_type : s.obj_type;
        switch (k) {
        case 3: comments = true; break;
        case 4: comments = false; break;
        case 5: lines = true; break;
        case 6: lines = false; break;
        case 24: symbols = true; break;
        case 25: symbols = false; break;
        case 27: type = true; break;
        case 28: type = false; break;
        case 20: set_purge(s, false, !print_side, print_side); break;
        case 21: set_purge(s, true, !print_side, print_side); break;
        case 18:
        case 19:
            pub_c(L, k == 18, true, print_side ? &s.prt_publics : &s.obj_publics);
            break;
        default: bad(L);
        }
    } while (more_items(L));
}

void pub_c(Linker& L, bool on, bool in_list, publics_ctl* side) {
    publics_ctl c;
    c.publics_on = on;
    if (L.cmd.gt_tkn()) {
        std::string_view t = L.cmd.token();
        if (t == "," || t == ")") {
            // Only a switch list goes on after PUBLICS with "," or ")".
            if (!in_list) bad(L);
            L.cmd.unget();
        } else if (L.cmd.find_keyword(t) == 30) {
            c.has_except = true;
            need(L, "(");
            do {
                c.except.push_back(symbol_name(L));
            } while (more_items(L));
        } else {
            L.cmd.unget();
        }
    } else {
        L.cmd.unget();
    }
    if (side != nullptr) {
        *side = std::move(c);
    } else {
        L.set.obj_publics = c;
        L.set.prt_publics = std::move(c);
    }
}

void print_c(Linker& L) {
    if (!open_paren(L)) {
        L.cmd.print_name = zc::PrintName{zc::PrintName::Default, {}};
        return;
    }
    take(L);
    std::string file(L.cmd.raw_token());
    if (is_punct(file)) bad(L);
    // The file must be creatable.  It is made (emptied) only when the link
    // map is written, after the command has been checked against the
    // inputs and the output, so a print name that is an input file never
    // costs that file.
    if (!zc::CmdReader::test_create(file)) L.msg.io_fatal(zc::Messages::kIoPrint, file);
    L.cmd.print_name = zc::PrintName{zc::PrintName::Named, std::move(file)};
    need(L, ")");
}

void rename_c(Linker& L) {
    need(L, "(");
    std::vector<std::pair<std::string, std::string>> list;
    do {
        std::string from = ruled_name(L);
        if (from.size() > kMaxName) bad(L);
        std::string_view to = take(L);
        if (to.size() != 2 || zc::CmdReader::tkn_cmp(to, "TO", 2) != 0) bad(L);
        std::string into = ruled_name(L);
        if (into.size() > kMaxName) bad(L);
        list.emplace_back(std::move(from), std::move(into));
    } while (more_items(L));
    L.set.rename_list = std::move(list);
}

void symclmn_c(Linker& L) {
    need(L, "(");
    std::uint32_t v = 0;
    if (zc::CmdReader::get_number(take(L), v) != 0 || v < 1 || v > 4) bad(L);
    need(L, ")");
    L.set.symbol_columns = static_cast<int>(v);
}

void pubonly_c(Linker& L) {
    need(L, "(");
    for (;;) {
        std::string_view t = take(L);
        if (t == ",") continue;  // an empty item
        if (t == "(" || t == ")") bad(L);
        L.cmd.stor_inp(L.cmd.raw_token(), true);
        if (!more_items(L)) break;
    }
}

void nowarn_l(Linker& L) {
    Settings& s = L.set;
    if (!open_paren(L)) {
        s.nowarn_mode = NoWarn::All;
        return;
    }
    s.nowarn_mode = NoWarn::Listed;
    s.nowarn_tab.clear();
    s.nowarn_set.clear();
    do {
        std::uint32_t v = 0;
        if (zc::CmdReader::get_number(take(L), v) != 0) bad(L);
        const auto n = static_cast<std::uint16_t>(v & 0xFFFF);
        s.nowarn_tab.push_back(n);
        s.nowarn_set.insert(n);
    } while (more_items(L));
}

}  // namespace zollink

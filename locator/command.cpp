// The locator's control language: the keyword table, the control
// dispatcher `parse_c` and one parser per control, storing what they read
// in the run's settings.
#include <algorithm>
#include <string>
#include <unordered_set>

#include "locator/locator.h"

namespace vorne {

using zc::MsgArg;

namespace {

// Control numbers: positions in the keyword table.
enum Ctl {
    C_ADDRESSES = 1, C_BOOTSTRAP, C_COMMENTS, C_NOCOMMENTS, C_INITCODE, C_NOINITCODE, C_LINES, C_NOLINES,
    C_MAP, C_NOMAP, C_NAME, C_OBJECTCONTROLS, C_ORDER, C_PRINT, C_NOPRINT, C_PRINTCONTROLS, C_PUBLICS,
    C_NOPUBLICS, C_PURGE, C_NOPURGE, C_RESERVE, C_SEGSIZE, C_START, C_SYMBOLS, C_NOSYMBOLS,
    C_SYMBOLCOLUMNS, C_SEGMENTS, C_CLASSES, C_GROUPS, C_CASE, C_NOCASE, C_WARNINGS, C_NOWARNINGS,
};

constexpr std::size_t kSegCut = 31, kNameCut = 40, kGrpCut = 31;

// One control's reading: the reader's tokens with the locator's errors.
struct Ctx {
    Locator& L;
    zc::CmdReader& r;

    [[noreturn]] void syn(int n) { r.syntax_err(n); }
    // The next token; error 2 at the end of the command.
    std::string_view next() {
        if (!r.gt_tkn()) syn(vm::kSyntax);
        return r.token();
    }
    void expect(std::string_view t) {
        if (next() != t) syn(vm::kSyntax);
    }
    // A token that may be absent: false (and nothing consumed) at the end.
    bool peek_is(std::string_view t) {
        if (!r.gt_tkn()) return false;
        if (r.token() == t) return true;
        r.unget();
        return false;
    }
    std::uint32_t number(std::string_view tok) {
        std::uint32_t v = 0;
        if (zc::CmdReader::get_number(tok, v) != 0) syn(vm::kNonNumeric);
        return v;
    }
    std::uint32_t addr20() {
        std::uint32_t v = number(next());
        if (v > 0xFFFFF) syn(vm::kOver20Bits);
        return v;
    }
    // paren_addr: "(" address ")".
    std::uint32_t paren_addr() {
        expect("(");
        std::uint32_t v = addr20();
        expect(")");
        return v;
    }
    // A name under the name rule, cut to `cut` characters; error `err`.
    std::string name(std::string_view tok, int err, std::size_t cut) {
        std::string s(tok);
        if (!chk_name(s)) syn(err);
        if (s.size() > cut) s.resize(cut);
        return s;
    }
    // "," (true) or ")" (false), else error 2.
    bool comma_or_close() {
        std::string_view t = next();
        if (t == ",") return true;
        if (t == ")") return false;
        syn(vm::kSyntax);
    }
};

std::string triple_key(const SegTriple& t) { return t.seg + '\\' + t.cls + '\\' + t.ovl; }

// Segment [\ class [\ overlay]] as ADDRESSES and ORDER read it.
SegTriple read_triple(Ctx& c) {
    SegTriple t;
    t.seg = c.name(c.next(), vm::kBadSegmentName, kSegCut);
    if (!c.peek_is("\\")) return t;
    std::string_view tok = c.next();
    if (tok == "\\") {
        t.ovl = c.name(c.next(), vm::kBadSegmentName, kNameCut);
        return t;
    }
    t.cls = c.name(tok, vm::kBadSegmentName, kNameCut);
    if (c.peek_is("\\")) t.ovl = c.name(c.next(), vm::kBadSegmentName, kNameCut);
    return t;
}

// ---------------------------------------------------------------- ADDRESSES

void segaddr_c(Ctx& c, std::unordered_set<std::string>& seen) {
    c.expect("(");
    do {
        SegAddrItem item;
        item.names = read_triple(c);
        item.addr = c.paren_addr();
        // dup_segaddr
        if (!seen.insert(triple_key(item.names)).second)
            c.L.msg.error(vm::kSegAddressTwice, {MsgArg::nm(item.names.seg), MsgArg::nm(item.names.cls)});
        c.L.set.segaddr_list.push_back(std::move(item));
    } while (c.comma_or_close());
}

void clsgrp_addr_c(Ctx& c, bool groups, std::unordered_set<std::string>& seen) {
    c.expect("(");
    auto& list = groups ? c.L.set.grpaddr_list : c.L.set.clsaddr_list;
    do {
        NameAddrItem item;
        item.name = c.name(c.next(), groups ? vm::kBadGroupName : vm::kBadClassName, groups ? kGrpCut : kNameCut);
        // dup_clsgrp_addr
        if (!seen.insert(item.name).second) c.L.msg.error(groups ? vm::kGroupAddressTwice : vm::kClassAddressTwice, {MsgArg::nm(item.name)});
        item.addr = c.paren_addr();
        list.push_back(std::move(item));
    } while (c.comma_or_close());
}

void addresses_c(Ctx& c) {
    c.expect("(");
    c.L.set.segaddr_list.clear();
    c.L.set.clsaddr_list.clear();
    c.L.set.grpaddr_list.clear();
    std::unordered_set<std::string> segs, classes, groups;
    do {
        switch (c.r.find_keyword(c.next())) {
        case C_SEGMENTS: segaddr_c(c, segs); break;
        case C_CLASSES: clsgrp_addr_c(c, false, classes); break;
        case C_GROUPS: clsgrp_addr_c(c, true, groups); break;
        default: c.syn(vm::kBadKeyword);
        }
    } while (c.comma_or_close());
}

// ---------------------------------------------------------------- SEGSIZE

void segsize_item(Ctx& c) {
    SegSizeItem item;
    item.names.seg = c.name(c.next(), vm::kBadSegmentName, kSegCut);
    if (c.peek_is("\\")) {
        // A second backslash here is the class name, and fails the rule.
        item.names.cls = c.name(c.next(), vm::kBadClassName, kNameCut);
        if (c.peek_is("\\")) {
            item.names.ovl = std::string(c.next());
            if (item.names.ovl.size() > kNameCut) item.names.ovl.resize(kNameCut);
        }
    }
    // size_change
    c.expect("(");
    std::string_view tok = c.next();
    if (tok == "+" || tok == "-") {
        item.op = tok[0];
        if (item.op == '-') c.L.msg.report(vm::kDecreasingSize, {MsgArg::nm(item.names.seg)});
        tok = c.next();
    }
    std::uint32_t v = c.number(tok);
    if (v > 0x10000) c.syn(vm::kOver16Bits);
    item.change = v;
    c.expect(")");
    c.L.set.segsize_list.push_back(std::move(item));
}

void segsize_c(Ctx& c) {
    c.L.set.segsize_list.clear();
    c.expect("(");
    do segsize_item(c);
    while (c.comma_or_close());
}

// ---------------------------------------------------------------- ORDER

void order_segs_c(Ctx& c, OrderSub& sub, std::unordered_set<std::string>& seen) {
    do {
        SegTriple t = read_triple(c);
        // dup_order_seg
        if (!seen.insert(triple_key(t)).second) c.L.msg.error(vm::kSegTwiceInOrder, {MsgArg::nm(t.seg), MsgArg::nm(t.cls)});
        sub.segs.push_back(std::move(t));
    } while (c.comma_or_close());
}

void order_cls_c(Ctx& c, OrderSub& sub, std::unordered_set<std::string>& seen) {
    for (;;) {
        OrderClass item;
        item.cls = c.name(c.next(), vm::kBadClassName, kNameCut);
        std::string_view tok = c.next();
        if (tok == "(") {
            do item.segs.push_back(c.name(c.next(), vm::kBadSegmentName, kSegCut));
            while (c.comma_or_close());
            tok = c.next();
        }
        // dup_order_cls
        if (!seen.insert(item.cls).second) c.L.msg.error(vm::kClassTwiceInOrder, {MsgArg::nm(item.cls)});
        sub.classes.push_back(std::move(item));
        if (tok == ",") continue;
        if (tok == ")") return;
        c.syn(vm::kSyntax);
    }
}

void order_c(Ctx& c) {
    c.L.set.order_list.clear();
    c.expect("(");
    std::unordered_set<std::string> segs, classes;
    do {
        std::string kw(c.next());
        if (!chk_name(kw)) c.syn(vm::kSyntax);
        c.expect("(");
        OrderSub sub;
        switch (c.r.find_keyword(kw)) {
        case C_SEGMENTS: order_segs_c(c, sub, segs); break;
        case C_CLASSES:
            sub.is_classes = true;
            order_cls_c(c, sub, classes);
            break;
        default: c.syn(vm::kBadKeyword);
        }
        c.L.set.order_list.push_back(std::move(sub));
    } while (c.comma_or_close());
}

// ---------------------------------------------------------------- the rest

void reserve_c(Ctx& c) {
    c.expect("(");
    c.L.set.reserve_list.clear();
    c.L.set.reserve_given = true;
    do {
        std::uint32_t a = c.addr20();
        std::string_view to = c.next();
        if (to != "TO" && to != "to") c.syn(vm::kSyntax);
        std::uint32_t b = c.addr20();
        if (b < a) c.L.msg.error(vm::kBadAddressRange);
        c.L.set.reserve_list.emplace_back(a, b);
    } while (c.comma_or_close());
}

void start_c(Ctx& c) {
    c.expect("(");
    std::string_view tok = c.next();
    StartRec st;
    std::uint32_t v = 0;
    if (zc::CmdReader::get_number(tok, v) == 0) {
        if (v > 0xFFFF) c.syn(vm::kOver16Bits);
        st.frame = v;
        c.expect(",");
        v = c.number(c.next());
        if (v > 0xFFFF) c.syn(vm::kOver16Bits);
        st.offset = v;
    } else {
        st.name = std::string(tok);
    }
    c.expect(")");
    c.L.set.start_rec = std::move(st);
}

void initcode_c(Ctx& c) {
    if (!c.peek_is("(")) {
        c.L.set.initcode_addr = kLowPlace;
        return;
    }
    std::uint32_t v = c.number(c.next());
    if (v > 0xFFFE6) c.syn(vm::kOver20Bits);
    c.expect(")");
    c.L.set.initcode_addr = v;
}

void print_c(Ctx& c) {
    if (!c.peek_is("(")) {
        c.r.print_name = zc::PrintName{};
        return;
    }
    c.next();
    std::string file(c.r.raw_token());
    // Only whether it could be made: an existing file is left untouched.
    if (!zc::CmdReader::test_create(file)) c.L.msg.error(vm::kIoError, {MsgArg::nm("CREATE FILE ERROR")});
    c.expect(")");
    c.r.print_name.kind = zc::PrintName::Named;
    c.r.print_name.name = std::move(file);
}

void name_c(Ctx& c) {
    c.expect("(");
    std::string s(c.next());
    if (!chk_name(s)) c.L.msg.error(vm::kBadName, {MsgArg::nm(s)});
    if (s.size() > kNameCut) s.resize(kNameCut);
    c.expect(")");
    c.L.set.out_mod_name = std::move(s);
}

void symclmn_c(Ctx& c) {
    c.expect("(");
    std::uint32_t v = c.number(c.next());
    if (v == 0 || v > 4) c.syn(vm::kSyntax);
    c.expect(")");
    c.L.set.symbol_columns = v;
}

void obj_prn_c(Ctx& c, bool print) {
    Settings& s = c.L.set;
    std::uint32_t& comments = print ? s.prt_comments : s.obj_comments;
    std::uint32_t& lines = print ? s.prt_lines : s.obj_lines;
    std::uint32_t& publics = print ? s.prt_publics : s.obj_publics;
    std::uint32_t& symbols = print ? s.prt_symbols : s.obj_symbols;
    c.expect("(");
    do {
        switch (c.r.find_keyword(c.next())) {
        case C_COMMENTS: comments = 1; break;
        case C_NOCOMMENTS: comments = 0; break;
        case C_LINES: lines = 1; break;
        case C_NOLINES: lines = 0; break;
        case C_PUBLICS: publics = 1; break;
        case C_NOPUBLICS: publics = 0; break;
        case C_SYMBOLS: symbols = 1; break;
        case C_NOSYMBOLS: symbols = 0; break;
        case C_PURGE: comments = lines = publics = symbols = 0; break;
        case C_NOPURGE: comments = lines = publics = symbols = 1; break;
        default: c.syn(vm::kBadKeyword);
        }
    } while (c.comma_or_close());
}

void nowarn_l(Ctx& c) {
    Settings& s = c.L.set;
    if (!c.peek_is("(")) {
        s.nowarn_all = true;
        return;
    }
    s.nowarn_all = false;
    s.nowarn_tab.clear();
    s.nowarn_set.clear();
    do {
        std::uint32_t v = c.number(c.next());
        s.nowarn_tab.push_back(v);
        s.nowarn_set.insert(v);
    } while (c.comma_or_close());
}

void purge(Settings& s, std::uint32_t v) {
    s.obj_comments = s.prt_comments = s.obj_lines = s.prt_lines = v;
    s.obj_symbols = s.prt_symbols = s.obj_publics = s.prt_publics = v;
}

}  // namespace

std::vector<zc::Keyword> loc_keywords() {
    return {
        {"ADDRESSES", "AD"},   {"BOOTSTRAP", "BS"},      {"COMMENTS", "CM"},      {"NOCOMMENTS", "NOCM"},
        {"INITCODE", "IC"},    {"NOINITCODE", "NOIC"},   {"LINES", "LI"},         {"NOLINES", "NOLI"},
        {"MAP", "MA"},         {"NOMAP", "NOMA"},        {"NAME", "NA"},          {"OBJECTCONTROLS", "OC"},
        {"ORDER", "OD"},       {"PRINT", "PR"},          {"NOPRINT", "NOPR"},     {"PRINTCONTROLS", "PC"},
        {"PUBLICS", "PL"},     {"NOPUBLICS", "NOPL"},    {"PURGE", "PU"},         {"NOPURGE", "NOPU"},
        {"RESERVE", "RS"},     {"SEGSIZE", "SS"},        {"START", "ST"},         {"SYMBOLS", "SB"},
        {"NOSYMBOLS", "NOSB"}, {"SYMBOLCOLUMNS", "SC"},  {"SEGMENTS", "SM"},      {"CLASSES", "CS"},
        {"GROUPS", "GR"},      {"CASE", "CA"},           {"NOCASE", "NOCA"},      {"WARNINGS", "WA"},
        {"NOWARNINGS", "NOWA"},
    };
}

bool chk_name(std::string& tok) {
    bool ok = true;
    for (char& ch : tok) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
        const bool pass = (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '?' || ch == '@' ||
                          ch == ':' || ch == '.' || ch == '_';
        if (!pass) ok = false;
    }
    return ok;
}

bool warn_on(const Locator& L, int n) {
    if (L.set.nowarn_all) return false;
    if (L.set.nowarn_set.empty()) return true;
    return L.set.nowarn_set.count(static_cast<std::uint32_t>(n)) == 0;
}

void sort_reserve(Locator& L) {
    std::stable_sort(L.set.reserve_list.begin(), L.set.reserve_list.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

void parse_c(Locator& L, int n) {
    Ctx c{L, L.cmd};
    Settings& s = L.set;
    switch (n) {
    case C_ADDRESSES: addresses_c(c); break;
    case C_BOOTSTRAP: s.bootstrap_flag = true; break;
    case C_COMMENTS: s.obj_comments = s.prt_comments = 1; break;
    case C_NOCOMMENTS: s.obj_comments = s.prt_comments = 0; break;
    case C_INITCODE: initcode_c(c); break;
    case C_NOINITCODE: s.initcode_addr = kNoInit; break;
    case C_LINES: s.obj_lines = s.prt_lines = 1; break;
    case C_NOLINES: s.obj_lines = s.prt_lines = 0; break;
    case C_MAP: s.map_flag = 1; break;
    case C_NOMAP: s.map_flag = 0; break;
    case C_NAME: name_c(c); break;
    case C_OBJECTCONTROLS: obj_prn_c(c, false); break;
    case C_ORDER: order_c(c); break;
    case C_PRINT: print_c(c); break;
    case C_NOPRINT: L.cmd.print_name.kind = zc::PrintName::None; break;
    case C_PRINTCONTROLS: obj_prn_c(c, true); break;
    case C_PUBLICS: s.obj_publics = s.prt_publics = 1; break;
    case C_NOPUBLICS: s.obj_publics = s.prt_publics = 0; break;
    case C_PURGE: purge(s, 0); break;
    case C_NOPURGE: purge(s, 1); break;
    case C_RESERVE: reserve_c(c); break;
    case C_SEGSIZE: segsize_c(c); break;
    case C_START: start_c(c); break;
    case C_SYMBOLS: s.obj_symbols = s.prt_symbols = 1; break;
    case C_NOSYMBOLS: s.obj_symbols = s.prt_symbols = 0; break;
    case C_SYMBOLCOLUMNS: symclmn_c(c); break;
    case C_CASE: s.case_flag = true; break;
    case C_NOCASE: s.case_flag = false; break;
    case C_WARNINGS:
        s.nowarn_all = false;
        s.nowarn_tab.clear();
        s.nowarn_set.clear();
        break;
    case C_NOWARNINGS: nowarn_l(c); break;
    default: c.syn(vm::kBadKeyword);   // no keyword, or SEGMENTS / CLASSES / GROUPS alone
    }
}

}  // namespace vorne

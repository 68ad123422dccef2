// The linker's side of the command reader: its keyword table, the
// dispatcher that executes one control, and the token helpers of the
// control parsers.
#include "linker/ctltoken.h"
#include "linker/linker.h"
#include "linker/settings.h"

namespace zollink {

namespace {

// Control numbers: the position of the pair in the table, from 1.
enum Ctl {
    // Numbered from 1 in step with the table of lnk_keywords: BIND is the first pair and 1,
    // SRCHEADER the 43rd and 43. A control added or moved in one must be added or moved at the
    // same place in the other.
    kBind = 1, kNoBind, kComments, kNoComments, kLines, kNoLines, kMap, kNoMap, kMemPool, kName,
    kObjectControls, kOrder, kOverlay, kNoOverlay, kPrint, kNoPrint, kPrintControls, kPublics,
    kNoPublics, kPurge, kNoPurge, kRenameGroups, kSegSize, kSymbols, kNoSymbols, kSymbolColumns,
    kType, kNoType, kPublicsOnly, kExcept, kAssign, kAssumeRoot, kFastLoad, kNoFastLoad, kInitCode,
    kPcExe, kCase, kNoCase, kSort, kNoSort, kWarnings, kNoWarnings, kSrcHeader
};

// The caller gives the first line, which ends in "in", and the sentence is completed here, so both
// withdrawn controls share the rest of the message.
void withdrawn(Linker& L, const char* first_line) {
    std::string text = first_line;
    text += "this version. Please read the release note.\n";
    L.msg.fatal_text(text, 1);
}

}  // namespace

// The helpers below count on this not returning: take would go on to use a token that isn't there,
// and more_items has no value to return after it.
void bad(Linker& L) { L.cmd.syntax_err(); }

// Moves the reader on by one token, so a token looked at through this or the helpers built on it
// is used up.
std::string_view take(Linker& L) {
    if (!L.cmd.gt_tkn()) bad(L);
    return L.cmd.token();
}

void need(Linker& L, std::string_view what) {
    if (take(L) != what) bad(L);
}

bool is_punct(std::string_view t) { return t == "(" || t == ")" || t == ","; }

// Called after an item of a parenthesised list, and consumes the separator. For "(A,B)" it returns
// true after A and false after B; anything else there, or the end of the input, is a syntax error.
bool more_items(Linker& L) {
    const std::string_view t = take(L);
    if (t == ",") return true;
    if (t == ")") return false;
    bad(L);
}

std::string symbol_name(Linker& L) {
    const std::string_view t = take(L);
    // Punctuation in place of a name means that the name was left out, as in "(,B)". A name of
    // exactly kMaxName characters is still accepted.
    if (is_punct(t) || t.size() > kMaxName) bad(L);
    // Returns a copy, so the name stays usable when the reader moves on to the next token.
    return std::string(t);
}

const std::vector<zc::Keyword>& lnk_keywords() {
    // Built at the first call and kept for the run, so the reference handed out stays valid. The
    // order of the pairs fixes the control numbers.
    static const std::vector<zc::Keyword> table = {
        {"BIND", "BI"},           {"NOBIND", "NOBI"},       {"COMMENTS", "CM"},
        {"NOCOMMENTS", "NOCM"},   {"LINES", "LI"},          {"NOLINES", "NOLI"},
        {"MAP", "MA"},            {"NOMAP", "NOMA"},        {"MEMPOOL", "MP"},
        {"NAME", "NA"},           {"OBJECTCONTROLS", "OC"}, {"ORDER", "OD"},
        {"OVERLAY", "OV"},        {"NOOVERAY", "NOOV"},     {"PRINT", "PR"},
        {"NOPRINT", "NOPR"},      {"PRINTCONTROLS", "PC"},  {"PUBLICS", "PL"},
        {"NOPUBLICS", "NOPL"},    {"PURGE", "PU"},          {"NOPURGE", "NOPU"},
        {"RENAMEGROUPS", "RG"},   {"SEGSIZE", "SS"},        {"SYMBOLS", "SB"},
        {"NOSYMBOLS", "NOSB"},    {"SYMBOLCOLUMNS", "SC"},  {"TYPE", "TY"},
        {"NOTYPE", "NOTY"},       {"PUBLICSONLY", "PO"},    {"EXCEPT", "EC"},
        {"ASSIGN", "AS"},         {"ASSUMEROOT", "AR"},     {"FASTLOAD", "FL"},
        {"NOFASTLOAD", "NOFL"},   {"INITCODE", "IC"},       {"PCEXE", "PCEXE"},
        {"CASE", "CA"},           {"NOCASE", "NOCA"},       {"SORT", "ST"},
        {"NOSORT", "NOST"},       {"WARNINGS", "WA"},       {"NOWARNINGS", "NOWA"},
        {"SRCHEADER", "SH"},
    };
    return table;
}

// on is the value the flags receive, not whether to purge: PURGE passes false and NOPURGE true.
// The two sides are independent, so a caller can change one and leave the other. Of the publics
// settings only publics_on changes.
void set_purge(Settings& s, bool on, bool obj_side, bool prt_side) {
    if (obj_side) {
        s.obj_comments = s.obj_lines = s.obj_symbols = s.obj_type = on;
        s.obj_publics.publics_on = on;
    }
    if (prt_side) {
        s.prt_comments = s.prt_lines = s.prt_symbols = s.prt_type = on;
        s.prt_publics.publics_on = on;
    }
}

// n is a control number of Ctl. Plain switches are set here, while controls with a syntax of their
// own go to their parsers. Settings are assigned at once, so the later of two opposite controls
// wins: LINES followed by NOLINES leaves lines off on both the object and the print side.
void parse_c(Linker& L, int n) {
    Settings& s = L.set;
    switch (n) {
    case kBind: withdrawn(L, "\nThe BIND control is no longer supported in\n"); break;
    case kPcExe: withdrawn(L, "\nThe PCEXE control is no longer supported in\n"); break;
    // Accepted as valid controls, but they change no setting. Without these cases they would end
    // in the syntax error of the default.
    case kNoBind: case kMemPool: case kOrder: case kSegSize: break;
    case kComments: s.obj_comments = s.prt_comments = true; break;
    case kNoComments: s.obj_comments = s.prt_comments = false; break;
    case kLines: s.obj_lines = s.prt_lines = true; break;
    case kNoLines: s.obj_lines = s.prt_lines = false; break;
    case kSymbols: s.obj_symbols = s.prt_symbols = true; break;
    case kNoSymbols: s.obj_symbols = s.prt_symbols = false; break;
    case kType: s.obj_type = s.prt_type = true; break;
    case kNoType: s.obj_type = s.prt_type = false; break;
    case kMap: s.map_flag = true; break;
    case kNoMap: s.map_flag = false; break;
    case kName: name_c(L); break;
    // OBJECTCONTROLS and PRINTCONTROLS share one parser; the flag tells it which side is meant,
    // true for print.
    case kObjectControls: obj_prn_c(L, false); break;
    case kPrintControls: obj_prn_c(L, true); break;
    case kOverlay: ovl_c(L); break;
    // Puts back a default setting as a whole, so nothing of an earlier OVERLAY remains.
    case kNoOverlay: s.ovl_name = ovl_setting{}; break;
    case kPrint: print_c(L); break;
    case kNoPrint: L.cmd.print_name = zc::PrintName{zc::PrintName::None, {}}; break;
    // PUBLICS and NOPUBLICS also share a parser and differ only in the first flag.
    case kPublics: pub_c(L, true, false, nullptr); break;
    case kNoPublics: pub_c(L, false, false, nullptr); break;
    case kPurge: set_purge(s, false, true, true); break;
    case kNoPurge: set_purge(s, true, true, true); break;
    case kRenameGroups: rename_c(L); break;
    case kSymbolColumns: symclmn_c(L); break;
    case kPublicsOnly: pubonly_c(L); break;
    case kAssign: assign_c(L); break;
    case kAssumeRoot: asm_rt_c(L); break;
    case kFastLoad: s.fastload_flag = true; break;
    case kNoFastLoad: s.fastload_flag = false; break;
    case kInitCode: s.initcode_flag = true; break;
    case kCase: s.case_flag = true; break;
    case kNoCase: s.case_flag = false; break;
    case kSort: s.sort_flag = true; break;
    case kNoSort: s.sort_flag = false; break;
    // WARNINGS just returns the mode to None, undoing an earlier NOWARNINGS, whose own form is
    // left to nowarn_l.
    case kWarnings: s.nowarn_mode = NoWarn::None; break;
    case kNoWarnings: nowarn_l(L); break;
    case kSrcHeader: s.srcheader_flag = true; break;
    default:  // no keyword, or EXCEPT on its own
        bad(L);
    }
}

}  // namespace zollink

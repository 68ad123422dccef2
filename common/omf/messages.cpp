// Numbered messages: both programs' tables, the console and print-file forms,
// the warning queue, the exits.
#include "common/omf/messages.h"

#include <array>

namespace zc {

namespace {

// One message: its kind, its text and the label codes of its argument
// lines in slot order (0 ends the list).
struct MsgDef {
    // Selects the head word and the control flow: a row with true lets report() return, while a
    // row with false ends the run there.
    bool warning;
    const char* text;
    // The longest row fills all five places and so has no closing 0, which is why the loops over
    // the slots test the array size as well as the 0. Shorter rows are filled up with zeros by the
    // initializer.
    std::array<std::uint8_t, 5> slots;
};

// Linker label codes.
enum : std::uint8_t { L_FILE = 1, L_MODULE, L_GROUP, L_SEGMENT, L_CLASS, L_NAME, L_SYMBOL, L_VALUE,
                      // The numbers are positions in kLinkerLabels less one, so a code can't be
                      // moved without moving its label. L_VALUE and L_VALUE2 have empty labels and
                      // print the bare value.
                      L_VALUE2, L_FRAME, L_TARGET };

// These keep the rows below to one letter in the `warning` column.
constexpr bool E = false, W = true;

// The position is the message number: row 0 is message 1, so "Command input error", the seventh
// row, is message 7. The rows must stay in step with the enumerators in lm. The slot order is also
// the order in which callers pass their values.
const MsgDef kLinkerMsgs[] = {
    {E, "I/O error", {L_VALUE, L_FILE}},
    {E, "I/O error", {L_VALUE, L_FILE}},
    {E, "I/O error", {L_VALUE, L_FILE}},
    {E, "Console I/O error", {L_VALUE, L_FILE}},
    {E, "Input phase error", {L_FILE, L_MODULE}},
    {E, "Check sum error", {L_FILE, L_MODULE}},
    {E, "Command input error", {}},
    {W, "Segment combination error", {L_FILE, L_MODULE, L_SEGMENT, L_CLASS}},
    {W, "Type mismatch", {L_FILE, L_MODULE, L_SYMBOL}},
    {W, "Different value for", {L_FILE, L_MODULE, L_SYMBOL}},
    {E, "Insufficient memory", {}},
    {W, "Unresolved symbols", {L_FILE, L_MODULE}},
    {W, "Improper fixup", {L_FILE, L_MODULE}},
    {W, "Group enlarged", {L_GROUP}},
    {E, "Kestor error", {L_FILE, L_MODULE}},
    {E, "Stack overflow", {L_FILE, L_MODULE}},
    {W, "Segment overflow", {L_SEGMENT, L_CLASS}},
    {W, "Improper start address", {L_FILE, L_MODULE}},
    {E, "Type description too long", {L_FILE, L_MODULE}},
    {W, "No such group", {L_NAME}},
    {W, "Rename error", {L_NAME}},
    {E, "Invalid syntax, error in command tail near #", {L_VALUE}},
    {E, "Bad object file", {L_FILE, L_MODULE}},
    {W, "Cannot find module", {L_FILE, L_MODULE}},
    {W, "Extra start address ignored", {L_FILE, L_MODULE}},
    {E, "Not a object file", {L_FILE}},
    {E, "Operating system interface error", {L_FILE}},
    {W, "Possible overlap", {L_FILE, L_MODULE, L_SEGMENT, L_CLASS}},
    {W, "Gruop has bad external reference", {L_GROUP}},
    {E, "Library is not allowed with publiconly control", {L_FILE}},
    {W, "Referenced location offset underfiow", {L_FILE, L_MODULE}},
    {W, "Extra register initialization record ignored", {L_FILE, L_MODULE}},
    {E, "Illegal use of overlay control", {L_FILE, L_MODULE}},
    {E, "Too much overlays in input file", {L_FILE, L_MODULE}},
    {E, "Same overlay name in two overlays", {L_FILE, L_MODULE, L_NAME}},
    {E, "Illegal overlay construction", {L_FILE, L_MODULE}},
    {W, "Defferent publics for external in root", {L_FILE, L_MODULE}},
    {E, "Invalid overlapping groups", {L_FILE, L_MODULE, L_SEGMENT, L_GROUP}},
    {E, "Specified group not in input module", {L_GROUP}},
    {E, "Specified segment not found in this group", {L_SEGMENT, L_GROUP}},
    {E, "Specified segment not found in input module", {L_SEGMENT, L_CLASS}},
    {W, "Decreasing size of segment", {L_SEGMENT}},
    {E, "Segment size overflow; old size + change > 64K", {L_SEGMENT, L_CLASS}},
    {E, "Segment size underflow; old size + change < 0", {L_SEGMENT, L_CLASS}},
    {E, "The segment maximum size is less than the segment minimum size", {L_SEGMENT, L_CLASS}},
    {E, "Illegal use of segsize control", {L_SEGMENT, L_CLASS}},
    {W, "Group has no constituent segments", {L_GROUP}},
    {W, "Size of group exceeds 64K", {L_GROUP}},
    {W, "Maximum size of group exceeds 64K", {L_GROUP}},
    {W, "More than one segment with the memory attribute", {L_SEGMENT}},
    {W, "Segment with memory attribute not placed highest in memory", {L_SEGMENT}},
    {W, "Offset fixup overflow", {L_FILE, L_MODULE}},
    {W, "Overflow of low byte fixup value", {L_FILE, L_MODULE}},
    {E, "Illegal use of order control", {L_GROUP}},
    {E, "Illegal fixup", {L_FILE, L_MODULE}},
    {E, "Data address outside segment boundaries", {L_FILE, L_MODULE, L_SEGMENT}},
    {E, "Maxmum dynamic storage less than minimum dynamic storage", {}},
    {W, "No start address specified in input modules", {}},
    {E, "I/O error with root-file in assumeroot control", {L_FILE, L_VALUE}},
    {E, "Output file is same as input file", {L_FILE}},
    {E, "Root-file in assumeroot control is not proper object file", {L_FILE}},
    {W, "Assumeroot control meaningful only with overlays", {}},
    {W, "Bad segment alignment", {L_FILE, L_MODULE, L_SEGMENT}},
    {W, "Public symbols not sorted due to insufficient memory", {}},
    {W, "Illegal fixupp: incorrect declaration of external symbol",
     {L_FILE, L_MODULE, L_SYMBOL, L_FRAME, L_TARGET}},
    {W, "CS and IP registers are not initialized", {}},
    {W, "SS and SP registers are not initialized", {}},
    {W, "DS register not initialized", {}},
    {W, "Overlapping data records", {}},
    {W, "Initcode control ineffective with bind control", {}},
    {W, "Too many main modules in input", {L_FILE, L_MODULE}},
    {W, "Register initialization code exists, new initialization ignored", {L_FILE, L_MODULE}},
    {W, "Initcode control ineffective with overlays", {}},
    {E, "Print file same as input file", {L_FILE}},
    {E, "Print file same as output file", {}},
    {W, "Base of referenced segment differs from base of containing group",
     {L_FILE, L_GROUP, L_MODULE, L_SEGMENT}},
    {W, "Referenced offset in segment differs from offset from group base",
     {L_FILE, L_GROUP, L_MODULE, L_SEGMENT}},
    {E, "0b0h NEAR/HUGE conflict", {L_SYMBOL}},
    {E, "total NEAR symbol size exceeds 64K", {}},
};

// Locator label codes.
enum : std::uint8_t { V_VALUE = 1, V_VALUE2, V_MODULE, V_GROUP, V_SEGMENT, V_CLASS, V_NAME, V_LINENO,
                      // The order matters here beyond the label lookup: loc_is_address() takes
                      // V_ADDRESS and every code after it as an address, so a code for a name or a
                      // plain number has to come before V_ADDRESS.
                      V_ADDRESS, V_REFLOC, V_FRAMEREF, V_LOWOVL, V_HIGHOVL };

// Numbered by position like the linker's table, in step with vm. Values are matched to slots by
// position and not by label code, so a code may occur twice: "Segment overlap" lists V_SEGMENT
// twice and takes two segment names, then two addresses.
const MsgDef kLocatorMsgs[] = {
    {E, "I/O error", {V_VALUE}},
    {E, "Invalid syntax\r\nError in command tail near #:", {V_VALUE}},
    {E, "Missing input file name\r\nError in command tail near #:", {V_VALUE}},
    {E, "Insufficient memory", {}},
    {E, "Bad record format", {V_MODULE}},
    {E, "Invalid key word\r\nError in command tail near #:", {V_VALUE}},
    {E, "Numeric constant larger than 20 bits\r\nError in command tail near #:", {V_VALUE}},
    {E, "Non numeric character in numeric constant\r\nError in command tail near  #:", {V_VALUE}},
    {E, "Numeric constant larger than 16 bits\r\nError in command tail near #:", {V_VALUE}},
    {E, "Invalid segment name\r\nError in command tail near #:", {V_VALUE}},
    {E, "Invalid class name\r\nError incommand tail near #:", {V_VALUE}},
    {E, "Invalid input module", {V_MODULE}},
    {W, "More than one segment with the memory attribute", {V_SEGMENT}},
    {W, "Group defined by an external reference", {V_NAME, V_GROUP}},
    {W, "Public symbol not addressable", {V_NAME}},
    {W, "Local symbol not addressable", {V_NAME}},
    {W, "Line number not addressable", {V_LINENO}},
    {W, "Size of group exceeds 64K", {V_GROUP}},
    {W, "Bootstrap specified for module without start address", {}},
    {E, "Invalid name", {V_NAME}},
    {E, "Segment register defined by specified external name", {V_NAME}},
    {E, "Segment size overflow; old size + change > 64K", {V_SEGMENT, V_CLASS}},
    {E, "Segment size underflow; old size - change < 0", {V_SEGMENT, V_CLASS}},
    {E, "Invalid address range", {}},
    {E, "Public symbol not found", {V_NAME}},
    {W, "Decreasing size of segment", {V_SEGMENT}},
    {E, "Specified segment is absolute", {V_SEGMENT}},
    {W, "Page resident segment crosses page boundary", {V_SEGMENT}},
    {W, "Offset fixup overflow", {V_MODULE, V_REFLOC, V_FRAMEREF}},
    {W, "Unsolved external reference to name at specified address", {V_NAME, V_SEGMENT, V_ADDRESS}},
    {W, "Unsolved external reference to name near specified address", {V_NAME, V_SEGMENT, V_ADDRESS}},
    {W, "Overflow of low byte fixup value", {V_MODULE, V_REFLOC, V_FRAMEREF}},
    {W, "Group has no constituent segments", {V_GROUP}},
    {E, "Specified class not found in input module", {V_CLASS}},
    {E, "Specified segment not found in input module", {V_SEGMENT, V_CLASS}},
    {W, "Segment overlap", {V_SEGMENT, V_SEGMENT, V_LOWOVL, V_HIGHOVL}},
    {E, "Input module exceeds 8086 memory", {V_SEGMENT}},
    {W, "Segment with memory attribute not placed highest in memory", {V_SEGMENT}},
    {E, "No memory below segment for specified segment", {V_SEGMENT, V_SEGMENT}},
    {W, "Cannot maintain specified ordering", {V_SEGMENT}},
    {E, "Specified class out of order", {V_CLASS}},
    {E, "Specified segment out of order", {V_SEGMENT}},
    {E, "Address for class specified more than once", {V_CLASS}},
    {E, "Segment address previously specified in input module or command line", {V_SEGMENT, V_CLASS}},
    {E, "Segment specified more than once in order", {V_SEGMENT, V_CLASS}},
    {E, "Class specified more than once in order", {V_CLASS}},
    {E, "Specified segment not in specified class", {V_SEGMENT, V_CLASS}},
    {E, "Invalid command line", {}},
    {W, "Segment alignment not compatible with assigned address", {V_SEGMENT}},
    {E, "Invalid command line; token too long\r\nError in command line near #:", {V_VALUE}},
    {W, "Referencing location is outside 64K frame of reference", {V_MODULE, V_ADDRESS, V_FRAMEREF}},
    {W, "Referenced location outside 64K frame of reference", {V_MODULE, V_REFLOC, V_FRAMEREF}},
    {W, "Cannot allocate class at specified address", {V_ADDRESS, V_CLASS}},
    {E, "Data address outside segment boundaries", {V_SEGMENT, V_MODULE}},
    {W, "Undefinable symbol address", {V_SEGMENT, V_MODULE}},
    {W, "Segment in reserve space", {V_SEGMENT}},
    {E, "Invalid group name\r\nError in command tail near #:", {V_VALUE}},
    {E, "Specified group not found in input module", {V_GROUP}},
    {E, "Group address previously specified in input module or command line", {V_GROUP}},
    {W, "Referenced location is not within 32K of specified address", {V_MODULE, V_REFLOC, V_FRAMEREF}},
    {E, "Overlay error", {}},
    {W, "CS and IP registers not initialized", {}},
    {W, "SS and SP registers not initialized", {}},
    {W, "DS register not initialized", {}},
    {W, "Segment order in order-control cannot be maintained", {V_SEGMENT}},
    {W, "Start address not specified in output module", {}},
};

// The row counts are repeated as plain numbers in find_def() and message_count(); a new row means
// changing them there and here.
static_assert(sizeof kLinkerMsgs / sizeof kLinkerMsgs[0] == 79);
static_assert(sizeof kLocatorMsgs / sizeof kLocatorMsgs[0] == 66);
// Ties a few enumerators to their row numbers, so that adding a name without its row, or a row
// without its name, stops the build. Two names exchanged between these points would still compile.
// The 23 is also the number that report() tests for.
static_assert(lm::kNearSizeOver64K == 79 && lm::kBadObject == 23 && lm::kPrintIsOutput == 75);
static_assert(vm::kNoStartAddress == 66 && vm::kBadInputModule == 12 && vm::kBadCommandLine == 48);

// Head words, then the labels of codes 1 to 13 (index code + 1).
const char* const kLinkerLabels[] = {"ERROR", "WARNING", "FILE:  ", "MODULE:  ", "GROUP:  ",
                                     "SEGMENT:  ", "CLASS:  ", "NAME:  ", "SYMBOL:  ", "", "",
                                     "FRAME:  ", "TARGET:  ", "", ""};
// Same layout as the linker's labels, with 15 entries in each table. Codes 1 and 2 are empty, so
// the command text of a syntax error stands alone on the line under "near #:".
const char* const kLocatorLabels[] = {"Error", "Warning", "", "", "Module:  ", "Group:  ",
                                      "Segment:  ", "Class:  ", "Name:  ", "Lineno:  ", "Address:  ",
                                      "Referenced Location:  ", "Frame of Reference:  ",
                                      "Low Overlap Address:  ", "High Overlap Address:  "};

// Finds the table row of message n, or nullptr when n is outside the program's range; callers must
// allow for that. The row is static, so the pointer stays good for the whole run.
const MsgDef* find_def(Flavor f, int n) {
    if (f == Flavor::Linker) {
        if (n < 1 || n > 79) return nullptr;
        // Numbers start at 1 and the array at 0.
        return &kLinkerMsgs[n - 1];
    }
    if (n < 1 || n > 66) return nullptr;
    return &kLocatorMsgs[n - 1];
}

// Gives the label for a slot code, or an empty string for a code outside 1 to 13. The two head
// words come first in the table, hence the + 1: V_CLASS is 6 and its label is entry 7.
const char* label_of(Flavor f, int code) {
    if (code < 1 || code > 13) return "";
    return f == Flavor::Linker ? kLinkerLabels[code + 1] : kLocatorLabels[code + 1];
}

// The first two entries of either label table are the head words, error at 0 and warning at 1.
const char* head_of(Flavor f, bool warning) {
    const char* const* t = f == Flavor::Linker ? kLinkerLabels : kLocatorLabels;
    return t[warning ? 1 : 0];
}

// Hexadecimal without leading zeros, upper-case digits.
std::string hex_plain(std::uint32_t v) {
    // Digits come out lowest first, so each goes in at the front: 0x1A3 gives "3", "A3", "1A3".
    // The test stands at the end of the loop so that 0 gives "0" and not an empty string.
    std::string s;
    do {
        s.insert(s.begin(), "0123456789ABCDEF"[v & 15]);
        v >>= 4;
    } while (v != 0);
    return s;
}

// A static object, because arg_at() returns a reference that must outlive the call.
const MsgArg kMissing{};

// A value the caller left off the end of the list reads as Missing, so callers may pass fewer
// values than the message has slots. The reference is into `args` and lasts only as long as that
// vector does.
const MsgArg& arg_at(const std::vector<MsgArg>& args, std::size_t i) {
    return i < args.size() ? args[i] : kMissing;
}

// Locator slot kinds by label code.
bool loc_is_number(int code) { return code == V_LINENO; }
// Relies on the enum order, in which V_ADDRESS to V_HIGHOVL are the last five codes.
bool loc_is_address(int code) { return code >= V_ADDRESS; }

// Linker: is slot i of the console form shown?  The first two slots need
// a name, the later ones a non-empty name.
bool lnk_shown_console(const MsgArg& a, std::size_t i) {
    if (a.kind == MsgArg::Missing) return false;
    // The index counts slots, not label codes. An empty class name is still shown for message 17,
    // where it is the second slot, but not for message 8, where it is the fourth.
    if (i >= 2 && a.name.empty()) return false;
    return true;
}

}  // namespace

// The console and the print file are held by reference and must outlive this object. The hooks
// start empty and are tested before each call, so a program sets only those it needs.
Messages::Messages(Flavor f, zsys::Console& con, PrintLine& prn) : flavor_(f), con_(con), prn_(prn) {}

// An unknown number gives an empty string.
std::string Messages::err_text(int n) const {
    const MsgDef* d = find_def(flavor_, n);
    return d ? d->text : "";
}

// An unknown number is not a warning, so report() treats it as an error and ends the run.
bool Messages::is_warning(int n) const {
    const MsgDef* d = find_def(flavor_, n);
    return d && d->warning;
}

// Must equal the row count that the static_assert checks for each table.
int Messages::message_count() const { return flavor_ == Flavor::Linker ? 79 : 66; }

// Builds the whole message in one string and writes it once, for example "\nERROR 23:  Bad object
// file\n" followed by a line for each value. An unknown number still gets its head line, with no
// text and no value lines.
void Messages::show_error(int n, const std::vector<MsgArg>& args) {
    const MsgDef* d = find_def(flavor_, n);
    bool warning = d && d->warning;
    std::string out = "\n";
    out += head_of(flavor_, warning);
    out += ' ';
    out += std::to_string(n);
    out += ":  ";
    out += d ? d->text : "";
    out += '\n';
    if (d) {
        for (std::size_t i = 0; i < d->slots.size() && d->slots[i] != 0; ++i) {
            int code = d->slots[i];
            const MsgArg& a = arg_at(args, i);
            const char* label = label_of(flavor_, code);
            if (flavor_ == Flavor::Linker) {
                // Leaves the loop rather than skipping one line: the first slot not shown also
                // hides those after it. Message 8 with only a file name prints the FILE line and
                // nothing more.
                if (!lnk_shown_console(a, i)) break;
                out += "  ";
                out += label;
                out += a.name;
                out += '\n';
                continue;
            }
            // Unlike the linker, the locator prints a line for every slot, with the label alone
            // when the value is missing.
            out += "  ";
            out += label;
            // The slot's code decides the form, not the kind of the value: a Number of 0x1F in an
            // address slot prints as "1FH". A Name in a numeric slot prints as 0.
            if (a.kind != MsgArg::Missing) {
                if (loc_is_number(code))
                    out += std::to_string(a.kind == MsgArg::Name ? 0u : a.value);
                else if (loc_is_address(code))
                    out += hex_plain(a.kind == MsgArg::Name ? 0u : a.value) + "H";
                else
                    out += a.name;
            }
            out += '\n';
        }
    }
    con_.write(out);
}

void Messages::prt_error(int n, const std::vector<MsgArg>& args) {
    // Lets callers use this without knowing whether a print file was asked for.
    if (!prn_.is_open()) return;
    const MsgDef* d = find_def(flavor_, n);
    bool warning = d && d->warning;
    prn_.prn_line();
    prn_.prn_line();
    prn_.prn_line();
    std::string head = head_of(flavor_, warning);
    std::string num = dec_str(static_cast<std::uint32_t>(n));
    // Each part starts one column after the end of the one before. For "ERROR" and "23" the
    // columns are 1, 7 and 10.
    int col = 1;
    prn_.prn_text(col, head);
    col += static_cast<int>(head.size()) + 1;
    prn_.prn_text(col, num);
    col += static_cast<int>(num.size()) + 1;
    prn_.prn_text(col, d ? d->text : "");
    prn_.prn_line();
    // With no table row there are no slots to print, so an unknown number ends after its head
    // line.
    if (!d) return;
    for (std::size_t i = 0; i < d->slots.size() && d->slots[i] != 0; ++i) {
        int code = d->slots[i];
        const MsgArg& a = arg_at(args, i);
        std::string line = label_of(flavor_, code);
        if (flavor_ == Flavor::Linker) {
            // Only a missing value ends the list here. An empty name in a third or later slot
            // keeps its label line, which the console form leaves out.
            if (a.kind == MsgArg::Missing) break;
            line += a.name;
        } else if (a.kind != MsgArg::Missing) {
            // Same choice by slot code as on the console, but the numbers go through dec_str and
            // hex_str, the latter with 5 as its second argument.
            if (loc_is_number(code))
                line += dec_str(a.kind == MsgArg::Name ? 0u : a.value);
            else if (loc_is_address(code))
                line += hex_str(a.kind == MsgArg::Name ? 0u : a.value, 5);
            else
                line += a.name;
        }
        prn_.prn_text(3, line);
        prn_.prn_line();
    }
}

void Messages::prt_warnings() {
    // Goes in the order of reporting and leaves the queue as it is, so a second call with the
    // print file open writes the warnings again.
    for (const QueuedWarning& w : warn_list_) prt_error(w.number, w.args);
}

void Messages::report(int n, std::vector<MsgArg> args) {
    bool warning = is_warning(n);
    // The hook is asked about warnings only, so an error can't be suppressed. A suppressed warning
    // returns before it is shown or queued and therefore reaches neither the console nor the print
    // file.
    if (warning && warn_on && !warn_on(n)) return;
    show_error(n, args);
    // The number is lm::kBadObject. The program is tested too, because 23 is a different message
    // in the locator's table.
    if (flavor_ == Flavor::Linker && n == 23) {
        // Without the hook both lines are still written, each with 0. They go to the console only;
        // the print-file copy of the message doesn't have them.
        std::pair<std::uint8_t, std::uint32_t> ctx{0, 0};
        if (record_context) ctx = record_context();
        con_.write("  RECORD TYPE : " + hex_plain(ctx.first) + "  \n");
        con_.write("  OFFSET : " + hex_plain(ctx.second) + "  \n");
    }
    if (warning) {
        // The values may be moved from here because show_error() has already used them and this
        // branch returns; prt_error() below needs them intact for an error.
        warn_list_.push_back(QueuedWarning{n, std::move(args)});
        return;
    }
    if (close_files) close_files();
    // The queued warnings come first, so the error that ended the run stands last in the print
    // file, which is then closed before the throw.
    if (prn_.is_open()) {
        prt_warnings();
        prt_error(n, args);
        prn_.close();
    }
    throw zsys::ExitRun{flavor_ == Flavor::Linker ? 2 : 1};
}

void Messages::error(int n, std::vector<MsgArg> args) {
    // For an error number this call throws and nothing below it runs. It returns only for a
    // warning, shown or suppressed.
    report(n, std::move(args));
    // A warning number passed here still ends the run.
    if (close_files) close_files();
    // A warning that was shown is already in the queue, so prt_warnings() covers it and
    // prt_error() isn't called for it again.
    if (prn_.is_open()) {
        prt_warnings();
        prn_.close();
    }
    // Keeps the [[noreturn]] promise when report() has returned.
    throw zsys::ExitRun{flavor_ == Flavor::Linker ? 2 : 1};
}

// With "a b(c" and a position of 3 the value is "a b#": the text before the position, then the
// mark. The message chosen should have a text value as its first slot, since that is where the
// string goes.
void Messages::syntax_err(int n, std::string_view cmd_text, std::size_t scan_pos) {
    // A position at or past the end keeps the whole text and puts the mark after it.
    std::string text(cmd_text.substr(0, scan_pos < cmd_text.size() ? scan_pos : cmd_text.size()));
    text += '#';
    error(n, {MsgArg::nm(text)});
}

// Writes its own text instead of a table message. It goes through neither report() nor the queue,
// so warn_on has no say.
void Messages::io_fatal(int kind, std::string_view file) {
    if (close_files) close_files();
    // Closed without prt_warnings(), so warnings still in the queue don't reach the print file on
    // this path.
    if (prn_.is_open()) prn_.close();
    std::string out = "\nERROR " + std::to_string(kind) + " : I/O ERROR \n";
    // Only kIoInput speaks of a file that doesn't exist; every other kind gets the text about
    // creating one.
    if (kind == 1)
        out += "          FILE DOESN'T EXIST :  ";
    else
        out += " \t     CAN'T CREATE A NEW FILE :  ";
    out += file;
    out += '\n';
    con_.write(out);
    throw zsys::ExitRun{flavor_ == Flavor::Linker ? 2 : 1};
}

// The text is written just as given, so the caller supplies any newline, and the status comes from
// the caller and not from the flavor. Queued warnings are not copied to the print file.
void Messages::fatal_text(std::string_view text, int status) {
    if (close_files) close_files();
    if (prn_.is_open()) prn_.close();
    con_.write(text);
    throw zsys::ExitRun{status};
}

std::string failed_file_line(Flavor f, const std::string& name, int err) {
    // Ends with a newline, so the result can be joined to the error text and handed to
    // fatal_text() as it is.
    return std::string(f == Flavor::Linker ? "  FILE:  " : "  File:  ") + zsys::failed_file(name, err) + "\n";
}

}  // namespace zc

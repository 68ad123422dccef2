// The command-line reader: the invocation tail, command files and console
// lines, tokens, file names, controls.
#include "common/omf/cmdline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/omf/recread.h"

namespace zc {

// The result is a view into the caller's string, so it lives only as long as that string does. A
// name ending in '/' gives an empty component.
std::string_view last_component(std::string_view name) {
    auto p = name.rfind('/');
    return p == std::string_view::npos ? name : name.substr(p + 1);
}

// Changes single bytes a-z and nothing else, so the result has the same length as the input.
// cmd_buf and raw_buf depend on this: one pair of offsets, tok_start and tok_len, cuts the same
// token out of both.
std::string upper_ascii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

namespace {

unsigned char up(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// Dots in folder names don't count: "lib.d/main" has no dot here and still gets a default
// extension, while "lib.d/main.x" is left as typed.
bool has_dot_in_last(std::string_view name) { return last_component(name).find('.') != std::string_view::npos; }

// The line up to its first NUL (a NUL ends a line, as in a C string).
void cut_at_nul(std::string& s) {
    auto p = s.find('\0');
    if (p != std::string::npos) s.resize(p);
}

// Locator: an argument ends at its first line end.
std::string cut_at_line_end(std::string_view s) {
    auto p = s.find_first_of("\r\n");
    return std::string(p == std::string_view::npos ? s : s.substr(0, p));
}

}  // namespace

CmdReader::CmdReader(Flavor f, zsys::Console& con, Messages& msg) : flavor_(f), con_(con), msg_(msg) {}

// ---------------------------------------------------------------- start

void CmdReader::cmd_prs(const std::vector<std::string>& args) {
    const bool lnk = flavor_ == Flavor::Linker;
    if (args.empty()) {
        get_cmd();
    } else if (!args[0].empty() && args[0][0] == '@') {
        if (args.size() > 1) msg_.error(lnk ? int{lm::kCommandInput} : int{vm::kBadCommandLine});
        opencmd(lnk ? std::string(args[0]) : cut_at_line_end(args[0]));
    } else {
        // The arguments are joined back into one line and split again by scan_tkn, so the
        // boundaries between arguments carry no meaning beyond a blank.
        std::string line;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (i) line += ' ';
            line += lnk ? args[i] : cut_at_line_end(args[i]);
        }
        set_line(std::move(line));
    }
    parse();
    // The command has ended: drop whatever command files are still held.
    cmd_file_ = CmdFile{};
    cmd_stack_.clear();
    nest_depth = 0;
    in_cmd_file = false;
    // This must come before equ_io, which dereferences out_name; a command without TO has no
    // output name until here.
    set_out_names();
    if (lnk) {
        equ_io();
        // The command's test of the output reports as the print file's does.
        if (out_given_ && !test_create(*out_name)) msg_.io_fatal(Messages::kIoPrint, *out_name);
    }
}

void CmdReader::set_line(std::string raw) {
    raw_buf = std::move(raw);
    // The cut comes before the upper-casing, so both buffers end at the same position.
    cut_at_nul(raw_buf);
    cmd_buf = upper_ascii(raw_buf);
    scan_ptr = 0;
    tok_start = 0;
    tok_len = 0;
}

// ---------------------------------------------------------------- lines

bool CmdReader::next_file_line(std::string& line, bool& had_newline) {
    const auto& d = cmd_file_.data;
    if (!cmd_file_.open || cmd_file_.pos >= d.size()) return false;
    // For the data "AB\r\nCD" the first call finds the line feed at 3, gives "AB" and sets pos to
    // 4. The second gives "CD" with had_newline false and pos 6, and the third returns false.
    std::size_t start = cmd_file_.pos, end = start;
    while (end < d.size() && d[end] != '\n') ++end;
    had_newline = end < d.size();
    line.assign(reinterpret_cast<const char*>(d.data()) + start, end - start);
    cmd_file_.pos = had_newline ? end + 1 : end;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::size_t CmdReader::get_cmd() {
    const bool lnk = flavor_ == Flavor::Linker;
    scan_ptr = 0;
    std::string line;
    if (in_cmd_file) {
        bool had_newline = false;
        if (!next_file_line(line, had_newline)) {
            if (lnk && nest_depth > 0) {
                // End of a nested file: back to the line that named it,
                // right after its "@" token.
                Level lv = std::move(cmd_stack_.back());
                cmd_stack_.pop_back();
                --nest_depth;
                cmd_buf = std::move(lv.cmd);
                raw_buf = std::move(lv.raw);
                scan_ptr = lv.scan;
                in_cmd_file = lv.in_file;
                cmd_file_ = std::move(lv.file);
                return cmd_buf.size();
            }
            // The outermost source has ended. The empty line makes the next scan_tkn fail, which
            // is how gt_tkn learns that the command is over. in_cmd_file stays set, so a further
            // call ends here again instead of turning to the console.
            set_line("");
            return 0;
        }
        cut_at_nul(line);
        if (lnk) {
            std::size_t n = line.size();
            while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t')) --n;
            line.resize(n);
            // In a linker command file each line continues into the next: "A.OBJ  " becomes
            // "A.OBJ&" and an empty line becomes "&". The "&" sends gt_tkn back to get_cmd, so
            // only the end of the file ends the command or returns to the level above.
            if (line.empty() || line.back() != '&') line += '&';
        } else {
            // For the locator a last line that lacks its line feed is reported as a bad command
            // line.
            if (!had_newline) msg_.error(vm::kBadCommandLine);
            std::size_t n = line.size();
            while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\n' ||
                             line[n - 1] == '\r'))
                --n;
            line.resize(n);
        }
    } else {
        con_.write(lnk ? "\nLNK>" : "\nVORNE>");
        // A failed console read is treated like the end of a file: an empty line ends the command.
        if (!con_.read_line(line)) {
            set_line("");
            return 0;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        cut_at_nul(line);
    }
    // Kept text: the linker keeps it as typed, the locator upper-cased.
    raw_buf = line;
    // save_ctl_text copies from cmd_buf, so cmd_buf holds the text in the form to be kept until
    // that call is done. Only then is it replaced by the upper-cased line that the token scan
    // needs. scan_ptr has to be 0 first, because the copy starts there.
    cmd_buf = lnk ? line : upper_ascii(line);
    scan_ptr = 0;
    tok_start = 0;
    tok_len = 0;
    if (ctl_started) save_ctl_text();
    cmd_buf = upper_ascii(line);
    return cmd_buf.size();
}

// Replaces cmd_file_ without saving it, so a caller that is already inside a command file must
// push the current level first, as gt_tkn does. On return the first line of the new file is loaded
// and ready to scan.
void CmdReader::opencmd(std::string_view tok) {
    std::string name(tok.empty() ? tok : tok.substr(1));
    if (!has_dot_in_last(name)) name += ".BAT";
    auto data = zsys::read_whole_file(name);
    // The code below dereferences data, so it relies on neither of these reports returning.
    if (!data) {
        if (flavor_ == Flavor::Linker) msg_.io_fatal(Messages::kIoInput, name);
        loc_io_error("FILE DOESN'T EXIST");
    }
    // A DOS text file ends at its first end-of-file mark.
    for (std::size_t i = 0; i < data->size(); ++i)
        if ((*data)[i] == 0x1A) {
            data->resize(i);
            break;
        }
    cmd_file_.name = std::move(name);
    cmd_file_.data = std::move(*data);
    cmd_file_.pos = 0;
    cmd_file_.open = true;
    in_cmd_file = true;
    get_cmd();
}

// Copies from scan_ptr up to, but not including, the first "&" and leaves scan_ptr where it is.
// "MAP &" adds "MAP " to the list; a stretch of nothing but blanks and tabs adds no entry.
void CmdReader::save_ctl_text() {
    std::size_t end = scan_ptr;
    bool any = false;
    while (end < cmd_buf.size() && cmd_buf[end] != '&') {
        if (cmd_buf[end] != ' ' && cmd_buf[end] != '\t') any = true;
        ++end;
    }
    if (!any) return;
    ctl_text_list.push_back(cmd_buf.substr(scan_ptr, end - scan_ptr));
}

// ---------------------------------------------------------------- tokens

bool CmdReader::is_blank(unsigned char c) const {
    if (c == ' ' || c == '\t') return true;
    return flavor_ == Flavor::Linker && c == '\n';
}

// The linker accepts everything except control characters, the blank and a few delimiters, while
// the locator accepts only letters, digits and the listed signs. Bytes from 0x80 up belong to
// tokens in both, so names in other encodings stay whole. The backslash depends on
// backslash_token_, which parse clears when the controls begin.
bool CmdReader::is_token_char(unsigned char c) const {
    if (c >= 0x80) return true;
    if (c == '\\') return backslash_token_;
    if (flavor_ == Flavor::Linker) {
        if (c < 0x21) return false;
        switch (c) {
        case '&': case '(': case ')': case '+': case ',': case '-': return false;
        default: return true;
        }
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '[': case '@': case ']': case '_': case ',': case '?': case ';': case '.': case '/': case ':':
        return true;
    default:
        return false;
    }
}

bool CmdReader::scan_tkn() {
    const std::size_t size = cmd_buf.size();
    while (scan_ptr < size && is_blank(static_cast<unsigned char>(cmd_buf[scan_ptr]))) ++scan_ptr;
    // At the end of the line this leaves an empty token positioned there, so token() and unget()
    // still work after a false return.
    tok_start = scan_ptr;
    tok_len = 0;
    if (scan_ptr >= size) return false;
    if (cmd_buf[scan_ptr] == ',') {
        tok_len = 1;
        ++scan_ptr;
        return true;
    }
    std::size_t p = scan_ptr;
    int depth = 0;
    while (p < size) {
        unsigned char c = static_cast<unsigned char>(cmd_buf[p]);
        if (!is_token_char(c)) break;
        // A comma inside brackets belongs to the locator's token. "A[1,2],B" gives "A[1,2]", then
        // ",", then "B": depth is 1 at the first comma and back to 0 at the second.
        if (flavor_ == Flavor::Locator) {
            if (c == '[') ++depth;
            else if (c == ']') --depth;
            else if (c == ',' && depth <= 0) break;
        }
        ++p;
    }
    // A character that can't be part of a token, such as "(", becomes a token of length one. This
    // also guarantees that every successful call moves scan_ptr forward.
    if (p == scan_ptr) p = scan_ptr + 1;
    tok_len = p - tok_start;
    scan_ptr = p;
    return true;
}

bool CmdReader::gt_tkn() {
    for (;;) {
        if (!scan_tkn()) return false;
        char c = cmd_buf[tok_start];
        // "&" is no token character in either flavor, so a token that starts with it is just that
        // one character.
        if (c == '&') {
            // Whatever follows the "&" on its line is not read.
            get_cmd();
            continue;
        }
        if (c == '@' && flavor_ == Flavor::Linker) {
            // Eight levels can be stacked; a file opened straight from the invocation tail by
            // cmd_prs pushes none and isn't counted.
            if (nest_depth >= kMaxNest) msg_.io_fatal(Messages::kIoInput, "file stack overflow");
            // raw_token() is a view into raw_buf, which opencmd replaces through get_cmd, so the
            // name is copied out first.
            std::string tok(raw_token());
            Level lv;
            lv.cmd = cmd_buf;
            lv.raw = raw_buf;
            // scan_ptr already stands behind the "@" token. When the nested file ends, get_cmd
            // restores it and scanning goes on with the rest of this line.
            lv.scan = scan_ptr;
            lv.in_file = in_cmd_file;
            // The file moves along with its read position, so later lines of the outer file
            // continue where they stopped.
            lv.file = std::move(cmd_file_);
            cmd_stack_.push_back(std::move(lv));
            ++nest_depth;
            cmd_file_ = CmdFile{};
            opencmd(tok);
            continue;
        }
        return true;
    }
}

// A position past the end of either string counts as a NUL. With n = 2, "TO" and "TOP" compare
// equal, so callers that want a whole-word match check the length themselves; with n = 3 the
// result is negative.
int CmdReader::tkn_cmp(std::string_view a, std::string_view b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        unsigned char ua = up(ca), ub = up(cb);
        if (ua != ub) return static_cast<int>(ua) - static_cast<int>(ub);
        if (ca == 0) return 0;
    }
    return 0;
}

int CmdReader::find_keyword(std::string_view tok) const {
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        const Keyword& k = keywords[i];
        // The length test comes first because tkn_cmp looks at only tok.size() characters, and a
        // mere prefix of a keyword would otherwise match. The first matching entry wins, so table
        // order matters as well as giving the control number.
        if (tok.size() == k.word.size() && tkn_cmp(tok, k.word, tok.size()) == 0) return static_cast<int>(i + 1);
        if (tok.size() == k.abbr.size() && tkn_cmp(tok, k.abbr, tok.size()) == 0) return static_cast<int>(i + 1);
    }
    return 0;
}

int CmdReader::get_number(std::string_view tok, std::uint32_t& result) {
    result = 0;
    if (tok.empty()) return 18;
    // The last character alone picks the radix, so "1FH" is 1 * 16 + 15 = 31 and "10B" is binary
    // 2. A trailing B or D is always a suffix; as a hex digit it needs an H behind it.
    unsigned char last = up(static_cast<unsigned char>(tok.back()));
    unsigned radix;
    std::string_view digits = tok.substr(0, tok.size() - 1);
    if (last >= '0' && last <= '9') {
        radix = 10;
        digits = tok;
    } else if (last == 'B') {
        radix = 2;
    } else if (last == 'D') {
        radix = 10;
    } else if (last == 'H') {
        radix = 16;
    } else if (last == 'O' || last == 'Q') {
        radix = 8;
    } else {
        return 18;
    }
    std::uint64_t value = 0;
    for (char ch : digits) {
        unsigned char c = up(static_cast<unsigned char>(ch));
        unsigned d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return 18;
        if (d >= radix) return 18;
        value = value * radix + d;
        // Checked after each digit, so value is below 2^31 before every multiplication and the
        // 64-bit arithmetic can't overflow. 7FFFFFFFH passes and 80000000H gives 17. A number that
        // grows too large returns here before any later bad digit is seen.
        if (value >= (std::uint64_t{1} << 31)) return 17;
    }
    result = static_cast<std::uint32_t>(value);
    return 0;
}

// ---------------------------------------------------------------- command

void CmdReader::parse() {
    const bool lnk = flavor_ == Flavor::Linker;
    bool more;
    if (lnk) {
        for (;;) {
            if (!gt_tkn()) msg_.io_fatal(Messages::kIoInput, "");
            // find_keyword is asked only when a control number is plugged in; otherwise every item
            // of the list is a file name.
            int kw = pubonly_control != 0 ? find_keyword(token()) : 0;
            if (kw != 0 && kw == pubonly_control && parse_c)
                parse_c(kw);
            else
                stor_inp(raw_token(), false);
            // Reads one token ahead. A comma leads to another input; anything else stays the
            // current token for the TO test and the start of the controls below.
            more = gt_tkn();
            if (!more || !token_is(",")) break;
        }
    } else {
        if (!gt_tkn()) msg_.error(vm::kBadCommandLine);
        stor_inp(raw_token());
        more = gt_tkn();
    }
    if (more && tok_len == 2 && tkn_cmp(token(), "TO", 2) == 0) {
        if (!gt_tkn()) {
            if (lnk) msg_.io_fatal(Messages::kIoPrint, "");  // TO without a name
            msg_.error(vm::kBadCommandLine);
        }
        stor_out(raw_token());
        more = gt_tkn();
    }
    if (more) {
        // The controls begin: from here on a backslash is a token of its
        // own and the text of every line is kept.
        backslash_token_ = false;
        // The token just read is the first control. It is put back so that it is scanned again
        // under the new backslash rule, and so that save_ctl_text starts its copy at that token.
        // This line was loaded before ctl_started was set, so its text is saved by hand here;
        // get_cmd does it for the lines that follow.
        scan_ptr = tok_start;
        ctl_started = true;
        save_ctl_text();
        while (gt_tkn()) {
            int n = find_keyword(token());
            if (parse_c)
                parse_c(n);
            else
                syntax_err(lnk ? int{lm::kSyntax} : int{vm::kBadKeyword});
        }
    }
    // Runs even when the command had no controls at all.
    if (after_controls) after_controls();
}

// ---------------------------------------------------------------- names

void CmdReader::stor_inp(std::string_view name, bool pubonly) {
    const bool lnk = flavor_ == Flavor::Linker;
    std::string n(name);
    if (!has_dot_in_last(n)) n += lnk ? ".obj" : ".LNK";
    std::optional<zsys::FileId> id;
    if (cache) {
        // Read once here and kept, for the passes that read it again.
        RecordReader probe(flavor_);
        probe.cache = cache;
        if (!probe.bf_open(n)) {
            if (lnk) msg_.io_fatal(Messages::kIoInput, n);
            loc_io_error("FILE DOESN'T EXIST");
        }
        id = probe.file_id();
        probe.bf_close();
    } else {
        zsys::File f;
        if (!f.open_read(n)) {
            if (lnk) msg_.io_fatal(Messages::kIoInput, n);
            loc_io_error("FILE DOESN'T EXIST");
        }
        // The identity is taken while f still holds the file, before the move below hands it to
        // input_file_.
        id = f.id();
        // The locator's one input stays open for its reading.
        if (!lnk) input_file_ = std::move(f);
    }
    if (lnk) {
        input_list.push_back(InputEntry{pubonly, std::move(n), id});
    } else {
        inp_name = n;
        // The locator has exactly one input, so the list is replaced rather than extended.
        // inp_name is copied first because n is moved from here.
        input_list.assign(1, InputEntry{false, std::move(n), id});
    }
}

void CmdReader::stor_out(std::string_view name) {
    out_name = std::string(name);
    // Marks a name the user typed. Only such a name is put through test_create; a derived one is
    // not.
    out_given_ = true;
    // Locator: never the input; created (and kept) once the print file has
    // been compared with both, before anything else is made.
    if (flavor_ == Flavor::Locator && names_input(*out_name)) msg_.error(vm::kBadCommandLine);
}

// The linker cuts at the last dot of the last component, the locator at the first one outside
// brackets: "X.Y.LNK" becomes "X.Y" for the linker and "X" for the locator. Dots in folder names
// never cut, so "a.b/file" comes back whole.
std::string CmdReader::stem(const std::string& name) const {
    std::size_t slash = name.rfind('/');
    std::size_t comp = slash == std::string::npos ? 0 : slash + 1;
    if (flavor_ == Flavor::Linker) {
        std::size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot <= comp) return name;   // none, or a leading "."
        return name.substr(0, dot);
    }
    int depth = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '[') ++depth;
        else if (c == ']') --depth;
        else if (c == '.' && depth <= 0 && i >= comp) return name.substr(0, i);
    }
    return name;
}

void CmdReader::set_out_names() {
    const bool lnk = flavor_ == Flavor::Linker;
    if (!out_name) {
        if (lnk)
            out_name = stem(input_list.empty() ? std::string() : input_list.front().name) + ".lnk";
        else
            out_name = stem(inp_name);
    }
    // The default print name comes from the output name, so out_name has to be complete by now.
    // From "PROG.OBJ" the linker derives "PROG.lnk" and then "PROG.mp1"; from "PROG.LNK" the
    // locator derives "PROG" and "PROG.mp2".
    if (print_name.kind == PrintName::Default) {
        print_name.kind = PrintName::Named;
        print_name.name = stem(*out_name) + (lnk ? ".mp1" : ".mp2");
    } else if (print_name.kind == PrintName::None) {
        if (on_noprint) on_noprint();
    }
    if (!lnk) {
        // The names are compared before test_create tries the output, so a clash is reported
        // before anything is made.
        check_print_name();
        if (out_given_ && !test_create(*out_name)) loc_io_error("CREATE FILE ERROR");
    }
}

void CmdReader::equ_io() {
    const std::string& out = *out_name;
    // An output spelled exactly like an input is a syntax error; one that reaches the same file
    // under another spelling gets its own message below.
    for (const InputEntry& e : input_list)
        if (e.name == out) syntax_err(lm::kSyntax);
    const auto out_id = zsys::file_id(out);
    for (const InputEntry& e : input_list)
        if (same_target(e, out, out_id)) msg_.error(lm::kOutputIsInput, {MsgArg::nm(out)});
    check_print_name();
}

// The print file is never an input and never the output.
void CmdReader::check_print_name() {
    const bool lnk = flavor_ == Flavor::Linker;
    // The locator reports each of these as an invalid command line.
    if (!lnk && out_name && names_input(*out_name)) msg_.error(vm::kBadCommandLine);
    if (print_name.kind != PrintName::Named) return;
    const std::string& prt = print_name.name;
    const auto prt_id = zsys::file_id(prt);
    for (const InputEntry& e : input_list)
        if (same_target(e, prt, prt_id)) {
            if (lnk) msg_.error(lm::kPrintIsInput, {MsgArg::nm(prt)});
            msg_.error(vm::kBadCommandLine);
        }
    if (out_name && same_target(*out_name, prt, prt_id)) {
        if (lnk) msg_.error(lm::kPrintIsOutput);
        msg_.error(vm::kBadCommandLine);
    }
}

bool CmdReader::test_create(const std::string& name) {
    if (name.empty()) return false;
    struct stat st;
    if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A FIFO or a device: whether it takes writes now, untouched.
        if (S_ISDIR(st.st_mode)) return false;
        // O_NONBLOCK makes the open of a FIFO without a reader fail at once instead of waiting for
        // one. No create or truncate flag is passed.
        int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }
    // A new or a regular file: the output's temporary is made as the
    // output will make it, and removed again.
    zsys::File f;
    if (!f.create(name)) return false;
    f.discard();
    return true;
}

// The inputs carry the identity their test took: only the name is looked at.
bool CmdReader::names_input(const std::string& name) const {
    if (input_list.empty()) return !inp_name.empty() && same_target(name, inp_name);
    // Looked up once for the whole list, since the inputs already carry their own identities.
    const std::optional<zsys::FileId> id = zsys::file_id(name);
    for (const InputEntry& e : input_list)
        if (same_target(e, name, id)) return true;
    return false;
}

bool CmdReader::same_target(const std::string& a, const std::string& b) {
    if (a == b) return true;
    return same_target(a, b, zsys::file_id(b));
}

bool CmdReader::same_target(const std::string& a, const std::string& b, const std::optional<zsys::FileId>& ib) {
    if (a == b) return true;
    auto ia = zsys::file_id(a);
    if (ia && ib) return *ia == *ib;
    // A file that exists and one that doesn't can't be the same target.
    if (ia || ib) return false;
    // Neither exists yet: one folder and one last component.
    auto folder = [](const std::string& n) {
        auto p = n.rfind('/');
        if (p == std::string::npos) return std::string(".");
        return p == 0 ? std::string("/") : n.substr(0, p);
    };
    // "x/../out.lnk" and "out.lnk" match here: the last components are equal, and the folders
    // "x/.." and "." have one identity when x is a plain subfolder. If either folder doesn't
    // exist, the names count as different.
    if (last_component(a) != last_component(b)) return false;
    auto da = zsys::file_id(folder(a)), db = zsys::file_id(folder(b));
    return da && db && *da == *db;
}

bool CmdReader::same_target(const InputEntry& a, const std::string& b, const std::optional<zsys::FileId>& ib) {
    // Without a stored identity the input is looked up by name, as any other file would be.
    if (!a.id) return same_target(a.name, b, ib);
    if (a.name == b) return true;
    return ib && *a.id == *ib;
}

// The linker reports one number for every syntax error, so n matters only to the locator. scan_ptr
// normally stands just behind the token last read.
void CmdReader::syntax_err(int n) {
    msg_.syntax_err(flavor_ == Flavor::Linker ? lm::kSyntax : n, cmd_buf, scan_ptr);
}

void CmdReader::loc_io_error(std::string_view text) { msg_.error(vm::kIoError, {MsgArg::nm(text)}); }

}  // namespace zc

// Command-line reader of the linker and the locator: collects the command
// from the invocation tail, "@" command files and console lines, splits it
// into tokens, hands each control to the program's dispatcher and stores
// the file names.
//
// The program plugs in its keyword table and its control dispatcher
// (`parse_c`); the control parsers read their arguments through gt_tkn()
// and put a token back with unget() (scan_ptr = tok_start).
//
// The command is read upper-cased (cmd_buf), while file names keep the
// case they were typed in (raw_buf holds the line as typed, position for
// position): control parsers that take a file name use raw_token().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/omf/flavor.h"
#include "common/omf/messages.h"
#include "common/omf/recread.h"
#include "common/sysio.h"

namespace zc {

// One (keyword, abbreviation) pair; its position from 1 is the control
// number.
struct Keyword {
    std::string_view word;
    std::string_view abbr;
};

// One input file of the linker's command, in the order named.
struct InputEntry {
    bool pubonly = false;   // named inside PUBLICSONLY(...)
    std::string name;       // as typed, with an added extension
    // Identity of the file the command's test opened, so the output and
    // the print file are checked against the inputs without a look at
    // each input again.
    std::optional<zsys::FileId> id = std::nullopt;
};

// The print file: none (NOPRINT), the default name (until the names are
// completed), or a given name.
struct PrintName {
    enum Kind { None, Default, Named } kind = Default;
    std::string name;
    bool is_none() const { return kind == None; }
    bool is_default() const { return kind == Default; }
};

class CmdReader {
public:
    CmdReader(Flavor f, zsys::Console& con, Messages& msg);
    CmdReader(const CmdReader&) = delete;
    CmdReader& operator=(const CmdReader&) = delete;

    // ------------------------------------------------------------ hooks
    std::vector<Keyword> keywords;              // the program's keyword table
    std::function<void(int)> parse_c;           // executes control n (0: no keyword)
    int pubonly_control = 0;                    // linker: 29 (PUBLICSONLY in the file part)
    FileCache* cache = nullptr;                 // where the inputs' test keeps small files
    std::function<void()> after_controls;       // locator: sort_reserve
    std::function<void()> on_noprint;           // clears map_flag (and the print switches)

    // ------------------------------------------------------------ reading
    // Reads and executes the whole command (the arguments without the
    // program name).
    void cmd_prs(const std::vector<std::string>& args);
    // Next token with continuation lines and command files; false at the
    // end of the command.
    bool gt_tkn();
    // The token step inside gt_tkn.
    bool scan_tkn();
    // Reads the next line of the current source into cmd_buf; returns its
    // length, 0 (with an empty line) when the source has ended.
    std::size_t get_cmd();
    // Opens the command file named by `tok` (which begins with "@").
    void opencmd(std::string_view tok);
    // Keeps the control text of the current line from scan_ptr on.
    void save_ctl_text();

    // Current token, upper-cased and as typed.
    std::string_view token() const { return std::string_view(cmd_buf).substr(tok_start, tok_len); }
    std::string_view raw_token() const { return std::string_view(raw_buf).substr(tok_start, tok_len); }
    bool token_is(std::string_view s) const { return token() == s; }
    // Puts the current token back.
    void unget() { scan_ptr = tok_start; }

    // Control number of a token (0 when it is no keyword).
    int find_keyword(std::string_view tok) const;
    // Compares n characters ignoring case; 0 when equal.
    static int tkn_cmp(std::string_view a, std::string_view b, std::size_t n);
    // Numeric constant with optional radix suffix B D H O Q: 0, 17 (too
    // large: 2^31 or more) or 18 (bad digit or suffix).
    static int get_number(std::string_view tok, std::uint32_t& result);

    // ------------------------------------------------------------ names
    // Stores an input file (linker: appended to input_list; locator: the
    // one input) after opening it as a test.
    void stor_inp(std::string_view name, bool pubonly = false);
    // Locator: the input as the command's test opened it, for
    // RecordReader::bf_open_file, so the input is opened once (closed when
    // none is held or it was taken before).
    zsys::File take_input_file() { return std::move(input_file_); }
    void stor_out(std::string_view name);
    void set_out_names();
    // Linker: the output (and print file) against every input.
    void equ_io();
    // Whether `name` can be created or replaced as an output, leaving
    // nothing behind and every file that was there before as it was.
    static bool test_create(const std::string& name);
    // Whether two names reach one file (by identity; for files that do not
    // exist yet, by their folder's identity and their last component).
    static bool same_target(const std::string& a, const std::string& b);
    static bool same_target(const std::string& a, const std::string& b, const std::optional<zsys::FileId>& b_id);
    // same_target for an input whose identity the test took.
    static bool same_target(const InputEntry& a, const std::string& b, const std::optional<zsys::FileId>& b_id);

    // Syntax error at the scan position (linker 22; locator: the given
    // number).  Never returns.
    [[noreturn]] void syntax_err(int n = lm::kSyntax);

    // ------------------------------------------------------------ state
    std::string cmd_buf;        // current line, upper-cased
    std::string raw_buf;        // the same line as typed
    std::size_t scan_ptr = 0;   // where the next token is looked for
    std::size_t tok_start = 0;  // current token
    std::size_t tok_len = 0;
    bool ctl_started = false;   // the controls have begun
    bool in_cmd_file = false;
    int nest_depth = 0;         // linker: stacked command-file levels (0-8)

    std::vector<InputEntry> input_list;  // linker inputs; the locator's one input
    std::string inp_name;                // locator: the input name
    std::optional<std::string> out_name;
    PrintName print_name;
    std::vector<std::string> ctl_text_list;   // kept control text, in order read

    static constexpr int kMaxNest = 8;

private:
    struct CmdFile {
        std::string name;
        std::vector<std::uint8_t> data;   // text up to a 0x1A
        std::size_t pos = 0;
        bool open = false;
    };
    struct Level {
        std::string cmd, raw;
        std::size_t scan = 0;
        bool in_file = false;
        CmdFile file;
    };

    void parse();
    void set_line(std::string raw);
    bool is_token_char(unsigned char c) const;
    bool is_blank(unsigned char c) const;
    bool next_file_line(std::string& line, bool& had_newline);
    std::string stem(const std::string& name) const;
    void check_print_name();
    // Whether `name` reaches one of the inputs.
    bool names_input(const std::string& name) const;
    [[noreturn]] void loc_io_error(std::string_view text);

    Flavor flavor_;
    zsys::Console& con_;
    Messages& msg_;
    bool backslash_token_ = true;
    bool out_given_ = false;            // output named after "TO"
    CmdFile cmd_file_;
    std::vector<Level> cmd_stack_;
    zsys::File input_file_;             // locator: the input the test opened
};

// Text helpers: last '/'-separated component, upper-casing of a-z.
std::string_view last_component(std::string_view name);
std::string upper_ascii(std::string_view s);

}  // namespace zc

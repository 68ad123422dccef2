// Print line: a 134-column line buffer filled by column and written to the
// print file with runs of blanks that end on a tab stop replaced by tabs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/omf/flavor.h"
#include "common/sysio.h"

namespace zc {

class PrintLine {
public:
    static constexpr int kColumns = 134;
    explicit PrintLine(Flavor f);

    // The print file; while none is open every write is dropped.  Created
    // through zsys::File::create: a regular file is written to a temporary
    // beside it and replaced at close.
    bool open(const std::string& name);
    bool is_open() const;
    const std::string& file_name() const;
    // The identity of the file being written (the temporary, which the
    // print file has once it is closed).
    std::optional<zsys::FileId> file_id() const;
    // Writes the pending lines and completes the print file (renamed over
    // its name); a failure goes to on_write_error.  False when an earlier
    // failure already ended the file.
    bool close();
    // Ends the print file without completing it: the temporary goes and the
    // file the name denotes keeps what it had.
    void discard();
    // The errno of the print file's last failure (0 while none).
    int error() const { return file_.error(); }
    // Called when a write to (or the close of) the print file fails, once
    // the file is discarded; must not return (the program reports its
    // write-error text and throws).  Unset (or returning): the program's
    // write-error text goes to `console` (linker " ERROR : WRITE ERROR OR
    // MEMORY OVERFLOW ", locator three BELs and "ERROR : MEMORY OVERFLOW OR
    // WRITE ERROR") and the run ends with zsys::ExitRun (linker 2, locator
    // 1).  After a failure the print file takes no more lines.
    std::function<void()> on_write_error;
    zsys::Console* console = nullptr;
    ~PrintLine();                        // a print file not closed is discarded

    // Widens the line to `columns` (never narrower than 134): the locator's
    // four-column symbol table and its long names need more.
    void set_columns(int columns);
    int columns() const { return width_; }

    // Columns are 1-based; text beyond the line's last column is clipped.  The locator
    // prints hexadecimal values with 4 (prn_hex) and 5 (prn_hex32) digits
    // whatever `digits` says.
    void prn_text(int col, std::string_view chars);
    void prn_str(int col, std::string_view text) { prn_text(col, text); }
    void prn_chr(int col, char c);
    void prn_hex(int col, std::uint32_t v, int digits);      // digits + "H"
    void prn_hex32(int col, std::uint32_t v, int digits);
    void prn_dec(int col, std::uint32_t v);
    void prn_paren_dec(int col, std::uint32_t v);
    void prn_line();                     // write, then blank the line
    int highest() const { return highest_; }
    void flush();                        // flushes the file buffer

private:
    [[noreturn]] void write_failed();

    Flavor flavor_;
    zsys::File file_;
    std::string out_;                    // pending file bytes
    int width_ = kColumns;               // columns of the line
    std::vector<char> cols_;
    int highest_ = 0;
    bool failed_ = false;
};

// Text helpers.
std::string hex_str(std::uint32_t v, int digits);  // digits + "H", leading zeros
std::string dec_str(std::uint32_t v);

}  // namespace zc

// The print line: fields placed by column, page heads, tab expansion, the print file's writes.
#include "common/omf/printline.h"

#include <algorithm>
#include <cstring>

#include "common/omf/messages.h"

namespace zc {

namespace {

constexpr std::size_t kFlushAt = 32 * 1024;
constexpr int kTabStop = 8;

// Whether one of the eight columns at p holds a NUL (a column left out).
bool has_nul8(const char* p) {
    static_assert(kTabStop == 8, "a tab stop's columns are tested as one word");
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0;
}

}  // namespace

PrintLine::PrintLine(Flavor f) : flavor_(f), cols_(kColumns, ' ') {}

void PrintLine::set_columns(int columns) {
    if (columns <= width_) return;
    width_ = columns;
    cols_.resize(static_cast<std::size_t>(width_), ' ');
}

PrintLine::~PrintLine() = default;

bool PrintLine::open(const std::string& name) {
    close();
    out_.clear();
    failed_ = false;
    return file_.create(name);
}

bool PrintLine::is_open() const { return file_.is_open(); }
const std::string& PrintLine::file_name() const { return file_.name(); }
std::optional<zsys::FileId> PrintLine::file_id() const { return file_.id(); }

bool PrintLine::close() {
    if (failed_) {
        file_.discard();
        return false;
    }
    if (!file_.is_open()) return true;
    flush();
    if (!file_.close()) write_failed();
    return true;
}

void PrintLine::discard() {
    file_.discard();
    out_.clear();
}

void PrintLine::write_failed() {
    failed_ = true;
    out_.clear();
    const std::string name = file_.name();
    const int err = file_.error();
    // The print file is not completed: its temporary goes, and whatever
    // file its name denotes keeps what it had.
    file_.discard();
    if (on_write_error) on_write_error();
    if (console) {
        // The locator's text ends without a line feed; the file's line
        // follows on a line of its own.
        console->write(flavor_ == Flavor::Linker ? " ERROR : WRITE ERROR OR MEMORY OVERFLOW \n"
                                                 : "\a\a\aERROR : MEMORY OVERFLOW OR WRITE ERROR\n");
        console->write(failed_file_line(flavor_, name, err));
    }
    throw zsys::ExitRun{flavor_ == Flavor::Linker ? 2 : 1};
}

void PrintLine::flush() {
    if (!file_.is_open() || failed_ || out_.empty()) {
        if (!file_.is_open() || failed_) out_.clear();
        return;
    }
    if (!file_.write(out_.data(), out_.size())) write_failed();
    out_.clear();
}

// ---------------------------------------------------------------- filling

void PrintLine::prn_text(int col, std::string_view chars) {
    // Columns outside 1..width are left out.
    if (col > width_) return;
    long first = col;
    long last = first + static_cast<long>(chars.size()) - 1;
    long from = std::max(first, 1L);
    long to = std::min(last, static_cast<long>(width_));
    if (from <= to) std::copy_n(chars.data() + (from - first), to - from + 1, cols_.begin() + (from - 1));
    // An empty text still raises the highest column to the one before it.
    if (to > highest_) highest_ = static_cast<int>(to);
}

void PrintLine::prn_chr(int col, char c) { prn_text(col, std::string_view(&c, 1)); }

void PrintLine::prn_hex(int col, std::uint32_t v, int digits) {
    prn_text(col, hex_str(v & 0xFFFF, flavor_ == Flavor::Locator ? 4 : digits));
}

void PrintLine::prn_hex32(int col, std::uint32_t v, int digits) {
    prn_text(col, hex_str(v, flavor_ == Flavor::Locator ? 5 : digits));
}

void PrintLine::prn_dec(int col, std::uint32_t v) { prn_text(col, dec_str(v)); }

void PrintLine::prn_paren_dec(int col, std::uint32_t v) { prn_text(col, "(" + dec_str(v) + ")"); }

// Writes columns 1..highest.  At every tab stop that holds a blank, the
// run of blanks ending there becomes one TAB: the run reaches back to the
// nearest column holding anything else or to the column after the previous
// tab stop (or the start of the line).  NUL columns are left out.
void PrintLine::prn_line() {
    if (file_.is_open() && !failed_) {
        const char* line = cols_.data();
        const int n = highest_;
        // The line takes at most its columns and the newline.
        const std::size_t at = out_.size();
        out_.resize(at + static_cast<std::size_t>(n) + 1);
        char* o = out_.data() + at;
        int c = 0;   // columns written so far
        for (; c + kTabStop <= n; c += kTabStop) {
            const char* seg = line + c;
            int keep = kTabStop;   // the stop's columns written as they are
            if (seg[kTabStop - 1] == ' ') {
                keep = kTabStop - 1;
                while (keep > 0 && seg[keep - 1] == ' ') --keep;
            }
            if (!has_nul8(seg)) {
                std::memcpy(o, seg, static_cast<std::size_t>(keep));
                o += keep;
            } else {
                for (int i = 0; i < keep; ++i)
                    if (seg[i] != '\0') *o++ = seg[i];
            }
            if (keep < kTabStop) *o++ = '\t';
        }
        for (; c < n; ++c)
            if (line[c] != '\0') *o++ = line[c];
        *o++ = '\n';
        out_.resize(static_cast<std::size_t>(o - out_.data()));
        if (out_.size() >= kFlushAt) flush();
    }
    std::fill(cols_.begin(), cols_.begin() + highest_, ' ');
    highest_ = 0;
}

// ---------------------------------------------------------------- text helpers

std::string hex_str(std::uint32_t v, int digits) {
    std::size_t n = static_cast<std::size_t>(std::clamp(digits, 0, PrintLine::kColumns));
    std::string s(n + 1, 'H');
    for (std::size_t i = n; i-- > 0;) {
        s[i] = "0123456789ABCDEF"[v & 0xF];
        v >>= 4;
    }
    return s;
}

std::string dec_str(std::uint32_t v) {
    char digits[10];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    std::string s(n, '0');
    for (std::size_t i = 0; i < n; ++i) s[i] = digits[n - 1 - i];
    return s;
}

}  // namespace zc

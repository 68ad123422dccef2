#include "common/omf/printline.h"

#include <cstring>

namespace zc {

PrintLine::PrintLine(Flavor f) : flavor_(f) { std::memset(cols_, ' ', sizeof cols_); }
bool PrintLine::open(const std::string& name) { return file_.create(name); }
bool PrintLine::is_open() const { return file_.is_open(); }
const std::string& PrintLine::file_name() const { return file_.name(); }
std::optional<zsys::FileId> PrintLine::file_id() const { return file_.id(); }
bool PrintLine::close() { flush(); return file_.close(); }
void PrintLine::prn_text(int col, std::string_view chars) {
    for (std::size_t i = 0; i < chars.size(); ++i) {
        int c = col + static_cast<int>(i);
        if (c < 1 || c > kColumns) continue;
        cols_[c - 1] = chars[i];
        if (c > highest_) highest_ = c;
    }
}
void PrintLine::prn_chr(int col, char c) { prn_text(col, std::string_view(&c, 1)); }
void PrintLine::prn_hex(int col, std::uint32_t v, int digits) { prn_text(col, hex_str(v, digits)); }
void PrintLine::prn_hex32(int col, std::uint32_t v, int digits) { prn_text(col, hex_str(v, digits)); }
void PrintLine::prn_dec(int col, std::uint32_t v) { prn_text(col, dec_str(v)); }
void PrintLine::prn_paren_dec(int col, std::uint32_t v) { prn_text(col, "(" + dec_str(v) + ")"); }
void PrintLine::prn_line() {
    out_.append(cols_, static_cast<std::size_t>(highest_));
    out_.push_back('\n');
    std::memset(cols_, ' ', sizeof cols_);
    highest_ = 0;
}
void PrintLine::flush() {
    if (file_.is_open() && !out_.empty()) file_.write(out_.data(), out_.size());
    out_.clear();
}

std::string hex_str(std::uint32_t v, int digits) {
    std::string s(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i) { s[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[v & 15]; v >>= 4; }
    return s + "H";
}
std::string dec_str(std::uint32_t v) { return std::to_string(v); }

}  // namespace zc

#include "common/omf/recread.h"

namespace zc {

RecordReader::RecordReader(Flavor f) : flavor_(f), buf_(512) {}

bool RecordReader::bf_open(const std::string& name) {
    next_ = 0; left_ = 0; pos_ = 0;
    return file_.open_read(name);
}
bool RecordReader::bf_seek(std::uint32_t offset, bool relative) {
    std::uint32_t t = relative ? pos_ + offset : offset;
    if (!file_.seek(t & ~511u)) return false;
    pos_ = t; left_ = 0;
    return true;
}
int RecordReader::bf_getc() {
    if (left_ < 0) return -1;
    if (left_ == 0) {
        std::size_t k = pos_ % 512;
        long n = file_.read(buf_.data(), 512);
        if (n <= static_cast<long>(k)) { left_ = -1; return -1; }
        left_ = n - static_cast<long>(k);
        next_ = k;
    }
    ++pos_; --left_;
    return buf_[next_++];
}
void RecordReader::bf_close() {
    if (!file_.close() && on_close_error) on_close_error();
}
bool RecordReader::is_open() const { return file_.is_open(); }
std::uint32_t RecordReader::position() const { return pos_; }
std::optional<zsys::FileId> RecordReader::file_id() const { return file_.id(); }
const std::string& RecordReader::file_name() const { return file_.name(); }

void RecordReader::fail(int n) {
    if (on_error) on_error(n);
    throw zsys::ExitRun{flavor_ == Flavor::Linker ? 2 : 1};
}
std::uint8_t RecordReader::readtyp() {
    rec_chksum = 0;
    int c = bf_getc();
    if (c < 0) fail(flavor_ == Flavor::Linker ? 23 : 12);
    rec_chksum = static_cast<std::uint8_t>(rec_chksum + c);
    rec_type = static_cast<std::uint8_t>(c);
    rec_is_coment = flavor_ == Flavor::Linker && rec_type == 0x88;
    return rec_type;
}
std::uint32_t RecordReader::readlen() {
    int a = bf_getc();
    if (a < 0) fail(flavor_ == Flavor::Linker ? 23 : 12);
    int b = bf_getc();
    if (b < 0) fail(flavor_ == Flavor::Linker ? 23 : 12);
    rec_chksum = static_cast<std::uint8_t>(rec_chksum + a + b);
    rec_left = static_cast<std::uint32_t>(a | (b << 8));
    return rec_left;
}
std::uint8_t RecordReader::readb() {
    if (rec_left == 0) fail(flavor_ == Flavor::Linker ? 23 : 12);
    int c = bf_getc();
    if (c < 0) fail(flavor_ == Flavor::Linker ? 23 : 12);
    --rec_left;
    rec_chksum = static_cast<std::uint8_t>(rec_chksum + c);
    return static_cast<std::uint8_t>(c);
}
void RecordReader::readn(std::uint8_t* buf, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) buf[i] = readb();
}
std::uint16_t RecordReader::readw() {
    std::uint16_t lo = readb();
    return static_cast<std::uint16_t>(lo | (readb() << 8));
}
std::uint16_t RecordReader::readidx() {
    std::uint16_t b = readb();
    if (b & 0x80) return static_cast<std::uint16_t>(((b & 0x7F) << 8) | readb());
    return b;
}
std::uint32_t RecordReader::readdw() {
    std::uint32_t lo = readw();
    return lo | (static_cast<std::uint32_t>(readw()) << 16);
}
std::uint32_t RecordReader::readsize() {
    std::uint8_t b = readb();
    if (b < 0x80) return b;
    if (b == 0x81) return readw();
    if (b == 0x84) { std::uint32_t lo = readw(); return lo | (static_cast<std::uint32_t>(readb()) << 16); }
    if (b == 0x88) return readdw();
    fail(23);
}
std::string RecordReader::readname() {
    std::size_t n = readb();
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(readb());
    return s;
}
void RecordReader::chksum() {
    readb();
    if (rec_left != 0) fail(flavor_ == Flavor::Linker ? 23 : 12);
    if (rec_chksum != 0 && !rec_is_coment) fail(flavor_ == Flavor::Linker ? 6 : 12);
}
void RecordReader::skip_rec() {
    while (rec_left > 1) readb();
    chksum();
}

char up_char(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool name_eq(std::string_view a, std::string_view b, bool case_flag) {
    if (a.size() != b.size()) return false;
    return case_flag ? a == b : !mem_ne_ci(a, b);
}
bool mem_ne(std::string_view a, std::string_view b) { return a != b; }
bool mem_ne_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return true;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (up_char(a[i]) != up_char(b[i])) return true;
    return false;
}

}  // namespace zc

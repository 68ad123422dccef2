// Test support: the record builder and the record splitter.
#include "support/omf_builder.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace omftest {

// Values below 0x80 take one byte. Larger ones take two, high byte first, with the top bit of the
// first as the marker: 0x123 becomes 0x81 0x23. Fifteen bits fit, so v must not exceed 0x7FFF.
// BodyReader::idx reverses this.
Rec& Rec::idx(unsigned v) {
    if (v < 0x80) return b(v);
    b(0x80 | ((v >> 8) & 0x7F));
    return b(v & 0xFF);
}

// The count is a single byte, so a name may have at most 255 characters.
Rec& Rec::name(std::string_view s) {
    b(static_cast<unsigned>(s.size()));
    return str(s);
}

Bytes Rec::bytes() const {
    Bytes out;
    // The length field counts the checksum byte but not the type and length bytes.
    std::size_t len = body_.size() + 1;
    out.push_back(type_);
    out.push_back(static_cast<std::uint8_t>(len & 0xFF));
    out.push_back(static_cast<std::uint8_t>((len >> 8) & 0xFF));
    out.insert(out.end(), body_.begin(), body_.end());
    unsigned sum = 0;
    for (auto x : out) sum += x;
    // The checksum brings the sum of the whole record to 0 modulo 256, which split_records tests.
    // A sum of 0xC5 gives 0x3B.
    out.push_back(static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF));
    return out;
}

Bytes Rec::bytes_bad_checksum() const {
    Bytes out = bytes();
    // The framing stays intact, so split_records still returns the record, with checksum_ok false.
    out.back() = static_cast<std::uint8_t>(out.back() + 1);
    return out;
}

Rec theadr(std::string_view n) { return Rec(THEADR).name(n); }
Rec lheadr(std::string_view n) { return Rec(LHEADR).name(n); }

Rec lnames(std::initializer_list<std::string_view> names) {
    Rec r(LNAMES);
    for (auto n : names) r.name(n);
    return r;
}

Rec segdef(unsigned acbp_byte, unsigned length, unsigned seg_name, unsigned cls_name, unsigned ovl_name) {
    Rec r(SEGDEF);
    r.b(acbp_byte).w(length).idx(seg_name).idx(cls_name).idx(ovl_name);
    return r;
}

Rec pubdef(unsigned grp, unsigned seg, std::initializer_list<std::pair<std::string_view, unsigned>> pubs,
           unsigned frame) {
    Rec r(PUBDEF);
    r.idx(grp).idx(seg);
    // The frame word is present only when both indexes are 0; writing it otherwise would shift the
    // fields after it.
    if (grp == 0 && seg == 0) r.w(frame);
    for (auto& [n, off] : pubs) r.name(n).w(off).idx(0);
    return r;
}

Rec extdef(std::initializer_list<std::string_view> names) {
    Rec r(EXTDEF);
    for (auto n : names) r.name(n).idx(0);
    return r;
}

Rec ledata(unsigned seg, unsigned offset, const Bytes& data) {
    Rec r(LEDATA);
    r.idx(seg).w(offset).raw(data);
    return r;
}

Rec pedata(unsigned frame, unsigned offset, const Bytes& data) {
    Rec r(PEDATA);
    // The offset is one byte here, not the word that ledata writes.
    r.w(frame).b(offset).raw(data);
    return r;
}

Rec modend_plain() { return Rec(MODEND).b(0x00); }

Rec modend_phys(unsigned frame, unsigned offset) { return Rec(MODEND).b(0xC0).w(frame).w(offset); }

Split split_records(const Bytes& data) {
    Split s;
    std::size_t pos = 0;
    while (pos < data.size()) {
        if (pos + 3 > data.size()) {
            s.ok = false;
            break;
        }
        std::size_t len = data[pos + 1] | (data[pos + 2] << 8);
        // A length of 0 leaves no room for the checksum and would put the end of the body before
        // its start. Zero padding after the last record also stops here, with ok false.
        if (len == 0 || pos + 3 + len > data.size()) {
            s.ok = false;
            break;
        }
        ParsedRec r;
        r.type = data[pos];
        r.offset = pos;
        // The end bound leaves out the checksum: a len of 3 gives a two-byte body.
        r.body.assign(data.begin() + static_cast<long>(pos + 3), data.begin() + static_cast<long>(pos + 2 + len));
        unsigned sum = 0;
        for (std::size_t i = pos; i < pos + 3 + len; ++i) sum += data[i];
        r.checksum_ok = (sum & 0xFF) == 0;
        s.recs.push_back(std::move(r));
        pos += 3 + len;
    }
    return s;
}

// Past the end this yields 0 and sets a flag that stays set. The other reads all go through here,
// so one overrun() check after a series of them is enough.
unsigned BodyReader::b() {
    if (pos_ >= b_.size()) {
        overrun_ = true;
        return 0;
    }
    return b_[pos_++];
}

unsigned BodyReader::w() {
    // The low byte is read in its own statement because the operands of | have no fixed evaluation
    // order.
    unsigned lo = b();
    return lo | (b() << 8);
}

std::uint32_t BodyReader::dw() {
    std::uint32_t lo = w();
    return lo | (static_cast<std::uint32_t>(w()) << 16);
}

unsigned BodyReader::idx() {
    unsigned v = b();
    if (v & 0x80) v = ((v & 0x7F) << 8) | b();
    return v;
}

std::string BodyReader::name() {
    unsigned n = b();
    std::string s;
    for (unsigned i = 0; i < n; ++i) s.push_back(static_cast<char>(b()));
    return s;
}

// The result has n bytes even on overrun, with zeros for the missing ones.
Bytes BodyReader::take(std::size_t n) {
    Bytes out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(b()));
    return out;
}

std::string expand_tabs(std::string_view text) {
    std::string out;
    std::size_t col = 0;
    for (char c : text) {
        if (c == '\t') {
            // The body runs before the test, so a tab at column 8 gives eight spaces, and one at
            // column 3 gives five.
            do {
                out += ' ';
                ++col;
            } while (col % 8 != 0);
        } else {
            out += c;
            col = c == '\n' ? 0 : col + 1;
        }
    }
    return out;
}

void write_file(const std::string& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives the same result as an empty one.
    if (!f) return {};
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string temp_dir(const std::string& tag) {
    namespace fs = std::filesystem;
    // No '-' in the path: the linker's command language splits names there.
    std::string t = tag;
    for (char& c : t)
        if (c == '-') c = '_';
    // The process id keeps concurrent test processes apart. Within one process, a repeated tag
    // names the same directory and wipes its earlier contents.
    fs::path p = fs::temp_directory_path() / ("zoltest_" + std::to_string(::getpid()) + "_" + t);
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

}  // namespace omftest

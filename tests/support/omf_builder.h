// Test support: builds OMF-86 records, modules and files with correct
// lengths and checksums, and splits files back into checked records.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/omf/omf.h"

namespace omftest {

using Bytes = std::vector<std::uint8_t>;

// Record type bytes: the names of common/omf/omf.h.
using enum omf::RecType;

// One record body under construction.  `bytes()` gives the framed record:
// type, 16-bit length (body + checksum), body, checksum.
class Rec {
public:
    explicit Rec(std::uint8_t type) : type_(type) {}
    Rec& b(unsigned v) { body_.push_back(static_cast<std::uint8_t>(v)); return *this; }
    Rec& w(unsigned v) { b(v & 0xFF); return b((v >> 8) & 0xFF); }
    Rec& whi(unsigned v) { b((v >> 8) & 0xFF); return b(v & 0xFF); }
    Rec& dw(std::uint32_t v) { w(v & 0xFFFF); return w(v >> 16); }
    Rec& idx(unsigned v);                    // OMF index field
    Rec& name(std::string_view s);           // counted name
    Rec& raw(const Bytes& v) { body_.insert(body_.end(), v.begin(), v.end()); return *this; }
    Rec& raw(std::initializer_list<int> v) { for (int x : v) b(static_cast<unsigned>(x)); return *this; }
    Rec& str(std::string_view s) { for (char c : s) b(static_cast<unsigned char>(c)); return *this; }
    const Bytes& body() const { return body_; }
    std::uint8_t type() const { return type_; }
    Bytes bytes() const;                     // framed, checksum correct
    Bytes bytes_bad_checksum() const;        // framed, checksum off by one
    operator Bytes() const { return bytes(); }

private:
    std::uint8_t type_;
    Bytes body_;
};

// Appends records into one file image.
class Image {
public:
    Image& add(const Bytes& r) { data.insert(data.end(), r.begin(), r.end()); return *this; }
    Image& add(const Rec& r) { return add(r.bytes()); }
    Image& pad_to(std::size_t n) { if (data.size() < n) data.resize(n, 0); return *this; }
    Bytes data;
};

// Frequently used records.
Rec theadr(std::string_view name);
Rec lheadr(std::string_view name);
Rec lnames(std::initializer_list<std::string_view> names);
// SEGDEF with a plain (non-absolute) ACBP.
Rec segdef(unsigned acbp, unsigned length, unsigned seg_name, unsigned cls_name, unsigned ovl_name);
Rec pubdef(unsigned grp, unsigned seg, std::initializer_list<std::pair<std::string_view, unsigned>> pubs,
           unsigned frame = 0);
Rec extdef(std::initializer_list<std::string_view> names);
Rec ledata(unsigned seg, unsigned offset, const Bytes& data);
Rec pedata(unsigned frame, unsigned offset, const Bytes& data);
Rec modend_plain();                          // MODEND, non-main, no start
Rec modend_phys(unsigned frame, unsigned offset);  // main with physical start

// ACBP byte from its fields.
constexpr unsigned acbp(unsigned align, unsigned combine, bool big = false, bool page = false) {
    return (align << 5) | (combine << 2) | (big ? 2u : 0u) | (page ? 1u : 0u);
}

// A record as read back from a file.
struct ParsedRec {
    std::uint8_t type = 0;
    std::size_t offset = 0;      // file offset of the type byte
    Bytes body;                  // without the checksum byte
    bool checksum_ok = false;
};

// Splits an image into records; `ok` is false when a record runs past the
// end of the data (the records before it are still returned).
struct Split {
    std::vector<ParsedRec> recs;
    bool ok = true;
};
Split split_records(const Bytes& data);

// Cursor over a record body.
class BodyReader {
public:
    explicit BodyReader(const Bytes& b) : b_(b) {}
    bool at_end() const { return pos_ >= b_.size(); }
    std::size_t left() const { return b_.size() - pos_; }
    unsigned b();
    unsigned w();
    std::uint32_t dw();
    unsigned idx();
    std::string name();
    Bytes take(std::size_t n);
    bool overrun() const { return overrun_; }

private:
    const Bytes& b_;
    std::size_t pos_ = 0;
    bool overrun_ = false;
};

// A print file's text with every TAB expanded to the next multiple of 8,
// so tests can compare columns.
std::string expand_tabs(std::string_view text);

// Files for tests.
void write_file(const std::string& path, const Bytes& data);
Bytes read_file(const std::string& path);
// A fresh empty directory under the build tree for one test.
std::string temp_dir(const std::string& tag);

}  // namespace omftest

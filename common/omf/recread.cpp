// Object record reading: the input read whole, the file cache, the record field readers.
#include "common/omf/recread.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/omf/messages.h"
#include "common/omf/omf.h"

namespace zc {

namespace {

int exit_status(Flavor f) { return f == Flavor::Linker ? 2 : 1; }

}  // namespace

RecordReader::RecordReader(Flavor f) : flavor_(f) {}

// ---------------------------------------------------------------- input file

const FileCache::Entry* FileCache::find(const std::string& asked) const {
    // next_ points at the entry after the last one found, so a pass that asks for the names in the
    // order they were added costs one string comparison a file and no map lookup.
    if (next_ < order_.size() && order_[next_]->first == asked) return &order_[next_++]->second.entry;
    auto it = map_.find(asked);
    if (it == map_.end()) return nullptr;
    // A lookup out of order moves the guess along with it: a hit on the entry with seq 4 makes
    // next_ 5.
    next_ = it->second.seq + 1;
    return &it->second.entry;
}

const FileCache::Entry& FileCache::add(const std::string& asked, Entry e) {
    auto [it, fresh] = map_.try_emplace(asked);
    if (fresh) {
        it->second.seq = order_.size();
        order_.push_back(&*it);
    } else {
        // A name added again keeps its seq and its place in order_; only its bytes are exchanged,
        // so the old size leaves the total first.
        total_ -= it->second.entry.bytes.size();
    }
    // Counted before the move below, which takes the bytes out of e.
    total_ += e.bytes.size();
    it->second.entry = std::move(e);
    return it->second.entry;
}

// Copies nothing: data_ points into the entry, which must outlive the reading. next_ + left_
// equals len_ from here on, until a read at the end sets left_ to -1.
void RecordReader::mem_open(const FileCache::Entry& e) {
    mem_ = &e;
    data_ = e.bytes.data();
    len_ = e.bytes.size();
    next_ = 0;
    left_ = static_cast<long>(len_);
    pos_ = 0;
}

void RecordReader::reset() {
    mem_ = nullptr;
    own_ = FileCache::Entry{};
    close_failed_ = false;
    data_ = nullptr;
    len_ = 0;
    next_ = 0;
    left_ = 0;
    pos_ = 0;
}

void RecordReader::open_file(zsys::File& f, const std::string& asked) {
    FileCache::Entry e;
    e.name = f.name();
    e.id = f.id();
    // A read that fails keeps the bytes before it: the input ends there.
    (void)f.read_rest(e.bytes);
    // A failed close is only remembered here; bf_close reports it, once the caller has finished
    // with the bytes.
    close_failed_ = !f.close();
    if (cache && cache->fits(e.bytes.size())) {
        mem_open(cache->add(asked, std::move(e)));
    } else {
        // Moved into own_ before mem_open, which keeps the address of the entry and of its bytes.
        own_ = std::move(e);
        mem_open(own_);
    }
}

bool RecordReader::bf_open(const std::string& name) {
    reset();
    if (cache) {
        // A hit opens no file, and reset has cleared close_failed_, so bf_close has no error to
        // report for it.
        if (const FileCache::Entry* e = cache->find(name)) {
            mem_open(*e);
            return true;
        }
    }
    zsys::File f;
    if (!f.open_read(name)) return false;
    open_file(f, name);
    return true;
}

bool RecordReader::bf_seek(std::uint32_t offset, bool relative) {
    if (!is_open()) return false;
    // The sum wraps at 32 bits, so a step back is passed as its two's complement: from pos_ 100,
    // offset 0xFFFFFFFC gives 96.
    std::uint32_t target = relative ? static_cast<std::uint32_t>(pos_ + offset) : offset;
    // The position keeps the target even past the end: in a 10-byte file a seek to 50 leaves pos_
    // 50, next_ 10 and left_ 0.
    pos_ = target;
    if (target < len_) {
        next_ = target;
        left_ = static_cast<long>(len_ - next_);
    } else {
        // At or past the end: the next read finds the end.
        next_ = len_;
        left_ = 0;
    }
    return true;
}

int RecordReader::getc_edge() {
    left_ = -1;
    return -1;
}

void RecordReader::bf_close() {
    if (!is_open()) return;
    // Saved first, since reset clears close_failed_.
    bool ok = !close_failed_;
    reset();
    if (ok || flavor_ == Flavor::Locator) return;
    if (on_close_error) on_close_error();
    if (console) console->write("--- close input file error ---\n");
    throw zsys::ExitRun{2};
}

bool RecordReader::is_open() const { return mem_ != nullptr; }
std::uint32_t RecordReader::position() const { return pos_; }

void RecordReader::bf_open_file(zsys::File f) {
    reset();
    if (!f.is_open()) return;
    const std::string asked = f.name();
    FileCache* kept = cache;
    // With no cache set, open_file keeps the bytes in own_, so the cache neither gains nor
    // replaces an entry for this file.
    cache = nullptr;
    open_file(f, asked);
    cache = kept;
}

std::optional<zsys::FileId> RecordReader::file_id() const {
    if (!mem_) return std::nullopt;
    return mem_->id;
}
const std::string& RecordReader::file_name() const {
    static const std::string none;
    return mem_ ? mem_->name : none;
}

// ---------------------------------------------------------------- record fields

void RecordReader::fail(int n) {
    // The handler may end the run by throwing; if it is unset or returns, the throw below does.
    // Either way no caller goes on after a failure.
    if (on_error) on_error(n);
    throw zsys::ExitRun{exit_status(flavor_)};
}

void RecordReader::fail_struct() { fail(flavor_ == Flavor::Linker ? int{lm::kBadObject} : int{vm::kBadInputModule}); }

std::uint8_t RecordReader::readtyp() {
    rec_chksum = 0;
    rec_left = 0;
    int c = bf_getc();
    if (c < 0) fail_struct();
    rec_type = static_cast<std::uint8_t>(c);
    // The type and the two length bytes count in the checksum but not in rec_left.
    rec_chksum = rec_type;
    rec_is_coment = flavor_ == Flavor::Linker && rec_type == omf::COMENT;
    return rec_type;
}

std::uint32_t RecordReader::readlen() {
    int lo = bf_getc();
    if (lo < 0) fail_struct();
    int hi = bf_getc();
    if (hi < 0) fail_struct();
    rec_chksum = static_cast<std::uint8_t>(rec_chksum + lo + hi);
    // Low byte first: 05 01 gives 261. The count includes the record's closing checksum byte.
    rec_left = static_cast<std::uint32_t>(lo | (hi << 8));
    return rec_left;
}

// The byte is taken from the file before the record's end is checked, so
// a field that reaches past its record fails with the input position after
// that byte (the position that error 23 shows).
std::uint8_t RecordReader::readb_edge() {
    if (left_ <= 0) fail_struct();
    std::uint8_t b = data_[next_++];
    --left_;
    ++pos_;
    if (rec_left == 0) fail_struct();
    --rec_left;
    rec_chksum = static_cast<std::uint8_t>(rec_chksum + b);
    return b;
}

// A null dst skips the bytes but still sums them, as chksum needs the whole record.
void RecordReader::take(std::uint8_t* dst, std::size_t n) {
    if (n > rec_left) {
        // As n single reads would: the rest of the record, then one byte
        // past it.
        take(dst, rec_left);
        readb();
        fail_struct();
    }
    while (n > 0) {
        if (left_ <= 0) fail_struct();
        // Limited to what the input holds: with n 10 and left_ 4, four bytes are taken and
        // counted, then the next turn fails at the end of the input.
        std::size_t m = std::min(n, static_cast<std::size_t>(left_));
        const std::uint8_t* src = data_ + next_;
        unsigned sum = 0;
        if (dst && m <= 16) {
            // A name or a short field: copied as it is summed.
            for (std::size_t i = 0; i < m; ++i) {
                dst[i] = src[i];
                sum += src[i];
            }
            dst += m;
        } else {
            for (std::size_t i = 0; i < m; ++i) sum += src[i];
            if (dst) {
                std::memcpy(dst, src, m);
                dst += m;
            }
        }
        rec_chksum = static_cast<std::uint8_t>(rec_chksum + sum);
        next_ += m;
        left_ -= static_cast<long>(m);
        pos_ += static_cast<std::uint32_t>(m);
        rec_left -= static_cast<std::uint32_t>(m);
        n -= m;
    }
}

std::uint16_t RecordReader::readw_edge() {
    // Two statements, because the order of two calls within one expression is not fixed.
    unsigned lo = readb();
    unsigned hi = readb();
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

std::uint32_t RecordReader::readdw() {
    std::uint32_t lo = readw();
    std::uint32_t hi = readw();
    return lo | (hi << 16);
}

// A first byte below 0x80 is the value itself; 81, 84 and 88 announce 2, 3 and 4 bytes, low byte
// first. So 84 56 34 12 gives 0x123456.
std::uint32_t RecordReader::readsize() {
    std::uint8_t b = readb();
    if (b < 0x80) return b;
    switch (b) {
    case 0x81:
        return readw();
    case 0x84: {
        std::uint32_t lo = readw();
        std::uint32_t hi = readb();
        return lo | (hi << 16);
    }
    case 0x88:
        return readdw();
    default:
        fail_struct();
    }
}

std::string RecordReader::readname() {
    std::size_t n = readb();
    std::string s(n, '\0');
    readn(reinterpret_cast<std::uint8_t*>(s.data()), n);
    return s;
}

// Reads the record's last byte, after which the sum of all its bytes must be 0 modulo 256: 8A 02
// 00 00 74 adds up to 0x100. Body bytes left unread fail first, as a bad structure.
void RecordReader::chksum() {
    readb();
    if (rec_left != 0) fail_struct();
    // In the linker a COMENT record may carry a wrong checksum; its length must still be right.
    if (rec_chksum != 0 && !rec_is_coment) fail(flavor_ == Flavor::Linker ? int{lm::kChecksum} : int{vm::kBadInputModule});
}

void RecordReader::skip_body() {
    // Leaves the checksum byte for chksum. The test also keeps the unsigned subtraction from
    // wrapping when rec_left is 0.
    if (rec_left > 1) take(nullptr, rec_left - 1);
}

void RecordReader::skip_rec() {
    if (rec_left > 1) take(nullptr, rec_left - 1);
    chksum();
}

// ---------------------------------------------------------------- names

char up_char(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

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

// Object record reading: the block-buffered input, the file cache, the record field readers.
#include "common/omf/recread.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/omf/messages.h"
#include "common/omf/omf.h"

namespace zc {

namespace {

constexpr std::size_t kBlock = 512;            // reads start on block boundaries
constexpr std::size_t kFirstChunk = 8 * kBlock;
constexpr std::size_t kMaxChunk = 128 * kBlock;

int exit_status(Flavor f) { return f == Flavor::Linker ? 2 : 1; }

}  // namespace

// The block buffer grows with the reads, so opening a file costs nothing
// until it is read.
RecordReader::RecordReader(Flavor f) : flavor_(f) {}

// ---------------------------------------------------------------- buffered input file

const FileCache::Entry* FileCache::find(const std::string& asked) const {
    if (next_ < order_.size() && order_[next_]->first == asked) return &order_[next_++]->second.entry;
    auto it = map_.find(asked);
    if (it == map_.end()) return nullptr;
    next_ = it->second.seq + 1;
    return &it->second.entry;
}

const FileCache::Entry& FileCache::add(const std::string& asked, Entry e) {
    auto [it, fresh] = map_.try_emplace(asked);
    if (fresh) {
        it->second.seq = order_.size();
        order_.push_back(&*it);
    } else {
        total_ -= it->second.entry.bytes.size();
    }
    total_ += e.bytes.size();
    it->second.entry = std::move(e);
    return it->second.entry;
}

void RecordReader::mem_open(const FileCache::Entry& e) {
    mem_ = &e;
    data_ = e.bytes.data();
    buf_off_ = 0;
    buf_len_ = e.bytes.size();
    next_ = 0;
    left_ = static_cast<long>(buf_len_);
    pos_ = 0;
    fpos_ = buf_len_;
}

void RecordReader::reset() {
    file_.close();  // a file still open is dropped quietly, as a new opening does
    next_ = 0;
    left_ = 0;
    pos_ = 0;
    buf_off_ = 0;
    buf_len_ = 0;
    fpos_ = 0;
    chunk_ = kFirstChunk;
    mem_ = nullptr;
    close_failed_ = false;
    data_ = nullptr;
}

bool RecordReader::bf_open(const std::string& name) {
    reset();
    if (cache) {
        if (const FileCache::Entry* e = cache->find(name)) {
            mem_open(*e);
            return true;
        }
    }
    if (!file_.open_read(name)) return false;
    const std::optional<std::uint64_t> size = file_.regular_size();
    if (cache && size && cache->fits(*size)) {
        // One read of one byte more than the size tells that the whole
        // file is there; a file that changes meanwhile is read as a file.
        FileCache::Entry e;
        e.name = file_.name();
        e.id = file_.id();
        e.bytes.allocate(static_cast<std::size_t>(*size) + 1);
        long n = file_.read_some(e.bytes.data(), e.bytes.size());
        if (n == static_cast<long>(*size)) {
            e.bytes.shrink(static_cast<std::size_t>(*size));
            const FileCache::Entry& kept = cache->add(name, std::move(e));
            close_failed_ = !file_.close();
            mem_open(kept);
            return true;
        }
        if (!file_.seek(0)) left_ = -1;
    }
    return true;
}

bool RecordReader::bf_seek(std::uint32_t offset, bool relative) {
    if (!is_open()) return false;
    std::uint32_t target = relative ? static_cast<std::uint32_t>(pos_ + offset) : offset;
    if (buf_len_ > 0 && target >= buf_off_ && target < buf_off_ + buf_len_) {
        // Still in the block at hand: no file access needed.
        next_ = static_cast<std::size_t>(target - buf_off_);
        left_ = static_cast<long>(buf_len_ - next_);
        pos_ = target;
        return true;
    }
    if (mem_) {
        // At or past the end of a kept file: the next read finds the end.
        next_ = buf_len_;
        left_ = 0;
        pos_ = target;
        return true;
    }
    std::uint64_t block = target - target % kBlock;
    if (!file_.seek(block)) return false;
    fpos_ = block;
    pos_ = target;
    left_ = 0;
    next_ = 0;
    buf_len_ = 0;
    chunk_ = kFirstChunk;
    return true;
}

// Loads the block that holds the byte at `pos_`.  The descriptor stands at
// `fpos_`, at most one block before it (a seek leaves it on the block
// boundary below its target; sequential reading leaves it at `pos_`).
bool RecordReader::refill() {
    if (mem_ || !file_.is_open()) {
        left_ = -1;
        return false;
    }
    if (pos_ < fpos_ || pos_ - fpos_ >= kBlock) {
        std::uint64_t block = pos_ - pos_ % kBlock;
        if (!file_.seek(block)) {
            left_ = -1;
            buf_len_ = 0;
            return false;
        }
        fpos_ = block;
    }
    std::size_t k = static_cast<std::size_t>(pos_ - fpos_);
    buf_off_ = fpos_;
    if (buf_.size() < chunk_) buf_.resize(chunk_);
    data_ = buf_.data();
    // One read: a short count is no end of file, the next refill goes on
    // from there (a small file costs a single read).
    long n = file_.read_some(buf_.data(), chunk_);
    while (n > 0 && static_cast<std::size_t>(n) <= k) {
        long more = file_.read_some(buf_.data() + n, chunk_ - static_cast<std::size_t>(n));
        if (more <= 0) {
            if (more < 0) n = -1;
            break;
        }
        n += more;
    }
    if (n < 0) {
        buf_len_ = 0;
        left_ = -1;
        return false;
    }
    buf_len_ = static_cast<std::size_t>(n);
    fpos_ += buf_len_;
    chunk_ = std::min(chunk_ * 2, kMaxChunk);
    if (buf_len_ <= k) {
        left_ = -1;
        return false;
    }
    next_ = k;
    left_ = static_cast<long>(buf_len_ - k);
    return true;
}

int RecordReader::getc_edge() {
    if (left_ < 0) return -1;
    if (left_ == 0 && !refill()) return -1;
    ++pos_;
    --left_;
    return data_[next_++];
}

void RecordReader::bf_close() {
    if (!is_open()) return;
    bool ok = mem_ ? !close_failed_ : file_.close();
    mem_ = nullptr;
    close_failed_ = false;
    next_ = 0;
    left_ = 0;
    pos_ = 0;
    buf_len_ = 0;
    fpos_ = 0;
    if (ok || flavor_ == Flavor::Locator) return;
    if (on_close_error) on_close_error();
    if (console) console->write("--- close input file error ---\n");
    throw zsys::ExitRun{2};
}

bool RecordReader::is_open() const { return mem_ != nullptr || file_.is_open(); }
std::uint32_t RecordReader::position() const { return pos_; }

void RecordReader::bf_open_file(zsys::File f) {
    reset();
    file_ = std::move(f);
    if (file_.is_open() && !file_.seek(0)) left_ = -1;
}

zsys::File RecordReader::dup_file() const {
    if (mem_ || !file_.regular_size()) return zsys::File();
    return file_.duplicate();
}

std::optional<zsys::FileId> RecordReader::file_id() const { return mem_ ? mem_->id : file_.id(); }
const std::string& RecordReader::file_name() const { return mem_ ? mem_->name : file_.name(); }

// ---------------------------------------------------------------- record fields

void RecordReader::fail(int n) {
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
    rec_left = static_cast<std::uint32_t>(lo | (hi << 8));
    return rec_left;
}

// The byte is taken from the file before the record's end is checked, so
// a field that reaches past its record fails with the input position after
// that byte (the position that error 23 shows).
std::uint8_t RecordReader::readb_edge() {
    if (left_ <= 0 && (left_ < 0 || !refill())) fail_struct();
    std::uint8_t b = data_[next_++];
    --left_;
    ++pos_;
    if (rec_left == 0) fail_struct();
    --rec_left;
    rec_chksum = static_cast<std::uint8_t>(rec_chksum + b);
    return b;
}

void RecordReader::take(std::uint8_t* dst, std::size_t n) {
    if (n > rec_left) {
        // As n single reads would: the rest of the record, then one byte
        // past it.
        take(dst, rec_left);
        readb();
        fail_struct();
    }
    while (n > 0) {
        if (left_ <= 0 && (left_ < 0 || !refill())) fail_struct();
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
    unsigned lo = readb();
    unsigned hi = readb();
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

std::uint32_t RecordReader::readdw() {
    std::uint32_t lo = readw();
    std::uint32_t hi = readw();
    return lo | (hi << 16);
}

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

void RecordReader::chksum() {
    readb();
    if (rec_left != 0) fail_struct();
    if (rec_chksum != 0 && !rec_is_coment) fail(flavor_ == Flavor::Linker ? int{lm::kChecksum} : int{vm::kBadInputModule});
}

void RecordReader::skip_body() {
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

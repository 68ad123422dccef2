// Object record writing: the output buffer, record framing with length and
// checksum, the field writers.
#include "common/omf/recwrite.h"

#include <algorithm>

#include "common/omf/messages.h"
#include "common/omf/omf.h"

namespace zc {

namespace {

// Compared only in end_record, after a record is complete, so the buffer can grow past this by
// nearly one full record before it is written.
constexpr std::size_t kFlushAt = 64 * 1024;

}  // namespace

RecordWriter::RecordWriter(Flavor f) : flavor_(f) {}

// Needs no code of its own: destroying file_ finishes an output still open without completing it,
// so its temporary is unlinked.
RecordWriter::~RecordWriter() = default;

// An output still open is completed first by close(), which may end the run through write_failed.
// Clearing failed_ afterwards makes the writer usable again after an earlier failure, and
// resetting file_pos_ makes stream offsets start at 0 for the new file.
bool RecordWriter::of_create(const std::string& name) {
    close();
    out_.clear();
    rec_start_ = 0;
    rec_sum_ = 0;
    file_pos_ = 0;
    failed_ = false;
    moved_ = false;
    return file_.create(name);
}

bool RecordWriter::is_open() const { return file_.is_open(); }
const std::string& RecordWriter::file_name() const { return file_.name(); }
std::optional<zsys::FileId> RecordWriter::file_id() const { return file_.id(); }

bool RecordWriter::close() {
    if (failed_) {
        file_.discard();
        return false;
    }
    if (!file_.is_open()) return true;
    out_.resize(rec_start_);            // a record never ended is not written
    flush_out();
    // Closing is also where the temporary is renamed over its target, so a failure here counts as
    // a write failure although all bytes were accepted.
    if (!file_.close()) write_failed();
    out_.clear();
    rec_start_ = 0;
    rec_sum_ = 0;
    return true;
}

void RecordWriter::discard() {
    file_.discard();
    out_.clear();
    rec_start_ = 0;
    rec_sum_ = 0;
}

// ---------------------------------------------------------------- failures

void RecordWriter::fatal(std::function<void()>& hook, const char* linker_text, const char* locator_text,
                         bool name_file) {
    // Set before the hook runs, so a close() reached from the hook or later returns false instead
    // of flushing again.
    failed_ = true;
    out_.clear();
    rec_start_ = 0;
    rec_sum_ = 0;
    const std::string name = file_.name();
    // Taken before the discard, whose own close of the descriptor could store a different errno.
    const int err = file_.error();
    // The output is not completed: its temporary goes, and whatever file
    // its name denotes keeps what it had.
    file_.discard();
    if (hook) hook();
    if (console) {
        console->write(flavor_ == Flavor::Linker ? linker_text : locator_text);
        if (name_file) console->write(failed_file_line(flavor_, name, err));
    }
    throw zsys::ExitRun{flavor_ == Flavor::Linker ? 2 : 1};
}

void RecordWriter::write_failed() {
    fatal(on_write_error, " ERROR : WRITE ERROR OR MEMORY OVERFLOW \n",
          "\a\a\a ERROR : MEMORY OVERFLOW OR WRITE ERROR\n", true);
}

void RecordWriter::too_long() {
    fatal(on_too_long, " ERROR : OUTPUT RECORD TOO LONG \n", "\a\a\a ERROR : OUTPUT RECORD TOO LONG\n", false);
}

void RecordWriter::flush_out() {
    if (failed_ || rec_start_ == 0) return;
    if (!file_.is_open()) {
        // Nothing to write to: what is put is dropped.
        out_.erase(out_.begin(), out_.begin() + static_cast<long>(rec_start_));
        rec_start_ = 0;
        return;
    }
    restore();
    if (!file_.write(out_.data(), rec_start_)) write_failed();
    // Advances by exactly what leaves out_, so position() gives the same value before and after a
    // flush.
    file_pos_ += static_cast<std::uint32_t>(rec_start_);
    out_.erase(out_.begin(), out_.begin() + static_cast<long>(rec_start_));
    rec_start_ = 0;
}

// ---------------------------------------------------------------- putting

void RecordWriter::put_word_hi(std::uint16_t v) {
    // High byte first, the reverse of put_word: 0x1234 goes out as 12 34.
    put_byte(static_cast<std::uint8_t>(v >> 8));
    put_byte(static_cast<std::uint8_t>(v & 0xFF));
}

void RecordWriter::put_bytes(const std::uint8_t* p, std::size_t n) {
    if (n == 0) return;
    // Compared with the room left rather than by adding n, so a huge n cannot wrap. The
    // subtraction cannot wrap either, as no put lets the record pass kMaxRecord.
    if (n > kMaxRecord - (out_.size() - rec_start_)) too_long();
    out_.insert(out_.end(), p, p + n);
    // Summed in a local: a byte pointer may alias the member, which would
    // then be stored back at every byte.
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += p[i];
    rec_sum_ += sum;
}

void RecordWriter::put_name(std::string_view s) {
    put_byte(static_cast<std::uint8_t>(s.size()));
    put_bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

void RecordWriter::end_record() {
    if (out_.size() == rec_start_) return;      // no record begun
    // A record with less than its type and length field is padded to three bytes; the zeros leave
    // rec_sum_ correct.
    if (out_.size() - rec_start_ < 3) out_.resize(rec_start_ + 3, 0);
    std::uint8_t* rec = out_.data() + rec_start_;
    // Type and length field are not counted but the coming checksum byte is: with 4 body bytes the
    // record holds 7, and the length is 5. At kMaxRecord this gives 0xFFFF, the most the field can
    // hold.
    std::size_t len = out_.size() - rec_start_ - 2;  // body and checksum byte
    // The length field goes in whatever was put as its placeholder.
    rec_sum_ -= rec[1] + rec[2];
    rec[1] = static_cast<std::uint8_t>(len & 0xFF);
    rec[2] = static_cast<std::uint8_t>(len >> 8);
    rec_sum_ += rec[1] + rec[2];
    // Makes all bytes of the record, checksum included, add up to 0 modulo 256: a sum of 0x1F3
    // gives 0x0D, and a low byte of 0 gives 0. It is pushed directly, bypassing the put_byte
    // limit, which leaves room for it.
    out_.push_back(static_cast<std::uint8_t>(0x100 - (rec_sum_ & 0xFF)));
    rec_start_ = out_.size();
    rec_sum_ = 0;
    if (rec_start_ >= kFlushAt) flush_out();
}

std::uint32_t RecordWriter::position() const {
    return file_pos_ + static_cast<std::uint32_t>(out_.size());
}

// ---------------------------------------------------------------- patching

bool RecordWriter::handed_out(std::uint32_t offset, std::size_t n) const {
    // The offset is tested first so that the subtraction cannot wrap. Patches outside this range
    // are silently ignored by the callers.
    return !failed_ && offset <= position() && n <= position() - offset;
}

void RecordWriter::access(std::uint32_t offset, std::uint8_t* data, std::size_t n, bool write) {
    std::size_t done = 0;
    // Bytes below file_pos_ are already in the file, the rest are still in out_, whose index 0 is
    // stream offset file_pos_. A range may straddle both, the loop continuing where the file part
    // stopped.
    if (offset < file_pos_) {
        std::size_t in_file = std::min<std::size_t>(n, file_pos_ - offset);
        moved_ = true;
        if (!file_.seek(offset)) write_failed();
        if (write) {
            if (!file_.write(data, in_file)) write_failed();
        } else if (file_.read(data, in_file) != static_cast<long>(in_file)) {
            write_failed();
        }
        done = in_file;
    }
    for (; done < n; ++done) {
        std::size_t i = offset + done - file_pos_;
        if (write) {
            // The current record's sum follows the change, so end_record forms the right checksum.
            // A negative difference wraps in the unsigned sum, which does no harm as only its low
            // byte is used.
            if (i >= rec_start_) rec_sum_ += data[done] - out_[i];
            out_[i] = data[done];
        } else {
            data[done] = out_[i];
        }
    }
}

// The next block must be written at file_pos_, so a descriptor moved by access has to return there
// first.
void RecordWriter::restore() {
    if (!moved_) return;
    if (!file_.seek(file_pos_)) write_failed();
    moved_ = false;
}

void RecordWriter::patch_with_checksum(std::uint32_t offset, const std::uint8_t* bytes, std::size_t n,
                                       std::uint32_t checksum_offset) {
    // In the record still being put, the checksum is yet to be formed from
    // the patched bytes; in an ended record it is corrected.
    bool ended = offset < file_pos_ + rec_start_;
    if (!handed_out(offset, n) || (ended && !handed_out(checksum_offset, 1))) return;
    // Holds the bytes being replaced; n must not exceed 4, and the callers pass 1 or 4.
    std::uint8_t old[4];
    access(offset, old, n, false);
    unsigned delta = 0;
    for (std::size_t i = 0; i < n; ++i) delta += static_cast<unsigned>(bytes[i]) - old[i];
    std::uint8_t fresh[4];
    std::copy(bytes, bytes + n, fresh);
    access(offset, fresh, n, true);
    if (ended) {
        std::uint8_t cks;
        access(checksum_offset, &cks, 1, false);
        // Lowering the checksum by what the bytes gained keeps the record's total at 0 modulo 256:
        // 0x10 patched to 0x13 turns a checksum of 0x40 into 0x3D.
        cks = static_cast<std::uint8_t>(cks - delta);
        access(checksum_offset, &cks, 1, true);
    }
    restore();
}

void RecordWriter::patch_word(std::uint32_t offset, std::uint16_t v) {
    if (!handed_out(offset, 2)) return;
    std::uint8_t b[2] = {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)};
    access(offset, b, 2, true);
    restore();
}

void RecordWriter::patch_byte(std::uint32_t offset, std::uint8_t b, std::uint32_t distance) {
    // For the linker, distance is the number of bytes between the patched byte and the checksum:
    // offset 100 with distance 3 gives 104. The locator ignores it and takes exactly one byte in
    // between.
    std::uint32_t cks = flavor_ == Flavor::Linker ? offset + 1 + distance : offset + 2;
    patch_with_checksum(offset, &b, 1, cks);
}

void RecordWriter::patch_dword(std::uint32_t offset, std::uint32_t v) {
    std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                         static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    // The checksum must lie 20 bytes after the first patched byte, so this fits only records with
    // 16 bytes between the dword and their checksum.
    patch_with_checksum(offset, b, 4, offset + 20);
}

}  // namespace zc

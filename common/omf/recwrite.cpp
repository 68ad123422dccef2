#include "common/omf/recwrite.h"

namespace zc {

RecordWriter::RecordWriter(Flavor f) : flavor_(f) {}

bool RecordWriter::of_create(const std::string& name) {
    rec_.clear(); out_.clear(); file_pos_ = 0;
    return file_.create(name);
}
bool RecordWriter::is_open() const { return file_.is_open(); }
const std::string& RecordWriter::file_name() const { return file_.name(); }
std::optional<zsys::FileId> RecordWriter::file_id() const { return file_.id(); }
bool RecordWriter::close() {
    bool ok = true;
    if (!out_.empty()) { ok = file_.write(out_.data(), out_.size()); file_pos_ += out_.size(); out_.clear(); }
    return file_.close() && ok;
}
void RecordWriter::put_byte(std::uint8_t b) { rec_.push_back(b); }
void RecordWriter::put_word(std::uint16_t v) { put_byte(v & 0xFF); put_byte(v >> 8); }
void RecordWriter::put_word_hi(std::uint16_t v) { put_byte(v >> 8); put_byte(v & 0xFF); }
void RecordWriter::put_index(std::uint16_t v) { if (v < 128) put_byte(static_cast<std::uint8_t>(v)); else put_word_hi(v | 0x8000); }
void RecordWriter::put_dword(std::uint32_t v) { put_word(v & 0xFFFF); put_word(v >> 16); }
void RecordWriter::put_bytes(const std::uint8_t* p, std::size_t n) { rec_.insert(rec_.end(), p, p + n); }
void RecordWriter::put_name(std::string_view s) {
    put_byte(static_cast<std::uint8_t>(s.size()));
    put_bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}
void RecordWriter::end_record() {
    std::size_t len = rec_.size() - 2;
    if (rec_.size() >= 3) { rec_[1] = len & 0xFF; rec_[2] = (len >> 8) & 0xFF; }
    std::uint8_t sum = 0;
    for (auto c : rec_) sum = static_cast<std::uint8_t>(sum + c);
    rec_.push_back(static_cast<std::uint8_t>(-sum));
    out_.insert(out_.end(), rec_.begin(), rec_.end());
    rec_.clear();
}
std::uint32_t RecordWriter::position() const { return static_cast<std::uint32_t>(file_pos_ + out_.size() + rec_.size()); }
void RecordWriter::patch_word(std::uint32_t, std::uint16_t) {}
void RecordWriter::patch_byte(std::uint32_t, std::uint8_t, std::uint32_t) {}
void RecordWriter::patch_dword(std::uint32_t, std::uint32_t) {}

}  // namespace zc

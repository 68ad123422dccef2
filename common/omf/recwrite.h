// Object record writing: records are begun with put_byte(type) and
// put_word(0), filled with the put_ routines and completed by end_record,
// which fills in the length and the checksum.  Ended records are collected
// and written in large blocks; the patch routines reach bytes both in the
// file and still in the collection.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/omf/flavor.h"
#include "common/omf/omf.h"
#include "common/sysio.h"

namespace zc {

class RecordWriter {
public:
    explicit RecordWriter(Flavor f);

    // Creates the output through zsys::File::create: a regular file is
    // written to a temporary beside it and replaced at close.
    bool of_create(const std::string& name);
    bool is_open() const;
    const std::string& file_name() const;
    // The identity of the file being written (an output's temporary, which
    // the output has once it is closed).
    std::optional<zsys::FileId> file_id() const;
    // Writes what is ended and completes the output (the temporary renamed
    // over its name); a failure goes to on_write_error.  False when an
    // earlier failure already ended the output.
    bool close();
    // Ends the output without completing it: nothing more is written, the
    // temporary goes and the file the name denotes keeps what it had.
    void discard();
    // The errno of the output's last failure (0 while none).
    int error() const { return file_.error(); }

    void put_byte(std::uint8_t b) {
        if (out_.size() - rec_start_ >= kMaxRecord) too_long();
        out_.push_back(b);
        rec_sum_ += b;
    }
    void put_word(std::uint16_t v) {
        put_byte(static_cast<std::uint8_t>(v & 0xFF));
        put_byte(static_cast<std::uint8_t>(v >> 8));
    }
    void put_word_hi(std::uint16_t v);
    void put_index(std::uint16_t v) {
        // The bytes of omf::encode_index.
        if (omf::index_size(v) == 1) {
            put_byte(static_cast<std::uint8_t>(v));
        } else {
            put_byte(static_cast<std::uint8_t>(0x80 | (v >> 8)));
            put_byte(static_cast<std::uint8_t>(v & 0xFF));
        }
    }
    void put_dword(std::uint32_t v) {
        put_word(static_cast<std::uint16_t>(v & 0xFFFF));
        put_word(static_cast<std::uint16_t>(v >> 16));
    }
    void put_bytes(const std::uint8_t* p, std::size_t n);
    void put_name(std::string_view s);  // length byte, then the characters
    void end_record();

    std::uint32_t position() const;     // file offset of the next byte put

    void patch_word(std::uint32_t offset, std::uint16_t v);
    void patch_byte(std::uint32_t offset, std::uint8_t b, std::uint32_t distance);
    void patch_dword(std::uint32_t offset, std::uint32_t v);

    // Fatal hooks; must not return.  `on_write_error` for a failed write,
    // seek or close; `on_too_long` for a record whose body does not fit its
    // 16-bit length field.  Before either is called the output is
    // discarded (see discard).  Unset (or returning), the program's own
    // text goes to `console` (linker " ERROR : WRITE ERROR OR MEMORY
    // OVERFLOW ", locator three BELs and " ERROR : MEMORY OVERFLOW OR WRITE
    // ERROR") and the run ends with zsys::ExitRun (linker 2, locator 1).
    // After a failure the writer drops all further output and its close
    // reports nothing more.
    std::function<void()> on_write_error;
    std::function<void()> on_too_long;
    zsys::Console* console = nullptr;

    ~RecordWriter();                    // an output not closed is discarded
    RecordWriter(RecordWriter&&) = default;

    // Largest record (type, length field and body, without the checksum).
    static constexpr std::size_t kMaxRecord = 3 + 0xFFFF - 1;

private:
    void flush_out();
    [[noreturn]] void write_failed();
    [[noreturn]] void too_long();
    [[noreturn]] void fatal(std::function<void()>& hook, const char* linker_text, const char* locator_text,
                            bool name_file);
    // Whether the n bytes at a stream offset are handed out (ended or put).
    bool handed_out(std::uint32_t offset, std::size_t n) const;
    // Reads or writes handed-out bytes, in the file or in the pending
    // buffer; `restore` then puts the file back at the stream's end.
    void access(std::uint32_t offset, std::uint8_t* data, std::size_t n, bool write);
    void restore();
    void patch_with_checksum(std::uint32_t offset, const std::uint8_t* bytes, std::size_t n,
                             std::uint32_t checksum_offset);

    Flavor flavor_;
    zsys::File file_;
    // Ended records not yet written, then the current record from its type
    // byte on (starting at `rec_start_`).  Written in large blocks, and
    // only whole records.
    std::vector<std::uint8_t> out_;
    std::size_t rec_start_ = 0;
    unsigned rec_sum_ = 0;              // sum of the current record's bytes
    std::uint32_t file_pos_ = 0;        // bytes handed to the file so far
    bool failed_ = false;
    bool moved_ = false;                // the descriptor left its position
};

}  // namespace zc

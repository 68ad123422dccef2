// Object record writing: records are begun with put_byte(type) and
// put_word(0), filled with the put_ routines and completed by end_record,
// which fills in the length and the checksum.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/omf/flavor.h"
#include "common/sysio.h"

namespace zc {

class RecordWriter {
public:
    explicit RecordWriter(Flavor f);

    bool of_create(const std::string& name);
    bool is_open() const;
    const std::string& file_name() const;
    std::optional<zsys::FileId> file_id() const;
    bool close();                       // flushes; false on failure

    void put_byte(std::uint8_t b);
    void put_word(std::uint16_t v);
    void put_word_hi(std::uint16_t v);
    void put_index(std::uint16_t v);
    void put_dword(std::uint32_t v);
    void put_bytes(const std::uint8_t* p, std::size_t n);
    void put_name(std::string_view s);  // length byte, then the characters
    void end_record();

    std::uint32_t position() const;     // file offset of the next byte put
    void patch_word(std::uint32_t offset, std::uint16_t v);
    void patch_byte(std::uint32_t offset, std::uint8_t b, std::uint32_t distance);
    void patch_dword(std::uint32_t offset, std::uint32_t v);

    // Fatal hooks; must not return.  `on_write_error` for a failed write,
    // seek or close; `on_too_long` for a record whose body does not fit its
    // 16-bit length field.
    std::function<void()> on_write_error;
    std::function<void()> on_too_long;

private:
    Flavor flavor_;
    zsys::File file_;
    std::vector<std::uint8_t> rec_;     // current record
    std::vector<std::uint8_t> out_;     // finished records not yet written
    std::uint32_t file_pos_ = 0;        // bytes handed to the file so far
};

}  // namespace zc

// Object record reading: the input file and the record field reader.  An
// input is opened, read whole in one read and closed (small inputs are
// kept in a FileCache for later openings); fields are taken from its bytes
// as the parsers ask for them and never read beyond their record.  Every
// fault is fatal and goes to `on_error` (the linker sends it to its
// rec_err, error 23 or 6; the locator to error 12).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/omf/flavor.h"
#include "common/omf/omf.h"
#include "common/sysio.h"

namespace zc {

// Small input files kept whole after their first opening: a file that the
// command's test, the first pass and the second pass all read is opened and
// read once.  Entries keep their addresses; the budget bounds the memory.
class FileCache {
public:
    struct Entry {
        std::string name;                  // the name the file was found under
        std::optional<zsys::FileId> id;
        std::vector<std::uint8_t> bytes;
    };
    static constexpr std::uint64_t kMaxFile = 256 * 1024;
    static constexpr std::uint64_t kBudget = 16 * 1024 * 1024;

    // The entry of a file opened as `asked`, or null.  The passes open the
    // files in the order they were kept, so the entry after the last one
    // found is tried first.
    const Entry* find(const std::string& asked) const;
    // Whether a file of that size is kept.
    bool fits(std::uint64_t size) const { return size <= kMaxFile && total_ + size <= kBudget; }
    const Entry& add(const std::string& asked, Entry e);
    std::uint64_t bytes_kept() const { return total_; }

private:
    struct Slot {
        Entry entry;
        std::size_t seq = 0;   // place in order_
    };
    using Map = std::unordered_map<std::string, Slot>;
    Map map_;
    std::vector<const Map::value_type*> order_;   // the entries in the order kept
    mutable std::size_t next_ = 0;                 // where find looks first
    std::uint64_t total_ = 0;
};

class RecordReader {
public:
    explicit RecordReader(Flavor f);

    // Input file: opened, read whole and closed again at once; the bytes
    // are the cache's entry or the reader's own until bf_close.
    bool bf_open(const std::string& name);
    bool bf_seek(std::uint32_t offset, bool relative);
    int bf_getc() {                     // 0-255, or -1 at end / failure
        if (left_ > 0) {
            ++pos_;
            --left_;
            return data_[next_++];
        }
        return getc_edge();
    }
    // Ends the reading; the linker's failing close (of the descriptor, at
    // the opening) prints its text and ends the run through
    // `on_close_error`.
    void bf_close();
    bool is_open() const;
    std::uint32_t position() const;     // file offset of the next byte
    std::optional<zsys::FileId> file_id() const;
    const std::string& file_name() const;
    // Reads a file just opened (the locator's input, kept open by the
    // command's test) whole and closes it; its bytes are the reader's own
    // (the cache is neither asked nor filled).  Not open afterwards when
    // the file is not open.
    void bf_open_file(zsys::File f);

    // Record fields.
    std::uint8_t readtyp();
    std::uint32_t readlen();
    std::uint8_t readb() {
        // Inside the block and inside the record: the common case.
        if (left_ > 0 && rec_left > 0) {
            const std::uint8_t b = data_[next_++];
            --left_;
            ++pos_;
            --rec_left;
            rec_chksum = static_cast<std::uint8_t>(rec_chksum + b);
            return b;
        }
        return readb_edge();
    }
    void readn(std::uint8_t* buf, std::size_t n) {
        // A short field inside the block and inside the record: copied here.
        if (n <= 16 && n <= rec_left && static_cast<long>(n) <= left_) {
            const std::uint8_t* src = data_ + next_;
            unsigned sum = 0;
            for (std::size_t i = 0; i < n; ++i) {
                buf[i] = src[i];
                sum += src[i];
            }
            next_ += n;
            left_ -= static_cast<long>(n);
            pos_ += static_cast<std::uint32_t>(n);
            rec_left -= static_cast<std::uint32_t>(n);
            rec_chksum = static_cast<std::uint8_t>(rec_chksum + sum);
            return;
        }
        take(buf, n);
    }
    std::uint16_t readw() {
        // Both bytes inside the block and inside the record: the common case.
        if (left_ >= 2 && rec_left >= 2) {
            const std::uint8_t lo = data_[next_];
            const std::uint8_t hi = data_[next_ + 1];
            next_ += 2;
            left_ -= 2;
            pos_ += 2;
            rec_left -= 2;
            rec_chksum = static_cast<std::uint8_t>(rec_chksum + lo + hi);
            return static_cast<std::uint16_t>(lo | (hi << 8));
        }
        return readw_edge();
    }
    std::uint16_t readidx() {
        const std::uint8_t b = readb();
        if (omf::index_is_long(b)) return omf::index_value(b, readb());
        return b;
    }
    std::uint32_t readdw();
    std::uint32_t readsize();           // linker: COMDEF size field
    std::string readname();             // length byte, then the characters
    void chksum();
    void skip_rec();
    void skip_body();                   // reads the body up to its checksum byte

    // The body bytes of the record that follow, as they are (nothing is
    // read): at most rec_left of them, fewer at the end of the file.
    const std::uint8_t* ahead(std::size_t& n) const {
        n = left_ > 0 ? std::min<std::size_t>(rec_left, static_cast<std::size_t>(left_)) : 0;
        return data_ + next_;
    }

    std::uint8_t rec_type = 0;
    std::uint32_t rec_left = 0;         // body bytes left, checksum byte included
    std::uint8_t rec_chksum = 0;
    bool rec_is_coment = false;

    // Fault hook: called with the message number (linker 23 or 6, locator
    // 12); must not return.  Unset (or returning), the run ends with
    // zsys::ExitRun (linker 2, locator 1).
    std::function<void(int)> on_error;
    // Linker: a failing close of the input.  Unset (or returning),
    // "--- close input file error ---" goes to `console` and the run ends
    // with status 2.  The locator ignores a failing close.
    std::function<void()> on_close_error;

    // Where the default fault hooks write their text (may stay null).
    zsys::Console* console = nullptr;
    // Where small files are kept whole (may stay null: every file is read
    // from its descriptor).
    FileCache* cache = nullptr;

private:
    std::uint8_t readb_edge();                  // readb at the file's or the record's end
    std::uint16_t readw_edge();                 // readw near the file's or the record's end
    int getc_edge();                            // bf_getc at the end of the file
    [[noreturn]] void fail(int n);
    [[noreturn]] void fail_struct();            // 23 / 12
    // Copies (or, with dst null, skips) n body bytes.
    void take(std::uint8_t* dst, std::size_t n);

    // Reads an open file whole and closes it; its bytes go into the cache
    // (under the name asked) when they fit, else they are the reader's own.
    void open_file(zsys::File& f, const std::string& asked);
    // Reads from a file's bytes kept whole.
    void mem_open(const FileCache::Entry& e);
    // Forgets the file: the state before an opening.
    void reset();

    Flavor flavor_;
    const FileCache::Entry* mem_ = nullptr;  // the file being read: an entry of the cache, or own_
    FileCache::Entry own_;                   // the bytes of a file the cache does not keep
    bool close_failed_ = false;              // the file's descriptor failed to close
    const std::uint8_t* data_ = nullptr;     // the file's bytes
    std::size_t len_ = 0;                    // and their number
    std::size_t next_ = 0;              // index of the next byte
    long left_ = 0;                     // bytes after next_; <0 once the end was read past
    std::uint32_t pos_ = 0;
};

// Name comparisons.
char up_char(char c);
bool name_eq(std::string_view a, std::string_view b, bool case_flag);
bool mem_ne(std::string_view a, std::string_view b);
bool mem_ne_ci(std::string_view a, std::string_view b);

}  // namespace zc

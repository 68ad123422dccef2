// TULMA: the converter run, the record loop over the absolute module and the HEX lines.
#include "hexconv/hexconv.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tulma {

namespace {

constexpr unsigned kLheadr = 0x82, kRegint = 0x70, kModend = 0x8A, kPedata = 0x84, kPidata = 0x86,
                   kLedata = 0xA0, kLidata = 0xA2;

constexpr std::size_t kInBlock = 65536;    // input read size
constexpr std::size_t kOutBlock = 65536;   // output flushed past this size
constexpr std::size_t kLineMax = 16;       // data bytes per line

// Expanded sizes saturate here, far past the 1-MB space, so that no
// product of nested repeat counts can overflow.
constexpr std::uint64_t kSizeCap = std::uint64_t{1} << 40;

const char kBanner[] = "\nTULMA Hex-File Converter, V2.1\n";
const char kErrMemory[] = "\nError: not enough memory\n";

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return std::min(a + b, kSizeCap); }

std::uint64_t sat_mul(std::uint64_t repeat, std::uint64_t size) {
    if (repeat == 0 || size == 0) return 0;
    return size > kSizeCap / repeat ? kSizeCap : repeat * size;
}

// The two digits of every byte value.
constexpr std::array<char, 512> kHexPairs = [] {
    std::array<char, 512> t{};
    for (unsigned v = 0; v < 256; ++v) {
        t[2 * v] = "0123456789ABCDEF"[v >> 4];
        t[2 * v + 1] = "0123456789ABCDEF"[v & 0xF];
    }
    return t;
}();

char* put_pair(char* p, unsigned v) {
    std::memcpy(p, &kHexPairs[2 * (v & 0xFF)], 2);
    return p + 2;
}

// Sum of n bytes (modulo 256 is what counts), 16 lanes at a time.
unsigned byte_sum(const std::uint8_t* p, std::size_t n) {
    std::uint8_t lanes[16] = {};
    while (n >= 16) {
        for (int j = 0; j < 16; ++j) lanes[j] = static_cast<std::uint8_t>(lanes[j] + p[j]);
        p += 16;
        n -= 16;
    }
    unsigned s = 0;
    for (int j = 0; j < 16; ++j) s += lanes[j];
    for (std::size_t i = 0; i < n; ++i) s += p[i];
    return s;
}

unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    return static_cast<unsigned>(c - 'A' + 10);
}

// The input name up to the first '.' of its last component, plus ".hex".
std::string default_output_name(const std::string& in) {
    auto slash = in.rfind('/');
    std::size_t comp = slash == std::string::npos ? 0 : slash + 1;
    auto dot = in.find('.', comp);
    return (dot == std::string::npos ? in : in.substr(0, dot)) + ".hex";
}

}  // namespace

// ---------------------------------------------------------------- line text

char hex_digit(unsigned v) {
    v &= 0xF;
    return static_cast<char>(v < 10 ? '0' + v : 'A' + v - 10);
}

void hex_put_byte(std::string& line, unsigned v) {
    line.push_back(hex_digit(v >> 4));
    line.push_back(hex_digit(v));
}

void hex_put_word(std::string& line, unsigned v) {
    hex_put_byte(line, v >> 8);
    hex_put_byte(line, v);
}

void hex_finish_record(std::string& line) {
    unsigned sum = 0;
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) sum += digit_value(line[i]) * 16 + digit_value(line[i + 1]);
    hex_put_byte(line, (0x100 - (sum & 0xFF)) & 0xFF);
    line += "\r\n";
}

void hex_put_line(std::string& out, unsigned offset, unsigned type, const std::uint8_t* data, std::size_t n) {
    const std::size_t at = out.size();
    out.resize(at + 1 + 8 + 2 * n + 4);
    char* p = out.data() + at;
    *p++ = ':';
    unsigned sum = static_cast<unsigned>(n) + ((offset >> 8) & 0xFF) + (offset & 0xFF) + type;
    p = put_pair(p, static_cast<unsigned>(n));
    p = put_pair(p, offset >> 8);
    p = put_pair(p, offset);
    p = put_pair(p, type);
    for (std::size_t i = 0; i < n; ++i) {
        sum += data[i];
        p = put_pair(p, data[i]);
    }
    p = put_pair(p, 0x100 - (sum & 0xFF));
    p[0] = '\r';
    p[1] = '\n';
}

// ---------------------------------------------------------------- program flow

int Converter::hex_main(const std::vector<std::string>& args) {
    try {
        run(args);
    } catch (const zsys::ExitRun& e) {
        // The HEX file of a failed run is not completed: an existing file
        // of that name keeps what it had.
        out_.discard();
        in_.close();
        return e.status;
    }
    return 0;
}

void Converter::run(const std::vector<std::string>& args) {
    con_.write(kBanner);
    if (args.empty()) {
        con_.write("\nError: no input file specified\n");
        con_.write("command line format is: TULMA inputfile [outputfile]\n");
        con_.write("default extension of output file is HEX\n");
        throw zsys::ExitRun{2};
    }
    in_name_ = args[0];
    if (!in_.open_read(in_name_)) fail("\nError: cannot open input file - " + in_name_ + "\n");
    if (args.size() > 3 || (args.size() == 3 && args[1].compare(0, 2, "to") != 0))
        hex_fatal_error(Fatal::CommandLine);
    out_name_ = args.size() >= 2 ? args.back() : default_output_name(in_name_);

    // Creating the output must never truncate the input.
    std::error_code ec;
    if (std::filesystem::exists(out_name_, ec)) {
        auto a = in_.id();
        auto b = zsys::file_id(out_name_);
        if (a && b && *a == *b) hex_fatal_error(Fatal::CommandLine);
    }
    if (!out_.create(out_name_)) fail("\nError: cannot create output file - " + out_name_ + "\n");

    convert();

    put_line(0, 1, nullptr, 0);
    flush_output();
    if (start_state_ != StartState::Written) con_.write("\nWarning: output hex file has no Start Address Record\n");
    // The HEX file takes its name only now, complete.
    if (!out_.close()) write_error();
    in_.close();
}

void Converter::convert() {
    in_buf_.resize(kInBlock);
    if (obj_read_byte() != kLheadr) hex_fatal_error(Fatal::NotAbsolute);
    obj_skip_record();
    for (;;) {
        if (running_checksum_ != 0 || hit_end_) hex_fatal_error(Fatal::Checksum);
        unsigned type = obj_read_byte();
        if (type == 0) break;  // also the end of the input
        switch (type) {
        case kRegint: hex_regint(); break;
        case kModend: hex_modend(); break;
        case kPedata: hex_pedata(); break;
        case kPidata: hex_pidata(); break;
        case kLedata:
        case kLidata: hex_fatal_error(Fatal::NotAbsolute);
        default: obj_skip_record(); break;
        }
    }
    // A module cut off between two records.
    if (!modend_seen_) hex_fatal_error(Fatal::Checksum);
}

void Converter::hex_fatal_error(Fatal error) {
    const char* text = "\nError: pidata record processing error\n";
    switch (error) {
    case Fatal::CommandLine: text = "\nError: command line error \n"; break;
    case Fatal::Checksum: text = "\nError: checksum error in absolute module\n"; break;
    case Fatal::PidataTooLong: text = "\nError: PIDATA record is too long in absolute module\n"; break;
    case Fatal::NotAbsolute: text = "\nError: input module is not an absolute module \n"; break;
    case Fatal::PidataProcessing: break;
    }
    fail(text);
}

void Converter::write_error() {
    fail("\nError: cannot write output file - " + out_name_ + ": " + std::strerror(out_.error()) + "\n");
}

void Converter::fail(const std::string& text) {
    con_.write(text);
    throw zsys::ExitRun{2};
}

// ---------------------------------------------------------------- input

void Converter::refill() {
    long n = in_.read(in_buf_.data(), in_buf_.size());
    if (n < 0) fail("\nError: cannot read input file - " + in_name_ + "\n");
    in_pos_ = 0;
    in_len_ = static_cast<std::size_t>(n);
}

unsigned Converter::obj_read_byte() {
    if (in_pos_ == in_len_) {
        if (!hit_end_) refill();
        if (in_len_ == 0) {
            hit_end_ = true;
            return 0;
        }
    }
    std::uint8_t v = in_buf_[in_pos_++];
    running_checksum_ = static_cast<std::uint8_t>(running_checksum_ + v);
    return v;
}

unsigned Converter::obj_read_word() {
    unsigned lo = obj_read_byte();
    return lo | (obj_read_byte() << 8);
}

void Converter::read_span(std::uint8_t* dst, std::size_t n) {
    while (n > 0) {
        if (in_pos_ == in_len_) {
            if (!hit_end_) refill();
            if (in_len_ == 0) {
                hit_end_ = true;
                if (dst) std::memset(dst, 0, n);
                return;
            }
        }
        const std::size_t m = std::min(n, in_len_ - in_pos_);
        const std::uint8_t* src = in_buf_.data() + in_pos_;
        const unsigned sum = byte_sum(src, m);
        if (dst) {
            std::memcpy(dst, src, m);
            dst += m;
        }
        running_checksum_ = static_cast<std::uint8_t>(running_checksum_ + sum);
        in_pos_ += m;
        n -= m;
    }
}

void Converter::skip_bytes(unsigned n) { read_span(nullptr, n); }

void Converter::obj_skip_record() {
    // A record whose length field and body are in the buffer: summed in one go.
    const std::size_t at = in_pos_, left = in_len_ - in_pos_;
    if (left >= 2) {
        const std::size_t len = in_buf_[at] | (in_buf_[at + 1] << 8);
        if (left - 2 >= len) {
            const unsigned sum = in_buf_[at] + in_buf_[at + 1] + byte_sum(in_buf_.data() + at + 2, len);
            running_checksum_ = static_cast<std::uint8_t>(running_checksum_ + sum);
            in_pos_ += 2 + len;
            return;
        }
    }
    skip_bytes(obj_read_word());
}

void Converter::check_complete() {
    if (hit_end_) hex_fatal_error(Fatal::Checksum);
}

// ---------------------------------------------------------------- records

void Converter::hex_regint() {
    unsigned len = obj_read_word();
    if (len != 8) {
        skip_bytes(len);
        return;
    }
    unsigned reg = obj_read_byte();  // 0: CS:IP in physical form
    if (reg != 0 && start_state_ == StartState::Open) start_state_ = StartState::Suppressed;
    obj_read_byte();  // group index
    obj_read_byte();  // segment index
    start_frame_ = obj_read_word();
    start_offset_ = obj_read_word();
    check_complete();
    if (reg == 0 && start_state_ != StartState::Suppressed) {
        put_start_address();
        start_state_ = StartState::Written;
    }
    obj_read_byte();  // checksum
}

void Converter::hex_modend() {
    modend_seen_ = true;
    unsigned len = obj_read_word();
    if (len != 6) {
        skip_bytes(len);
        return;
    }
    unsigned type = obj_read_byte();
    bool physical_start = (type & 0x40) != 0 && (type & 0x01) == 0;
    if (!physical_start && start_state_ == StartState::Open) start_state_ = StartState::Suppressed;
    start_frame_ = obj_read_word();
    start_offset_ = obj_read_word();
    check_complete();
    if (start_state_ == StartState::Open) {
        put_start_address();
        start_state_ = StartState::Written;
    }
    obj_read_byte();  // checksum
}

// Frame word and offset byte of PEDATA and PIDATA, and the extended segment
// address line that precedes every data record.  Returns the number of
// bytes in the data field.
unsigned Converter::data_head() {
    unsigned len = obj_read_word();
    if (len < 4) hex_fatal_error(Fatal::Checksum);  // no room for frame, offset and checksum
    data_frame_ = obj_read_word();
    data_offset_ = obj_read_byte();
    check_complete();
    put_extended_address(data_frame_);
    return len - 4;
}

// Data of `length` bytes from the current record's address must end within
// the 1-MB space.
void Converter::check_space(std::uint64_t length, Fatal error) {
    if (length != 0 && std::uint64_t{data_frame_} * 16 + data_offset_ + length > kAddressSpace)
        hex_fatal_error(error);
}

void Converter::hex_pedata() {
    // A record that lies whole in the input buffer is converted from there.
    const std::size_t left = in_len_ - in_pos_;
    if (left >= 2) {
        const std::uint8_t* r = in_buf_.data() + in_pos_;
        const std::size_t len = r[0] | (r[1] << 8);
        if (len >= 4 && left - 2 >= len) {
            running_checksum_ = static_cast<std::uint8_t>(running_checksum_ + byte_sum(r, 2 + len));
            in_pos_ += 2 + len;
            data_frame_ = r[2] | (r[3] << 8);
            data_offset_ = r[4];
            put_extended_address(data_frame_);
            check_space(len - 4, Fatal::NotAbsolute);
            write_data_lines(r + 5, len - 4);
            return;
        }
    }
    unsigned n = data_head();
    expanded_.resize(n);
    read_span(expanded_.data(), n);
    check_complete();
    check_space(n, Fatal::NotAbsolute);
    write_data_lines(expanded_.data(), expanded_.size());
    obj_read_byte();  // checksum
}

void Converter::hex_pidata() {
    unsigned n = data_head();
    if (n > kPidataMax) hex_fatal_error(Fatal::PidataTooLong);
    pidata_buffer_.resize(n);
    read_span(pidata_buffer_.data(), n);
    check_complete();

    // First walk: the blocks must lie within the data field, and their
    // expansion within the 1-MB space.  Second walk: expand.
    std::uint64_t total = 0;
    for (std::size_t p = 0; p < n;) {
        std::uint64_t size = 0;
        p = hex_expand_iterated_block(p, false, size);
        total = sat_add(total, size);
    }
    check_space(total, Fatal::PidataProcessing);
    expanded_.clear();
    expanded_.reserve(static_cast<std::size_t>(total));
    for (std::size_t p = 0; p < n;) {
        std::uint64_t size = 0;
        p = hex_expand_iterated_block(p, true, size);
    }
    write_data_lines(expanded_.data(), expanded_.size());
    obj_read_byte();  // checksum
}

// The block at p of pidata_buffer_: repeat count, block count, then either
// a count byte and that many data bytes (block count 0) or the nested
// blocks.  When `emit` is set, its expansion is appended to expanded_; a
// repetition is copied from the first one.  `size` is the expanded size
// (saturated).  Returns the position after the block.
std::size_t Converter::hex_expand_iterated_block(std::size_t p, bool emit, std::uint64_t& size) {
    const auto& buf = pidata_buffer_;
    const std::size_t n = buf.size();
    if (n - p < 4) hex_fatal_error(Fatal::PidataProcessing);
    const unsigned repeat = buf[p] | (buf[p + 1] << 8);
    const unsigned blocks = buf[p + 2] | (buf[p + 3] << 8);
    p += 4;
    const bool emit_content = emit && repeat != 0;
    const std::size_t first = expanded_.size();
    std::uint64_t content = 0;
    if (blocks == 0) {
        if (p >= n) hex_fatal_error(Fatal::PidataProcessing);
        const std::size_t k = buf[p++];
        if (n - p < k) hex_fatal_error(Fatal::PidataProcessing);
        if (emit_content) expanded_.insert(expanded_.end(), buf.begin() + static_cast<long>(p),
                                           buf.begin() + static_cast<long>(p + k));
        p += k;
        content = k;
    } else {
        for (unsigned i = 0; i < blocks; ++i) {
            std::uint64_t s = 0;
            p = hex_expand_iterated_block(p, emit_content, s);
            content = sat_add(content, s);
        }
    }
    size = sat_mul(repeat, content);
    if (emit_content && repeat > 1) {
        const std::size_t len = expanded_.size() - first;
        if (len != 0) {
            expanded_.resize(first + len * repeat);
            for (unsigned r = 1; r < repeat; ++r)
                std::copy_n(expanded_.begin() + static_cast<long>(first), len,
                            expanded_.begin() + static_cast<long>(first + len * r));
        }
    }
    return p;
}

// ---------------------------------------------------------------- output

// Data lines of at most 16 bytes from data_offset_ on.  A line never runs
// past offset 0xFFFF of its frame: at the crossing the frame moves on by
// 0x1000 paragraphs in a new extended segment address line, so every byte
// keeps its physical address.
void Converter::write_data_lines(const std::uint8_t* bytes, std::size_t n) {
    unsigned frame = data_frame_;
    std::size_t i = 0;
    while (i < n) {
        if (data_offset_ >= 0x10000) {
            frame += 0x1000;
            data_offset_ -= 0x10000;
            put_extended_address(frame);
        }
        std::size_t len = std::min({kLineMax, n - i, std::size_t{0x10000} - data_offset_});
        put_line(data_offset_, 0x00, bytes + i, len);
        data_offset_ += static_cast<std::uint32_t>(len);
        i += len;
    }
}

void Converter::put_extended_address(unsigned frame) {
    const std::uint8_t d[2] = {static_cast<std::uint8_t>(frame >> 8), static_cast<std::uint8_t>(frame)};
    put_line(0, 2, d, 2);
}

void Converter::put_start_address() {
    const std::uint8_t d[4] = {static_cast<std::uint8_t>(start_frame_ >> 8), static_cast<std::uint8_t>(start_frame_),
                               static_cast<std::uint8_t>(start_offset_ >> 8), static_cast<std::uint8_t>(start_offset_)};
    put_line(0, 3, d, 4);
}

void Converter::put_line(unsigned offset, unsigned type, const std::uint8_t* data, std::size_t n) {
    hex_put_line(out_buf_, offset, type, data, n);
    if (out_buf_.size() >= kOutBlock) flush_output();
}

void Converter::flush_output() {
    if (out_buf_.empty()) return;
    if (!out_.write(out_buf_.data(), out_buf_.size())) write_error();
    out_buf_.clear();
}

// ---------------------------------------------------------------- entry

int run_tulma(zsys::Console& console, const std::vector<std::string>& args) {
    Converter c(console);
    return c.hex_main(args);
}

int run_main(int argc, char** argv) { return zsys::run_program(argc, argv, run_tulma, kErrMemory, 2); }

}  // namespace tulma

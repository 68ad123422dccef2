// Record input and output of the converter: the record reader with its
// bounded field readers, the buffered record writer and fatal errors.
#include <algorithm>
#include <cstring>

#include "debugconv/delvor.h"

namespace delvor {

namespace {

constexpr std::size_t kInBlock = 1 << 16;    // input read size
constexpr std::size_t kOutBlock = 1 << 18;   // output written past this size

// Reads up to n bytes of the open input into p; returns the count.
std::size_t read_in(Delvor& d, std::uint8_t* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (d.in_at == d.in_len) {
            if (d.in_buf.size() != kInBlock) d.in_buf.resize(kInBlock);
            long got = d.in_file.read(d.in_buf.data(), d.in_buf.size());
            if (got < 0) fatal(d, kErrRead);
            d.in_at = 0;
            d.in_len = static_cast<std::size_t>(got);
            if (got == 0) break;
        }
        std::size_t k = std::min(n - done, d.in_len - d.in_at);
        std::copy_n(d.in_buf.data() + d.in_at, k, p + done);
        d.in_at += k;
        done += k;
    }
    d.in_pos += done;
    return done;
}

}  // namespace

void fatal(Delvor& d, std::string_view text) {
    d.con.write(text);
    throw zsys::ExitRun{1};
}

void write_error(Delvor& d) {
    d.con.write(kErrWrite);
    fatal(d, d.out_file.name() + ": " + std::strerror(d.out_file.error()) + "\n");
}

// Reads the next record whole: type byte, a 16-bit length, then that many
// bytes of body and checksum.  The input ending before MODEND, between
// records or inside one, a length without its checksum byte and a checksum
// that does not make the record's byte sum 0 are invalid records.
void get_record(Delvor& d) {
    std::uint8_t head[3];
    d.rec_offset = d.in_pos;
    if (read_in(d, head, 3) != 3) fatal(d, kErrInvalid);
    unsigned len = head[1] | (head[2] << 8);
    if (len == 0) fatal(d, kErrInvalid);
    d.rec_ptr.resize(3 + static_cast<std::size_t>(len));
    std::copy_n(head, 3, d.rec_ptr.data());
    if (read_in(d, d.rec_ptr.data() + 3, len) != len) fatal(d, kErrInvalid);
    if (gen_chksum(d.rec_ptr.data(), d.rec_ptr.size()) != 0) fatal(d, kErrInvalid);
    d.rec_type = head[0];
    d.rec_len = len;
    d.rec_at = 3;
}

// Field readers: a field never reaches into the checksum byte.
unsigned getbyte(Delvor& d) {
    if (d.rec_len <= 1) fatal(d, kErrInvalid);
    --d.rec_len;
    return d.rec_ptr[d.rec_at++];
}

unsigned getshort(Delvor& d) {
    unsigned lo = getbyte(d);
    return lo | (getbyte(d) << 8);
}

void end_of_fields(Delvor& d) {
    if (d.rec_len != 1) fatal(d, kErrInvalid);
}

unsigned getindex(Delvor& d) {
    unsigned b = getbyte(d);
    if (b & 0x80) b = ((b & 0x7F) << 8) | getbyte(d);
    return b;
}

void put_bytes(Delvor& d, const std::uint8_t* p, std::size_t n) {
    if (n >= kOutBlock) {
        flush_output(d);
        if (!d.out_file.write(p, n)) write_error(d);
    } else {
        d.out_buf.append(reinterpret_cast<const char*>(p), n);
        if (d.out_buf.size() >= kOutBlock) flush_output(d);
    }
    d.out_pos += n;
}

std::size_t framed_size(const Bytes& record) {
    if (record.size() < 3) return 0;
    std::size_t n = 3 + static_cast<std::size_t>(record[1] | (record[2] << 8));
    return std::min(n, record.size());
}

void put_record(Delvor& d, const Bytes& record) {
    if (std::size_t n = framed_size(record)) put_bytes(d, record.data(), n);
}

void flush_output(Delvor& d) {
    if (d.out_buf.empty()) return;
    if (!d.out_file.write(d.out_buf.data(), d.out_buf.size())) {
        d.out_buf.clear();
        write_error(d);
    }
    d.out_buf.clear();
}

std::uint8_t gen_chksum(const std::uint8_t* p, std::size_t n) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += p[i];
    return static_cast<std::uint8_t>(-sum);
}

void finish_record(Bytes& record) {
    std::size_t len = record.size() - 3;   // body and checksum after the length field
    record[1] = static_cast<std::uint8_t>(len & 0xFF);
    record[2] = static_cast<std::uint8_t>(len >> 8);
    record.back() = gen_chksum(record.data(), record.size() - 1);
}

}  // namespace delvor

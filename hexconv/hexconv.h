// TULMA: writes the physical data and the start address of an absolute
// module as a HEX file (data, end-of-file, extended segment address and
// start segment address lines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/sysio.h"

namespace tulma {

// Lowest address past the 1-MB space of the processor.
inline constexpr std::uint32_t kAddressSpace = 0x100000;
// Largest data field of a PIDATA record that is converted.
inline constexpr std::size_t kPidataMax = 2048;

// Line text helpers.  A line is built as ':' followed by digit pairs;
// hex_finish_record appends the checksum pair and the CR LF line end.
char hex_digit(unsigned v);                         // low 4 bits of v
void hex_put_byte(std::string& line, unsigned v);   // low 8 bits, 2 digits
void hex_put_word(std::string& line, unsigned v);   // low 16 bits, 4 digits
void hex_finish_record(std::string& line);
// Appends one whole line to `out`: ':', the count n, the 16-bit offset, the
// record type, the n data bytes, the checksum and CR LF.
void hex_put_line(std::string& out, unsigned offset, unsigned type, const std::uint8_t* data, std::size_t n);

// Whether a start segment address line may still be written.
enum class StartState {
    Suppressed,   // a REGINT of another register or a MODEND without a physical start came first
    Open,         // none written yet
    Written,      // one written
};

// The fatal errors with numbered texts.
enum class Fatal {
    CommandLine = 1,       // too many arguments, a middle one not "to", the output the input
    Checksum = 3,          // a record whose bytes do not sum to 0, or cut short
    PidataTooLong = 4,     // a PIDATA data field longer than kPidataMax
    NotAbsolute = 5,       // no LHEADR first, LEDATA or LIDATA, data past the 1-MB space
    PidataProcessing = 6,  // iterated blocks that do not end with the data field
};

// The state of one run of the converter.
class Converter {
public:
    explicit Converter(zsys::Console& console) : con_(console) {}
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // The whole program; returns the exit status (0 or 2).
    int hex_main(const std::vector<std::string>& args);

private:
    // Program flow.
    void run(const std::vector<std::string>& args);
    void convert();
    [[noreturn]] void hex_fatal_error(Fatal error);
    [[noreturn]] void fail(const std::string& text);
    [[noreturn]] void write_error();   // the output's write, flush or close failed

    // Input: one byte reader that keeps the running sum.
    unsigned obj_read_byte();
    unsigned obj_read_word();
    void obj_skip_record();
    void skip_bytes(unsigned n);
    // n bytes into dst (skipped when dst is null), summed into the running
    // checksum; bytes past the end of the input read as 0.
    void read_span(std::uint8_t* dst, std::size_t n);
    void refill();
    void check_complete();           // error 3 when the input ended inside a record

    // One routine per converted record.
    void hex_regint();
    void hex_modend();
    void hex_pedata();
    void hex_pidata();
    unsigned data_head();
    void check_space(std::uint64_t length, Fatal error);
    std::size_t hex_expand_iterated_block(std::size_t p, bool emit, std::uint64_t& size);

    // Output lines.
    void write_data_lines(const std::uint8_t* bytes, std::size_t n);
    void put_extended_address(unsigned frame);
    void put_start_address();
    void put_line(unsigned offset, unsigned type, const std::uint8_t* data, std::size_t n);
    void flush_output();

    zsys::Console& con_;
    zsys::File in_, out_;
    std::string in_name_, out_name_;

    std::vector<std::uint8_t> in_buf_;
    std::size_t in_pos_ = 0, in_len_ = 0;
    bool hit_end_ = false;           // a read went past the end of the input
    std::string out_buf_;

    std::uint8_t running_checksum_ = 0;
    unsigned start_frame_ = 0, start_offset_ = 0;
    unsigned data_frame_ = 0;
    std::uint32_t data_offset_ = 0;
    StartState start_state_ = StartState::Open;
    bool modend_seen_ = false;
    std::vector<std::uint8_t> pidata_buffer_;
    std::vector<std::uint8_t> expanded_;   // the current record's data bytes
};

// One run with the given console and arguments (without the program name);
// returns the exit status.  Memory exhaustion escapes as std::bad_alloc,
// after the run's files are closed and its HEX file discarded.
int run_tulma(zsys::Console& console, const std::vector<std::string>& args);

// The program: one run through the platform's run frame, which ends a run
// that ran out of memory with "\nError: not enough memory\n" and status 2.
int run_main(int argc, char** argv);

}  // namespace tulma

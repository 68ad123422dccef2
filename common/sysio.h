// Platform layer: the few operating-system services the programs use
// (files, console, clock).  Every program reaches the outside world through
// these, so tests can capture the console and fix the clock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zsys {

// Thrown by a program library to end a run; caught by the run's top level,
// which closes the files and returns `status` as the exit status.
struct ExitRun {
    int status;
};

// ---------------------------------------------------------------- console

// Where console text goes and where console lines come from.
class Console {
public:
    virtual ~Console() = default;
    virtual void write(std::string_view text) = 0;
    // Reads one line without its line end; false at end of input.
    virtual bool read_line(std::string& line) = 0;
};

// Standard output / standard input.
class StdConsole final : public Console {
public:
    StdConsole();
    ~StdConsole() override;
    void write(std::string_view text) override;
    bool read_line(std::string& line) override;
    void flush();

private:
    std::string out_;
};

// Collects output in memory and serves scripted input lines (tests).
class CaptureConsole final : public Console {
public:
    void write(std::string_view text) override { out += text; }
    bool read_line(std::string& line) override;
    std::string out;
    std::deque<std::string> input;
};

// ---------------------------------------------------------------- clock

struct LocalTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The current local date and time; when SOURCE_DATE_EPOCH is set, that
// instant (in UTC) instead, so print files are reproducible.
LocalTime clock_now();

// ---------------------------------------------------------------- files

// The name under which an input file is found: the name itself when it
// exists, else the single entry of its folder that matches it ignoring the
// case of letters (as DOS would), else the name unchanged.
std::string resolve_input_name(const std::string& name);

bool file_exists(const std::string& name);

// Identity of an open or named file, for "output is never an input" checks.
struct FileId {
    std::uint64_t dev = 0, ino = 0;
    bool operator==(const FileId&) const = default;
};
std::optional<FileId> file_id(const std::string& name);

// An open file descriptor with looping reads and writes.  Errors are
// returned, never thrown: the callers know which message they owe.
class File {
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& o) noexcept;
    File& operator=(File&& o) noexcept;

    // Opens for reading (resolving the name as resolve_input_name does,
    // which costs a look at the folder only when the exact name fails).
    // Only a regular file opens: a directory, a FIFO or a device fails at
    // once, as a missing file does, and never blocks.
    bool open_read(const std::string& name);
    // Opens an output for reading and writing, creating it when it does not
    // exist.  A regular file that exists is written in place from offset 0
    // and cut at its written end (the furthest byte written) when it is
    // closed, so it then holds exactly what this opening wrote, and reads
    // never see what lies past that end; a run that writes nothing leaves
    // it empty.  A FIFO or a device opens as it is.
    bool create(const std::string& name);
    // Creates only when no file of that name exists (O_EXCL).
    bool create_new(const std::string& name);

    bool is_open() const { return fd_ >= 0; }
    // Reads up to n bytes; returns the count (0 at end), -1 on failure.
    long read(void* buf, std::size_t n);
    // One read of at most n bytes (fewer than asked is not the end; 0 is).
    long read_some(void* buf, std::size_t n);
    // Reads up to n bytes at `offset` without moving the descriptor, so
    // other threads may read the same file meanwhile; the count (0 at end),
    // -1 on failure.
    long read_at(void* buf, std::size_t n, std::uint64_t offset) const;
    // A second descriptor on the same open file (closed on failure), with
    // its name, identity and size, that reads at a position of its own:
    // several duplicates read one file side by side.
    File duplicate() const;
    // Writes all n bytes; false on failure.
    bool write(const void* buf, std::size_t n);
    // Absolute seek; false on failure.
    bool seek(std::uint64_t offset);
    std::optional<FileId> id() const;
    // Size of the file open_read opened (nullopt for a created file).
    std::optional<std::uint64_t> regular_size() const { return size_; }
    // Whether create opened a regular file (not a FIFO or a device); false
    // once the file is closed.
    bool created_regular() const { return in_place_.has_value(); }
    // Closes; false when the close failed, or when an output written in
    // place could not be cut at its written end.
    bool close();
    const std::string& name() const { return name_; }

private:
    // Cuts an output written in place and closes the descriptor; false when
    // either fails.
    bool release();
    std::size_t readable(std::size_t n) const;

    int fd_ = -1;
    std::string name_;
    std::optional<FileId> id_;  // taken when open_read or create checks the file
    std::optional<std::uint64_t> size_;
    // A regular file opened by create: its size at the opening (0 when new);
    // for every file, the offset of the descriptor and the written end.
    std::optional<std::uint64_t> in_place_;
    std::uint64_t pos_ = 0, end_ = 0;
    bool positional_ = false;   // reads at pos_ (pread); the descriptor's offset is not used
};

// Deletes a file; false on failure.
bool remove_file(const std::string& name);

// Reads a whole file (resolved as an input); nullopt when it cannot be read.
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& name);

}  // namespace zsys

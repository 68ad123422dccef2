// Platform layer: the few operating-system services the programs use
// (files, console, clock, the run's frame).  Every program reaches the
// outside world through these, so tests can capture the console, fix the
// clock and make writes fail.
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

// Standard output / standard input.  Output is gathered in a fixed buffer
// inside the object and written to descriptor 1 when the buffer fills, at
// flush and before a console line is read; a write never allocates, so the
// texts of a run that has run out of memory still reach standard output.
class StdConsole final : public Console {
public:
    StdConsole();
    ~StdConsole() override;
    StdConsole(const StdConsole&) = delete;
    StdConsole& operator=(const StdConsole&) = delete;
    void write(std::string_view text) override;
    bool read_line(std::string& line) override;
    void flush();

private:
    static constexpr std::size_t kBuffer = 4096;
    char out_[kBuffer];
    std::size_t used_ = 0;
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

// ---------------------------------------------------------------- the run

// A program's run: the console and the command-line arguments (without
// the program name); returns the exit status.
using ProgramFn = int (*)(Console& console, const std::vector<std::string>& args);

// The one way a program's main runs: installs the signal cleanup
// (install_signal_cleanup), makes the StdConsole, builds the argument
// vector, calls fn, flushes the console and returns fn's status.  An
// ExitRun that escapes gives its status; std::bad_alloc (or a container
// that cannot grow, std::length_error) writes `memory_text` to the console
// without allocating and gives `memory_status`, and so does any other
// exception, without the text.
int run_program(int argc, char** argv, ProgramFn fn, std::string_view memory_text, int memory_status);

// ---------------------------------------------------------------- temporaries

// The run's temporary files (the outputs being written and the files
// create_new made) are kept in a table of fixed size that a signal handler
// can read: SIGINT, SIGTERM and SIGHUP, once install_signal_cleanup has run,
// remove every file of the table and end the process by the same signal
// with its default action, so the exit status tells the signal.  A signal
// that was ignored when the cleanup was installed stays ignored.
void install_signal_cleanup();

// The number of files in the table (tests).
std::size_t live_temporaries();

// Renames a temporary made by File::create_new over `to` (replacing what is
// there) and takes it out of the table; false when the rename fails, and
// then the temporary stays where it is, still in the table.
bool rename_temporary(const std::string& from, const std::string& to);

// ---------------------------------------------------------------- fault injection

// The tests' fault injection: while armed, File::write lets `after` more
// bytes through in all (whatever the file) and then fails with `err` (for
// example ENOSPC or EIO), as a full disk does: the bytes up to the limit
// are written, the rest is refused.  Process-wide and off by default; the
// programs never arm it.
void set_write_fault(std::uint64_t after, int err);
void clear_write_fault();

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
// returned, never thrown: the callers know which message they owe; error()
// gives the errno of the last failure.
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
    // once, as a missing file does, and never blocks.  One open and one
    // fstat, which gives the identity and the size.
    bool open_read(const std::string& name);

    // Opens an output, which replaces its file whole or not at all.  For a
    // name that does not exist or names a regular file, the bytes go to a
    // new temporary file created exclusively in the output's folder, named
    // "<output>.<pid>.tmp" (a number added before ".tmp" when that name is
    // taken) and entered in the table of temporaries; close() renames it
    // over the output.  A name that is a symbolic link is followed: the
    // file it ends at is replaced in that file's folder and the link stays
    // (a link of the system's own, such as /dev/stdout, is written as it
    // is, as a device is).
    // A new output gets the mode a new file gets (0666 less the umask); one
    // that replaces a file takes over that file's permission bits, and its
    // owner and group where the process may give them.  An
    // existing file that may not be written is refused, as are folders.  A
    // FIFO or a device is opened and written as it is (no temporary).
    bool create(const std::string& name);
    // Creates only when no file of that name exists (O_EXCL): a temporary
    // of the program's own, entered in the table of temporaries until
    // remove_file, rename_temporary or rename_over takes it out.
    // Closing it or destroying the File leaves it in place.
    bool create_new(const std::string& name);

    bool is_open() const { return fd_ >= 0; }
    // Reads up to n bytes; returns the count (0 at end), -1 on failure.
    long read(void* buf, std::size_t n);
    // One read of at most n bytes (fewer than asked is not the end; 0 is).
    long read_some(void* buf, std::size_t n);
    // Reads what is left of the file into `bytes`, room taken for the size
    // the opening found and one byte more, so that a file that has not
    // changed meanwhile takes one read (a regular file gives fewer bytes
    // than asked only at its end); a file that grew is read to its end.
    // False when a read fails: `bytes` then holds what came before.
    bool read_rest(std::vector<std::uint8_t>& bytes);
    // Writes all n bytes; false on failure.  After a failed write an output
    // is not completed: close() fails and removes its temporary.
    bool write(const void* buf, std::size_t n);
    // Absolute seek; false on failure.
    bool seek(std::uint64_t offset);
    // The identity of the open file: for an output written through a
    // temporary, the temporary's, which the output has once it is renamed.
    std::optional<FileId> id() const;
    // For an output: the identity of the file the name denoted when create
    // opened it (nullopt when there was none): the file it replaces, or
    // the FIFO or device it writes.
    std::optional<FileId> target_id() const { return target_id_; }
    // Size of the file open_read opened (nullopt for a created file).
    std::optional<std::uint64_t> regular_size() const { return size_; }
    // Whether create writes a regular file through a temporary (not a FIFO
    // or a device); false once the file is closed or discarded.
    bool created_regular() const { return !temp_.empty() && fd_ >= 0; }
    // The temporary an output is written to ("" when there is none).
    const std::string& temporary() const { return temp_; }
    // Closes.  An output written through a temporary is renamed over its
    // name; false when a write, the close or the rename failed, and then the
    // temporary is removed and the file the name denotes is untouched.
    bool close();
    // Closes an output without completing it: the temporary is removed and
    // the file the name denotes keeps what it had (a FIFO or a device is
    // just closed).  For any other file, the same as close().
    void discard();
    // For a file made by create_new: closes it (when open) and renames it
    // over `target`, as rename_temporary does; false on failure.
    bool rename_over(const std::string& target);
    // The errno of the last failure of an open, a write, a seek, a close or
    // a rename (0 while none failed).
    int error() const { return error_; }
    // The name opened: for an output, the output's (not the temporary's).
    const std::string& name() const { return name_; }

private:
    // Closes the descriptor; the temporary of an output is renamed over the
    // output when `complete`, else removed.
    bool finish(bool complete);
    void reset();

    int fd_ = -1;
    std::string name_;
    std::string temp_;          // an output's temporary; "" for every other file
    std::string target_;        // where the temporary goes: the output, its links followed
    int slot_ = -1;             // the temporary's entry in the table of temporaries
    std::optional<FileId> id_;  // taken when open_read or create checks the file
    std::optional<FileId> target_id_;
    std::optional<std::uint64_t> size_;
    bool failed_ = false;       // a write failed: the output is not completed
    int error_ = 0;
};

// Deletes a file (taking it out of the table of temporaries when it is
// there); false on failure.
bool remove_file(const std::string& name);

// A failed file for a message: its name, and the reason of `err` in
// parentheses when there is one ("prog.abs (No space left on device)").
std::string failed_file(const std::string& name, int err);

// Reads a whole file (resolved as an input); nullopt when it cannot be read.
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& name);

}  // namespace zsys

// Shared pieces of the fuzz harnesses: a private working folder, files
// written from the fuzzed bytes, and the split of one input into parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace zfuzz {

using Bytes = std::vector<std::uint8_t>;

// Parts of one fuzz input are separated by this marker.
inline const std::string kSep = "ZZSEP";

// Splits `data` at every kSep; always at least one part.
std::vector<Bytes> split_parts(const std::uint8_t* data, std::size_t size);
// The parts joined again (for the seed writer).
Bytes join_parts(const std::vector<Bytes>& parts);

// For each harness's LLVMFuzzerInitialize: makes libFuzzer's path
// arguments (corpus folders, and the values of the flags that name files
// or folders) absolute, so that paths given relative to the folder the
// harness was started in keep their meaning while a run works in its
// private folder.
void absolute_paths(int* argc, char*** argv);

// While it lives, the harness's private folder is the current folder,
// emptied; afterwards the folder the harness was started in is current
// again.  The private folder is made under /tmp at the process's first
// input (a name without '-' or other trouble for the command languages) and
// removed when the process ends; the folder of a harness that libFuzzer
// ended at once (a crash, a timeout, an interrupt) is removed by the next
// harness that starts.
class WorkDir {
public:
    WorkDir();
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
};

// Sets the checksum byte of every record whose length field fits in the
// data, so that mutations reach the record parsers instead of ending at
// the checksum test.  Zero bytes between records (library padding) are
// stepped over.
void fix_checksums(Bytes& data);

// The input of a harness whose first byte selects what to run: the
// selector's low 7 bits, whether bit 7 asks for the checksums to be set
// right, and the bytes after it.  nullopt for an empty input.
struct Selected {
    unsigned choice = 0;
    bool fix = false;
    Bytes rest;
};
std::optional<Selected> take_selector(const std::uint8_t* data, std::size_t size);
// take_selector for a harness of one input file: the bytes after the
// selector, their checksums set right when bit 7 asks for it, are written
// as the file `name`.
std::optional<Selected> take_module(const std::uint8_t* data, std::size_t size, const std::string& name);

// The input of a command harness: parts separated by kSep, every '/' and
// backslash made '_' so that no part names another folder.  Part 0 is the
// command line (no argument when empty), the next `files` parts the texts
// of the command files, the rest console lines.
struct CommandParts {
    std::vector<std::string> args;
    std::vector<std::string> files;
    std::deque<std::string> console;
};
CommandParts command_parts(const std::uint8_t* data, std::size_t size, std::size_t files);

void write_file(const std::string& name, const Bytes& data);
void write_file(const std::string& name, const std::string& text);

}  // namespace zfuzz

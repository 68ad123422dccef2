// The fuzz harnesses' shared pieces: path arguments, the private folder, input parts, checksums, selectors.
#include "fuzz_util.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace zfuzz {

// An empty input gives one empty part, and an input that is just the marker gives two. Callers may
// therefore use part 0 without a test.
std::vector<Bytes> split_parts(const std::uint8_t* data, std::size_t size) {
    std::vector<Bytes> parts;
    std::string_view all(reinterpret_cast<const char*>(data), size);
    std::size_t from = 0;
    for (;;) {
        std::size_t at = all.find(kSep, from);
        std::size_t end = at == std::string_view::npos ? size : at;
        parts.emplace_back(data + from, data + end);
        if (at == std::string_view::npos) break;
        from = at + kSep.size();
    }
    return parts;
}

// Undoes split_parts, provided no part contains the marker itself; such a part would come back as
// several.
Bytes join_parts(const std::vector<Bytes>& parts) {
    Bytes out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) out.insert(out.end(), kSep.begin(), kSep.end());
        out.insert(out.end(), parts[i].begin(), parts[i].end());
    }
    return out;
}

namespace {

// libFuzzer's flags whose values name a file or a folder.
const char* const kPathFlags[] = {"artifact_prefix", "exact_artifact_path", "dict", "merge_control_file",
                                  "features_dir", "mutation_graph_file", "data_flow_trace", "seed_inputs"};

// Only puts the current folder in front, so the path need not exist and a trailing slash survives.
// An empty path stays empty. The result depends on the current folder, so this has to run before a
// WorkDir changes it.
std::string absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    return std::filesystem::current_path().string() + "/" + path;
}

// The folder the harness started in (open, to go back to) and its private one.
struct Folders {
    // Stays -1 until the first WorkDir opens the folder, and so also tells whether the setup was
    // done.
    int start = -1;
    std::string work;
};
Folders& folders() {
    static Folders f;
    return f;
}

// The private folders of harness processes that ended without removing
// theirs (a crash, a timeout or an interrupt ends a harness at once):
// "zolfuzz_<process id>_<letters>" of a process that no longer runs.
void remove_stale_work_dirs() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/tmp", ec)) {
        const std::string n = e.path().filename().string();
        if (n.rfind("zolfuzz_", 0) != 0) continue;
        const auto end = n.find('_', 8);
        if (end == std::string::npos || end == 8) continue;
        // The prefix is 8 characters long, so in zolfuzz_123_abc the second underscore is at 11
        // and the id is the 3 characters from 8. Text that is no number gives 0.
        const long pid = std::strtol(n.substr(8, end - 8).c_str(), nullptr, 10);
        // Signal 0 only asks whether the process exists. Any error but ESRCH, such as a lack of
        // permission, means it may still run, and its folder is kept. Ids of 0 and below are
        // dropped first because kill would take them as process groups.
        if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::filesystem::remove_all(e.path(), ec);
    }
}

// Runs at process exit. It leaves the private folder before deleting it, and deletes nothing if it
// can't go back.
void remove_work_dir() {
    Folders& f = folders();
    if (f.start >= 0 && fchdir(f.start) != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(f.work, ec);
}

}  // namespace

void absolute_paths(int* argc, char*** argv) {
    // Static because argv points into these strings after the return. They are never cleared, so
    // the function is meant to be called once per process.
    static std::vector<std::string> args;
    static std::vector<char*> ptrs;
    bool artifacts = false;
    for (int i = 0; i < *argc; ++i) {
        std::string a = (*argv)[i];
        if (i == 0) {
            args.push_back(a);
            continue;
        }
        if (a.empty() || a[0] != '-') {
            args.push_back(absolute(a));
            continue;
        }
        const auto eq = a.find('=');
        // For -dict=x the equals sign is at 5, and the 4 characters from 1 are the flag name.
        const std::string flag = a.substr(1, eq == std::string::npos ? std::string::npos : eq - 1);
        if (eq != std::string::npos &&
            std::find(std::begin(kPathFlags), std::end(kPathFlags), flag) != std::end(kPathFlags)) {
            std::string value = a.substr(eq + 1);
            if (flag == "artifact_prefix") artifacts = true;
            if (flag == "seed_inputs") {
                // A comma-separated list, or "@" and a file that lists them.
                std::string list;
                if (!value.empty() && value[0] == '@') {
                    list = "@" + absolute(value.substr(1));
                } else {
                    std::size_t from = 0;
                    for (;;) {
                        const auto comma = value.find(',', from);
                        // Each entry is made absolute on its own: started in /w, the list a,/b
                        // becomes /w/a,/b.
                        list += absolute(value.substr(from, comma == std::string::npos ? comma : comma - from));
                        if (comma == std::string::npos) break;
                        list += ',';
                        from = comma + 1;
                    }
                }
                value = list;
            } else if (flag == "artifact_prefix" && value.empty()) {
                // An empty value would pass through absolute unchanged and then mean the private
                // folder, which is emptied for each input.
                value = "./";
            }
            a = a.substr(0, eq + 1) + absolute(value);
        }
        args.push_back(a);
    }
    // Without a prefix, crash inputs go to the folder the harness started in.
    if (!artifacts) args.push_back("-artifact_prefix=" + std::filesystem::current_path().string() + "/");
    // Pointers are taken only once args is complete, since a push_back that reallocates would
    // leave earlier ones dangling.
    for (std::string& a : args) ptrs.push_back(a.data());
    // argv has to end with a null pointer, which argc does not count.
    ptrs.push_back(nullptr);
    *argc = static_cast<int>(args.size());
    *argv = ptrs.data();
}

// The first instance does the setup for the whole process; later ones reuse the same folder and
// just empty it. Instances must not be nested, because the inner one would wipe the outer one's
// files and leave the start folder current.
WorkDir::WorkDir() {
    Folders& f = folders();
    if (f.start < 0) {
        // Kept open for the life of the process, so each destructor can return through the
        // descriptor without a path.
        f.start = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        remove_stale_work_dirs();
        // mkdtemp's letters are letters and digits only.
        std::string tmpl = "/tmp/zolfuzz_" + std::to_string(getpid()) + "_XXXXXX";
        if (f.start < 0 || !mkdtemp(tmpl.data())) std::abort();
        f.work = tmpl;
        // The folders object was built before this registration, so at exit it is destroyed only
        // after the handler has used it.
        std::atexit(remove_work_dir);
    }
    // Must succeed before the loop below, which deletes everything in the current folder; carrying
    // on after a failure would empty the user's own folder.
    if (chdir(f.work.c_str()) != 0) std::abort();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(".", ec)) std::filesystem::remove_all(e.path(), ec);
}

WorkDir::~WorkDir() {
    if (fchdir(folders().start) != 0) std::abort();
}

// A record is a type byte, a two-byte length with the low byte first, and that many bytes, the
// last being the checksum. All its bytes must add up to 0 modulo 256. For 80 02 00 41 the sum is
// C3, so the checksum at index 4 becomes 3D.
void fix_checksums(Bytes& d) {
    std::size_t pos = 0;
    while (pos + 3 <= d.size()) {
        if (d[pos] == 0) {
            ++pos;
            continue;
        }
        std::size_t len = d[pos + 1] | (d[pos + 2] << 8);
        // A length of 0 has no room for a checksum, and one that runs past the end gives no next
        // record to go on from. The rest is then left as it is.
        if (len == 0 || pos + 3 + len > d.size()) break;
        unsigned sum = 0;
        for (std::size_t i = pos; i < pos + 2 + len; ++i) sum += d[i];
        // When the sum is already 0 modulo 256, 0x100 is cut to 0 by the cast.
        d[pos + 2 + len] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
        pos += 3 + len;
    }
}

std::optional<Selected> take_selector(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return std::nullopt;
    Selected s;
    // A first byte of 0x85 gives choice 5 with fix set. The choice can reach 127, so callers
    // reduce it to the size of their table.
    s.choice = data[0] & 0x7F;
    s.fix = (data[0] & 0x80) != 0;
    s.rest.assign(data + 1, data + size);
    return s;
}

std::optional<Selected> take_module(const std::uint8_t* data, std::size_t size, const std::string& name) {
    std::optional<Selected> s = take_selector(data, size);
    if (!s) return s;
    // Done before the write, so the file and the returned rest hold the same bytes and a caller
    // can compare the output with rest.
    if (s->fix) fix_checksums(s->rest);
    write_file(name, s->rest);
    return s;
}

CommandParts command_parts(const std::uint8_t* data, std::size_t size, std::size_t files) {
    std::vector<Bytes> parts = split_parts(data, size);
    std::vector<std::string> text;
    for (Bytes& p : parts) {
        for (auto& c : p)
            if (c == '/' || c == '\\') c = '_';
        text.emplace_back(p.begin(), p.end());
    }
    // With files at 2, part 0 is the command, parts 1 and 2 are the file texts and parts from 3 on
    // are console lines. Missing file parts become empty strings, so files has exactly the
    // requested length and can be indexed without a test.
    CommandParts cp;
    if (!text[0].empty()) cp.args.push_back(text[0]);
    for (std::size_t i = 1; i <= files; ++i) cp.files.push_back(i < text.size() ? text[i] : std::string());
    for (std::size_t i = files + 1; i < text.size(); ++i) cp.console.push_back(text[i]);
    return cp;
}

// Replaces an existing file. Relative names go to the current folder, so harnesses need a live
// WorkDir first.
void write_file(const std::string& name, const Bytes& data) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void write_file(const std::string& name, const std::string& text) {
    write_file(name, Bytes(text.begin(), text.end()));
}

}  // namespace zfuzz

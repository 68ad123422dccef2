// The fuzz harnesses' shared pieces: the private folder, input parts, checksums, selectors.
#include "fuzz_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace zfuzz {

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

Bytes join_parts(const std::vector<Bytes>& parts) {
    Bytes out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) out.insert(out.end(), kSep.begin(), kSep.end());
        out.insert(out.end(), parts[i].begin(), parts[i].end());
    }
    return out;
}

void enter_work_dir() {
    static bool done = false;
    if (done) return;
    char tmpl[] = "/tmp/zolfuzzXXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    // mkdtemp's letters may hold nothing but letters and digits.
    std::filesystem::current_path(tmpl);
    done = true;
}

void clean_work_dir(const std::vector<std::string>& keep) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(".", ec)) {
        std::string n = e.path().filename().string();
        if (std::find(keep.begin(), keep.end(), n) != keep.end()) continue;
        std::filesystem::remove_all(e.path(), ec);
    }
}

void fix_checksums(Bytes& d) {
    std::size_t pos = 0;
    while (pos + 3 <= d.size()) {
        if (d[pos] == 0) {
            ++pos;
            continue;
        }
        std::size_t len = d[pos + 1] | (d[pos + 2] << 8);
        if (len == 0 || pos + 3 + len > d.size()) break;
        unsigned sum = 0;
        for (std::size_t i = pos; i < pos + 2 + len; ++i) sum += d[i];
        d[pos + 2 + len] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
        pos += 3 + len;
    }
}

std::optional<Selected> take_selector(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return std::nullopt;
    enter_work_dir();
    clean_work_dir();
    Selected s;
    s.choice = data[0] & 0x7F;
    s.fix = (data[0] & 0x80) != 0;
    s.rest.assign(data + 1, data + size);
    return s;
}

std::optional<Selected> take_module(const std::uint8_t* data, std::size_t size, const std::string& name) {
    std::optional<Selected> s = take_selector(data, size);
    if (!s) return s;
    if (s->fix) fix_checksums(s->rest);
    write_file(name, s->rest);
    return s;
}

CommandParts command_parts(const std::uint8_t* data, std::size_t size, std::size_t files) {
    enter_work_dir();
    clean_work_dir();
    std::vector<Bytes> parts = split_parts(data, size);
    std::vector<std::string> text;
    for (Bytes& p : parts) {
        for (auto& c : p)
            if (c == '/' || c == '\\') c = '_';
        text.emplace_back(p.begin(), p.end());
    }
    CommandParts cp;
    if (!text[0].empty()) cp.args.push_back(text[0]);
    for (std::size_t i = 1; i <= files; ++i) cp.files.push_back(i < text.size() ? text[i] : std::string());
    for (std::size_t i = files + 1; i < text.size(); ++i) cp.console.push_back(text[i]);
    return cp;
}

void write_file(const std::string& name, const Bytes& data) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void write_file(const std::string& name, const std::string& text) {
    write_file(name, Bytes(text.begin(), text.end()));
}

}  // namespace zfuzz

// The linker tests' harness: a temporary folder made current while a test
// runs, the nasm helper, and LinkRun, one in-process link (up to a chosen
// stage) with its console, its state and the files it wrote read back.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/sysio.h"
#include "linker/linker.h"
#include "linker/mainlnk.h"
#include "support/linked_reader.h"
#include "support/omf_builder.h"

namespace lnktest {

using omftest::Bytes;
using omftest::Rec;

// A fresh folder of its own for one test, the current folder while the
// object lives: commands name their files without a path (a temporary
// folder's name holds "-", which the command language splits at).
class Folder {
public:
    explicit Folder(const std::string& tag)
        : dir(omftest::temp_dir(tag)), saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~Folder() { std::filesystem::current_path(saved_); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // A file of this folder (the folder is current, so the name itself).
    std::string path(const std::string& name) const { return name; }
    // Writes a file made of the given records; returns its name.
    std::string put(const std::string& name, const std::vector<Bytes>& recs) const {
        omftest::Image img;
        for (const Bytes& r : recs) img.add(r);
        omftest::write_file(name, img.data);
        return name;
    }
    std::string put_raw(const std::string& name, const Bytes& data) const {
        omftest::write_file(name, data);
        return name;
    }
    std::string text(const std::string& name) const {
        const Bytes b = omftest::read_file(name);
        return std::string(b.begin(), b.end());
    }

    const std::string dir;

private:
    std::filesystem::path saved_;
};

inline bool have_nasm() { return std::system("nasm -v >/dev/null 2>&1") == 0; }

// Assembles <src_dir>/<name>.asm of the source tree (tests/linker/asm,
// tests/linker/asm_d, examples) into <name>.obj of the current folder, from
// a copy here so that the module name holds no path; returns its bytes.
inline Bytes nasm(const std::string& src_dir, const std::string& name) {
    const std::string src = std::string(ZOL_SOURCE_DIR) + "/" + src_dir + "/" + name + ".asm";
    std::filesystem::copy_file(src, name + ".asm", std::filesystem::copy_options::overwrite_existing);
    const std::string cmd = "nasm -f obj -o " + name + ".obj " + name + ".asm";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("nasm failed: " + cmd);
    return omftest::read_file(name + ".obj");
}

// Counts "WARNING n:" / "ERROR n:" head lines in console text.
inline int count_msg(const std::string& console, const std::string& head, int n) {
    const std::string key = head + " " + std::to_string(n) + ":";
    int c = 0;
    for (std::size_t p = console.find(key); p != std::string::npos; p = console.find(key, p + 1)) ++c;
    return c;
}

// Whether the console text holds `text`.
inline bool said(const zsys::CaptureConsole& con, const std::string& text) {
    return con.out.find(text) != std::string::npos;
}

// Queued warnings numbered n.
inline int warning_count(const zc::Messages& msg, int n) {
    int k = 0;
    for (const auto& w : msg.warnings()) k += w.number == n ? 1 : 0;
    return k;
}

// One link on a captured console.  `go` runs it in the current folder up to
// a stage and leaves the Linker's state to look at; `link` runs a whole link
// and reads back the linked module and the print file.
struct LinkRun {
    std::unique_ptr<zsys::CaptureConsole> con_owner = std::make_unique<zsys::CaptureConsole>();
    std::unique_ptr<zollink::Linker> L_owner = std::make_unique<zollink::Linker>(*con_owner);
    zsys::CaptureConsole& con = *con_owner;
    zollink::Linker& L = *L_owner;

    int status = -1;
    std::string console;             // the console text (after link)
    Bytes out;                       // the linked module (after link; empty when none)
    std::string map;                 // the print file (after link)
    omftest::LinkedModule lm;        // `out` decoded and checked
    std::vector<omftest::ParsedRec> recs;

    // Runs `command` (one command line; none when empty) up to `stop`.
    int go(const std::string& command, zollink::LinkStage stop = zollink::LinkStage::FirstPass) {
        std::vector<std::string> args;
        if (!command.empty()) args.push_back(command);
        return go_args(args, stop);
    }
    int go_args(const std::vector<std::string>& args, zollink::LinkStage stop) {
        status = zollink::run_stages(L, args, stop);
        console = con.out;
        return status;
    }

    bool said(const std::string& text) const { return lnktest::said(con, text); }
    // Queued warnings n.
    int warning_count(int n) const { return lnktest::warning_count(L.msg, n); }
    // Head lines on the console.
    int warnings(int n) const { return count_msg(con.out, "WARNING", n); }
    int errors(int n) const { return count_msg(con.out, "ERROR", n); }

    // The header records (everything before the first THEADR).
    std::vector<omftest::ParsedRec> header() const {
        std::vector<omftest::ParsedRec> h;
        for (const omftest::ParsedRec& r : recs) {
            if (r.type == omftest::THEADR) break;
            h.push_back(r);
        }
        return h;
    }
    std::vector<omftest::ParsedRec> of_type(std::uint8_t t) const {
        std::vector<omftest::ParsedRec> v;
        for (const omftest::ParsedRec& r : recs) {
            if (r.type == t) v.push_back(r);
        }
        return v;
    }
};

// A whole link in the current folder with the time stamp fixed: `out` and
// `print` are removed first and read back afterwards when the run made them.
inline LinkRun link(const std::vector<std::string>& args, const std::string& out = "p.lnk",
                    const std::string& print = "p.mp1") {
    namespace fs = std::filesystem;
    setenv("SOURCE_DATE_EPOCH", "0", 1);
    LinkRun r;
    fs::remove(out);
    fs::remove(print);
    r.go_args(args, zollink::LinkStage::All);
    if (fs::exists(out)) r.out = omftest::read_file(out);
    if (fs::exists(print)) {
        const Bytes m = omftest::read_file(print);
        r.map.assign(m.begin(), m.end());
    }
    if (!r.out.empty()) {
        r.lm = omftest::read_linked(r.out);
        r.recs = omftest::split_records(r.out).recs;
    }
    return r;
}
inline LinkRun link(const std::string& command, const std::string& out = "p.lnk", const std::string& print = "p.mp1") {
    return link(std::vector<std::string>{command}, out, print);
}

// The smallest module: a header and its end.
inline std::vector<Bytes> tiny_module(const std::string& name) {
    return {omftest::theadr(name), omftest::modend_plain()};
}

// A readable name for a parameterized case: letters and digits kept, the
// rest made '_'.
inline std::string case_name(const std::string& s) {
    std::string n;
    for (char c : s) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n.empty() ? std::string("empty") : n;
}

}  // namespace lnktest

// The linker tests' harness: a temporary folder made current while a test
// runs, the nasm helper, LinkRun, one in-process link (up to a chosen
// stage) with its console, its state and the files it wrote read back,
// StepRun, a Linker set up by hand for the tests of one step, and the
// record makers the builder lacks.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/sysio.h"
#include "linker/firstpass.h"
#include "linker/linker.h"
#include "linker/mainlnk.h"
#include "linker/names.h"
#include "support/linked_reader.h"
#include "support/omf_builder.h"

namespace lnktest {

using omftest::Bytes;
using omftest::Rec;

// Removes a test's folder, kept when the test has failed.
inline void remove_unless_failed(const std::string& dir) {
    std::error_code ec;
    if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir, ec);
}

// A fresh folder of its own for one test, the current folder while the
// object lives: commands name their files without a path (a temporary
// folder's name holds "-", which the command language splits at).  The
// folder goes when the object does, unless the test has failed.
class Folder {
public:
    explicit Folder(const std::string& tag)
        : dir(omftest::temp_dir(tag)), saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~Folder() {
        std::filesystem::current_path(saved_);
        remove_unless_failed(dir);
    }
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

// A Linker set up by hand for the tests of one step: the name pool made,
// input files written into a folder of the test's own (named by their path
// there) and read as the first pass reads them, and each step run with the
// end of a run caught.  The folder goes with the object unless the test
// has failed.  The Linker's state is left to look at, or to set
// up for the next step.
struct StepRun : LinkRun {
    explicit StepRun(const std::string& tag) : dir(omftest::temp_dir(tag)) {
        status = 0;
        zollink::init_names(L);
    }
    ~StepRun() { remove_unless_failed(dir); }
    StepRun(const StepRun&) = delete;
    StepRun& operator=(const StepRun&) = delete;

    // Writes `data` as the next input file (`name`, else f<n>.obj) and runs
    // the first pass over it (lnk_p1: a library, a publics-only file or the
    // file's first module).  False when the run ended (status in `status`).
    bool input(const Bytes& data, bool pubonly = false, const std::string& name = "") {
        const std::string f = dir + "/" + (name.empty() ? "f" + std::to_string(files_++) + ".obj" : name);
        omftest::write_file(f, data);
        return step([&] {
            if (!L.in.bf_open(f)) throw std::runtime_error("cannot open " + f);
            L.fp.cur_input = f;
            L.fp.cur_input_pubonly = pubonly;
            zollink::lnk_p1(L);
            L.in.bf_close();
        });
    }
    // An input file made of the given records.
    bool module(const std::vector<Rec>& recs, bool pubonly = false) {
        omftest::Image img;
        for (const Rec& r : recs) img.add(r);
        return input(img.data, pubonly);
    }
    // The name of the i-th input file input() named itself.
    std::string file(std::size_t i) const { return dir + "/f" + std::to_string(i) + ".obj"; }

    // Runs `f` as a step of the link; false when it ended the run.
    template <class F>
    bool step(F&& f) {
        try {
            f();
            return true;
        } catch (const zsys::ExitRun& e) {
            status = e.status;
            return false;
        }
    }

    // The run ended with error n.
    bool error(int n) const {
        return status == 2 && con.out.find("ERROR " + std::to_string(n) + ":") != std::string::npos;
    }
    // The run ended with error 23 "Bad object file".
    bool bad_object() const {
        return status == 2 && con.out.find("ERROR 23:  Bad object file") != std::string::npos;
    }
    // Warnings n queued so far, each with its values.
    std::vector<std::vector<std::string>> queued(int n) const {
        std::vector<std::vector<std::string>> v;
        for (const auto& w : L.msg.warnings()) {
            if (w.number != n) continue;
            std::vector<std::string> values;
            for (const auto& a : w.args) values.push_back(a.name);
            v.push_back(values);
        }
        return v;
    }
    // Every warning queued so far.
    std::size_t queued_count() const { return L.msg.warnings().size(); }

    zollink::module_rec& mod(std::size_t i) { return L.modules.at(i); }
    // External k (from 1) of module m.
    zollink::ext_node& ext(std::size_t m, std::size_t k) { return L.modules.at(m).exts.at(k - 1); }
    // The public of a name in module m's chains (nullptr: none).
    zollink::pub_entry* pub(std::size_t m, const std::string& name) {
        for (auto& chain : L.modules.at(m).pubs)
            for (auto* p : chain)
                if (p->name == name) return p;
        return nullptr;
    }
    // Unresolved externals of module m, chain by chain.
    std::vector<std::string> pending(std::size_t m) {
        std::vector<std::string> v;
        for (auto& chain : L.modules.at(m).pending)
            for (auto* e : chain)
                if (!e->resolved) v.push_back(e->name);
        return v;
    }

    const std::string dir;

private:
    int files_ = 0;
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

// ---------------------------------------------------------------- records
// The smallest module: a header and its end.
inline std::vector<Bytes> tiny_module(const std::string& name) {
    return {omftest::theadr(name), omftest::modend_plain()};
}

// One module: THEADR, the given records, MODEND.
inline Bytes module(std::string_view name, const std::vector<Rec>& recs, const Rec& end = omftest::modend_plain()) {
    omftest::Image img;
    img.add(omftest::theadr(name));
    for (const Rec& r : recs) img.add(r);
    img.add(end);
    return img.data;
}

// TYPDEF with an empty name and the given leaves.
inline Rec typdef(const Bytes& leaves) {
    Rec r(omftest::TYPDEF);
    r.b(0).raw(leaves);
    return r;
}

// PUBDEF / LPUBDEF with an absolute base and explicit type indexes.
inline Rec pubs_abs(std::uint8_t type, unsigned frame,
                    std::initializer_list<std::tuple<std::string_view, unsigned, unsigned>> pubs) {
    Rec r(type);
    r.idx(0).idx(0).w(frame);
    for (auto& [n, off, t] : pubs) r.name(n).w(off).idx(t);
    return r;
}

// EXTDEF / LEXTDEF with explicit type indexes.
inline Rec exts_typed(std::uint8_t type, std::initializer_list<std::pair<std::string_view, unsigned>> exts) {
    Rec r(type);
    for (auto& [n, t] : exts) r.name(n).idx(t);
    return r;
}

// GRPDEF with FFh descriptors of the given local segment indexes.
inline Rec grpdef(unsigned name, std::initializer_list<unsigned> segs) {
    Rec r(omftest::GRPDEF);
    r.idx(name);
    for (unsigned s : segs) r.b(0xFF).idx(s);
    return r;
}

// SEGDEF of an absolute segment (alignment 0 or 5).
inline Rec segdef_abs(unsigned acbp_byte, unsigned frame, unsigned offset, unsigned length, unsigned seg = 0,
                      unsigned cls = 0, unsigned ovl = 0) {
    Rec r(omftest::SEGDEF);
    r.b(acbp_byte).w(frame).b(offset).w(length);
    if ((acbp_byte >> 5) != 5) r.idx(seg).idx(cls).idx(ovl);
    return r;
}

// A readable name for a parameterized case: letters and digits kept, the
// rest made '_'.
inline std::string case_name(const std::string& s) {
    std::string n;
    for (char c : s) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n.empty() ? std::string("empty") : n;
}

}  // namespace lnktest

// Test harness of the debug converter: builds absolute modules that carry
// CodeView segments, writes them into a fresh folder, runs a conversion
// in-process with a captured console and hands back the status, the
// console text, the output bytes and the files left in the folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/sysio.h"
#include "debugconv/delvor.h"
#include "support/absmod_builder.h"
#include "support/cv_builder.h"
#include "support/omf_builder.h"

namespace dvtest {

using omftest::Bytes;
using omftest::Rec;

// ---------------------------------------------------------------- inputs

// An absolute SEGDEF (alignment 0) with its name indexes (class and
// overlay name the segment's own name unless given).
inline Rec abs_segdef(unsigned frame, unsigned offset, unsigned length, unsigned name, unsigned cls = 0,
                      unsigned ovl = 0) {
    Rec r(omftest::SEGDEF);
    r.b(0x00).w(frame).b(offset).w(length).idx(name).idx(cls ? cls : name).idx(ovl ? ovl : name);
    return r;
}

// One module of an input: its name, its CodeView bytes (a segment is made
// only for a kind whose `has_` flag is set) and records around them.
struct CvModule {
    std::string name = "M";
    Bytes types, symbols;
    bool has_types = true, has_symbols = true;
    std::vector<Bytes> records;   // after the THEADR, before the CodeView data
    std::vector<Bytes> after;     // after the CodeView data
};

// A whole input.  LNAMES holds "$$TYPES" (1), "$$SYMBOLS" (2), then
// `extra_names` (3 on).  CodeView segments are placed one after another
// from `base`, paragraph-aligned, in module order (types before symbols).
struct CvInput {
    std::vector<std::string> extra_names;
    std::vector<Bytes> segdefs_before;   // SEGDEFs ahead of the CodeView ones
    std::vector<Bytes> header;           // after the SEGDEFs: TYPDEF, EXTDEF, GRPDEF, PUBDEF ...
    std::vector<CvModule> modules;
    std::vector<Bytes> tail;             // after the last module, before MODEND
    Bytes modend = omftest::modend_plain();
    std::uint32_t base = 0x10000;
    std::size_t chunk = 1024;            // data bytes per PEDATA
};

inline void add_pedata(Bytes& out, std::uint32_t addr, const Bytes& data, std::size_t chunk) {
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        std::size_t n = std::min(chunk, data.size() - at);
        std::uint32_t a = addr + static_cast<std::uint32_t>(at);
        Bytes part(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
        Bytes r = omftest::pedata(a >> 4, a & 15, part).bytes();
        out.insert(out.end(), r.begin(), r.end());
    }
}

inline Bytes build_input(const CvInput& in) {
    Bytes out;
    auto add = [&](const Bytes& r) { out.insert(out.end(), r.begin(), r.end()); };
    add(omftest::lheadr("PROG").bytes());
    Rec ln(omftest::LNAMES);
    ln.name("$$TYPES").name("$$SYMBOLS");
    for (const auto& n : in.extra_names) ln.name(n);
    add(ln.bytes());
    for (const auto& r : in.segdefs_before) add(r);
    std::uint32_t next = in.base;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> where;   // types, symbols address
    for (const auto& m : in.modules) {
        std::uint32_t ta = 0, sa = 0;
        if (m.has_types) {
            ta = next;
            add(abs_segdef(ta >> 4, 0, static_cast<unsigned>(m.types.size()), 1).bytes());
            next += static_cast<std::uint32_t>((m.types.size() + 15) / 16 * 16);
        }
        if (m.has_symbols) {
            sa = next;
            add(abs_segdef(sa >> 4, 0, static_cast<unsigned>(m.symbols.size()), 2).bytes());
            next += static_cast<std::uint32_t>((m.symbols.size() + 15) / 16 * 16);
        }
        where.emplace_back(ta, sa);
    }
    for (const auto& r : in.header) add(r);
    for (std::size_t i = 0; i < in.modules.size(); ++i) {
        const auto& m = in.modules[i];
        add(omftest::theadr(m.name).bytes());
        for (const auto& r : m.records) add(r);
        if (m.has_types) add_pedata(out, where[i].first, m.types, in.chunk);
        if (m.has_symbols) add_pedata(out, where[i].second, m.symbols, in.chunk);
        for (const auto& r : m.after) add(r);
    }
    for (const auto& r : in.tail) add(r);
    add(in.modend);
    return out;
}

// A large input for the fault tables: a header TYPDEF and a PUBDEF of 200
// held publics, then 16 modules, each with CodeView types and symbols, a
// comment that patches a public's type, and 48 KB of code in PEDATA
// records of 1,000 bytes: some 800 KB, written in several blocks by each
// pass.
inline Bytes large_input() {
    CvInput in;
    in.header.push_back(Rec(omftest::TYPDEF).raw({0x00, 0x00, 0x80}));
    Rec pub(omftest::PUBDEF);
    pub.idx(0).idx(0).w(0x2000);
    for (unsigned i = 0; i < 200; ++i) pub.name("pub" + std::to_string(i)).w(i * 4).idx(0);
    in.header.push_back(pub);
    for (unsigned m = 0; m < 16; ++m) {
        cvtest::Types t;
        const unsigned i16 = t.scalar(16, cvtest::CV_SIGNED);
        const unsigned p16 = t.pointer(cvtest::CV_NEAR, i16);
        const unsigned tl = t.type_list({i16, cvtest::CV_CHAR});
        const unsigned nl = t.name_list({{"a", 0}, {"b", 2}});
        const unsigned st = t.structure(32, 2, tl, nl, "s" + std::to_string(m));
        const unsigned arr = t.array(160, st);
        const unsigned pl = t.type_list({i16, p16});
        const unsigned pr = t.procedure(i16, cvtest::CV_C_SHORT, 2, pl);
        cvtest::Symbols s;
        for (unsigned k = 0; k < 8; ++k) {
            s.proc(k * 0x100, pr, 0x80, false, "f" + std::to_string(m) + "_" + std::to_string(k));
            s.bprel(0xFFFE, cvtest::CV_INT, "i");
            s.local(0x0010 + k * 8, 0x0100, arr, "v" + std::to_string(k));
            s.end();
        }
        CvModule mod;
        mod.name = "mod" + std::to_string(m);
        mod.types = t.data;
        mod.symbols = s.data;
        mod.records.push_back(Rec(omftest::COMENT).b(0x40).b(0xC7).name("pub" + std::to_string(m)).w(p16));
        const unsigned frame = 0x2000 + m * 0xC00;
        mod.records.push_back(Rec(omftest::LINNUM).idx(0).idx(0).w(frame).w(1).w(0));
        for (unsigned k = 0; k < 48; ++k)
            mod.records.push_back(omftest::pedata(frame + k * 0x40, 0, omftest::ramp(1000, m + k)));
        in.modules.push_back(mod);
    }
    return build_input(in);
}

// ---------------------------------------------------------------- runs

struct DvResult {
    int status = -1;
    std::string console;
    Bytes output;                     // the output file (empty when there is none)
    bool has_output = false;
    std::string dir, in_path, out_path;
    std::vector<std::string> files;   // names in `dir` after the run, sorted
    bool has_file(const std::string& n) const { return std::find(files.begin(), files.end(), n) != files.end(); }
    // Files a run may leave behind it besides input and output: the first
    // pass's "tempomf*.$$$" and an output's "<name>.<pid>.tmp".
    bool has_temporary() const {
        for (const auto& f : files)
            if (f.find("$$$") != std::string::npos || (f.size() > 4 && f.compare(f.size() - 4, 4, ".tmp") == 0))
                return true;
        return false;
    }
};

// Writes `input` as <fresh folder>/<in_name> and runs the converter on it
// with `args` after the input name.  "$D" at the start of an argument
// stands for the folder.  The output is looked for under the name after
// "to", else under the default name.
inline DvResult run_dv(const Bytes& input, std::vector<std::string> args = {}, const std::string& tag = "dv",
                       const std::string& in_name = "in.abs") {
    DvResult r;
    r.dir = omftest::temp_dir("dv_" + tag);
    r.in_path = r.dir + "/" + in_name;
    omftest::write_file(r.in_path, input);
    for (auto& a : args)
        if (a.rfind("$D", 0) == 0) a = r.dir + a.substr(2);
    std::string out = r.dir + "/" + in_name;
    auto dot = in_name.rfind('.');
    out = r.dir + "/" + (dot == std::string::npos || dot == 0 ? in_name : in_name.substr(0, dot)) + ".omf";
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        std::string w = args[i];
        for (auto& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (w == "to") out = args[i + 1];
    }
    r.out_path = out;
    std::vector<std::string> full{r.in_path};
    full.insert(full.end(), args.begin(), args.end());
    zsys::CaptureConsole con;
    r.status = delvor::run_delvor(con, full);
    r.console = con.out;
    if (std::filesystem::exists(out) && out != r.in_path) {
        r.has_output = true;
        r.output = omftest::read_file(out);
    }
    for (const auto& e : std::filesystem::directory_iterator(r.dir)) r.files.push_back(e.path().filename().string());
    std::sort(r.files.begin(), r.files.end());
    return r;
}

// The banner every run prints first.
inline std::string banner() {
    zsys::CaptureConsole con;
    delvor::run_delvor(con, {});
    auto p = con.out.find("\nIncorrect command line");
    return con.out.substr(0, p);
}

// The output's records, split; `ok` false when the split failed.
inline omftest::Split records(const DvResult& r) { return omftest::split_records(r.output); }

}  // namespace dvtest

// Test harness of the locator: linked modules made from the record builder,
// by the linker run in-process or from nasm sources, and locate runs on a
// captured console up to a chosen stage, with the Locator kept for a look.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/omf/omf.h"
#include "common/sysio.h"
#include "linker/linker.h"
#include "locator/locator.h"
#include "locator/mainloc.h"
#include "support/link_harness.h"
#include "support/omf_builder.h"

namespace loctest {

using omftest::Bytes;
using omftest::Rec;

// A temporary folder made the current folder while the test runs, so
// commands name files without a path.
struct Folder {
    std::string dir;
    std::filesystem::path saved;
    explicit Folder(const std::string& tag) : dir(omftest::temp_dir("loc_" + tag)), saved(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~Folder() { std::filesystem::current_path(saved); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    void put(const std::string& name, const std::vector<Bytes>& recs) const {
        omftest::Image img;
        for (const Bytes& r : recs) img.add(r);
        omftest::write_file(name, img.data);
    }
    void put_raw(const std::string& name, const Bytes& data) const { omftest::write_file(name, data); }
    bool exists(const std::string& name) const { return std::filesystem::exists(name); }
    std::string text(const std::string& name) const {
        Bytes b = omftest::read_file(name);
        return std::string(b.begin(), b.end());
    }
};

// ---------------------------------------------------------------- linked modules from records

// One segment of a linked module.  `ovl` "" is the empty overlay name, as
// the linker writes it for a module without overlays.
struct Seg {
    std::string name;
    std::string cls = "CODE";
    unsigned length = 0;
    unsigned align = omf::kAlignPara;
    unsigned comb = omf::kCombPublic;
    std::string ovl = "";
    bool big = false;
    bool page = false;
    unsigned frame = 0, offset = 0;               // alignment 0 and 5
    unsigned ltl_data = 0, max_len = 0, grp_off = 0;   // alignment 6
};

// One group: ordinary members by segment name (the first segment of that
// name), optionally an LTL or an absolute first descriptor.
struct Grp {
    std::string name;
    std::vector<std::string> members;
    enum Kind { Ordinary, Ltl, Absolute } kind = Ordinary;
    unsigned ltl_data = 0, ltl_len = 0;      // LTL descriptor
    unsigned frame = 0, offset = 0;          // absolute descriptor
};

// A linked module: header, names, segments, groups, then `body` (records
// of the module bodies) and MODEND.  With `overlays` the header is an
// RHEADR and one OVLDEF per overlay follows MODEND, the first being the root.
struct Linked {
    std::string name = "PROG";
    std::vector<std::string> extra_names;    // added to LNAMES after the segments' names
    std::vector<Seg> segs;
    std::vector<Grp> grps;
    std::vector<std::string> overlays;
    std::vector<Bytes> body;                 // after the header records
    bool modend = true;

    // LNAMES index of a name (adds it when new).
    unsigned idx(std::vector<std::string>& names, const std::string& n) const {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == n) return static_cast<unsigned>(i + 1);
        names.push_back(n);
        return static_cast<unsigned>(names.size());
    }

    Bytes image() const {
        std::vector<std::string> names{""};
        for (const Seg& s : segs) {
            idx(names, s.name);
            idx(names, s.cls);
            idx(names, s.ovl);
        }
        for (const Grp& g : grps) idx(names, g.name);
        for (const std::string& o : overlays) idx(names, o);
        for (const std::string& n : extra_names) idx(names, n);
        omftest::Image img;
        const bool rh = !overlays.empty();
        std::size_t ovl_off_pos = 0;
        if (rh) {
            Rec r(omftest::RHEADR);
            r.name(name).b(1).w(static_cast<unsigned>(segs.size())).w(static_cast<unsigned>(grps.size()));
            r.w(static_cast<unsigned>(overlays.size()));
            ovl_off_pos = 3 + 1 + name.size() + 1 + 6;
            r.dw(0).dw(0).dw(0).dw(0).dw(0);
            img.add(r);
        } else {
            img.add(omftest::lheadr(name));
        }
        Rec ln(omftest::LNAMES);
        for (const std::string& n : names) ln.name(n);
        img.add(ln);
        for (const Seg& s : segs) {
            Rec r(omftest::SEGDEF);
            r.b(omftest::acbp(s.align, s.comb, s.big, s.page));
            if (s.align == 0 || s.align == 5) r.w(s.frame).b(s.offset);
            if (s.align == 6) r.b(s.ltl_data).w(s.max_len).w(s.grp_off);
            r.w(s.length);
            if (s.align != 5) r.idx(idx(names, s.name)).idx(idx(names, s.cls)).idx(idx(names, s.ovl));
            img.add(r);
        }
        for (const Grp& g : grps) {
            Rec r(omftest::GRPDEF);
            r.idx(idx(names, g.name));
            if (g.kind == Grp::Ltl) r.b(0xFB).b(g.ltl_data).w(0).w(g.ltl_len);
            if (g.kind == Grp::Absolute) r.b(0xFA).w(g.frame).b(g.offset);
            for (const std::string& m : g.members) {
                unsigned no = 0;
                for (std::size_t i = 0; i < segs.size(); ++i)
                    if (segs[i].name == m) {
                        no = static_cast<unsigned>(i + 1);
                        break;
                    }
                r.b(0xFF).idx(no);
            }
            img.add(r);
        }
        for (const Bytes& b : body) img.add(b);
        if (modend) img.add(omftest::modend_plain());
        if (rh) {
            const std::uint32_t off = static_cast<std::uint32_t>(img.data.size());
            for (const std::string& o : overlays) img.add(Rec(omftest::OVLDEF).name(o).dw(0).b(0));
            Bytes& d = img.data;
            for (int i = 0; i < 4; ++i) d[ovl_off_pos + i] = static_cast<std::uint8_t>(off >> (8 * i));
            // The header's checksum again.
            std::size_t hlen = d[1] | (d[2] << 8);
            std::uint8_t sum = 0;
            for (std::size_t i = 0; i < 3 + hlen - 1; ++i) sum = static_cast<std::uint8_t>(sum + d[i]);
            d[3 + hlen - 1] = static_cast<std::uint8_t>(-sum);
        }
        return img.data;
    }
};

// ---------------------------------------------------------------- runs

// One locate run on a captured console, kept for a look afterwards.
struct LocRun {
    zsys::CaptureConsole con;
    std::unique_ptr<vorne::Locator> Lp = std::make_unique<vorne::Locator>(con);
    vorne::Locator& L = *Lp;
    int status = -1;

    // Runs one command line up to `stop`.
    int go(const std::string& command, vorne::LocStage stop = vorne::LocStage::All) {
        std::vector<std::string> args;
        if (!command.empty()) args.push_back(command);
        status = vorne::run_stages(L, args, stop);
        return status;
    }
    bool said(const std::string& text) const { return lnktest::said(con, text); }
    int warning_count(int n) const { return lnktest::warning_count(L.msg, n); }
    // The first SEGDEF segment of that name (fails the test when none).
    const vorne::seg_desc& seg(const std::string& name) const {
        for (std::uint32_t i = 0; i < L.seg_count; ++i)
            if (vorne::seg_name(L, *L.seg_tbl[i]) == name) return *L.seg_tbl[i];
        ADD_FAILURE() << "no segment " << name;
        static vorne::seg_desc none;
        return none;
    }
    std::uint32_t addr(const std::string& name) const { return seg(name).addr(); }
    const vorne::grp_desc* grp(const std::string& name) const {
        for (const vorne::grp_desc* g : L.grp_tbl)
            if (vorne::lname(L, g->name_idx) == name) return g;
        return nullptr;
    }
};

// Writes `m` as prog.lnk and locates it with `controls` up to `stop`.
inline int locate_module(LocRun& r, const Linked& m, const std::string& controls = "",
                         vorne::LocStage stop = vorne::LocStage::Locate, const std::string& file = "prog.lnk") {
    omftest::write_file(file, m.image());
    std::string cmd = file + " TO prog.abs NOPRINT";
    if (!controls.empty()) cmd += " " + controls;
    return r.go(cmd, stop);
}

// ---------------------------------------------------------------- the linker and nasm

// Links object files in-process; returns the linker's status.
inline int link(const std::string& command, std::string* console_text = nullptr) {
    zsys::CaptureConsole con;
    int st = zollink::run_link(con, {command});
    if (console_text) *console_text = con.out;
    return st;
}

// Assembles a nasm source into an OMF object; false when nasm failed.
inline bool nasm(const std::string& source, const std::string& obj) {
    const std::string src = obj + ".asm";
    std::ofstream(src) << source;
    const std::string cmd = "nasm -f obj -o " + obj + " " + src + " > " + obj + ".log 2>&1";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace loctest

// Links made in-process for the tests of the combination, the header
// records and the link map: modules built with the record builder, written
// into a fresh folder, linked with run_stages, and the linked module, the
// print file, the console and the linker's state kept for the checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "linker/linker.h"
#include "linker/mainlnk.h"
#include "support/linked_reader.h"
#include "support/omf_builder.h"

namespace etest {

using namespace omftest;

// One module: THEADR, the given records, MODEND.
inline Bytes module(std::string_view name, const std::vector<Rec>& recs, const Rec& end = modend_plain()) {
    Image img;
    img.add(theadr(name));
    for (const Rec& r : recs) img.add(r);
    img.add(end);
    return img.data;
}

// GRPDEF with FFh descriptors of the given local segment indexes.
inline Rec grpdef(unsigned name, std::initializer_list<unsigned> segs) {
    Rec r(GRPDEF);
    r.idx(name);
    for (unsigned s : segs) r.b(0xFF).idx(s);
    return r;
}

// SEGDEF of an absolute segment (alignment 0 or 5).
inline Rec segdef_abs(unsigned acbp_byte, unsigned frame, unsigned offset, unsigned length, unsigned seg = 0,
                      unsigned cls = 0, unsigned ovl = 0) {
    Rec r(SEGDEF);
    r.b(acbp_byte).w(frame).b(offset).w(length);
    if ((acbp_byte >> 5) != 5) r.idx(seg).idx(cls).idx(ovl);
    return r;
}

// Counts "WARNING n:" / "ERROR n:" head lines on the console.
inline int count_msg(const std::string& console, const std::string& head, int n) {
    std::string key = head + " " + std::to_string(n) + ":";
    int c = 0;
    for (std::size_t p = console.find(key); p != std::string::npos; p = console.find(key, p + 1)) ++c;
    return c;
}

struct LinkRun {
    int status = -1;
    std::string console;
    Bytes out;           // the linked module
    std::string map;     // the print file
    LinkedModule lm;
    std::vector<ParsedRec> recs;
    std::unique_ptr<zsys::CaptureConsole> con;
    std::unique_ptr<zollink::Linker> L;   // the state the run left

    int warnings(int n) const { return count_msg(console, "WARNING", n); }
    int errors(int n) const { return count_msg(console, "ERROR", n); }
    // The header records (everything before the first THEADR).
    std::vector<ParsedRec> header() const {
        std::vector<ParsedRec> h;
        for (const ParsedRec& r : recs) {
            if (r.type == THEADR) break;
            h.push_back(r);
        }
        return h;
    }
    std::vector<ParsedRec> of_type(std::uint8_t t) const {
        std::vector<ParsedRec> v;
        for (const ParsedRec& r : recs) {
            if (r.type == t) v.push_back(r);
        }
        return v;
    }
};

class LinkDir {
public:
    explicit LinkDir(const std::string& tag) : dir(temp_dir(tag)) {}

    void file(const std::string& name, const Bytes& data) const { write_file(dir + "/" + name, data); }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Links in the folder with the command text given (file names relative
    // to the folder); output and print file are read back when they exist.
    LinkRun link(const std::string& command, const std::string& out = "p.lnk", const std::string& print = "p.mp1") const {
        namespace fs = std::filesystem;
        setenv("SOURCE_DATE_EPOCH", "0", 1);
        LinkRun r;
        r.con = std::make_unique<zsys::CaptureConsole>();
        fs::path old = fs::current_path();
        fs::current_path(dir);
        fs::remove(out);
        fs::remove(print);
        r.L = std::make_unique<zollink::Linker>(*r.con);
        r.status = zollink::run_stages(*r.L, {command}, zollink::LinkStage::All);
        if (fs::exists(out)) r.out = read_file(out);
        if (fs::exists(print)) {
            Bytes m = read_file(print);
            r.map.assign(m.begin(), m.end());
        }
        fs::current_path(old);
        r.console = r.con->out;
        if (!r.out.empty()) {
            r.lm = read_linked(r.out);
            r.recs = split_records(r.out).recs;
        }
        return r;
    }

    std::string dir;
};

}  // namespace etest

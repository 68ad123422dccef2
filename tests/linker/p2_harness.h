// Test harness for the second pass: module records set up by hand (as the
// first pass and the combination would leave them), input files made with
// the record builder, and the output split back into records.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "linker/linker.h"
#include "linker/pass2.h"
#include "support/linked_reader.h"
#include "support/omf_builder.h"

namespace p2test {

using namespace omftest;

// A segment piece: its global number and its base in the combined segment.
struct Piece {
    std::uint16_t gseg;
    std::uint32_t base;
};

struct Harness {
    explicit Harness(const std::string& tag) : dir(temp_dir(tag)), L(std::make_unique<zollink::Linker>(con)) {}

    zsys::CaptureConsole con;
    std::string dir;
    std::unique_ptr<zollink::Linker> L;
    int files = 0;

    // A module read from `img` (written to its own file unless `file` names
    // an existing one), at `position`.
    zollink::module_rec& module(const Bytes& img, std::vector<Piece> segs = {}, std::vector<std::uint16_t> grps = {},
                                const std::string& name = "M", std::string file = "", std::uint32_t position = 0) {
        if (file.empty()) {
            file = dir + "/in" + std::to_string(files++) + ".obj";
            write_file(file, img);
        }
        L->modules.emplace_back();
        zollink::module_rec& m = L->modules.back();
        m.file = file;
        m.name = name;
        m.position = position;
        for (const Piece& p : segs) {
            m.segs.emplace_back();
            m.segs.back().module = &m;
            m.segs.back().gseg = p.gseg;
            m.segs.back().piece_base = p.base;
        }
        for (std::uint16_t g : grps) {
            m.grps.emplace_back();
            m.grps.back().module = &m;
            m.grps.back().ggrp = g;
        }
        return m;
    }

    // Type descriptions of a module with the given global numbers.
    static void types(zollink::module_rec& m, std::vector<std::uint16_t> global) {
        for (auto g : global) {
            m.types.emplace_back();
            m.types.back().module = &m;
            m.types.back().gtype = g;
        }
    }

    // An unresolved external with global index gext.
    static zollink::ext_node& unresolved(zollink::module_rec& m, const std::string& name, std::uint16_t gext) {
        m.exts.emplace_back();
        auto& e = m.exts.back();
        e.module = &m;
        e.name = name;
        e.gext = gext;
        return e;
    }

    // An external resolved to a public with a global base and offset
    // (relative to its combined segment).
    static zollink::ext_node& resolved(zollink::module_rec& m, const std::string& name, std::uint16_t grp,
                                       std::uint16_t seg, std::uint16_t frame, std::uint32_t offset) {
        m.bases.push_back({grp, seg, frame});
        m.pub_store.emplace_back();
        auto& p = m.pub_store.back();
        p.module = &m;
        p.base = &m.bases.back();
        p.offset = offset;
        p.name = name + "$pub";
        m.exts.emplace_back();
        auto& e = m.exts.back();
        e.module = &m;
        e.name = name;
        e.resolved = true;
        e.pub = &p;
        return e;
    }

    std::string out_path() const { return dir + "/out.lnk"; }

    // Runs the second pass with the tail; returns the output file.
    Bytes run() {
        if (!L->out.is_open() && !L->out.of_create(out_path())) throw std::runtime_error("cannot create output");
        zollink::blnkp2(*L);
        return read_file(out_path());
    }

    // Runs and returns the exit status of a failing run (0 when it ends).
    int run_status() {
        try {
            run();
        } catch (const zsys::ExitRun& e) {
            return e.status;
        }
        return 0;
    }

    std::vector<ParsedRec> records() {
        Split s = split_records(run());
        for (auto& r : s.recs)
            if (!r.checksum_ok) throw std::runtime_error("bad checksum in the output");
        return s.recs;
    }
};

// The records of `recs` of one type.
inline std::vector<ParsedRec> of_type(const std::vector<ParsedRec>& recs, std::uint8_t type) {
    std::vector<ParsedRec> v;
    for (auto& r : recs)
        if (r.type == type) v.push_back(r);
    return v;
}

inline std::vector<std::uint8_t> types_of(const std::vector<ParsedRec>& recs) {
    std::vector<std::uint8_t> v;
    for (auto& r : recs) v.push_back(r.type);
    return v;
}

}  // namespace p2test

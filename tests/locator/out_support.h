// Output-stage tests: records of a linked module's body (fixups, register
// initialization, start addresses) and a whole locate run read back with
// the absolute-module reader.
#pragma once

#include <string>
#include <vector>

#include "loc_harness.h"
#include "support/absmod_reader.h"

namespace outtest {

using loctest::Folder;
using loctest::Linked;
using loctest::LocRun;
using loctest::Seg;
using omftest::Bytes;
using omftest::Rec;

// Locate bits of a FIXUP: M (segment-relative), the location kind and the
// offset in the data record; `fixup_sub` adds the fix data and datums.
inline unsigned locat(bool seg_rel, unsigned loc, unsigned off) {
    return 0x8000u | (seg_rel ? 0x4000u : 0u) | (loc << 10) | off;
}

// FIXUP subrecord with an explicit frame and target (datums as index
// fields, frame method 3 and target methods 3/7 as words) and an optional
// displacement.
inline Rec& fixup_sub(Rec& r, unsigned loc_word, unsigned frame_method, unsigned frame_datum,
                      unsigned target_method, unsigned target_datum, int disp = -1) {
    r.whi(loc_word);
    unsigned p = disp < 0 ? 4u : 0u;
    r.b((frame_method << 4) | p | (target_method & 3));
    if (frame_method == 3) r.w(frame_datum);
    else if (frame_method < 3) r.idx(frame_datum);
    if ((target_method & 3) == 3) r.w(target_datum);
    else r.idx(target_datum);
    if (disp >= 0) r.w(static_cast<unsigned>(disp));
    return r;
}

inline Rec fixupp1(unsigned loc_word, unsigned fm, unsigned fd, unsigned tm, unsigned td, int disp = -1) {
    Rec r(omftest::FIXUPP);
    fixup_sub(r, loc_word, fm, fd, tm, td, disp);
    return r;
}

// REGINT entry in base form: register r, group and segment index, frame
// when both are 0, offset for CS:IP and SS:SP.
inline Rec& reg_base(Rec& r, unsigned reg, unsigned grp, unsigned seg, unsigned frame, unsigned offset) {
    r.b(reg << 6).idx(grp).idx(seg);
    if (grp == 0 && seg == 0) r.w(frame);
    if (reg < 2) r.w(offset);
    return r;
}

// A print file without its heading's time, which two runs may not share.
inline std::string without_time(std::string map) {
    const std::size_t at = map.find("TIME:");
    if (at != std::string::npos) map.erase(at, map.find('\n', at) - at);
    return map;
}

// A finished run: status, console, and the module read back.
struct Out {
    LocRun run;
    omftest::AbsModule abs;
    std::string map;       // the print file, tabs expanded (when PRINT)
    int status() const { return run.status; }
};

// Writes `m`, locates it with `controls` (NOPRINT unless the controls name
// PRINT) and reads prog.abs back.
inline void locate_all(Out& o, const Linked& m, const std::string& controls = "") {
    omftest::write_file("prog.lnk", m.image());
    std::string cmd = "prog.lnk TO prog.abs";
    if (controls.find("PRINT") == std::string::npos && controls.find("PR(") == std::string::npos) cmd += " NOPRINT";
    if (!controls.empty()) cmd += " " + controls;
    o.run.go(cmd);
    if (std::filesystem::exists("prog.abs")) o.abs = omftest::read_absmod_file("prog.abs");
    if (std::filesystem::exists("prog.mp2")) {
        Bytes b = omftest::read_file("prog.mp2");
        o.map = omftest::expand_tabs(std::string(b.begin(), b.end()));
    }
}

// The data record at a physical address (nullptr when none).
inline const omftest::AData* data_at(const omftest::AbsModule& a, std::uint32_t addr) {
    for (const omftest::AData* d : a.all_data())
        if (d->addr() == addr) return d;
    return nullptr;
}

}  // namespace outtest

// The checks of a successful run's absolute module.
#include "oracle.h"

#include <cstdio>
#include <filesystem>

#include "support/absmod_reader.h"
#include "support/linked_reader.h"
#include "support/omf_builder.h"

namespace zfuzz {

namespace {

// The C field of a SEGDEF's ACBP byte that marks a stack segment.
constexpr unsigned kCombStack = 5;

}  // namespace

std::vector<std::string> absmod_faults(const Bytes& file, bool in_segments, const Bytes& linked) {
    omftest::AbsModule m = omftest::read_absmod(file);
    std::vector<std::string> faults = m.problems;
    // A module with problems is not measured against its segments: the segment list comes from the
    // same decoding, and there is already a fault to report.
    if (!in_segments || !faults.empty()) return faults;
    // The absolute module's SEGDEFs keep the linked module's numbering; its
    // SEGDEFs tell which segments are stacks.
    std::vector<bool> stacks;
    // Without a linked module the list stays empty, and only the absolute module's own ACBP bytes
    // can mark a stack.
    if (!linked.empty())
        for (const omftest::LSeg& s : omftest::read_linked(linked).segs) stacks.push_back(s.combine() == kCombStack);
    // The pointers lead into m, which must stay unchanged while they are in use.
    std::vector<const omftest::AData*> data = m.all_data();
    if (m.init_code) data.push_back(&*m.init_code);
    if (m.bootstrap) data.push_back(&*m.bootstrap);
    for (const omftest::AData* d : data) {
        if (d->bytes.empty() || d->type != omftest::PEDATA) continue;
        // The end is exclusive: 16 bytes at 0x1000 give hi = 0x1010, which fits a segment ending
        // at 0x1010.
        const std::uint64_t lo = d->addr(), hi = lo + d->bytes.size();
        // Segments may overlap, so one that holds the whole record is enough. A record at 0x108 to
        // 0x118 runs past a segment 0x100 to 0x110 but passes if another covers 0x100 to 0x200. A
        // record that starts in no segment is not reported.
        bool starts_in_one = false, inside = false;
        for (std::size_t k = 0; k < m.segs.size(); ++k) {
            const omftest::ASeg& s = m.segs[k];
            const std::uint64_t s_lo = s.addr(), s_hi = s_lo + s.length;
            // A stack segment's data may lie anywhere in its 64K frame (the
            // locator does not hold it to the length), over what follows.
            const bool stack = ((s.acbp >> 2) & 7) == kCombStack || (k < stacks.size() && stacks[k]);
            // Only the start of the record is compared with the 64K range; its end is not looked
            // at. An ACBP of 0x74 gives (0x74 >> 2) & 7 = 5, a stack.
            if (stack && lo >= s_lo && lo < s_lo + 0x10000) inside = true;
            if (lo < s_lo || lo >= s_hi) continue;
            starts_in_one = true;
            if (hi <= s_hi) inside = true;
        }
        if (starts_in_one && !inside)
            faults.push_back("data record at file offset " + std::to_string(d->file_offset) + " (" +
                             std::to_string(d->bytes.size()) + " bytes at " + std::to_string(lo) +
                             ") runs past the end of its segment");
    }
    return faults;
}

Bytes typdefs_into_header(const Bytes& file) {
    const omftest::Split sp = omftest::split_records(file);
    // A file with broken framing goes back as it is, so that the strict reader reports the damage
    // itself.
    if (!sp.ok) return file;
    auto framed = [&](const omftest::ParsedRec& r) {
        // The length field is low byte first and counts neither itself nor the type byte: a field
        // of 05 00 makes a record of 8 bytes.
        const std::size_t len = file[r.offset + 1] | (file[r.offset + 2] << 8);
        return Bytes(file.begin() + static_cast<long>(r.offset), file.begin() + static_cast<long>(r.offset + 3 + len));
    };
    // The header ends at the first THEADR; its TYPDEFs come after LNAMES
    // and SEGDEF records and before EXTDEF, GRPDEF and PUBDEF records.
    std::size_t first_theadr = sp.recs.size(), insert_at = 0;
    for (std::size_t i = 0; i < sp.recs.size(); ++i) {
        const std::uint8_t t = sp.recs[i].type;
        if (t == omftest::THEADR) {
            first_theadr = i;
            break;
        }
        // Record 0 always counts, so nothing is put before the header record. With LNAMES, SEGDEF
        // and TYPDEF as records 1 to 3 and EXTDEF as 4, insert_at ends as 4.
        if (i == 0 || t == omftest::LNAMES || t == omftest::SEGDEF || t == omftest::TYPDEF) insert_at = i + 1;
    }
    std::vector<Bytes> moved;
    // Without a THEADR the loop does not run, nothing moves and the output equals the input.
    for (std::size_t i = first_theadr; i < sp.recs.size(); ++i)
        if (sp.recs[i].type == omftest::TYPDEF) moved.push_back(framed(sp.recs[i]));
    Bytes out;
    for (std::size_t i = 0; i < sp.recs.size(); ++i) {
        if (i == insert_at)
            for (const Bytes& b : moved) out.insert(out.end(), b.begin(), b.end());
        // Only TYPDEFs from the first THEADR on are dropped, as they were copied above. Those of
        // the header stay ahead of them and keep the lower type indexes.
        if (i >= first_theadr && sp.recs[i].type == omftest::TYPDEF) continue;
        const Bytes b = framed(sp.recs[i]);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

std::vector<std::string> converted_faults(const Bytes& in, const Bytes& out, bool typdefs_behind) {
    // The segment check is off here, so the output is held only to what the strict reader finds.
    if (omftest::read_absmod(in).ok()) return absmod_faults(typdefs_behind ? typdefs_into_header(out) : out, false);
    std::vector<std::string> faults;
    const omftest::Split sp = omftest::split_records(out);
    if (!sp.ok) faults.push_back("a record runs past the end of the file");
    for (const omftest::ParsedRec& r : sp.recs)
        if (!r.checksum_ok) faults.push_back("record at " + std::to_string(r.offset) + ": bad checksum");
    return faults;
}

void require_no_faults(const std::string& what, const std::vector<std::string>& faults) {
    // All faults are printed before the trap, since nothing runs after it.
    for (const auto& f : faults) std::fprintf(stderr, "%s: %s\n", what.c_str(), f.c_str());
    if (!faults.empty()) __builtin_trap();
}

void require_absmod(const std::string& path, bool in_segments, bool typdefs_behind, const Bytes& linked) {
    if (!std::filesystem::is_regular_file(path)) {
        std::fprintf(stderr, "status 0 without %s\n", path.c_str());
        __builtin_trap();
    }
    Bytes file = omftest::read_file(path);
    if (typdefs_behind) file = typdefs_into_header(file);
    require_no_faults(path, absmod_faults(file, in_segments, linked));
}

}  // namespace zfuzz

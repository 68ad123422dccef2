// The record loop: one routine per record type, the CodeView ranges and
// their capture, the segment renumbering behind dropped CodeView SEGDEFs,
// and the steps that end a module.
#include <algorithm>

#include "common/omf/omf.h"
#include "debugconv/delvor.h"

namespace delvor {

namespace {

constexpr std::size_t kMaxModuleName = 255;

// Upper-cases the counted name at the head of a THEADR or LHEADR body and
// recomputes the checksum.
void upcase_header_name(Delvor& d, Bytes& rec) {
    if (rec.size() < 5) fatal(d, kErrInvalid);
    std::size_t n = rec[3];
    if (4 + n > rec.size() - 1) fatal(d, kErrInvalid);
    for (std::size_t i = 0; i < n; ++i) rec[4 + i] = static_cast<std::uint8_t>(ToUpper(static_cast<char>(rec[4 + i])));
    rec.back() = gen_chksum(rec.data(), rec.size() - 1);
}

void copy_record(Delvor& d) { put_record(d, d.rec_ptr); }

// The output number of input segment `k`; a dropped segment, or one no
// SEGDEF defined, is an invalid record.
unsigned map_segment(Delvor& d, unsigned k) {
    if (k == 0 || k > d.seg_map.size()) fatal(d, kErrInvalid);
    unsigned m = d.seg_map[k - 1];
    if (m == 0) fatal(d, kErrInvalid);
    return m;
}

// ---------------------------------------------------------------- ranges

// The last entry of `table` (in table order) that holds [start, start + n),
// or -1.  A sorted index answers when no range holds another one that
// starts later; otherwise the table is searched from end to start.
long find_range(RangeIndex& ix, const std::vector<cv_range>& table, std::uint32_t start, std::uint32_t n) {
    std::uint64_t end = std::uint64_t{start} + n;
    // Ranges added in rising order (as the locator places segments) extend
    // the view; any other addition sorts it again.
    auto before = [&](std::uint32_t a, std::uint32_t b) {
        if (table[a].start != table[b].start) return table[a].start < table[b].start;
        if (table[a].end != table[b].end) return table[a].end < table[b].end;
        return a < b;
    };
    while (ix.built < table.size() && ix.built == ix.order.size() &&
           (ix.order.empty() || before(ix.order.back(), static_cast<std::uint32_t>(ix.built)))) {
        auto k = static_cast<std::uint32_t>(ix.built);
        if (!ix.order.empty() && table[k].end < table[ix.order.back()].end) ix.nested = true;
        ix.order.push_back(k);
        ++ix.built;
    }
    if (ix.built != table.size()) {
        ix.order.resize(table.size());
        for (std::uint32_t i = 0; i < table.size(); ++i) ix.order[i] = i;
        std::sort(ix.order.begin(), ix.order.end(), before);
        ix.nested = false;
        for (std::size_t i = 1; i < ix.order.size(); ++i)
            if (table[ix.order[i]].end < table[ix.order[i - 1]].end) ix.nested = true;
        ix.built = table.size();
    }
    long best = -1;
    if (ix.nested) {
        for (std::size_t i = table.size(); i-- > 0;)
            if (table[i].start <= start && table[i].end >= end) return static_cast<long>(i);
        return -1;
    }
    // Ends rise with starts: walk back from the last range that starts at
    // or below `start` while the ranges still reach `end`.
    auto it = std::upper_bound(ix.order.begin(), ix.order.end(), start,
                               [&](std::uint32_t s, std::uint32_t i) { return s < table[i].start; });
    while (it != ix.order.begin()) {
        --it;
        if (table[*it].end < end) break;
        best = std::max(best, static_cast<long>(*it));
    }
    return best;
}

// Captures the data of a PEDATA into the module's buffer of one kind.
// Returns false when the record is not captured.
bool capture(Delvor& d, const cv_range& r, Bytes& data, bool& has, cv_range& mod, std::string_view overflow,
             std::uint32_t start, const std::uint8_t* bytes, std::uint32_t n) {
    if (r.end - r.start > kMaxCvRange) fatal(d, overflow);
    if (!has) {
        data.assign(r.end - r.start, 0);
        has = true;
        mod = r;
    } else if (!(mod == r)) {
        // Bytes of a second range of one kind in one module stay data.
        return false;
    }
    std::copy_n(bytes, n, data.data() + (start - r.start));
    return true;
}

// ---------------------------------------------------------------- records

void do_theadr(Delvor& d) {
    if (d.module_num > 0) end_module(d);
    ++d.module_num;
    if (d.upper_case) upcase_header_name(d, d.rec_ptr);
    unsigned n = getbyte(d);
    std::string name;
    for (unsigned i = 0; i < n; ++i) name.push_back(static_cast<char>(getbyte(d)));
    end_of_fields(d);
    d.theadr_at[d.rec_offset] = d.out_pos;
    copy_record(d);
    // Data captured before the first THEADR stays with the first module.
    if (!d.has_types) d.mod_types = cv_range{};
    if (!d.has_symbols) d.mod_symbols = cv_range{};
    d.bad_codeview = false;
    if (name.size() > kMaxModuleName) name.resize(kMaxModuleName);
    d.module_name = name;
}

void do_lheadr(Delvor& d) {
    if (d.upper_case) upcase_header_name(d, d.rec_ptr);
    unsigned n = getbyte(d);
    for (unsigned i = 0; i < n; ++i) getbyte(d);
    end_of_fields(d);
    copy_record(d);
}

// Keeps the RHEADR as written: its segment count and overlay offset are
// brought in line with the output once the output is complete.
void do_rheadr(Delvor& d) {
    if (d.rheadr.empty()) {
        d.rheadr = d.rec_ptr;
        d.rheadr_at = d.out_pos;
    }
    copy_record(d);
}

void do_pedata(Delvor& d) {
    unsigned frame = getshort(d);
    unsigned offset = getbyte(d);
    if (offset > 15) fatal(d, kErrInvalid);
    std::uint32_t start = frame * 16 + offset;
    std::uint32_t n = d.rec_len > 0 ? d.rec_len - 1 : 0;
    const std::uint8_t* bytes = d.rec_ptr.data() + d.rec_at;
    bool captured = false, matched = false;
    long t = find_range(d.types_ix, d.types_addrs, start, n);
    if (t >= 0) {
        matched = true;
        captured = capture(d, d.types_addrs[t], d.types_data, d.has_types, d.mod_types, kErrTypesOverflow, start,
                           bytes, n);
    }
    if (!matched) {
        long s = find_range(d.symbols_ix, d.symbols_addrs, start, n);
        if (s >= 0)
            captured = capture(d, d.symbols_addrs[s], d.symbols_data, d.has_symbols, d.mod_symbols,
                               kErrSymbolsOverflow, start, bytes, n);
    }
    if (!captured) copy_record(d);
    d.drop_fixupp = captured;
}

void do_coment(Delvor& d) {
    if (d.rec_ptr.size() >= 6 && d.rec_ptr[4] == omf::kPubTypeComentClass && d.optional_extra)
        push_record(d.coment_stack, d.rec_ptr);
    else
        copy_record(d);
}

// TYPDEF: counted into the indexes in file order.  The stored TYPDEFs
// follow the header's; once a TYPDEF stands inside a module body, the
// modules from this one on write theirs at their end, after it.
void do_typdef(Delvor& d) {
    copy_record(d);
    if (d.module_num == 0) {
        ++d.last_typdef;
    } else if (!d.typdefs_inline) {
        d.typdefs_inline = true;
        d.store_kept = d.typdef_store.size();
    }
    ++d.omf_ix;
}

void do_pubdef(Delvor& d) {
    if (d.optional_extra) {
        store_pubdef(d);
        return;
    }
    // Copied as it is, once its fields are known to be whole.
    if (getindex(d) != 0 || getindex(d) != 0) fatal(d, kErrInvalid);
    getshort(d);
    while (d.rec_len > 1) {
        unsigned n = getbyte(d);
        for (unsigned i = 0; i < n; ++i) getbyte(d);
        getshort(d);
        getindex(d);
    }
    copy_record(d);
}

// LINNUM: its base is physical (group and segment index 0); its frame is
// the frame of the module's code.
void do_linnum(Delvor& d) {
    copy_record(d);
    if (getindex(d) != 0 || getindex(d) != 0) fatal(d, kErrInvalid);
    d.code_base = static_cast<std::uint16_t>(getshort(d));
    // Entries of a line number (0 to 7FFFh) and an offset.
    while (d.rec_len > 1) {
        if (getshort(d) > 0x7FFF) fatal(d, kErrInvalid);
        getshort(d);
    }
}

void do_lnames(Delvor& d) {
    copy_record(d);
    while (d.rec_len > 1) {
        unsigned n = getbyte(d);
        std::string name;
        for (unsigned i = 0; i < n; ++i) name.push_back(static_cast<char>(getbyte(d)));
        ++d.lname_count;
        if (name == "$$TYPES") d.types_index = d.lname_count;
        if (name == "$$SYMBOLS") d.symbols_index = d.lname_count;
    }
}

void do_segdef(Delvor& d) {
    unsigned acbp = getbyte(d);
    unsigned align = omf::acbp_align(static_cast<std::uint8_t>(acbp));
    if (align != omf::kAlignAbs && align != omf::kAlignAbsNoNames) fatal(d, kErrNotAbs);
    unsigned frame = getshort(d);
    unsigned offset = getbyte(d);
    unsigned length = getshort(d);
    if (offset > 15) fatal(d, kErrInvalid);
    bool dropped = false;
    if (align == omf::kAlignAbsNoNames) end_of_fields(d);
    if (align == omf::kAlignAbs) {
        unsigned name = getindex(d);
        // Segment, class and overlay names are names of the LNAMES read.
        for (unsigned k : {name, getindex(d), getindex(d)})
            if (k == 0 || k > d.lname_count) fatal(d, kErrInvalid);
        cv_range r{frame * 16 + offset, frame * 16 + offset + length};
        end_of_fields(d);
        if (name != 0 && name == d.symbols_index) {
            d.symbols_addrs.push_back(r);
            dropped = true;
        }
        if (name != 0 && name == d.types_index) {
            d.types_addrs.push_back(r);
            dropped = true;
        }
    }
    if (dropped) {
        d.seg_map.push_back(0);
        ++d.dropped_segs;
    } else {
        d.seg_map.push_back(static_cast<std::uint16_t>(d.seg_map.size() + 1 - d.dropped_segs));
        copy_record(d);
    }
}

// GRPDEF: member segments take their output numbers; a member that was a
// dropped CodeView segment leaves the group.
void do_grpdef(Delvor& d) {
    if (d.dropped_segs == 0) return copy_record(d);
    Bytes out{omf::GRPDEF, 0, 0};
    put_index(out, getindex(d));
    while (d.rec_len > 1) {
        unsigned kind = getbyte(d);
        switch (kind) {
        case omf::kGrpSegIndex: {
            unsigned k = getindex(d);
            if (k >= 1 && k <= d.seg_map.size() && d.seg_map[k - 1] == 0) break;
            out.push_back(static_cast<std::uint8_t>(kind));
            put_index(out, map_segment(d, k));
            break;
        }
        case omf::kGrpExtIndex:
            out.push_back(static_cast<std::uint8_t>(kind));
            put_index(out, getindex(d));
            break;
        case omf::kGrpNameTriple:
            out.push_back(static_cast<std::uint8_t>(kind));
            for (int i = 0; i < 3; ++i) put_index(out, getindex(d));
            break;
        case omf::kGrpLtl:
            out.push_back(static_cast<std::uint8_t>(kind));
            for (int i = 0; i < 5; ++i) out.push_back(static_cast<std::uint8_t>(getbyte(d)));
            break;
        case omf::kGrpAbsolute:
            out.push_back(static_cast<std::uint8_t>(kind));
            for (int i = 0; i < 3; ++i) out.push_back(static_cast<std::uint8_t>(getbyte(d)));
            break;
        default: fatal(d, kErrInvalid);
        }
    }
    out.push_back(0);
    finish_record(out);
    put_record(d, out);
}

// Copies one frame or target datum, renumbering a segment index.
void copy_datum(Delvor& d, Bytes& out, unsigned method) {
    switch (method) {
    case omf::kFrameSeg: put_index(out, map_segment(d, getindex(d))); break;
    case omf::kFrameGrp:
    case omf::kFrameExt: put_index(out, getindex(d)); break;
    case omf::kFrameAbs: {
        unsigned w = getshort(d);
        out.push_back(static_cast<std::uint8_t>(w & 0xFF));
        out.push_back(static_cast<std::uint8_t>(w >> 8));
        break;
    }
    default: break;
    }
}

// FIXUPP: the fixups of a captured data record go with it; otherwise
// segment data take their output numbers.
void do_fixupp(Delvor& d) {
    if (d.drop_fixupp) return;
    if (d.dropped_segs == 0) return copy_record(d);
    Bytes out{omf::FIXUPP, 0, 0};
    while (d.rec_len > 1) {
        unsigned first = getbyte(d);
        out.push_back(static_cast<std::uint8_t>(first));
        if (first & 0x80) {
            out.push_back(static_cast<std::uint8_t>(getbyte(d)));
            unsigned fixdat = getbyte(d);
            out.push_back(static_cast<std::uint8_t>(fixdat));
            if (!(fixdat & 0x80)) copy_datum(d, out, (fixdat >> 4) & 7);
            if (!(fixdat & 0x08)) copy_datum(d, out, fixdat & 3);
            if (!(fixdat & 0x04)) {
                out.push_back(static_cast<std::uint8_t>(getbyte(d)));
                out.push_back(static_cast<std::uint8_t>(getbyte(d)));
            }
        } else {
            unsigned method = (first >> 2) & 7;
            if (first & 0x40)
                copy_datum(d, out, method);
            else
                copy_datum(d, out, method & 3);
        }
    }
    out.push_back(0);
    finish_record(out);
    put_record(d, out);
}

// OVLDEF: the overlay's location, the file offset of its first THEADR,
// follows that THEADR into the output.
void do_ovldef(Delvor& d) {
    relocate_ovldef(d, d.rec_ptr, d.theadr_at);
    if (!d.ovldef_seen) {
        d.ovldef_seen = true;
        d.first_ovldef_at = d.out_pos;
    }
    copy_record(d);
}

void do_modend(Delvor& d) {
    end_module(d);
    copy_record(d);
    if (d.not_contiguous) {
        finish_output(d);
    } else {
        write_debug(d);
    }
}

}  // namespace

// Rewrites an OVLDEF's location through a map of THEADR offsets; an
// offset the map does not hold stays.
void relocate_ovldef(Delvor& d, Bytes& rec, const std::unordered_map<std::uint64_t, std::uint64_t>& at) {
    if (rec.size() < 5) fatal(d, kErrInvalid);
    std::size_t p = 4 + rec[3];
    if (p + 4 > rec.size() - 1) fatal(d, kErrInvalid);
    std::uint32_t loc = rec[p] | (rec[p + 1] << 8) | (rec[p + 2] << 16) | (std::uint32_t{rec[p + 3]} << 24);
    auto it = at.find(loc);
    if (it == at.end()) return;
    std::uint32_t v = static_cast<std::uint32_t>(it->second);
    for (int i = 0; i < 4; ++i) rec[p + i] = static_cast<std::uint8_t>(v >> (8 * i));
    rec.back() = gen_chksum(rec.data(), rec.size() - 1);
}

void read_records(Delvor& d) {
    // An absolute module begins with its module header.
    get_record(d);
    if (d.rec_type != omf::LHEADR && d.rec_type != omf::RHEADR) fatal(d, kErrInvalid);
    for (bool first = true;; first = false) {
        if (!first) get_record(d);
        unsigned type = d.rec_type;
        if (type != omf::FIXUPP && type != omf::PEDATA) d.drop_fixupp = false;
        switch (type) {
        case omf::THEADR: do_theadr(d); break;
        case omf::LHEADR: do_lheadr(d); break;
        case omf::PEDATA: do_pedata(d); break;
        case omf::COMENT: do_coment(d); break;
        case omf::MODEND: do_modend(d); return;
        case omf::TYPDEF: do_typdef(d); break;
        case omf::PUBDEF: do_pubdef(d); break;
        case omf::LINNUM: do_linnum(d); break;
        case omf::LNAMES: do_lnames(d); break;
        case omf::SEGDEF: do_segdef(d); break;
        case omf::GRPDEF: do_grpdef(d); break;
        case omf::FIXUPP: do_fixupp(d); break;
        case omf::RHEADR: do_rheadr(d); break;
        case omf::OVLDEF: do_ovldef(d); break;
        case omf::REGINT:
        case omf::REDATA:
        case omf::RIDATA:
        case omf::ENDREC:
        case omf::BLKDEF:
        case omf::BLKEND:
        case omf::DEBSYM:
        case omf::PIDATA:
        case omf::EXTDEF:
        case omf::LOCSYM:
        case omf::LIDATA:
        case omf::LIBHED:
        case omf::LIBNAM:
        case omf::LIBLOC:
        case omf::LIBDIC: copy_record(d); break;
        default: fatal(d, kErrInvalid);
        }
    }
}

void end_module(Delvor& d) {
    // 1. The dump.
    if (d.debug) {
        d.con.write("========================================\n");
        d.con.write("Module : " + d.module_name + "\n");
        parse_codeview(d);
        mod_write_codeview(d);
    }
    // 2. Convert.
    CvResult r = convert_cv86(d, d.has_types ? d.types_data.data() : nullptr, d.types_data.size(),
                              d.has_symbols ? d.symbols_data.data() : nullptr, d.symbols_data.size(), d.omf_ix,
                              d.code_base);
    d.typdef_ptr = std::move(r.typdef_ptr);
    d.debug_ptr = std::move(r.debug_ptr);
    d.bad_codeview = r.bad_codeview;
    // 3, 4. The debug records follow the module; its TYPDEFs are stored.
    debug_to_disk(d);
    typdef_to_ems(d);
    // 5.
    if (d.bad_codeview) {
        d.con.write("Warning, Illegal Codeview Info in Module " + d.module_name + ",\n");
        d.con.write("Codeview Info Ignored \n");
    }
    // 6.
    d.types_data.clear();
    d.types_data.shrink_to_fit();
    d.symbols_data.clear();
    d.symbols_data.shrink_to_fit();
    d.has_types = d.has_symbols = false;
    // 7.
    if (d.optional_extra) fix_pubdef(d, d.coment_stack);
    // 8. The module's TYPDEFs behind it, where they are written so.
    if (d.not_contiguous) {
        put_typdef(d);
    } else if (d.typdefs_inline) {
        put_bytes(d, d.typdef_store.data() + d.store_kept, d.typdef_store.size() - d.store_kept);
        d.typdef_store.resize(d.store_kept);
    }
}

}  // namespace delvor

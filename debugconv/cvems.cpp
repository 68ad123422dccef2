// The type store and the output assembly: a module's debug records written
// behind it, its TYPDEFs held until the final pass, which copies the first
// pass's file into the output with the stored TYPDEFs and the held PUBDEFs
// in place; then the output is completed and takes its name.
#include "common/omf/omf.h"
#include "debugconv/delvor.h"

namespace delvor {

void debug_to_disk(Delvor& d) {
    for (const Bytes& r : d.debug_ptr) put_record(d, r);
    d.debug_ptr.clear();
}

void typdef_to_ems(Delvor& d) {
    for (const Bytes& r : d.typdef_ptr) store_typdef(d, r);
    d.typdef_ptr.clear();
}

void store_typdef(Delvor& d, const Bytes& record) {
    std::size_t n = framed_size(record);
    d.typdef_store.insert(d.typdef_store.end(), record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n));
}

// Writes the whole store in one block and empties it.
void put_typdef(Delvor& d) {
    put_bytes(d, d.typdef_store.data(), d.typdef_store.size());
    d.typdef_store.clear();
}

namespace {

// Records of the header that stand before the TYPDEFs, and before the
// PUBDEFs, in an absolute module.
bool before_typdefs(unsigned t) {
    return t == omf::RHEADR || t == omf::LHEADR || t == omf::LNAMES || t == omf::SEGDEF;
}
bool before_pubdefs(unsigned t) {
    return before_typdefs(t) || t == omf::TYPDEF || t == omf::EXTDEF || t == omf::GRPDEF;
}

}  // namespace

// The final pass of the default mode.  The stored TYPDEFs follow the
// `last_typdef`-th TYPDEF (without one, they stand where the header's
// TYPDEFs would); the held PUBDEFs stand before the first THEADR (without
// one, where the header's PUBDEFs would).
void write_debug(Delvor& d) {
    flush_output(d);
    if (!d.out_file.close()) write_error(d);
    d.in_file.close();
    d.in_at = d.in_len = 0;
    d.in_pos = 0;
    if (!d.in_file.open_read(d.stage.name)) fatal(d, kErrOpenTempIn);

    if (!d.out_file.create(d.out_name)) fatal(d, kErrOpenOutput);
    d.out_pos = 0;

    bool types_written = false, pubs_written = !d.optional_extra;
    unsigned typdefs = 0;
    std::unordered_map<std::uint64_t, std::uint64_t> theadr_at;   // first-pass offset -> output offset
    std::uint64_t rheadr_at = d.rheadr_at;
    bool rheadr_seen = false, ovldef_seen = false;
    for (;;) {
        get_record(d);
        unsigned t = d.rec_type;
        if (!types_written && d.last_typdef == 0 && !before_typdefs(t)) {
            put_typdef(d);
            types_written = true;
        }
        if (!pubs_written && (t == omf::THEADR || (d.module_num == 0 && !before_pubdefs(t)))) {
            write_pubdef(d);
            pubs_written = true;
        }
        switch (t) {
        case omf::TYPDEF:
            put_record(d, d.rec_ptr);
            if (++typdefs == d.last_typdef && !types_written) {
                put_typdef(d);
                types_written = true;
            }
            break;
        case omf::THEADR:
            theadr_at[d.rec_offset] = d.out_pos;
            put_record(d, d.rec_ptr);
            break;
        case omf::RHEADR:
            if (!rheadr_seen) {
                rheadr_seen = true;
                rheadr_at = d.out_pos;
            }
            put_record(d, d.rec_ptr);
            break;
        case omf::OVLDEF:
            relocate_ovldef(d, d.rec_ptr, theadr_at);
            if (!ovldef_seen) {
                ovldef_seen = true;
                d.first_ovldef_at = d.out_pos;
            }
            put_record(d, d.rec_ptr);
            break;
        default: put_record(d, d.rec_ptr); break;
        }
        if (t == omf::MODEND) break;
    }
    d.rheadr_at = rheadr_at;
    d.in_file.close();
    finish_output(d);
}

void finish_output(Delvor& d) {
    flush_output(d);
    // The RHEADR counts the SEGDEFs that remain and points at the first
    // OVLDEF where the output has it.
    if (!d.rheadr.empty()) {
        Bytes& r = d.rheadr;
        std::size_t p = 4 + (r.size() > 3 ? r[3] : 0);
        if (p + 11 <= r.size() - 1) {
            unsigned segs = r[p + 1] | (r[p + 2] << 8);
            segs = segs >= d.dropped_segs ? segs - d.dropped_segs : 0;
            r[p + 1] = static_cast<std::uint8_t>(segs & 0xFF);
            r[p + 2] = static_cast<std::uint8_t>(segs >> 8);
            if (d.ovldef_seen) {
                std::uint32_t at = static_cast<std::uint32_t>(d.first_ovldef_at);
                for (int i = 0; i < 4; ++i) r[p + 7 + i] = static_cast<std::uint8_t>(at >> (8 * i));
            }
            r.back() = gen_chksum(r.data(), r.size() - 1);
            if (!d.out_file.seek(d.rheadr_at) || !d.out_file.write(r.data(), r.size())) write_error(d);
        }
    }
    d.in_file.close();
    d.stage.remove();
    // Complete, the output takes its name.
    if (!d.out_file.close()) write_error(d);
}

}  // namespace delvor

// Test support: the strict reader of absolute modules and their memory image.
#include "support/absmod_reader.h"

#include <algorithm>

#include "common/omf/omf.h"
#include "support/strict_cursor.h"

namespace omftest {

namespace {

using strict::Cur;
using strict::hex;

// Iterated block expansion; false when malformed or past the limit.
bool expand_block(const Bytes& b, std::size_t& pos, Bytes& out, std::size_t limit, int depth) {
    // Every block starts with two words, the repeat count and the block count. The depth limit
    // bounds the recursion on input that nests without end.
    if (depth > 16 || pos + 4 > b.size()) return false;
    unsigned repeat = b[pos] | (b[pos + 1] << 8);
    unsigned blocks = b[pos + 2] | (b[pos + 3] << 8);
    pos += 4;
    // Collects a single repetition of this block; nested blocks append to it, and it is copied to
    // `out` at the end. A nest repeated twice that holds 5 bytes three times and 1 byte once
    // collects 16 bytes here and adds 32 to `out`.
    Bytes one;
    // A block count of 0 means a leaf: one length byte, then that many data bytes. A length of 0
    // is accepted and adds nothing.
    if (blocks == 0) {
        if (pos >= b.size()) return false;
        unsigned n = b[pos++];
        if (pos + n > b.size()) return false;
        one.assign(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + n));
        pos += n;
    } else {
        // Passing `one` as the output applies the limit to every nesting level, not just to the
        // final result.
        for (unsigned i = 0; i < blocks; ++i)
            if (!expand_block(b, pos, one, limit, depth + 1)) return false;
    }
    if (repeat == 0) return false;
    // Tested before the copies are made, so a few bytes with large nested counts cannot use up
    // memory. The product is formed in std::size_t.
    if (out.size() + std::size_t(repeat) * one.size() > limit) return false;
    for (unsigned i = 0; i < repeat; ++i) out.insert(out.end(), one.begin(), one.end());
    return true;
}

constexpr unsigned kBootFrame = 0xFFFF;  // the bootstrap jump's frame (reset address FFFF0)
constexpr std::uint8_t kJmpFar = 0xEA;    // far-jump opcode
// Upper limit for the data field of one record, without its frame word and offset byte; data_rec()
// reports a longer one.
constexpr std::size_t kMaxDataField = 1027;

// Bytes that a fixup of this location kind changes. Kinds above 5 also get 2 here; fixupp()
// reports them separately.
unsigned loc_width(unsigned loc) {
    switch (loc) {
    case 0: case 4: return 1;
    case 3: return 4;
    default: return 2;
    }
}

}  // namespace

// ------------------------------------------------------------------ AbsImage

AbsImage::AbsImage() : bytes_(kSize, 0), mark_(kSize, false) {}

bool AbsImage::put(std::uint32_t addr, const Bytes& data) {
    // Refuses the whole block before writing, so a false result leaves marks, bytes and the
    // overwrite count as they were.
    if (std::size_t(addr) + data.size() > kSize) return false;
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Counts bytes, not records: a record that covers 4 bytes of an earlier one adds 4. The
        // later data wins.
        if (mark_[addr + i]) ++overwrites;
        bytes_[addr + i] = data[i];
        mark_[addr + i] = true;
    }
    return true;
}

Bytes AbsImage::read(std::uint32_t addr, std::size_t n) const {
    Bytes r(n);
    for (std::size_t i = 0; i < n; ++i) r[i] = at(static_cast<std::uint32_t>(addr + i));
    return r;
}

std::size_t AbsImage::count() const {
    return static_cast<std::size_t>(std::count(mark_.begin(), mark_.end(), true));
}

std::string AbsImage::describe() const { return to_mem_image().describe(); }

// Copies each run of marked bytes with one put(), so gaps stay unmarked and the result can be
// compared with a MemImage built by a test. The overwrite count is not carried over.
MemImage AbsImage::to_mem_image() const {
    MemImage m;
    for (std::size_t i = 0; i < kSize;) {
        if (!mark_[i]) { ++i; continue; }
        std::size_t j = i;
        while (j < kSize && mark_[j]) ++j;
        m.put(static_cast<std::uint32_t>(i), Bytes(bytes_.begin() + static_cast<long>(i), bytes_.begin() + static_cast<long>(j)));
        i = j;
    }
    return m;
}

// Expands block after block until the field is used up. An empty field gives an empty result;
// leftover bytes that do not form a whole block make the whole field malformed. The limit holds
// for the sum of all blocks, as they share `out`.
std::optional<Bytes> expand_iterated(const Bytes& blocks, std::size_t limit) {
    Bytes out;
    std::size_t pos = 0;
    while (pos < blocks.size())
        if (!expand_block(blocks, pos, out, limit, 0)) return std::nullopt;
    return out;
}

// ------------------------------------------------------------------ AbsModule

std::optional<std::pair<unsigned, unsigned>> AbsModule::start() const {
    // A REGINT counts as the start address only when its single entry is for register 0 (CS:IP)
    // and has an offset. In other cases, such as a REGINT with a second entry for SS:SP, the
    // physical start address of the MODEND is returned, if there is one.
    if (regint && regint->size() == 1 && (*regint)[0].reg == 0 && (*regint)[0].offset)
        return std::make_pair((*regint)[0].frame, *(*regint)[0].offset);
    return start_physical;
}

// Gives the 1-based index that records use, with 0 for no match. Unnamed segments are passed over
// but still counted, an empty `cls` matches any class, and the first match wins.
unsigned AbsModule::seg_index(const std::string& s, const std::string& cls) const {
    for (std::size_t i = 0; i < segs.size(); ++i) {
        if (!segs[i].has_names || name_of(segs[i].name) != s) continue;
        if (!cls.empty() && name_of(segs[i].cls) != cls) continue;
        return static_cast<unsigned>(i + 1);
    }
    return 0;
}

// The pointer goes into `segs`, so it is valid only while that vector is not changed.
const ASeg* AbsModule::seg(const std::string& name, const std::string& cls) const {
    unsigned i = seg_index(name, cls);
    return i ? &segs[i - 1] : nullptr;
}

const ASym* AbsModule::pub(const std::string& n) const {
    for (auto& p : pubs)
        if (p.name == n) return &p;
    return nullptr;
}

unsigned AbsModule::grp_index(const std::string& n) const {
    for (std::size_t i = 0; i < grps.size(); ++i)
        if (name_of(grps[i].name) == n) return static_cast<unsigned>(i + 1);
    return 0;
}

const AModule* AbsModule::module(const std::string& n) const {
    for (auto& m : modules)
        if (m.name == n) return &m;
    return nullptr;
}

// Covers the module bodies only. The start-up code and the bootstrap jump are kept in init_code
// and bootstrap, and a caller that wants all data has to add them. The pointers go into the
// modules' own vectors.
std::vector<const AData*> AbsModule::all_data() const {
    std::vector<const AData*> r;
    for (auto& m : modules)
        for (auto& d : m.data) r.push_back(&d);
    return r;
}

// ------------------------------------------------------------------ reader

namespace {

// Decodes the record parts that several record kinds share. It works on the module being filled,
// so index checks see the tables as read so far, and faults go to the same list as those of the
// cursor. A fault is noted and reading goes on.
struct Reader : strict::Checks {
    AbsModule& m;

    // abs_base: group 0, segment 0, frame.
    unsigned abs_base(Cur& c) {
        // The group index comes first in the record; separate declarators keep the two reads in
        // that order.
        unsigned g = c.idx(), s = c.idx();
        if (g != 0 || s != 0)
            P.push_back(c.where + ": base is not physical (group " + std::to_string(g) + ", segment " +
                        std::to_string(s) + ")");
        return c.word();
    }
    // The limit is the number of TYPDEFs read up to now, so a type has to be defined before the
    // record that uses it.
    void check_type(const std::string& where, unsigned t) { check_range(where, "type", t, m.typdefs.size(), true); }

    // Reads a frame word, an offset byte and the data field. `data` keeps the field as it stands
    // in the file, while `bytes` holds what it puts into memory; the two differ for iterated data.
    void data_rec(const ParsedRec& r, Cur& c, AData& d) {
        d.type = r.type;
        d.file_offset = r.offset;
        d.frame = c.word();
        d.offset = c.byte();
        d.data = c.rest();
        // A larger offset belongs in the frame: offset 18 in frame 1000h is the same address as
        // offset 2 in frame 1001h.
        if (d.offset > 15) P.push_back(c.where + ": data offset byte " + std::to_string(d.offset) + " above 15");
        if (d.data.size() > kMaxDataField)
            P.push_back(c.where + ": data field of " + std::to_string(d.data.size()) + " bytes");
        if (r.type == PEDATA) {
            d.bytes = d.data;
        } else {
            // When the expansion fails, d.bytes stays empty and the put() below marks nothing.
            auto e = expand_iterated(d.data, AbsImage::kSize);
            if (!e) P.push_back(c.where + ": malformed iterated data");
            else d.bytes = std::move(*e);
        }
        // Records reach the image in file order, so a later record replaces the bytes of an
        // earlier one and raises the overwrite count.
        if (!m.image.put(d.addr(), d.bytes)) P.push_back(c.where + ": data runs past the image");
    }

    void fixupp(const ParsedRec& r, const std::string& where, AData& d) {
        std::vector<LSub> subs = decode_fixupp(r.body, P);
        for (auto& s : subs) {
            if (s.is_thread) {
                P.push_back(where + ": THREAD subrecord in an absolute module");
                continue;
            }
            const LFixBody& f = s.body;
            if (f.frame_thread || f.target_thread) P.push_back(where + ": fixup through a thread");
            // Target methods 4 to 7 are methods 0 to 3 without a displacement, so the flag and the
            // method must agree. The masks with 3 below fold the two groups together.
            if (f.no_disp != (f.target_method >= 4)) P.push_back(where + ": P bit does not match the target method");
            // Only a fixup that needs an external symbol may remain once addresses are absolute.
            // Method 2 names an external, as frame or as target; target method 6 counts too, since
            // 6 & 3 is 2.
            bool ext = f.frame_method == 2 || (f.target_method & 3) == 2;
            if (!ext) P.push_back(where + ": resolvable fixup left in the module (" + describe(f) + ")");
            check_datum(where, "frame", f.frame_method, f.frame_datum, m);
            if (f.frame_method >= 6) P.push_back(where + ": frame method " + std::to_string(f.frame_method));
            check_datum(where, "target", f.target_method & 3, f.target_datum, m);
            if (s.loc > 5) P.push_back(where + ": location kind " + std::to_string(s.loc));
            // The whole location must lie in the record, not just its first byte: a 4-byte
            // location at offset 17 of a 20-byte field ends at 21 and is reported. The length is
            // that of the raw field.
            if (s.data_offset + loc_width(s.loc) > d.data.size())
                P.push_back(where + ": location at " + std::to_string(s.data_offset) + " past the data record");
            // A fixup with faults is still kept; only THREAD subrecords are left out.
            d.fixups.push_back(s);
        }
    }

    // Reads one symbol entry: name, offset word, type index. The frame comes from the caller
    // because it stands once, ahead of all entries of the record.
    ASym sym(Cur& c, unsigned frame, const std::string& where) {
        ASym s;
        s.frame = frame;
        s.name = c.name();
        s.offset = c.word();
        s.type = c.idx();
        check_type(where, s.type);
        return s;
    }
};

}  // namespace

// Reads the records in one pass, then sorts out the data at the end of the file. It does not stop
// at the first problem: each is added to m.problems and the module is filled as far as it can be,
// so callers have to look at ok() before they rely on the contents.
AbsModule read_absmod(const Bytes& file) {
    AbsModule m;
    auto& P = m.problems;
    strict::split_into(m, file);
    Reader rd{{P}, m};

    // 0 header, 1 bodies, 2 tail (after an OVLDEF or the REGINT).
    int phase = 0;
    // Rank of the latest header record; 0 until the first one after the module header.
    int hdr_rank = 0;
    std::size_t lnames_records = 0;
    AData* last_data = nullptr;        // the data record a FIXUPP may follow
    std::vector<AData> tail_data;      // data records of the tail
    // Module data and tail data live in separate vectors. This list keeps their common file order,
    // so that take_last() and peek_last() below can find the newest record in whichever vector
    // holds it.
    std::vector<int> data_owner;       // for each data record in file order: module, or -1 tail

    // The data records right before MODEND (start-up code, bootstrap jump)
    // are the tail even without a REGINT, and even in a module that holds
    // no module body at all.
    std::size_t tail_run = m.recs.size();
    for (std::size_t j = 0; j < m.recs.size(); ++j)
        if (m.recs[j].type == MODEND) {
            // Walks back from the first MODEND over the data records right before it. With MODEND
            // at index 4 and data records at 2 and 3, tail_run becomes 2. Without a MODEND it
            // stays at the record count, so no data record counts as tail here.
            tail_run = j;
            while (tail_run > 0 && (m.recs[tail_run - 1].type == PEDATA || m.recs[tail_run - 1].type == PIDATA))
                --tail_run;
            break;
        }

    for (std::size_t i = 0; i < m.recs.size(); ++i) {
        const ParsedRec& r = m.recs[i];
        const std::string where = strict::open_record(m, i);
        Cur c{r.body, 0, P, where};
        // last_data is cleared for each record and set again only by a data record of a body, so a
        // FIXUPP finds it only right after its data. The pointer goes into mod.data and is used in
        // the next round at the latest, before another record is added there.
        AData* prev_data = last_data;
        last_data = nullptr;

        if (i == 0) {
            strict::read_header_record(r, c, m, m.rh_rest);
            continue;
        }

        // A rank of 0 means the record does not belong to the header and is handled further down.
        int rank = strict::header_rank(r.type);
        if (rank) {
            if (phase != 0) {
                P.push_back(where + ": header record after the header");
                // The record is skipped, so its names, segments or types do not enter the tables.
                continue;
            }
            // An equal rank is fine, as several records of one kind may follow each other.
            if (rank < hdr_rank) P.push_back(where + ": header record out of order");
            if (hdr_rank == 0 && rank != 1) P.push_back(where + ": LNAMES does not follow the module header");
            hdr_rank = rank;
            switch (r.type) {
            case LNAMES:
                ++lnames_records;
                while (!c.end() && !c.over) m.names.push_back(c.name());
                break;
            case SEGDEF: {
                ASeg s;
                s.file_offset = r.offset;
                s.acbp = c.byte();
                s.frame = c.word();
                s.offset = c.byte();
                s.length_word = c.word();
                s.length = s.length_word;
                // A 64 KB segment has length 10000h, which a word cannot hold, so the bit stands
                // for it and the word must be 0.
                if (s.acbp & 2) {
                    if (s.length_word != 0) P.push_back(where + ": big bit with a length word " + std::to_string(s.length_word));
                    s.length = 0x10000;
                }
                if (s.align() != 0 && s.align() != 5)
                    P.push_back(where + ": segment alignment " + std::to_string(s.align()) + " is not absolute");
                if (s.offset > 15) P.push_back(where + ": segment offset " + std::to_string(s.offset) + " above 15");
                // Only alignment 0 carries the name, class and overlay indexes. A segment of
                // alignment 5 is unnamed, and reading indexes from it would run past its record.
                if (s.align() == 0) {
                    s.has_names = true;
                    s.name = c.idx();
                    s.cls = c.idx();
                    s.ovl = c.idx();
                    rd.check_seg_names(where, s, m.names.size(), false);
                }
                // Stored even when faults were found, because later records refer to segments by
                // position and a gap would shift every index after it.
                m.segs.push_back(s);
                break;
            }
            case TYPDEF:
                m.typdefs.push_back(c.rest());
                break;
            case EXTDEF:
                ++m.extdef_records;
                // The second condition stops the loop once the cursor has run over the end, so a
                // cut entry is not followed by more made-up ones. The other entry loops work the
                // same way.
                while (!c.end() && !c.over) {
                    LExt e;
                    e.name = c.name();
                    e.type = c.idx();
                    rd.check_type(where, e.type);
                    m.exts.push_back(e);
                }
                break;
            case GRPDEF: {
                AGrp g;
                g.name = c.idx();
                rd.check_range(where, "group name", g.name, m.names.size(), false);
                if (c.byte() != omf::kGrpAbsolute) P.push_back(where + ": group base descriptor is not 0FAh");
                g.frame = c.word();
                g.offset = c.byte();
                if (g.offset > 15) P.push_back(where + ": group offset above 15");
                while (!c.end() && !c.over) {
                    unsigned k = c.byte();
                    if (k != omf::kGrpSegIndex) {
                        P.push_back(where + ": group descriptor kind " + hex(k));
                        // The length of a descriptor of another kind is not known, so the rest of
                        // the record is dropped.
                        c.rest();
                        break;
                    }
                    unsigned s = c.idx();
                    // The index is 1-based and must name a SEGDEF that has already been read.
                    rd.check_range(where, "group member segment", s, m.segs.size(), false);
                    g.members.push_back(s);
                }
                m.grps.push_back(g);
                break;
            }
            case PUBDEF: {
                ++m.pubdef_records;
                unsigned frame = rd.abs_base(c);
                while (!c.end() && !c.over) m.pubs.push_back(rd.sym(c, frame, where));
                break;
            }
            }
            c.done();
            continue;
        }

        // The first record outside the header closes it. The phase never returns to 0, so these
        // checks on the complete header run once.
        if (phase == 0) {
            phase = 1;
            if (lnames_records != 1) P.push_back("header holds " + std::to_string(lnames_records) + " LNAMES records");
            if (m.extdef_records > 1) P.push_back("header holds more than one EXTDEF record");
            if (m.header_type == RHEADR) {
                if (m.rh_segs != m.segs.size()) P.push_back("RHEADR counts " + std::to_string(m.rh_segs) + " segments");
                if (m.rh_grps != m.grps.size()) P.push_back("RHEADR counts " + std::to_string(m.rh_grps) + " groups");
            }
        }

        switch (r.type) {
        case THEADR: {
            // The module is still added, but the phase stays 2, so its records other than data are
            // reported as not allowed in the tail.
            if (phase == 2) P.push_back(where + ": THEADR in the tail");
            AModule mod;
            mod.file_offset = r.offset;
            mod.name = c.name();
            mod.recs.push_back(r);
            m.modules.push_back(std::move(mod));
            c.done();
            continue;
        }
        case OVLDEF: {
            if (m.regint) P.push_back(where + ": OVLDEF after the REGINT");
            if (phase == 2 && m.ovldefs.empty()) P.push_back(where + ": OVLDEF after the start-up code");
            // Index i - 1 exists, since record 0 is handled before this point. All OVLDEFs must
            // form one unbroken run.
            if (!m.ovldefs.empty() && m.recs[i - 1].type != OVLDEF) P.push_back(where + ": OVLDEF records not together");
            phase = 2;
            AOvl o;
            o.file_offset = r.offset;
            o.name = c.name();
            o.location = c.dword();
            o.attr = c.byte();
            // The optional indexes follow in this order, shared before adjacent, although the
            // shared one has the higher bit.
            if (o.attr & 2) o.shared = c.idx();
            if (o.attr & 1) o.adjacent = c.idx();
            // Kept to compare with the overlay offset that an RHEADR states.
            if (m.ovldefs.empty()) m.first_ovldef_offset = r.offset;
            m.ovldefs.push_back(o);
            c.done();
            continue;
        }
        case REGINT: {
            if (m.regint) P.push_back(where + ": second REGINT");
            phase = 2;
            m.regint_offset = r.offset;
            std::vector<ARegEntry> regs;
            int last_reg = -1;
            while (!c.end() && !c.over) {
                unsigned t = c.byte();
                ARegEntry e;
                // The top two bits select the register and the lower six must be 0: 40h gives
                // register 1.
                e.reg = t >> 6;
                if (t & 0x3F) P.push_back(where + ": register type byte " + hex(t) + " is not physical");
                // Each entry must have a higher register number than the one before, which also
                // rules out duplicates. Starting at -1 lets register 0 come first.
                if (static_cast<int>(e.reg) <= last_reg) P.push_back(where + ": register entries out of order");
                last_reg = static_cast<int>(e.reg);
                e.frame = rd.abs_base(c);
                // Registers 0 and 1 are loaded with a frame and an offset; entries for 2 and 3
                // hold a frame only.
                if (e.reg < 2) e.offset = c.word();
                regs.push_back(e);
            }
            if (regs.empty()) P.push_back(where + ": REGINT without entries");
            // Set even when the list is empty, so a second REGINT is still noticed.
            m.regint = std::move(regs);
            c.done();
            continue;
        }
        case MODEND: {
            m.has_modend = true;
            m.modend_body = r.body;
            m.modend_type = c.byte();
            // Bit 40h says that a start address follows, and bit 0 that it is logical. C0h has a
            // frame and an offset, C1h a fixup-style body, and 80h no start address.
            if ((m.modend_type & 0x40) && !(m.modend_type & 1)) {
                unsigned f = c.word(), o = c.word();
                m.start_physical = std::make_pair(f, o);
                c.done();
            } else if (m.modend_type & 0x40) {
                // decode_fixbody() works on the raw body with its own position; copying it back
                // lets the cursor know how much was used.
                std::size_t pos = c.pos;
                m.start_logical = decode_fixbody(r.body, pos, P);
                c.pos = pos;
                c.done();
            } else {
                c.done();
            }
            continue;
        }
        default:
            break;
        }

        // Records of a module body, and the data records of the tail.
        bool is_data = r.type == PEDATA || r.type == PIDATA;
        if (phase == 2 && !is_data) {
            P.push_back(where + ": record kind not allowed in the tail");
            continue;
        }
        // Without any THEADR, data cannot belong to a module and is kept with the tail. It is
        // reported only when it stands before the final run of data records found above.
        if (phase == 2 || (is_data && m.modules.empty())) {
            if (!is_data) break;
            if (m.modules.empty() && i < tail_run) P.push_back(where + ": data record before the first THEADR");
            AData d;
            rd.data_rec(r, c, d);
            tail_data.push_back(std::move(d));
            // Must go with each push to tail_data; the lookups below rely on the two staying in
            // step.
            data_owner.push_back(-1);
            continue;
        }
        if (m.modules.empty()) {
            P.push_back(where + ": record before the first THEADR");
            continue;
        }
        AModule& mod = m.modules.back();
        // THEADR, OVLDEF, REGINT and MODEND were handled above and do not reach this test, so they
        // may follow the end of an overlay.
        if (mod.ends_overlay) P.push_back(where + ": record after the ENDREC that ends an overlay");
        // The raw record is kept before its kind is checked, so mod.recs also holds records that
        // are reported below.
        mod.recs.push_back(r);
        switch (r.type) {
        case PEDATA:
        case PIDATA: {
            AData d;
            rd.data_rec(r, c, d);
            mod.data.push_back(std::move(d));
            data_owner.push_back(static_cast<int>(m.modules.size() - 1));
            last_data = &mod.data.back();
            break;
        }
        case FIXUPP:
            if (!prev_data) {
                P.push_back(where + ": FIXUPP that does not follow a data record");
            } else if (!prev_data->fixups.empty()) {
                P.push_back(where + ": second FIXUPP after one data record");
            } else {
                rd.fixupp(r, where, *prev_data);
                if (prev_data->fixups.empty()) P.push_back(where + ": FIXUPP without fixups");
            }
            // fixupp() decoded the body by itself, so the cursor still stands at the start and has
            // to be moved to the end for done().
            c.rest();
            break;
        case COMENT:
            mod.coments.push_back(c.rest());
            break;
        case LOCSYM: {
            unsigned frame = rd.abs_base(c);
            while (!c.end() && !c.over) mod.locsyms.push_back(rd.sym(c, frame, where));
            break;
        }
        case LINNUM: {
            unsigned frame = rd.abs_base(c);
            while (!c.end() && !c.over) {
                ALine l;
                l.frame = frame;
                l.line = c.word();
                l.offset = c.word();
                // Line numbers must fit in 15 bits.
                if (l.line >= 0x8000) P.push_back(where + ": line number " + std::to_string(l.line));
                mod.lines.push_back(l);
            }
            break;
        }
        case DEBSYM: {
            ADebsym d;
            d.info = c.byte();
            // The method in the info byte decides what comes before the symbols: a physical base,
            // the index of an external, or an index that is stored without a range check.
            switch (d.method()) {
            case 0: d.frame = rd.abs_base(c); break;
            case 1: d.index = c.idx(); rd.check_range(where, "external", d.index, m.exts.size(), false); break;
            case 2: d.index = c.idx(); break;
            default: P.push_back(where + ": DEBSYM frame method " + std::to_string(d.method())); c.rest();
            }
            while (!c.end() && !c.over) d.syms.push_back(rd.sym(c, d.frame, where));
            mod.debsyms.push_back(std::move(d));
            break;
        }
        case BLKDEF: {
            ABlkdef b;
            b.frame = rd.abs_base(c);
            b.name = c.name();
            b.offset = c.word();
            b.length = c.word();
            b.proc_type = c.byte();
            // Only a block marked as a procedure by bit 7 has a return offset.
            if (b.proc_type & 0x80) b.ret_offset = c.word();
            // The locator writes the type index for a named block; the debug
            // converter for a procedure (bit 7), named or not.  Either form
            // is read: the index is there when bytes remain.
            if (!c.end()) {
                b.type = c.idx();
                rd.check_type(where, *b.type);
            }
            mod.blkdefs.push_back(std::move(b));
            break;
        }
        case BLKEND:
            c.rest();
            break;
        case ENDREC: {
            unsigned t = c.byte();
            // Type 0 ends an overlay, after which the module may hold no more records. Type 1 is
            // accepted and changes nothing.
            if (t == 0) mod.ends_overlay = true;
            else if (t != 1) P.push_back(where + ": ENDREC type " + std::to_string(t));
            break;
        }
        default:
            P.push_back(where + ": record kind not allowed in an absolute module");
            c.rest();
            break;
        }
        c.done();
    }

    if (phase == 0 && !m.recs.empty()) P.push_back("no module body and no tail");
    if (!m.has_modend) P.push_back("no MODEND at the end");
    if (m.header_type == RHEADR) {
        if (m.ovldefs.empty()) P.push_back("RHEADR module without OVLDEF records");
        if (m.rh_ovls != m.ovldefs.size()) P.push_back("RHEADR counts " + std::to_string(m.rh_ovls) + " overlays");
        if (m.rh_ovl_offset != m.first_ovldef_offset) P.push_back("RHEADR overlay offset does not point at the first OVLDEF");
    } else if (!m.ovldefs.empty()) {
        P.push_back("OVLDEF records in an LHEADR module");
    }

    // The tail's physical data: the bootstrap jump right before MODEND, the
    // start-up code at the last unnamed segment's address before it.  They
    // stand after the last body record, possibly still counted in the last
    // module when there is no OVLDEF or REGINT between.
    auto take_last = [&]() -> std::optional<AData> {
        if (data_owner.empty()) return std::nullopt;
        int owner = data_owner.back();
        AData d;
        if (owner < 0) {
            d = tail_data.back();
            tail_data.pop_back();
        } else {
            auto& v = m.modules[static_cast<std::size_t>(owner)].data;
            if (!v.back().fixups.empty()) return std::nullopt;
            d = v.back();
            v.pop_back();
        }
        data_owner.pop_back();
        return d;
    };
    // Looks at the newest data record without removing it. The pointer is valid only until
    // take_last() removes that record.
    auto peek_last = [&]() -> const AData* {
        if (data_owner.empty()) return nullptr;
        int owner = data_owner.back();
        return owner < 0 ? &tail_data.back() : &m.modules[static_cast<std::size_t>(owner)].data.back();
    };
    // Whether the last data record is followed only by tail records.
    auto last_is_tail = [&]() {
        const AData* d = peek_last();
        if (!d) return false;
        // PEDATA is allowed after it because a bootstrap jump already taken out still stands in
        // m.recs behind the start-up code. Any other body record further on means that the data
        // belongs to a module.
        for (auto& r : m.recs)
            if (r.offset > d->file_offset && r.type != OVLDEF && r.type != REGINT && r.type != MODEND &&
                r.type != PEDATA)
                return false;
        return true;
    };
    // The bootstrap is looked for first because it stands last. It must be exactly 5 bytes at
    // FFFF:0, the size of a far jump: the opcode, an offset word and a segment word.
    if (const AData* d = peek_last(); d && last_is_tail() && d->type == PEDATA && d->frame == kBootFrame &&
                                      d->offset == 0 && d->data.size() == 5 && d->data[0] == kJmpFar) {
        m.bootstrap = take_last();
    }
    const ASeg* init_seg = nullptr;
    // The start-up code is described by the last SEGDEF if that one is unnamed. A 5-byte segment
    // at FFFF:0 is left out, as it describes the bootstrap jump instead.
    if (!m.segs.empty() && m.segs.back().align() == 5 &&
        !(m.segs.back().frame == kBootFrame && m.segs.back().offset == 0 && m.segs.back().length == 5))
        init_seg = &m.segs.back();
    if (const AData* d = peek_last(); init_seg && d && last_is_tail() && d->type == PEDATA &&
                                      d->frame == init_seg->frame && d->offset == init_seg->offset) {
        m.init_code = take_last();
        if (m.init_code->data.size() != init_seg->length)
            P.push_back("start-up code of " + std::to_string(m.init_code->data.size()) +
                        " bytes, its SEGDEF says " + std::to_string(init_seg->length));
    }
    // Whatever was not recognized as bootstrap or start-up code has no place in the tail. Data
    // still held by a module is not touched by this.
    for (auto& d : tail_data) P.push_back("data record at " + std::to_string(d.file_offset) + " in the tail");
    return m;
}

AbsModule read_absmod_file(const std::string& path) { return read_absmod(read_file(path)); }

}  // namespace omftest

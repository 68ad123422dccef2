// Test support: decodes an absolute module (the locator's output, also the
// debug converter's) into plain structures and the memory image its data
// records describe.  The reader is strict: every departure from the record
// grammar of an absolute module (bad checksum, a record out of place, a base
// that is not physical, an index beyond its numbering, a field past its
// record, a fixup that is not an external reference) is noted in `problems`;
// decoding goes on where it can.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/absmod_builder.h"
#include "support/linked_reader.h"
#include "support/omf_builder.h"

namespace omftest {

// Bytes of the 1-MB space (and the 64 KB past it that frame:offset
// addressing reaches), each with a mark when a data record wrote it.
class AbsImage {
public:
    static constexpr std::uint32_t kSize = 0x110000;
    AbsImage();
    // Writes `data` at `addr`; false (nothing written) when it runs past the
    // image.  Counts bytes written twice in `overwrites`.
    bool put(std::uint32_t addr, const Bytes& data);
    std::uint8_t at(std::uint32_t addr) const { return addr < kSize ? bytes_[addr] : 0; }
    bool marked(std::uint32_t addr) const { return addr < kSize && mark_[addr]; }
    // `n` bytes from `addr` (unmarked bytes read as 0).
    Bytes read(std::uint32_t addr, std::size_t n) const;
    unsigned word(std::uint32_t addr) const { return at(addr) | (at(addr + 1) << 8); }
    std::size_t count() const;                 // marked bytes
    std::size_t overwrites = 0;
    // Marked ranges, "lo-hi" in hex, for failure messages.
    std::string describe() const;
    // The same content as a MemImage, to compare with one a test built.
    MemImage to_mem_image() const;

private:
    Bytes bytes_;
    std::vector<bool> mark_;
};

// Expands iterated data blocks (the data field of PIDATA) into their bytes.
// Returns nullopt for a malformed block or one that expands past `limit`.
std::optional<Bytes> expand_iterated(const Bytes& blocks, std::size_t limit = AbsImage::kSize);

struct ASeg {
    unsigned acbp = 0;
    unsigned frame = 0, offset = 0;
    std::uint32_t length = 0;       // 65536 when B is set and the word is 0
    unsigned length_word = 0;       // the length word as written
    bool has_names = false;         // alignment 0; alignment 5 has none
    unsigned name = 0, cls = 0, ovl = 0;
    std::size_t file_offset = 0;    // offset of the record's type byte
    unsigned align() const { return acbp >> 5; }
    std::uint32_t addr() const { return frame * 16 + offset; }
};

struct AGrp {
    unsigned name = 0;
    unsigned frame = 0, offset = 0;  // the 0xFA descriptor
    std::vector<unsigned> members;   // segment indexes, in order
};

// A PUBDEF or LOCSYM symbol, a DEBSYM symbol, with the record's frame.
struct ASym {
    unsigned frame = 0;
    std::string name;
    unsigned offset = 0;
    unsigned type = 0;
    std::uint32_t addr() const { return frame * 16 + offset; }
};

struct ALine {
    unsigned frame = 0;
    unsigned line = 0;
    unsigned offset = 0;
};

struct ADebsym {
    unsigned info = 0;              // frame information byte
    unsigned method() const { return info & 7; }
    unsigned frame = 0;             // method 0
    unsigned index = 0;             // method 1: external, 2: block
    std::vector<ASym> syms;         // frame copied from the record (method 0)
};

struct ABlkdef {
    unsigned frame = 0;
    std::string name;
    unsigned offset = 0, length = 0, proc_type = 0;
    std::optional<unsigned> ret_offset;
    std::optional<unsigned> type;   // when the record holds one
};

// A PEDATA or PIDATA record and the FIXUPP record that follows it.
struct AData {
    std::uint8_t type = 0;          // PEDATA or PIDATA
    std::size_t file_offset = 0;
    unsigned frame = 0, offset = 0;
    Bytes data;                     // the data field as written
    Bytes bytes;                    // PEDATA: data; PIDATA: the expansion
    std::vector<LSub> fixups;       // of its FIXUPP (external references only)
    std::uint32_t addr() const { return frame * 16 + offset; }
};

struct AModule {
    std::string name;               // THEADR name
    std::size_t file_offset = 0;    // offset of the THEADR
    std::vector<ParsedRec> recs;    // every record of the body, THEADR first
    std::vector<AData> data;
    std::vector<ASym> locsyms;
    std::vector<ALine> lines;
    std::vector<ADebsym> debsyms;
    std::vector<ABlkdef> blkdefs;
    std::vector<Bytes> coments;     // COMENT bodies
    bool ends_overlay = false;      // an ENDREC of type 0 ends it
};

struct ARegEntry {
    unsigned reg = 0;               // 0 CS:IP, 1 SS:SP, 2 DS, 3 ES
    unsigned frame = 0;
    std::optional<unsigned> offset; // CS:IP and SS:SP
};

struct AOvl {
    std::string name;
    std::uint32_t location = 0;
    unsigned attr = 0;
    std::optional<unsigned> shared, adjacent;
    std::size_t file_offset = 0;
};

struct AbsModule : StrictModule {
    // Header.
    std::uint32_t rh_rest[4] = {0, 0, 0, 0};
    std::vector<ASeg> segs;                   // index k is segs[k-1]
    std::vector<AGrp> grps;                   // index k is grps[k-1]
    std::vector<ASym> pubs;                   // every public, in order
    std::size_t pubdef_records = 0;

    // Body and tail.
    std::vector<AModule> modules;
    std::vector<AOvl> ovldefs;
    std::optional<AData> init_code;           // PEDATA at the last unnamed SEGDEF's address
    std::optional<AData> bootstrap;           // PEDATA at FFFF:0 of 5 bytes, before MODEND
    std::optional<std::vector<ARegEntry>> regint;
    std::size_t regint_offset = 0;
    Bytes modend_body;                        // the whole body, as written

    AbsImage image;                           // every data record, in file order

    // The start a loader takes: a REGINT of one CS:IP entry, else a MODEND
    // with a physical start.
    std::optional<std::pair<unsigned, unsigned>> start() const;
    static std::uint32_t phys(std::pair<unsigned, unsigned> fo) { return fo.first * 16 + fo.second; }

    // Look-ups (0 / nullptr when absent).
    // The first segment of that name (and class, "" for any).
    unsigned seg_index(const std::string& seg, const std::string& cls = "") const;
    const ASeg* seg(const std::string& name, const std::string& cls = "") const;
    const ASym* pub(const std::string& n) const;
    unsigned grp_index(const std::string& n) const;
    const AModule* module(const std::string& n) const;
    // Every data record of the bodies, in order (not the start-up code or
    // the bootstrap jump).
    std::vector<const AData*> all_data() const;
};

AbsModule read_absmod(const Bytes& file);
AbsModule read_absmod_file(const std::string& path);

}  // namespace omftest

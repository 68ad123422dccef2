// OMF-86 vocabulary shared by the linker, the locator and the tests: record
// type bytes, the fields of the ACBP byte, group descriptor kinds, fixup
// methods and location kinds, and the index-field encoding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace omf {

// ---------------------------------------------------------------- record types
enum RecType : std::uint8_t {
    RHEADR = 0x6E,   // R-module header (overlaid linked / absolute module)
    REGINT = 0x70,   // register initialization
    REDATA = 0x72,   // relocatable enumerated data
    RIDATA = 0x74,   // relocatable iterated data
    OVLDEF = 0x76,   // overlay definition
    ENDREC = 0x78,   // end of an overlay or block
    BLKDEF = 0x7A,   // block definition
    BLKEND = 0x7C,   // block end
    DEBSYM = 0x7E,   // debug symbols
    THEADR = 0x80,   // translator (object module) header
    LHEADR = 0x82,   // L-module header (linked / absolute module)
    PEDATA = 0x84,   // physical enumerated data
    PIDATA = 0x86,   // physical iterated data
    COMENT = 0x88,   // comment
    MODEND = 0x8A,   // module end
    EXTDEF = 0x8C,   // external names
    TYPDEF = 0x8E,   // type definition
    PUBDEF = 0x90,   // public names
    LOCSYM = 0x92,   // local symbols
    LINNUM = 0x94,   // line numbers
    LNAMES = 0x96,   // list of names
    SEGDEF = 0x98,   // segment definition
    GRPDEF = 0x9A,   // group definition
    FIXUPP = 0x9C,   // fixups and threads
    LEDATA = 0xA0,   // logical enumerated data
    LIDATA = 0xA2,   // logical iterated data
    LIBHED = 0xA4,   // library header
    LIBNAM = 0xA6,   // library module names
    LIBLOC = 0xA8,   // library module locations
    LIBDIC = 0xAA,   // library dictionary
    COMDEF = 0xB0,   // communal names
    LEXTDEF = 0xB4,  // local external names
    LPUBDEF = 0xB6,  // local public names
    LCOMDEF = 0xB8,  // local communal names
};

// COMENT class of the record that carries a public's CodeView type index.
inline constexpr std::uint8_t kPubTypeComentType = 0x40;
inline constexpr std::uint8_t kPubTypeComentClass = 0xC7;

// ---------------------------------------------------------------- ACBP byte
// Alignment (bits 7-5).
enum Align : unsigned {
    kAlignAbs = 0,      // absolute: frame and offset follow
    kAlignByte = 1,
    kAlignWord = 2,
    kAlignPara = 3,
    kAlignPage = 4,
    kAlignAbsNoNames = 5,  // absolute, without name indexes (absolute module)
    kAlignLtl = 6,      // load-time locatable: LTL data follow
};
// Combination (bits 4-2).
enum Combine : unsigned {
    kCombPrivate = 0,
    kCombMemory = 1,
    kCombPublic = 2,
    kCombReserved = 3,   // not a valid combination
    kCombSum = 4,        // overlaid at offset 0, the length is the sum
    kCombStack = 5,
    kCombCommon = 6,
    kCombEndAligned = 7, // overlaid so that every piece ends at the top
};
// Big bit (bit 1: a length of 0 means 65536) and page-resident bit (bit 0).
inline constexpr std::uint8_t kAcbpBig = 2;
inline constexpr std::uint8_t kAcbpPage = 1;
inline constexpr unsigned acbp_align(std::uint8_t acbp) { return acbp >> 5; }
inline constexpr unsigned acbp_combine(std::uint8_t acbp) { return (acbp >> 2) & 7; }
inline constexpr bool acbp_big(std::uint8_t acbp) { return acbp & 2; }
inline constexpr bool acbp_page_resident(std::uint8_t acbp) { return acbp & 1; }
inline constexpr std::uint8_t make_acbp(unsigned align, unsigned combine, bool big = false, bool page = false) {
    return static_cast<std::uint8_t>((align << 5) | (combine << 2) | (big ? 2 : 0) | (page ? 1 : 0));
}

// ---------------------------------------------------------------- GRPDEF
enum GrpDesc : std::uint8_t {
    kGrpSegIndex = 0xFF,    // segment index
    kGrpExtIndex = 0xFE,    // external index
    kGrpNameTriple = 0xFD,  // segment, class and overlay name indexes
    kGrpLtl = 0xFB,         // LTL group: data, maximum and group lengths
    kGrpAbsolute = 0xFA,    // absolute frame and offset
};

// ---------------------------------------------------------------- fixups
// Frame methods (F0-F7).
enum FrameMethod : unsigned {
    kFrameSeg = 0, kFrameGrp = 1, kFrameExt = 2, kFrameAbs = 3,
    kFrameLocation = 4, kFrameTarget = 5, kFrameNone = 6, kFrameInvalid = 7,
};
// Target methods (T0-T3; +4 without displacement).
enum TargetMethod : unsigned {
    kTargetSeg = 0, kTargetGrp = 1, kTargetExt = 2, kTargetAbs = 3,
};
inline constexpr unsigned kTargetNoDisp = 4;   // added to a method: no displacement field
// Fields of a FIXUPP record: the first byte of a FIXUP subrecord has bit
// 7 set (a THREAD subrecord's has it clear); in a THREAD byte bit 6 picks
// a frame thread; in the fix-data byte, F (bit 7) and T (bit 3) take the
// frame and the target from a thread, P (bit 2) drops the displacement.
inline constexpr std::uint8_t kFixupBit = 0x80;
inline constexpr std::uint8_t kThreadFrameBit = 0x40;
inline constexpr std::uint8_t kFixDataF = 0x80;
inline constexpr std::uint8_t kFixDataT = 0x08;
inline constexpr std::uint8_t kFixDataP = 0x04;
// Location kinds (bits 12-10 of the locat word).
enum LocKind : unsigned {
    kLocLowByte = 0, kLocOffset = 1, kLocBase = 2, kLocPointer = 3, kLocHighByte = 4,
};

// ---------------------------------------------------------------- MODEND
// Module type byte: bit 7 a main module, bit 6 a start address follows,
// bit 0 the start address is logical (a fixup body; else a frame and an
// offset).
inline constexpr std::uint8_t kModMain = 0x80;
inline constexpr std::uint8_t kModStart = 0x40;
inline constexpr std::uint8_t kModLogical = 0x01;

// ---------------------------------------------------------------- index field
// One byte for values below 128, else two bytes, high part first with bit 7
// set.  Writes into `out` and returns the count.
inline std::size_t encode_index(std::uint16_t v, std::uint8_t* out) {
    if (v < 0x80) {
        out[0] = static_cast<std::uint8_t>(v);
        return 1;
    }
    out[0] = static_cast<std::uint8_t>(0x80 | (v >> 8));
    out[1] = static_cast<std::uint8_t>(v & 0xFF);
    return 2;
}
inline constexpr std::size_t index_size(std::uint16_t v) { return v < 0x80 ? 1 : 2; }
// Appends the field to a byte container (push_back).
template <class Bytes>
void append_index(Bytes& out, std::uint16_t v) {
    std::uint8_t b[2];
    const std::size_t n = encode_index(v, b);
    for (std::size_t i = 0; i < n; ++i) out.push_back(b[i]);
}
// Reading: whether a field's first byte is followed by a second, and the
// value of a two-byte field.
inline constexpr bool index_is_long(std::uint8_t first) { return (first & 0x80) != 0; }
inline constexpr std::uint16_t index_value(std::uint8_t first, std::uint8_t second) {
    return static_cast<std::uint16_t>(((first & 0x7F) << 8) | second);
}

}  // namespace omf

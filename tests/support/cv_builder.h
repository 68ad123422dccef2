// Test support: builds the bytes of a module's CodeView `$$TYPES` and
// `$$SYMBOLS` segments (type records with their leaves, symbol records of
// every kind) and splits them into the PEDATA records that carry them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/omf_builder.h"

namespace cvtest {

using Bytes = std::vector<std::uint8_t>;

// CodeView type leaves.
enum : std::uint8_t {
    LF_BITFIELD = 0x5C, LF_NEWTYPE = 0x5D, LF_NIL60 = 0x60, LF_NIL71 = 0x71, LF_LABEL = 0x72,
    LF_PROCEDURE = 0x75, LF_NIL76 = 0x76, LF_ARRAY = 0x78, LF_STRUCTURE = 0x79, LF_POINTER = 0x7A,
    LF_SCALAR = 0x7B, LF_LIST = 0x7F, LF_NULL = 0x80, LF_NAME = 0x82, LF_INDEX = 0x83,
    LF_U16 = 0x85, LF_U32 = 0x86, LF_S8 = 0x88, LF_S16 = 0x89, LF_S32 = 0x8A,
    LF_SKIP = 0x90, LF_NEWPTR = 0x91, LF_PROCEDURE2 = 0x9E,
};

// Model and convention bytes.
enum : std::uint8_t {
    CV_NEAR = 0x74, CV_FAR = 0x73, CV_HUGE = 0x5E,
    CV_C_SHORT = 0x63, CV_C_LONG = 0x64, CV_PLM_LONG = 0x73, CV_PLM_SHORT = 0x74,
    CV_PACKED = 0x68, CV_UNPACKED = 0x69,
    CV_UNSIGNED = 0x7C, CV_SIGNED = 0x7D, CV_REAL = 0x7E,
};

// CodeView primitive type indexes: mode (0 direct, 1 near, 2 far, 3 huge
// pointer), kind (0 signed, 1 unsigned, 2 real, 3 complex, 4 boolean,
// 5 ASCII), size code (0..2).
constexpr unsigned prim(unsigned mode, unsigned kind, unsigned size) {
    return 0x80 | (mode << 5) | (kind << 2) | size;
}
constexpr unsigned CV_CHAR = prim(0, 0, 0);   // 0x80
constexpr unsigned CV_INT = prim(0, 0, 1);    // 0x81
constexpr unsigned CV_LONG = prim(0, 0, 2);   // 0x82
constexpr unsigned CV_UINT = prim(0, 1, 1);   // 0x85

// Leaf writers on a byte vector.
void put_num(Bytes& b, std::int64_t v);            // shortest numeric leaf (unsigned first)
void put_num_as(Bytes& b, std::uint8_t leaf, std::uint32_t v);  // numeric leaf of the given form
void put_idx(Bytes& b, unsigned ix);               // 0x83 and two bytes
void put_name(Bytes& b, std::string_view s);       // 0x82, length, characters

// One type record: linkage byte, 16-bit length, leaf byte, leaves.
class TypeRec {
public:
    explicit TypeRec(std::uint8_t leaf, std::uint8_t linkage = 0x01) : linkage_(linkage) { body_.push_back(leaf); }
    TypeRec& b(unsigned v) { body_.push_back(static_cast<std::uint8_t>(v)); return *this; }
    TypeRec& w(unsigned v) { b(v & 0xFF); return b((v >> 8) & 0xFF); }
    TypeRec& raw(std::initializer_list<int> v) { for (int x : v) b(static_cast<unsigned>(x)); return *this; }
    TypeRec& num(std::int64_t v) { put_num(body_, v); return *this; }
    TypeRec& num_as(std::uint8_t leaf, std::uint32_t v) { put_num_as(body_, leaf, v); return *this; }
    TypeRec& idx(unsigned ix) { put_idx(body_, ix); return *this; }
    TypeRec& idx1(unsigned ix) { return b(ix); }    // one-byte index leaf (below 0x82)
    TypeRec& name(std::string_view s) { put_name(body_, s); return *this; }
    // The framed record; `length_override` >= 0 writes that length word instead.
    Bytes bytes(long length_override = -1) const;
    const Bytes& body() const { return body_; }

private:
    std::uint8_t linkage_;
    Bytes body_;
};

// A module's $$TYPES bytes; every record added takes the next CodeView
// index from 512.  The helpers return the index of the record they add.
class Types {
public:
    unsigned add(const TypeRec& r);
    unsigned add_raw(const Bytes& bytes);                 // counted as one record
    unsigned scalar(unsigned bits, unsigned kind = CV_SIGNED);
    unsigned bitfield(unsigned bits, unsigned base = CV_UNSIGNED, unsigned pos = 0);
    unsigned label(unsigned model = CV_NEAR);
    unsigned procedure(unsigned ret, unsigned conv, unsigned nparams, unsigned plist);
    unsigned array(std::int64_t bits, unsigned elem);
    // Structure: bits, member count, type list, names-and-offsets list, tag
    // (none when empty), packing byte (none when 0).
    unsigned structure(std::int64_t bits, unsigned count, unsigned tlist, unsigned nlist,
                       std::string_view tag = "", unsigned packing = 0);
    unsigned pointer(unsigned model, unsigned object);
    unsigned type_list(std::initializer_list<unsigned> ixs);
    unsigned name_list(std::initializer_list<std::pair<std::string_view, std::int64_t>> members);
    unsigned newtype(unsigned ix, std::string_view name = "");   // leaf 0x5D
    unsigned newptr(unsigned ix);                                // leaf 0x91
    unsigned null_leaf();                                        // leaf 0x80
    unsigned next_index() const { return next_; }
    Bytes data;

private:
    unsigned next_ = 512;
};

// Symbol kinds.
enum : std::uint8_t {
    S_BLOCK = 0, S_PROC = 1, S_END = 2, S_BPREL = 4, S_LOCAL = 5, S_LABEL = 11, S_WITH = 12,
    S_REGISTER = 13, S_CONSTANT = 14, S_PROC15 = 15, S_SKIP16 = 16, S_CODESEG = 17, S_SKIP18 = 18,
};

// A module's $$SYMBOLS bytes: each record a length byte, the kind, fields.
class Symbols {
public:
    Symbols& block(unsigned offset, unsigned length, std::string_view name = "");
    Symbols& proc(unsigned offset, unsigned type, unsigned length, bool far, std::string_view name = "",
                  unsigned kind = S_PROC);
    // A procedure record cut after its near/far byte (no name field at all).
    Symbols& proc_noname(unsigned offset, unsigned type, unsigned length, bool far);
    Symbols& end();
    Symbols& bprel(unsigned offset, unsigned type, std::string_view name);
    Symbols& local(unsigned offset, unsigned segment, unsigned type, std::string_view name);
    Symbols& label(unsigned offset, bool far, std::string_view name);
    Symbols& with(unsigned offset, unsigned length, std::string_view name = "");
    Symbols& reg(unsigned type, unsigned reg, std::string_view name);
    Symbols& constant(unsigned type, std::string_view value, std::string_view name);
    Symbols& codeseg(unsigned frame);
    Symbols& skip(unsigned kind);                        // kind 16 or 18, no fields
    // A record of the given kind and field bytes (length byte computed).
    Symbols& rec(unsigned kind, std::initializer_list<int> fields);
    Symbols& raw(std::initializer_list<int> bytes);
    Bytes data;
};

// PEDATA records carrying `data` from frame:offset on, `chunk` bytes each.
std::vector<omftest::Rec> pedata_chunks(unsigned frame, unsigned offset, const Bytes& data,
                                        std::size_t chunk = 1024);

}  // namespace cvtest

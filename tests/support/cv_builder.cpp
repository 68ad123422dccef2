// Test support: CodeView type and symbol bytes, and their PEDATA records.
#include "support/cv_builder.h"

#include <algorithm>

namespace cvtest {

namespace {

// Appends the low 16 bits of `v`, low byte first, and drops anything above them: 0x12345 becomes
// 45 23.
void push_w(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// The count is a single byte, so `s` must be no longer than 255 characters for the count to match
// what follows. An empty string still writes a count of 0.
void push_counted(Bytes& b, std::string_view s) {
    b.push_back(static_cast<std::uint8_t>(s.size()));
    for (char c : s) b.push_back(static_cast<std::uint8_t>(c));
}

}  // namespace

// The caller picks the form and nothing checks that `v` suits it, so a test can write a small
// value in a wide form: LF_U16 with 5 gives the leaf, then 05 00.
void put_num_as(Bytes& b, std::uint8_t leaf, std::uint32_t v) {
    switch (leaf) {
    case LF_U16: case LF_S16:
        b.push_back(leaf); push_w(b, v); break;
    case LF_U32: case LF_S32:
        // The low word goes first, so 0x00012345 is stored as 45 23 01 00.
        b.push_back(leaf); push_w(b, v & 0xFFFF); push_w(b, v >> 16); break;
    case LF_S8:
        b.push_back(leaf); b.push_back(static_cast<std::uint8_t>(v)); break;
    default:
        // The leaf itself is not written here. `put_num` reaches this case by passing 0, and only
        // for values below 0x80.
        b.push_back(static_cast<std::uint8_t>(v)); break;   // one-byte value
    }
}

// Picks the shortest form that holds `v`, so the order of the tests matters. 127 is a bare byte
// but 128 takes LF_U16 (80 00); -128 fits LF_S8, while -129 takes LF_S16 (7F FF). The casts keep
// the two's complement bits of negative values.
void put_num(Bytes& b, std::int64_t v) {
    if (v >= 0 && v < 0x80) put_num_as(b, 0, static_cast<std::uint32_t>(v));
    else if (v >= 0 && v <= 0xFFFF) put_num_as(b, LF_U16, static_cast<std::uint32_t>(v));
    else if (v >= 0) put_num_as(b, LF_U32, static_cast<std::uint32_t>(v));
    else if (v >= -128) put_num_as(b, LF_S8, static_cast<std::uint32_t>(v));
    else if (v >= -32768) put_num_as(b, LF_S16, static_cast<std::uint32_t>(v));
    else put_num_as(b, LF_S32, static_cast<std::uint32_t>(v));
}

void put_idx(Bytes& b, unsigned ix) {
    b.push_back(LF_INDEX);
    push_w(b, ix);
}

void put_name(Bytes& b, std::string_view s) {
    b.push_back(LF_NAME);
    push_counted(b, s);
}

// The length word counts the body only, not the linkage byte or itself. An override of 0 or more
// replaces just that word and leaves the body as it is, which lets a test write a record whose
// length is false; a negative value means the real size.
Bytes TypeRec::bytes(long length_override) const {
    Bytes out;
    out.push_back(linkage_);
    push_w(out, length_override >= 0 ? static_cast<unsigned>(length_override)
                                     : static_cast<unsigned>(body_.size()));
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
}

unsigned Types::add(const TypeRec& r) { return add_raw(r.bytes()); }

// Returns the index given to this record, then advances. The bytes are not examined, so each call
// uses up exactly one index whatever it appends; pass one record per call to keep later indexes in
// step.
unsigned Types::add_raw(const Bytes& bytes) {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return next_++;
}

unsigned Types::scalar(unsigned bits, unsigned kind) {
    return add(TypeRec(LF_SCALAR).num(bits).b(kind));
}

unsigned Types::bitfield(unsigned bits, unsigned base, unsigned pos) {
    return add(TypeRec(LF_BITFIELD).num(bits).b(base).b(pos));
}

unsigned Types::label(unsigned model) { return add(TypeRec(LF_LABEL).b(LF_NULL).b(model)); }

unsigned Types::procedure(unsigned ret, unsigned conv, unsigned nparams, unsigned plist) {
    return add(TypeRec(LF_PROCEDURE).b(LF_NULL).idx(ret).b(conv).num(nparams).idx(plist));
}

unsigned Types::array(std::int64_t bits, unsigned elem) {
    return add(TypeRec(LF_ARRAY).num(bits).idx(elem));
}

unsigned Types::structure(std::int64_t bits, unsigned count, unsigned tlist, unsigned nlist,
                          std::string_view tag, unsigned packing) {
    TypeRec r(LF_STRUCTURE);
    r.num(bits).num(count).idx(tlist).idx(nlist);
    // An empty tag or a zero packing leaves its field out altogether, so the record gets shorter
    // rather than holding an empty value.
    if (!tag.empty()) r.name(tag);
    if (packing) r.b(packing);
    return add(r);
}

unsigned Types::pointer(unsigned model, unsigned object) {
    return add(TypeRec(LF_POINTER).b(model).idx(object));
}

unsigned Types::type_list(std::initializer_list<unsigned> ixs) {
    TypeRec r(LF_LIST);
    for (unsigned ix : ixs) r.idx(ix);
    return add(r);
}

unsigned Types::name_list(std::initializer_list<std::pair<std::string_view, std::int64_t>> members) {
    TypeRec r(LF_LIST);
    for (auto& [n, off] : members) r.name(n).num(off);
    return add(r);
}

unsigned Types::newtype(unsigned ix, std::string_view name) {
    TypeRec r(LF_NEWTYPE);
    r.idx(ix);
    if (!name.empty()) r.name(name);
    return add(r);
}

unsigned Types::newptr(unsigned ix) { return add(TypeRec(LF_NEWPTR).idx(ix)); }

unsigned Types::null_leaf() { return add(TypeRec(LF_NULL)); }

// The length byte covers the kind and the fields but not itself: two fields give a length of 3.
// Each int becomes one byte, so a word has to be passed as two fields, low byte first.
Symbols& Symbols::rec(unsigned kind, std::initializer_list<int> fields) {
    data.push_back(static_cast<std::uint8_t>(fields.size() + 1));
    data.push_back(static_cast<std::uint8_t>(kind));
    for (int f : fields) data.push_back(static_cast<std::uint8_t>(f));
    return *this;
}

// Adds no length or kind, so the caller supplies the whole record, or a deliberately broken one.
Symbols& Symbols::raw(std::initializer_list<int> bytes) {
    for (int x : bytes) data.push_back(static_cast<std::uint8_t>(x));
    return *this;
}

namespace {

// Appends a record whose fields are `f` and, when `name` is given, a counted name.
void sym(Bytes& data, unsigned kind, const Bytes& f, const std::string_view* name) {
    // The record is built apart because its length byte comes first yet depends on the name. With
    // two words and the name "ab" it is 1 + 4 + 1 + 2 = 8.
    Bytes r;
    r.push_back(static_cast<std::uint8_t>(kind));
    r.insert(r.end(), f.begin(), f.end());
    // A null pointer omits the name field, whereas a pointer to an empty name still writes its
    // zero count.
    if (name) push_counted(r, *name);
    data.push_back(static_cast<std::uint8_t>(r.size()));
    data.insert(data.end(), r.begin(), r.end());
}

Bytes words(std::initializer_list<unsigned> ws) {
    Bytes b;
    for (unsigned w : ws) push_w(b, w);
    return b;
}

}  // namespace

Symbols& Symbols::block(unsigned offset, unsigned length, std::string_view name) {
    sym(data, S_BLOCK, words({offset, length}), &name);
    return *this;
}

Symbols& Symbols::proc(unsigned offset, unsigned type, unsigned length, bool far, std::string_view name,
                       unsigned kind) {
    // `length` fills both the third and the fifth word; the fourth and sixth are always 0.
    Bytes f = words({offset, type, length, 0, length, 0});
    f.push_back(far ? 1 : 0);
    sym(data, kind, f, &name);
    return *this;
}

// Same fields as `proc`, but the record stops after the near/far byte, without even a zero name
// count.
Symbols& Symbols::proc_noname(unsigned offset, unsigned type, unsigned length, bool far) {
    Bytes f = words({offset, type, length, 0, length, 0});
    f.push_back(far ? 1 : 0);
    sym(data, S_PROC, f, nullptr);
    return *this;
}

Symbols& Symbols::end() {
    sym(data, S_END, {}, nullptr);
    return *this;
}

Symbols& Symbols::bprel(unsigned offset, unsigned type, std::string_view name) {
    sym(data, S_BPREL, words({offset, type}), &name);
    return *this;
}

Symbols& Symbols::local(unsigned offset, unsigned segment, unsigned type, std::string_view name) {
    sym(data, S_LOCAL, words({offset, segment, type}), &name);
    return *this;
}

Symbols& Symbols::label(unsigned offset, bool far, std::string_view name) {
    Bytes f = words({offset});
    f.push_back(far ? 1 : 0);
    sym(data, S_LABEL, f, &name);
    return *this;
}

Symbols& Symbols::with(unsigned offset, unsigned length, std::string_view name) {
    sym(data, S_WITH, words({offset, length}), &name);
    return *this;
}

Symbols& Symbols::reg(unsigned type, unsigned reg, std::string_view name) {
    Bytes f = words({type});
    f.push_back(static_cast<std::uint8_t>(reg));
    sym(data, S_REGISTER, f, &name);
    return *this;
}

// The value is stored as counted text ahead of the counted name: "5" and "x" follow the type word
// as 01 '5' 01 'x'.
Symbols& Symbols::constant(unsigned type, std::string_view value, std::string_view name) {
    Bytes f = words({type});
    push_counted(f, value);
    sym(data, S_CONSTANT, f, &name);
    return *this;
}

Symbols& Symbols::codeseg(unsigned frame) {
    sym(data, S_CODESEG, words({frame}), nullptr);
    return *this;
}

// Writes a record of any kind with no fields, so its length byte is 1.
Symbols& Symbols::skip(unsigned kind) {
    sym(data, kind, {}, nullptr);
    return *this;
}

// Splits `data` into consecutive records of at most `chunk` bytes, the last one possibly shorter.
// Empty data yields no records.
std::vector<omftest::Rec> pedata_chunks(unsigned frame, unsigned offset, const Bytes& data,
                                        std::size_t chunk) {
    std::vector<omftest::Rec> out;
    // With a chunk of 0 the loop would never advance.
    if (chunk == 0) chunk = 1;
    for (std::size_t pos = 0; pos < data.size(); pos += chunk) {
        std::size_t n = std::min(chunk, data.size() - pos);
        // Keep the offset below 16 by moving whole paragraphs into the frame.
        std::uint32_t addr = frame * 16u + offset + static_cast<std::uint32_t>(pos);
        Bytes part(data.begin() + static_cast<std::ptrdiff_t>(pos),
                   data.begin() + static_cast<std::ptrdiff_t>(pos + n));
        // The linear address is kept, but the frame can differ from the one passed in. For frame
        // 0x100, offset 0x18 and chunk 0x14, the first record is at 0x101:8 and the second, at
        // linear 0x102C, is at 0x102:0xC.
        out.push_back(omftest::pedata(addr >> 4, addr & 0x0F, part));
    }
    return out;
}

}  // namespace cvtest

// The public store: held PUBDEF records, the name index of their publics,
// the stack of held class-0xC7 comments, the type patching at each
// module's end and the writing of the patched records.
#include "common/omf/omf.h"
#include "debugconv/delvor.h"

namespace delvor {

namespace {

// Largest record length field the writer makes (a record's length is 16 bits).
constexpr std::size_t kMaxRecordLength = 0xFFFF;

}  // namespace

// Holds the current PUBDEF record: its head and every public, each type
// index in a 2-byte slot; the newest public of a name is the one found.
void store_pubdef(Delvor& d) {
    StoredPubdef rec;
    for (auto& b : rec.head) b = static_cast<std::uint8_t>(getbyte(d));
    // The base is physical: group and segment index 0, then the frame.
    if (rec.head[0] != 0 || rec.head[1] != 0) fatal(d, kErrInvalid);
    auto rec_no = static_cast<std::uint32_t>(d.pubs.recs.size());
    while (d.rec_len > 1) {
        StoredPublic p;
        unsigned n = getbyte(d);
        p.name.reserve(n);
        for (unsigned i = 0; i < n; ++i) p.name.push_back(static_cast<char>(getbyte(d)));
        p.offset = static_cast<std::uint16_t>(getshort(d));
        p.slot[0] = static_cast<std::uint8_t>(getbyte(d));
        if (p.slot[0] & 0x80) p.slot[1] = static_cast<std::uint8_t>(getbyte(d));
        d.pubs.pub_hash[p.name] = PubRef{rec_no, static_cast<std::uint32_t>(rec.pubs.size())};
        rec.pubs.push_back(std::move(p));
    }
    d.pubs.recs.push_back(std::move(rec));
}

void push_record(std::vector<Bytes>& stack, const Bytes& record) { stack.push_back(record); }

bool pop_record(std::vector<Bytes>& stack, Bytes& record) {
    if (stack.empty()) return false;
    record = std::move(stack.back());
    stack.pop_back();
    return true;
}

// Patches the publics named by the held comments, newest comment first, so
// that of two comments naming one public the earlier one wins.
void fix_pubdef(Delvor& d, std::vector<Bytes>& stack) {
    Bytes c;
    while (pop_record(stack, c)) {
        // type, length (2), comment type, class, name, CodeView index (2), checksum
        std::size_t body_end = c.size() - 1;
        if (c.size() < 7) continue;
        std::size_t n = c[5];
        if (6 + n + 2 > body_end) continue;   // too short to name a public and a type
        std::string_view name(reinterpret_cast<const char*>(c.data() + 6), n);
        unsigned cv = c[6 + n] | ((c[7 + n] & 0x7F) << 8);
        fix_a_pubdef(d, name, cv);
    }
}

void fix_a_pubdef(Delvor& d, std::string_view name, unsigned cv_index) {
    StoredPublic* p = search_pub_hash(d, name);
    if (!p || cv_index < 512) return;
    omf::encode_index(cv2omf(d, cv_index), p->slot);
}

StoredPublic* search_pub_hash(Delvor& d, std::string_view name) {
    auto it = d.pubs.pub_hash.find(std::string(name));
    if (it == d.pubs.pub_hash.end()) return nullptr;
    return &d.pubs.recs[it->second.rec].pubs[it->second.pub];
}

// Writes every held PUBDEF, in input order, and empties the store.
void write_pubdef(Delvor& d) {
    for (const StoredPubdef& r : d.pubs.recs) write_a_pubdef(d, r);
    d.pubs.recs.clear();
    d.pubs.pub_hash.clear();
}

// Re-packs one held record: names through the upper-casing control, type
// indexes in one or two bytes.  A record whose patched indexes no longer
// fit one record's length goes out as several records of the same head.
void write_a_pubdef(Delvor& d, const StoredPubdef& rec) {
    Bytes out;
    auto begin = [&] {
        out.assign({omf::PUBDEF, 0, 0});
        out.insert(out.end(), rec.head, rec.head + 4);
    };
    auto end = [&] {
        out.push_back(0);
        finish_record(out);
        put_record(d, out);
    };
    begin();
    bool any = false;
    for (const StoredPublic& p : rec.pubs) {
        std::size_t size = 1 + p.name.size() + 2 + (p.slot[0] & 0x80 ? 2 : 1);
        if (any && out.size() - 2 + size > kMaxRecordLength) {
            end();
            begin();
        }
        out.push_back(static_cast<std::uint8_t>(p.name.size()));
        for (char ch : p.name) out.push_back(static_cast<std::uint8_t>(d.upper_case ? ToUpper(ch) : ch));
        out.push_back(static_cast<std::uint8_t>(p.offset & 0xFF));
        out.push_back(static_cast<std::uint8_t>(p.offset >> 8));
        out.push_back(p.slot[0]);
        if (p.slot[0] & 0x80) out.push_back(p.slot[1]);
        any = true;
    }
    end();
}

}  // namespace delvor

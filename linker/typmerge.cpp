// TYPDEF records of the linked module: the type descriptions of all
// modules merged into one numbered set, and the symbols renumbered to it.
//
// Two descriptions match when their bytes are equal except at index leaves
// (83h and a type index, found by walking the leaves), where the
// descriptions the two indexes name must hold the same global number, not 0.  Each description is therefore keyed
// by its bytes with every index leaf replaced by the current global number
// of the description it names; members of the merged set are found through
// a map from key to members, and a member's key is renewed whenever a
// description it names changes its number.
#include <deque>
#include <limits>
#include <set>
#include <string>
#include <unordered_map>

#include "linker/header.h"
#include "linker/linker.h"
#include "linker/typedesc.h"
#include "common/omf/omf.h"

namespace zollink {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

struct Leaf {
    std::size_t pos;       // offset of the 83h byte
    std::size_t idx_len;   // 1 or 2 bytes of index
    typ_entry* target;     // the description the index names; null for index 0
};

struct Desc {
    typ_entry* t = nullptr;
    module_rec* m = nullptr;
    std::vector<Leaf> leaves;
    std::vector<Desc*> named_by;   // descriptions with a leaf naming this one
    std::size_t member = kNone;    // position in the merged set
    std::string key;               // current key while a member
    bool complete = false;         // key names no unnumbered description
    std::size_t unnumbered = 0;    // leaves naming index 0 or an unnumbered description
};

class Merger {
public:
    explicit Merger(Linker& L) : L_(L) {
        for (module_rec& m : L.modules) {
            for (typ_entry& t : m.types) {
                descs_.push_back(Desc{});
                descs_.back().t = &t;
                descs_.back().m = &m;
            }
        }
        for (Desc& d : descs_) by_entry_[d.t] = &d;
        for (Desc& d : descs_) scan(d);
    }

    void run() {
        for (Desc& d : descs_) d.t->gtype = 0;
        for (Desc& d : descs_) d.unnumbered = d.leaves.size();
        phase(false);
        clear_members();
        phase(true);
        L_.types.glb_type_count = static_cast<std::uint16_t>(members_.size());
        L_.hdr.merged_types.clear();
        typ_entry* prev = nullptr;
        for (Desc* d : members_) {
            L_.hdr.merged_types.push_back(d->t);
            if (prev) prev->merge_link = d->t;
            prev = d->t;
        }
    }

private:
    // Finds the index leaves of a description, leaf by leaf: an 83h byte
    // inside a number or a string, or an EN byte of that value, is no
    // index leaf.  A leaf that runs past the description or an index that
    // names no description of its module is a bad object file.
    void scan(Desc& d) {
        const std::vector<std::uint8_t>& b = d.t->desc;
        leaf_walk walk(L_, b);
        type_leaf lf;
        while (walk.next(lf)) {
            if (lf.kind != type_leaf::Index) continue;
            if (lf.index_pos + lf.index_len > b.size()) bad_module(L_, *d.m);
            if (lf.index > d.m->types.size()) bad_module(L_, *d.m);
            typ_entry* target = lf.index == 0 ? nullptr : &d.m->types[lf.index - 1];
            d.leaves.push_back(Leaf{lf.pos, lf.index_len, target});
            if (target) by_entry_[target]->named_by.push_back(&d);
        }
    }

    // The key of d under the current numbers; false when a leaf names a
    // description without a number (such a description matches none).
    bool make_key(const Desc& d, std::string& key) const {
        const std::vector<std::uint8_t>& b = d.t->desc;
        key.clear();
        key.reserve(b.size() + d.leaves.size());
        bool complete = true;
        std::size_t i = 0;
        for (const Leaf& lf : d.leaves) {
            key.append(reinterpret_cast<const char*>(b.data()) + i, lf.pos - i);
            std::uint16_t g = lf.target ? lf.target->gtype : 0;
            if (g == 0) complete = false;
            key.push_back(static_cast<char>(0x83));
            key.push_back(static_cast<char>(g & 0xFF));
            key.push_back(static_cast<char>(g >> 8));
            i = lf.pos + 1 + lf.idx_len;
        }
        key.append(reinterpret_cast<const char*>(b.data()) + i, b.size() - i);
        return complete;
    }

    void unlist(Desc& d) {
        if (!d.complete) return;
        auto it = index_.find(d.key);
        if (it == index_.end()) return;
        it->second.erase(d.member);
        if (it->second.empty()) index_.erase(it);
    }
    // A key with an unnumbered leaf is not listed, and is not built: a
    // description of many leaves would otherwise be keyed again each time
    // one of the descriptions it names gets its number.
    void relist(Desc& d) {
        d.complete = d.unnumbered == 0 && make_key(d, d.key);
        if (d.complete) index_[d.key].insert(d.member);
    }

    void set_number(Desc& d, std::uint16_t g) {
        const std::uint16_t old = d.t->gtype;
        if (old == g) return;
        d.t->gtype = g;
        for (Desc* r : d.named_by) {
            if (old == 0) --r->unnumbered;
            if (g == 0) ++r->unnumbered;
            if (r->member == kNone || (!r->complete && r->unnumbered != 0)) continue;
            unlist(*r);
            relist(*r);
        }
    }

    void clear_members() {
        for (Desc* d : members_) {
            d->member = kNone;
            d->complete = false;
            d->t->merge_link = nullptr;
        }
        members_.clear();
        index_.clear();
    }

    void phase(bool write) {
        std::string key;
        for (Desc& d : descs_) {
            if (d.unnumbered == 0 && make_key(d, key)) {
                auto it = index_.find(key);
                if (it != index_.end()) {
                    set_number(d, members_[*it->second.begin()]->t->gtype);
                    continue;
                }
            }
            if (members_.size() >= 0x7FFF) {
                L_.msg.fatal_text("\n ERROR : MORE THAN 32767 TYPE DESCRIPTIONS IN THE LINKED MODULE \n", 2);
            }
            set_number(d, static_cast<std::uint16_t>(members_.size() + 1));
            d.member = members_.size();
            members_.push_back(&d);
            relist(d);
            if (write) put_typdef(d);
        }
    }

    void put_typdef(const Desc& d) {
        const std::vector<std::uint8_t>& b = d.t->desc;
        std::size_t body = 1 + b.size();
        for (const Leaf& lf : d.leaves) {
            std::uint16_t g = lf.target ? lf.target->gtype : 0;
            body += omf::index_size(g) - lf.idx_len;
        }
        if (body > 65534) L_.msg.error(lm::kTypeTooLong, file_module(*d.m));
        zc::RecordWriter& o = L_.out;
        o.put_byte(omf::TYPDEF);
        o.put_word(0);
        o.put_byte(0);  // empty name
        std::size_t i = 0;
        for (const Leaf& lf : d.leaves) {
            o.put_bytes(b.data() + i, lf.pos - i);
            o.put_byte(0x83);
            o.put_index(lf.target ? lf.target->gtype : 0);
            i = lf.pos + 1 + lf.idx_len;
        }
        o.put_bytes(b.data() + i, b.size() - i);
        o.end_record();
    }

    Linker& L_;
    std::deque<Desc> descs_;
    std::unordered_map<const typ_entry*, Desc*> by_entry_;
    std::vector<Desc*> members_;
    std::unordered_map<std::string, std::set<std::size_t>> index_;
};

}  // namespace

void o_typmrg(Linker& L) { Merger(L).run(); }

void o_typdef(Linker& L) {
    if (!L.set.obj_type) {
        static const std::uint8_t fixed[] = {0x00, 0x00, 0x80};  // empty name, EN 0, nil leaf
        L.out.put_byte(omf::TYPDEF);
        L.out.put_word(0);
        L.out.put_bytes(fixed, sizeof fixed);
        L.out.end_record();
        return;
    }
    o_typmrg(L);
}

// Module by module; the first module whose public or external names a
// description it lacks ends the run.
void typ_renum(Linker& L) {
    const bool typed = L.set.obj_type;
    for (module_rec& m : L.modules) {
        L.cur_module = &m;
        // The global type number of a module-local type index (1 for
        // index 0 or with TYPE off).
        const auto renum = [&L, &m, typed](std::uint16_t& idx) {
            if (!typed || idx == 0) {
                idx = 1;
                return;
            }
            if (idx > m.types.size()) bad_module(L, m);
            const std::uint16_t g = m.types[idx - 1].gtype;
            idx = g == 0 ? 1 : g;
        };
        for_each_public(m, [&renum](pub_entry& p) {
            if (!p.superseded) renum(p.type);
        });
        for (ext_node& e : m.exts) renum(e.type);
    }
}

}  // namespace zollink

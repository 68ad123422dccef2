// Component lists of the global groups: the descriptors of every
// definition of a group, translated to global indexes, each member once.
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "linker/combine.h"

#include "linker/linker.h"
#include "common/omf/omf.h"

namespace zollink {

// Sizes of the entries of a component list, by kind byte.
std::size_t cmpt_entry_size(std::uint8_t kind) {
    // Sizes include the kind byte: an index entry is 1 + 2 = 3, a name triple 1 + 3 * 2 = 7. Other
    // bytes, the closing 0 among them, count as 1, so a walk over a list moves on at any byte.
    switch (kind) {
    case omf::kGrpSegIndex: case omf::kGrpExtIndex: return 3;
    case omf::kGrpNameTriple: return 7;
    case omf::kGrpLtl: return 6;
    case omf::kGrpAbsolute: return 4;
    default: return 1;
    }
}

namespace {

// Packs three 16-bit numbers side by side without overlap, so different triples give different
// keys: (1, 2, 3) becomes 0x100020003.
std::uint64_t triple_key(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return (std::uint64_t{a} << 32) | (std::uint64_t{b} << 16) | c;
}

// The list of one group while it is built, with indexes of the entries
// find_desc looks for.
struct GroupList {
    // The list itself, in the order the entries were added. The containers below only answer
    // whether an entry is already there, so their own order never reaches the output.
    std::vector<std::uint8_t> bytes;
    std::unordered_set<std::uint16_t> segs;         // FFh values
    std::unordered_set<std::uint16_t> exts;         // FEh values
    std::unordered_set<std::uint64_t> sco_exact;    // FDh entries without a 0
    // FDh entries with a 0, by their segment name (0 = any segment name).
    std::unordered_map<std::uint16_t, std::vector<std::array<std::uint16_t, 3>>> sco_any;

    void push_byte(std::uint8_t b) { bytes.push_back(b); }
    // Low byte first, whatever the host's byte order: 0x1234 is stored as 34h, 12h.
    void push(std::uint16_t v) {
        push_byte(static_cast<std::uint8_t>(v & 0xFF));
        push_byte(static_cast<std::uint8_t>(v >> 8));
    }
    void add_seg(std::uint16_t s) {
        // insert tells whether the number is new. A repeated segment writes nothing, which keeps
        // each member once even when several definitions or a name triple bring it in.
        if (segs.insert(s).second) {
            push_byte(omf::kGrpSegIndex);
            push(s);
        }
    }
    void add_ext(std::uint16_t e) {
        if (exts.insert(e).second) {
            push_byte(omf::kGrpExtIndex);
            push(e);
        }
    }
    // Whether an FDh entry matches the names (an entry's 0 matches any).
    bool has_sco(std::uint16_t s, std::uint16_t c, std::uint16_t o) const {
        // The exact set settles the common case with one lookup. Entries with a 0 need the
        // field-by-field test below.
        if (sco_exact.count(triple_key(s, c, o))) return true;
        auto covers = [&](std::uint16_t seg_name) {
            auto it = sco_any.find(seg_name);
            if (it == sco_any.end()) return false;
            for (const auto& e : it->second) {
                if ((e[1] == 0 || e[1] == c) && (e[2] == 0 || e[2] == o)) return true;
            }
            return false;
        };
        // An entry that covers the names is filed either under the same segment name or under 0.
        // When s is itself 0, the first call has already searched that bucket.
        return covers(s) || (s != 0 && covers(0));
    }
    // Writes the entry without looking for a duplicate, so has_sco must be asked first.
    void add_sco(std::uint16_t s, std::uint16_t c, std::uint16_t o) {
        push_byte(omf::kGrpNameTriple);
        push(s);
        push(c);
        push(o);
        // Only a triple with no 0 can be found by its full key. Any other is filed by segment
        // name: (5, 0, 9) goes to bucket 5, (0, 7, 0) to bucket 0.
        if (s != 0 && c != 0 && o != 0)
            sco_exact.insert(triple_key(s, c, o));
        else
            sco_any[s].push_back({s, c, o});
    }
};

// Reader over the raw descriptors of one definition; a field that runs into
// the closing 0 byte (past the record body) is a bad object file.
struct RawDesc {
    Linker& L;
    const module_rec& m;
    const std::vector<std::uint8_t>& d;
    std::size_t pos = 0;

    // The last byte of the descriptors is the closing 0 and belongs to no field: with 4 bytes,
    // fields may use positions 0 to 2. An empty vector gives 0, which avoids the wrap of size() -
    // 1.
    std::size_t body_end() const { return d.empty() ? 0 : d.size() - 1; }
    std::uint8_t byte() {
        if (pos >= body_end()) bad_module(L, m);
        return d[pos++];
    }
    std::uint16_t get_idx() {
        // An index takes one byte or two. The first byte tells which, and the second is read only
        // for the long form, so a short index at the end of the body is still accepted.
        std::uint8_t b = byte();
        if (!omf::index_is_long(b)) return b;
        return omf::index_value(b, byte());
    }
};

}  // namespace

void cln_grp_cmpt(Linker& L) {
    CombineState& C = L.comb;
    for (const glb_grp& g : C.glb_grp_tab) {
        // A second definition in the chain means that the group was put together from several
        // modules. It is reported once per group, however many definitions follow.
        if (g.first->next_def != nullptr) {
            L.msg.report(lm::kGroupEnlarged, {zc::MsgArg::nm(glb_name_text(L, static_cast<std::uint16_t>(g.first->name_idx)))});
        }
    }

    // Global segments by segment name and by class name, in index order,
    // for the FDh entries.
    std::unordered_map<std::uint16_t, std::vector<std::uint16_t>> segs_by_name, segs_by_class;
    // Needs the table finished by bld_seg_tab. Positions become global segment numbers by adding
    // 1, since 0 stands for no segment.
    for (std::size_t i = 0; i < C.glb_seg_tab.size(); ++i) {
        const seg_entry& f = *C.glb_seg_tab[i].first;
        segs_by_name[f.seg_name].push_back(static_cast<std::uint16_t>(i + 1));
        segs_by_class[f.cls_name].push_back(static_cast<std::uint16_t>(i + 1));
    }
    // k is a 1-based global segment number, and a 0 among the names matches anything. The names
    // compared are those of the segment's first piece.
    auto sco_matches = [&](std::uint16_t k, std::uint16_t s, std::uint16_t c, std::uint16_t o) {
        const seg_entry& f = *C.glb_seg_tab[k - 1].first;
        return (s == 0 || f.seg_name == s) && (c == 0 || f.cls_name == c) && (o == 0 || f.ovl_name == o);
    };

    for (glb_grp& g : C.glb_grp_tab) {
        GroupList list;
        // The chain starts with the first definition, but bld_grp_tab inserts later ones right
        // behind it, so the rest come latest first. The entries of the list follow that order.
        for (grp_entry* d = g.first; d != nullptr; d = d->next_def) {
            module_rec& m = *d->module;
            L.cur_module = &m;
            RawDesc r{L, m, d->desc};
            // Descriptors carry name indexes of their own module. They must become global numbers
            // before they can be compared with names from other modules.
            auto local_name = [&](std::uint16_t idx) -> std::uint16_t {
                if (idx == 0) return 0;
                if (idx > m.name_map.size()) bad_module(L, m);
                return m.name_map[idx - 1];
            };
            // Stops at the closing 0 in kind position. A 0 inside a field doesn't end the loop,
            // because the fields are consumed by the reader.
            while (r.pos < d->desc.size() && d->desc[r.pos] != 0) {
                std::uint8_t kind = d->desc[r.pos++];
                switch (kind) {
                case omf::kGrpSegIndex: {
                    std::uint16_t k = r.get_idx();
                    // Module indexes count from 1, so 0 is as bad as one past the end.
                    if (k == 0 || k > m.segs.size()) bad_module(L, m);
                    list.add_seg(m.segs[k - 1].gseg);
                    break;
                }
                case omf::kGrpExtIndex: {
                    std::uint16_t k = r.get_idx();
                    if (k == 0 || k > m.exts.size()) bad_module(L, m);
                    const ext_node& e = m.exts[k - 1];
                    // Still unresolved: the member stays an external, under its global external
                    // index.
                    if (!e.resolved) {
                        list.add_ext(e.gext);
                    } else if (e.pub != nullptr && e.pub->base != nullptr && e.pub->base->seg != 0) {
                        // The external is defined now: its segment is the member.
                        list.add_seg(e.pub->base->seg);
                    } else {
                        // Resolved, but with no segment to name as a member. The group is reported
                        // and the list goes on without this entry.
                        L.msg.report(lm::kGroupBadExternal, {zc::MsgArg::nm(glb_name_text(L, static_cast<std::uint16_t>(g.first->name_idx)))});
                    }
                    break;
                }
                case omf::kGrpNameTriple: {
                    std::uint16_t s = local_name(r.get_idx());
                    std::uint16_t c = local_name(r.get_idx());
                    std::uint16_t o = local_name(r.get_idx());
                    // An earlier entry at least as wide has already brought in all segments this
                    // one could match. With (5, 0, 0) in the list, (5, 7, 0) adds nothing.
                    if (list.has_sco(s, c, o)) break;
                    if (s != 0 || c != 0) {
                        // Looks up the narrower index first, by segment name if there is one, else
                        // by class. sco_matches then checks the remaining names of the candidates.
                        const auto& by = s != 0 ? segs_by_name : segs_by_class;
                        auto it = by.find(s != 0 ? s : c);
                        if (it != by.end()) {
                            for (std::uint16_t k : it->second) {
                                if (sco_matches(k, s, c, o)) list.add_seg(k);
                            }
                        }
                    } else {
                        // Only an overlay name, or no name at all, is given, and neither index
                        // helps, so the whole table is scanned. With three 0s every global segment
                        // becomes a member.
                        for (std::size_t k = 1; k <= C.glb_seg_tab.size(); ++k) {
                            if (sco_matches(static_cast<std::uint16_t>(k), s, c, o))
                                list.add_seg(static_cast<std::uint16_t>(k));
                        }
                    }
                    // The triple is kept as well, behind the segments it matched, and lets has_sco
                    // recognise later repeats.
                    list.add_sco(s, c, o);
                    break;
                }
                case omf::kGrpLtl:
                case omf::kGrpAbsolute: {
                    list.push_byte(kind);
                    // The kind byte is already written, so 5 bytes follow for kGrpLtl and 3 for
                    // kGrpAbsolute. They are copied as read, with no translation and no check for
                    // repeats.
                    std::size_t n = cmpt_entry_size(kind) - 1;
                    for (std::size_t i = 0; i < n; ++i) list.push_byte(r.byte());
                    break;
                }
                default:
                    break;  // passed over
                }
            }
        }
        // Closes the list, so a group without members still has a list of one byte.
        list.push_byte(0);
        list.bytes.shrink_to_fit();
        g.desc = std::move(list.bytes);
    }
}

}  // namespace zollink

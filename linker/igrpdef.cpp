// GRPDEF: the group name index and the descriptors as read.  The structure
// of every descriptor is checked here, so later walks stay within the
// stored bytes.
#include "linker/linker.h"
#include "linker/names.h"
#include "linker/names_impl.h"
#include "common/omf/omf.h"

namespace zollink {

namespace {

// Descriptor bytes after the kind byte, for the kinds with fixed fields.
std::size_t fixed_len(std::uint8_t kind) {
    return kind == omf::kGrpLtl ? 5 : kind == omf::kGrpAbsolute ? 3 : 0;
}

// Reads one index field into `out` as raw bytes; returns its value.
std::uint16_t raw_index(Linker& L, std::vector<std::uint8_t>& out) {
    std::uint8_t b = body_byte(L);
    out.push_back(b);
    if (!omf::index_is_long(b)) return b;
    std::uint8_t lo = body_byte(L);
    out.push_back(lo);
    return omf::index_value(b, lo);
}

std::uint16_t get_index(const std::vector<std::uint8_t>& d, std::size_t& p, bool& ok) {
    if (p >= d.size()) { ok = false; return 0; }
    std::uint8_t b = d[p++];
    if (!omf::index_is_long(b)) return b;
    if (p >= d.size()) { ok = false; return 0; }
    return omf::index_value(b, d[p++]);
}

}  // namespace

void i_grpdef(Linker& L) {
    module_rec& m = *L.cur_module;
    ++L.names.grpdef_count;
    grp_entry& g = m.grps.emplace_back();
    g.module = &m;
    g.name_idx = L.in.readidx();
    if (g.name_idx == 0 || g.name_idx > m.name_map.size()) rec_err(L, lm::kBadObject);
    g.desc.reserve(L.in.rec_left);
    while (L.in.rec_left > 1) {
        std::uint8_t kind = L.in.readb();
        g.desc.push_back(kind);
        switch (kind) {
        case omf::kGrpSegIndex: {
            std::uint16_t seg = raw_index(L, g.desc);
            if (seg == 0 || seg > m.segs.size()) rec_err(L, lm::kBadObject);
            break;
        }
        case omf::kGrpExtIndex:
            raw_index(L, g.desc);  // checked at MODEND, when every external is known
            break;
        case omf::kGrpNameTriple:
            for (int i = 0; i < 3; ++i)
                if (raw_index(L, g.desc) > m.name_map.size()) rec_err(L, lm::kBadObject);
            break;
        default:
            for (std::size_t i = fixed_len(kind); i > 0; --i) g.desc.push_back(body_byte(L));
            break;
        }
    }
    g.desc.push_back(0);
}

bool next_grp_desc(const grp_entry& g, std::size_t& pos, grp_desc& d) {
    const auto& b = g.desc;
    if (pos >= b.size() || b[pos] == 0) return false;
    std::size_t p = pos;
    d = grp_desc{};
    d.pos = p;
    d.kind = b[p++];
    bool ok = true;
    if (d.kind == omf::kGrpSegIndex || d.kind == omf::kGrpExtIndex) {
        d.idx[0] = get_index(b, p, ok);
    } else if (d.kind == omf::kGrpNameTriple) {
        for (auto& x : d.idx) x = get_index(b, p, ok);
    } else {
        p += fixed_len(d.kind);
        ok = p <= b.size();
    }
    if (!ok) return false;
    d.len = p - d.pos;
    pos = p;
    return true;
}

void check_grp_externals(Linker& L, const module_rec& m) {
    for (const grp_entry& g : m.grps) {
        std::size_t pos = 0;
        grp_desc d;
        while (next_grp_desc(g, pos, d))
            if (d.kind == omf::kGrpExtIndex && (d.idx[0] == 0 || d.idx[0] > m.exts.size())) rec_err(L, lm::kBadObject);
    }
}

}  // namespace zollink

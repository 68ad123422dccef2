// Type descriptions: the linker's own descriptions for modules without
// TYPDEF records, and the type check run when an external meets its public.
#include "linker/typedesc.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "linker/linker.h"
#include "linker/names_impl.h"
#include "common/omf/omf.h"

namespace zollink {

namespace {

// A hash of what same_typ compares: the length and the bytes after the EN
// byte.
std::size_t find_hash(const std::vector<std::uint8_t>& d) {
    std::string_view rest;
    if (d.size() > 1) rest = std::string_view(reinterpret_cast<const char*>(d.data()) + 1, d.size() - 1);
    return std::hash<std::string_view>{}(rest) ^ (d.size() * 0x9E3779B97F4A7C15ull);
}

// Position (from 1) of the first description of the current module equal
// to `desc` (same_typ); appended at the end when there is none.
std::uint16_t find_or_append(Linker& L, std::vector<std::uint8_t> desc) {
    module_rec& m = *L.cur_module;
    // A module of few descriptions (most modules) is searched in order; the
    // index by hash is built for a module once it has that many.
    constexpr std::size_t kScanBelow = 16;
    if (m.types.size() < kScanBelow) {
        typ_entry t;
        t.module = &m;
        t.desc = std::move(desc);
        for (std::size_t i = 0; i < m.types.size(); ++i)
            if (same_typ(m.types[i], t)) return static_cast<std::uint16_t>(i + 1);
        m.types.push_back(std::move(t));
        return static_cast<std::uint16_t>(m.types.size());
    }
    TypeState::finder& f = L.types.finders[&m];
    // Positions past the index limit cannot be named and are not searched.
    for (; f.indexed < std::min(m.types.size(), kMaxIndex); ++f.indexed)
        f.by_hash.emplace(find_hash(m.types[f.indexed].desc), static_cast<std::uint16_t>(f.indexed + 1));
    typ_entry t;
    t.module = &m;
    t.desc = std::move(desc);
    const std::size_t h = find_hash(t.desc);
    std::uint16_t found = 0;
    for (auto [it, end] = f.by_hash.equal_range(h); it != end; ++it)
        if ((found == 0 || it->second < found) && same_typ(m.types[it->second - 1], t)) found = it->second;
    if (found != 0) return found;
    if (m.types.size() >= kMaxIndex) index_limit(L, "type descriptions in one module");
    m.types.push_back(std::move(t));
    auto pos = static_cast<std::uint16_t>(m.types.size());
    f.by_hash.emplace(h, pos);
    f.indexed = m.types.size();  // the list was shorter than the limit
    return pos;
}

// Agreement of two descriptions; index leaf pairs compare the descriptions
// they name, as far as `budget` allows (a pair already under comparison is
// taken to agree, so self-referring types end).
struct type_check {
    Linker& L;
    std::set<std::pair<const typ_entry*, const typ_entry*>> open;
    int budget = 256;

    const typ_entry* named(module_rec* m, std::uint16_t idx) {
        if (idx > m->types.size()) rec_err(L, lm::kBadObject);
        return &m->types[idx - 1];
    }

    bool agree(module_rec* ma, const typ_entry& a, module_rec* mb, const typ_entry& b) {
        if (std::min(a.desc.size(), b.desc.size()) <= 2) return true;
        leaf_walk wa(L, a), wb(L, b);
        type_leaf la, lb;
        wa.next(la);  // the first EN bytes are not compared
        wb.next(lb);
        while (wa.next(la) && wb.next(lb)) {
            if (la.kind == type_leaf::Index && lb.kind == type_leaf::Index) {
                if (la.index == 0 || lb.index == 0) continue;
                const typ_entry* na = named(ma, la.index);
                const typ_entry* nb = named(mb, lb.index);
                if (budget <= 0 || !open.emplace(na, nb).second) continue;
                --budget;
                if (!agree(ma, *na, mb, *nb)) return false;
                continue;
            }
            if (la.len != lb.len) return false;
            for (std::size_t i = 0; i < la.len; ++i)
                if (a.desc[la.pos + i] != b.desc[lb.pos + i]) return false;
        }
        return true;
    }
};

}  // namespace

void push_type_index(std::vector<std::uint8_t>& out, std::uint16_t index) {
    omf::append_index(out, index);
}

bool leaf_walk::next(type_leaf& leaf) {
    if (pos_ >= d_.size()) return false;
    leaf = type_leaf{};
    leaf.pos = pos_;
    const std::size_t left = d_.size() - pos_;
    if (left_in_group_ == 0) {
        leaf.kind = type_leaf::En;
        leaf.len = 1;
        left_in_group_ = 8;
    } else {
        --left_in_group_;
        const std::uint8_t code = d_[pos_];
        std::size_t len = 1;
        switch (code) {
        case 0x81: len = 3; break;
        case 0x84: len = 4; break;
        case 0x88: len = 5; break;
        case 0x82: len = left >= 2 ? 2 + std::size_t{d_[pos_ + 1]} : 2; break;
        case 0x83:
            leaf.kind = type_leaf::Index;
            leaf.index_pos = pos_ + 1;
            if (left >= 2 && omf::index_is_long(d_[pos_ + 1])) {
                leaf.index_len = 2;
                if (left >= 3) leaf.index = omf::index_value(d_[pos_ + 1], d_[pos_ + 2]);
            } else {
                leaf.index_len = 1;
                if (left >= 2) leaf.index = d_[pos_ + 1];
            }
            len = 1 + leaf.index_len;
            break;
        default: break;
        }
        if (len > left) rec_err(L_, 23);
        leaf.len = len;
    }
    pos_ += leaf.len;
    return true;
}

std::uint16_t dflt_type(Linker& L) {
    module_rec& m = *L.cur_module;
    if (m.dflt_made) return m.dflt_index;
    m.dflt_index = find_or_append(L, {0x00, 0x80});
    m.dflt_made = true;
    return m.dflt_index;
}

std::uint16_t ref_type(Linker& L, std::uint16_t i) {
    std::vector<std::uint8_t> d{0x00, 0x7A, 0x83};
    push_type_index(d, i);
    return find_or_append(L, std::move(d));
}

std::uint16_t cvt_ms_type(Linker& L, std::uint16_t t) {
    if (t < 0x80 || t > 0xFF) return 0;
    const unsigned mode = (t >> 5) & 3, kind = (t >> 2) & 7, size = t & 3;
    if (mode == 0) {
        static constexpr std::uint8_t bits[3][3] = {{0x08, 0x10, 0x20}, {0x08, 0x10, 0x20}, {0x20, 0x40, 0}};
        static constexpr std::uint8_t leaf[3] = {0x7D, 0x7C, 0x7E};
        if (kind > 2 || size == 3 || bits[kind][size] == 0) return 0;
        return find_or_append(L, {0x00, 0x7B, bits[kind][size], leaf[kind]});
    }
    if (mode == 3 || kind > 2) return 0;
    // Near (mode 1) or far (mode 2) pointer to a base type of mode 0.
    std::uint16_t base = cvt_ms_type(L, static_cast<std::uint16_t>(t & 0x8F));
    if (base == 0) return 0;
    std::uint16_t r = ref_type(L, base);
    std::vector<std::uint8_t> d{0x00, 0x7B, static_cast<std::uint8_t>(mode == 1 ? 0x10 : 0x20), 0x83};
    push_type_index(d, r);
    return find_or_append(L, std::move(d));
}

bool same_typ(const typ_entry& a, const typ_entry& b) {
    if (a.desc.size() != b.desc.size()) return false;
    return a.desc.empty() || std::equal(a.desc.begin() + 1, a.desc.end(), b.desc.begin() + 1);
}

bool cmp_typ(Linker& L, module_rec* ma, const typ_entry& a, module_rec* mb, const typ_entry& b) {
    type_check c{L, {}};
    return c.agree(ma, a, mb, b);
}

bool m_type(Linker& L, module_rec* a, std::uint16_t ta, module_rec* b, std::uint16_t tb) {
    if (ta == 0 || ta > a->types.size()) rec_err(L, lm::kBadObject);
    if (tb == 0 || tb > b->types.size()) rec_err(L, lm::kBadObject);
    return cmp_typ(L, a, a->types[ta - 1], b, b->types[tb - 1]);
}

}  // namespace zollink

// Publics and externals: the public index, the waiting externals, EXTDEF /
// PUBDEF bodies and their resolution.
#include "linker/symbols.h"

#include <algorithm>
#include <bit>

#include "common/omf/recread.h"
#include "linker/communal.h"
#include "linker/library.h"
#include "linker/linker.h"
#include "linker/names.h"
#include "linker/opentable.h"
#include "linker/symutil.h"
#include "linker/typedesc.h"

namespace zollink {

std::string sym_key(const Linker& L, std::string_view name) {
    std::string k(name);
    if (!L.set.case_flag)
        for (char& c : k) c = zc::up_char(c);
    return k;
}

std::uint64_t sym_hash(std::string_view name, bool case_on) {
    std::uint64_t h = 0xCBF29CE484222325ull;   // FNV-1a over the name as compared
    if (case_on) {
        for (char ch : name) h = (h ^ static_cast<unsigned char>(ch)) * 0x100000001B3ull;
    } else {
        for (char ch : name) h = (h ^ static_cast<unsigned char>(zc::up_char(ch))) * 0x100000001B3ull;
    }
    return h;
}

// ---------------------------------------------------------------- PubIndex

pub_entry* PubIndex::find(std::string_view name, std::uint64_t h, bool case_on) const {
    if (count_ == 0) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(h);; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (!s.pub) return nullptr;
        if (s.hash == h && zc::name_eq(s.pub->name, name, case_on)) return s.pub;
    }
}

pub_entry* PubIndex::insert(pub_entry* p, std::uint64_t h, bool case_on) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(h);; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (!s.pub) {
            s.hash = h;
            s.pub = p;
            ++count_;
            return p;
        }
        if (s.hash == h && zc::name_eq(s.pub->name, p->name, case_on)) return s.pub;
    }
}

// Doubles the table; the slots keep their hashes, so no name is read.
void PubIndex::grow() {
    double_table(slots_, shift_, 64, [](const Slot& s) { return s.pub != nullptr; },
                 [this](std::uint64_t h) { return home(h); });
}

void PubIndex::reserve(std::size_t n) {
    if (n > (std::size_t{1} << 40)) return;
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(64, 2 * n));
    if (size <= slots_.size()) return;
    resize_table(slots_, shift_, 64, size, [](const Slot& s) { return s.pub != nullptr; },
                 [this](std::uint64_t h) { return home(h); });
}

// ---------------------------------------------------------------- WaitIndex

std::size_t WaitIndex::slot_of(std::string_view name, std::uint64_t h, bool case_on) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(h);; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (!s.first || (s.hash == h && zc::name_eq(s.first->name, name, case_on))) return i;
    }
}

ext_node* WaitIndex::find(std::string_view name, std::uint64_t h, bool case_on) const {
    if (count_ == 0) return nullptr;
    return slots_[slot_of(name, h, case_on)].first;
}

bool WaitIndex::add(ext_node* e, std::uint64_t h, bool case_on) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    e->next_wait = nullptr;
    Slot& s = slots_[slot_of(e->name, h, case_on)];
    if (s.first) {
        s.last->next_wait = e;
        s.last = e;
        return false;
    }
    s.hash = h;
    s.first = s.last = e;
    ++count_;
    return true;
}

// The freed slot is filled from later slots of its run (backward shift), so
// every remaining entry stays reachable from its home slot and no marks of
// removed entries pile up.
ext_node* WaitIndex::take(std::string_view name, std::uint64_t h, bool case_on) {
    if (count_ == 0) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = slot_of(name, h, case_on);
    ext_node* first = slots_[hole].first;
    if (!first) return nullptr;
    for (std::size_t j = (hole + 1) & mask; slots_[j].first; j = (j + 1) & mask) {
        const std::size_t k = home(slots_[j].hash);
        // The entry at j moves into the hole unless its home lies in (hole, j].
        const bool stays = hole < j ? (k > hole && k <= j) : (k > hole || k <= j);
        if (!stays) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    slots_[hole] = Slot{};
    --count_;
    return first;
}

// Doubles the table; the slots keep their hashes, so no name is read.
void WaitIndex::grow() {
    double_table(slots_, shift_, 64, [](const Slot& s) { return s.first != nullptr; },
                 [this](std::uint64_t h) { return home(h); });
}

// ---------------------------------------------------------------- records

pub_base* new_pub_base(module_rec& m, std::uint16_t grp, std::uint16_t seg, std::uint16_t frame) {
    m.bases.push_back(pub_base{grp, seg, frame});
    return &m.bases.back();
}

namespace {

// Resolves the externals waiting in `waiting` for p's name (h: its
// sym_hash) against p.
void resolve_waiting(Linker& L, pub_entry& p, WaitIndex& waiting, std::uint64_t h) {
    // Every external of the list is handled now, and once p exists no new
    // external of the name waits: the list leaves the index.
    ext_node* first = waiting.take(p.name, h, L.set.case_flag);
    if (first == nullptr) return;
    for (ext_node* e = first; e != nullptr; e = e->next_wait) {
        if (!m_type(L, p.module, p.type, e->module, e->type)) sym_warn(L, lm::kTypeMismatch, &e->name);
        if (e->in_root) {
            // Defined in the root: stays unresolved (and in its pending
            // chain, so it keeps an external index of the linked module).
            sym_warn(L, lm::kDifferentValue, &p.name);
            continue;
        }
        // A resolved external stays in its pending chain until
        // compact_pending sweeps every chain once, after the first pass.
        e->resolved = true;
        e->pub = &p;
    }
    if (!p.local && L.lib.searching) lib_name_waits(L, sym_key(L, p.name), false);
}

// Puts e at the end of its pending chain (h) and of the externals waiting
// for its name (hv: its sym_hash).
void wait_hashed(Linker& L, ext_node& e, int h, std::uint64_t hv) {
    module_rec& m = *e.module;
    m.pending[static_cast<std::size_t>(h)].push_back(&e);
    WaitIndex& w = e.local ? L.syms.locals[&m].waiting : L.syms.waiting;
    const bool first = w.add(&e, hv, L.set.case_flag);
    if (first && !e.local && L.lib.searching) lib_name_waits(L, sym_key(L, e.name), true);
}

// Enters the global public p (hv: the sym_hash of its name) in the name
// index and resolves the externals waiting for it.
void enter_global(Linker& L, pub_entry& p, std::uint64_t hv) {
    L.syms.pubs.insert(&p, hv, L.set.case_flag);
    resolve_waiting(L, p, L.syms.waiting, hv);
}

void new_external(Linker& L, bool local) {
    module_rec& m = *L.cur_module;
    ext_node& e = m.exts.emplace_back();
    e.module = &m;
    e.local = local;
    e.name = read_sym_name(L);
    e.type = adjust_type(L, TypeUse::External, L.in.readidx());
    L.syms.cur_ext = &e;
    const int h = hash_name(L, e.name, local);
    const std::uint64_t hv = sym_hash(e.name, L.set.case_flag);
    pub_entry* p = local ? m_lextpub(L, h) : L.syms.pubs.find(e.name, hv, L.set.case_flag);
    if (p != nullptr) {
        if (!m_type(L, p->module, p->type, &m, e.type)) sym_warn(L, lm::kTypeMismatch, &e.name);
        e.resolved = true;
        e.pub = p;
        return;
    }
    wait_hashed(L, e, h, hv);
}

// Reads the base of a PUBDEF / LPUBDEF record.
pub_base* read_base(Linker& L) {
    module_rec& m = *L.cur_module;
    const std::uint16_t grp = L.in.readidx();
    const std::uint16_t seg = L.in.readidx();
    if (grp > m.grps.size() || seg > m.segs.size()) rec_err(L, lm::kBadObject);
    if (seg == 0 && grp != 0) rec_err(L, lm::kBadObject);
    const std::uint16_t frame = (grp == 0 && seg == 0) ? L.in.readw() : 0;
    return new_pub_base(m, grp, seg, frame);
}

pub_entry& append_public(module_rec& m, pub_base* base, std::string name, int h, bool local) {
    pub_entry& p = m.pub_store.emplace_back();
    p.module = &m;
    p.base = base;
    p.name = std::move(name);
    p.local = local;
    m.pubs[static_cast<std::size_t>(h)].push_back(&p);
    return p;
}

}  // namespace

void wait_external(Linker& L, ext_node& e) {
    wait_hashed(L, e, hash_name(L, e.name, e.local), sym_hash(e.name, L.set.case_flag));
}

// Records that enter externals: the shared steps of EXTDEF and LEXTDEF.
void ext_record(Linker& L, bool local) {
    while (L.in.rec_left > 1) new_external(L, local);
}

void pub_record(Linker& L, bool local) {
    module_rec& m = *L.cur_module;
    pub_base* base = read_base(L);
    while (L.in.rec_left > 1) {
        std::string name = read_sym_name(L);
        const int h = hash_name(L, name, local);
        const std::uint64_t hv = sym_hash(name, L.set.case_flag);
        if (!local && L.syms.pubs.find(name, hv, L.set.case_flag) != nullptr) {
            L.in.readw();
            L.in.readidx();
            if (L.modules.front().ovl)
                sym_warn(L, lm::kRootPublics, nullptr);
            else
                sym_warn(L, lm::kDifferentValue, &name);
            continue;
        }
        pub_entry& p = append_public(m, base, std::move(name), h, local);
        p.offset = L.in.readw();
        p.type = adjust_type(L, TypeUse::Public, L.in.readidx());
        L.syms.cur_pub = &p;
        if (local) {
            m_lpubext(L, h);
        } else {
            enter_global(L, p, hv);
            supersede_comm(L, p.name);
        }
    }
}

pub_entry* m_extpub(Linker& L, int) { return L.syms.pubs.find(L.syms.cur_ext->name, L.set.case_flag); }

pub_entry* m_lextpub(Linker& L, int) {
    auto lit = L.syms.locals.find(L.cur_module);
    if (lit == L.syms.locals.end()) return nullptr;
    auto it = lit->second.pubs.find(sym_key(L, L.syms.cur_ext->name));
    return it == lit->second.pubs.end() ? nullptr : it->second;
}

bool pub_dup(Linker& L, int, std::string_view name) { return L.syms.pubs.find(name, L.set.case_flag) != nullptr; }

void m_pubext(Linker& L, int) {
    pub_entry& p = *L.syms.cur_pub;
    enter_global(L, p, sym_hash(p.name, L.set.case_flag));
}

void m_lpubext(Linker& L, int) {
    pub_entry& p = *L.syms.cur_pub;
    const std::string key = sym_key(L, p.name);
    LocalSyms& loc = L.syms.locals[p.module];
    loc.pubs.try_emplace(key, &p);
    resolve_waiting(L, p, loc.waiting, sym_hash(p.name, L.set.case_flag));
}

pub_entry* enter_public(Linker& L, module_rec& m, pub_base* base, std::uint32_t offset,
                        std::uint16_t type, std::string_view name) {
    const int h = hash_name(L, name);
    pub_entry& p = append_public(m, base, std::string(name), h, false);
    p.offset = offset;
    p.type = type;
    L.syms.cur_pub = &p;
    m_pubext(L, h);
    supersede_comm(L, p.name);
    return &p;
}

void compact_pending(Linker& L) {
    for (module_rec& m : L.modules)
        for (auto& chain : m.pending) erase_if(chain, [](const ext_node* x) { return x->resolved; });
}

}  // namespace zollink

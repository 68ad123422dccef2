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
#include "linker/symutil.h"
#include "linker/typedesc.h"

namespace zollink {

std::string sym_key(const Linker& L, std::string_view name) {
    std::string k(name);
    if (!L.set.case_flag)
        for (char& c : k) c = zc::up_char(c);
    return k;
}

// ---------------------------------------------------------------- PubIndex

std::uint64_t PubIndex::hash_of(std::string_view name, bool case_on) {
    std::uint64_t h = 0xCBF29CE484222325ull;   // FNV-1a over the name as compared
    for (char ch : name) {
        const char c = case_on ? ch : zc::up_char(ch);
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    }
    return h;
}

pub_entry* PubIndex::find(std::string_view name, bool case_on) const {
    if (count_ == 0) return nullptr;
    const std::uint64_t h = hash_of(name, case_on);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(h);; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (!s.pub) return nullptr;
        if (s.hash == h && zc::name_eq(s.pub->name, name, case_on)) return s.pub;
    }
}

pub_entry* PubIndex::insert(pub_entry* p, bool case_on) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const std::uint64_t h = hash_of(p->name, case_on);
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
    std::vector<Slot> old = std::move(slots_);
    const std::size_t size = old.empty() ? 64 : old.size() * 2;
    slots_.assign(size, Slot{});
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
    const std::size_t mask = size - 1;
    for (const Slot& s : old) {
        if (!s.pub) continue;
        std::size_t i = home(s.hash);
        while (slots_[i].pub) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

// ---------------------------------------------------------------- records

pub_base* new_pub_base(module_rec& m, std::uint16_t grp, std::uint16_t seg, std::uint16_t frame) {
    m.bases.push_back(pub_base{grp, seg, frame});
    return &m.bases.back();
}

namespace {

// Resolves the waiting externals of list w (name key `key`) against p.
void resolve_waiting(Linker& L, pub_entry& p, std::unordered_map<std::string, WaitList>& waiting,
                     const std::string& key) {
    auto it = waiting.find(key);
    if (it == waiting.end()) return;
    // Every external of the list is handled now, and once p exists no new
    // external of the name waits: the list leaves the map.
    WaitList w = std::move(it->second);
    waiting.erase(it);
    for (ext_node* e : w.exts) {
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
    if (!w.exts.empty() && !p.local) lib_name_waits(L, key, false);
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
    pub_entry* p = local ? m_lextpub(L, h) : m_extpub(L, h);
    if (p != nullptr) {
        if (!m_type(L, p->module, p->type, &m, e.type)) sym_warn(L, lm::kTypeMismatch, &e.name);
        e.resolved = true;
        e.pub = p;
        return;
    }
    wait_external(L, e);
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
    module_rec& m = *e.module;
    m.pending[static_cast<std::size_t>(hash_name(L, e.name, e.local))].push_back(&e);
    const std::string key = sym_key(L, e.name);
    WaitList& w = (e.local ? L.syms.locals[&m].waiting : L.syms.waiting)[key];
    w.exts.push_back(&e);
    if (w.exts.size() == 1 && !e.local) lib_name_waits(L, key, true);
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
        if (!local && pub_dup(L, h, name)) {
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
            m_pubext(L, h);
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
    L.syms.pubs.insert(&p, L.set.case_flag);
    resolve_waiting(L, p, L.syms.waiting, sym_key(L, p.name));
}

void m_lpubext(Linker& L, int) {
    pub_entry& p = *L.syms.cur_pub;
    const std::string key = sym_key(L, p.name);
    LocalSyms& loc = L.syms.locals[p.module];
    loc.pubs.try_emplace(key, &p);
    resolve_waiting(L, p, loc.waiting, key);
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
        for (auto& chain : m.pending)
            erase_if(chain, [](const ext_node* x) { return x->resolved; });
}

}  // namespace zollink

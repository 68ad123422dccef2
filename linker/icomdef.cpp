// First-pass handler of COMDEF records: each communal's largest size in the communal table.
#include "linker/communal.h"
#include "linker/linker.h"
#include "linker/names.h"
#include "linker/symbols.h"
#include "linker/symutil.h"
#include "linker/typedesc.h"

namespace zollink {

namespace {

constexpr std::uint8_t kFar = 0x61;
constexpr std::uint8_t kNear = 0x62;
constexpr std::uint64_t kSpace = 0x100000;  // the 1-MB address space

// Size of one declaration: a NEAR (or other) one has one size field, a FAR
// one an element count and an element size.  No communal can be larger
// than the address space.
std::uint32_t read_comm_size(Linker& L, bool two_fields) {
    std::uint64_t s = L.in.readsize();
    if (two_fields) s *= L.in.readsize();
    if (s > kSpace) rec_err(L, lm::kBadObject);
    return static_cast<std::uint32_t>(s);
}

void one_comdef(Linker& L) {
    module_rec& m = *L.cur_module;
    ext_node& e = m.exts.emplace_back();
    e.module = &m;
    e.is_comdef = true;
    e.name = read_sym_name(L);
    const std::uint16_t t = adjust_type(L, TypeUse::Comdef, L.in.readidx());
    L.syms.cur_ext = &e;
    const int h = hash_name(L, e.name);

    if (pub_entry* p = m_cextpub(L, h)) {
        e.type = dflt_type(L);
        e.resolved = true;
        e.pub = p;
        const std::uint8_t dt = L.in.readb();
        L.in.readsize();
        if (dt == kFar) L.in.readsize();
        return;
    }
    wait_external(L, e);

    if (pub_entry* c = find_comm(L, h)) {
        e.type = dflt_type(L);
        const std::uint8_t dt = L.in.readb();
        std::uint32_t s;
        if (dt == kNear) {
            c->comm_kind = kNear;
            s = read_comm_size(L, false);
        } else {
            s = read_comm_size(L, true);
        }
        if (s > c->comm_size) c->comm_size = s;
        return;
    }
    pub_entry& c = L.comm.store.emplace_back();
    c.module = &m;
    c.name = e.name;
    c.type = t;
    c.is_comm = true;
    e.type = dflt_type(L);
    c.comm_kind = L.in.readb();
    c.comm_size = read_comm_size(L, c.comm_kind == kFar);
    L.comm.comm_hash[static_cast<std::size_t>(h)].push_back(&c);
    L.comm.index.emplace(sym_key(L, c.name), &c);
}

}  // namespace

void i_comdef(Linker& L) {
    while (L.in.rec_left > 1) one_comdef(L);
}

}  // namespace zollink

// TYPDEF: the record's leaves become one description of the module.
#include "linker/linker.h"
#include "linker/names_impl.h"
#include "linker/typedesc.h"

namespace zollink {

void i_typdef(Linker& L) {
    module_rec& m = *L.cur_module;
    // The name is expected to be empty; its characters are no leaves.
    std::size_t n = body_byte(L);
    for (; n > 0; --n) body_byte(L);
    typ_entry& t = m.types.emplace_back();
    t.module = &m;
    t.desc.resize(L.in.rec_left - 1);
    L.in.readn(t.desc.data(), t.desc.size());
    // Every later walk may trust the leaves.
    leaf_walk w(L, t);
    type_leaf leaf;
    while (w.next(leaf)) {
    }
}

}  // namespace zollink

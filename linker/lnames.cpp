// LNAMES: every name is entered in the global pool and appended to the
// module's name map (local name index i is entry i-1).
#include "linker/linker.h"
#include "linker/names.h"
#include "linker/names_impl.h"

namespace zollink {

std::uint8_t body_byte(Linker& L) {
    if (L.in.rec_left <= 1) rec_err(L, lm::kBadObject);
    return L.in.readb();
}

void i_lnames(Linker& L) {
    module_rec& m = *L.cur_module;
    while (L.in.rec_left > 1) {
        std::size_t n = L.in.readb();
        if (n > 40) rec_err(L, lm::kBadObject);
        std::string name(n, '\0');
        for (std::size_t i = 0; i < n; ++i) name[i] = static_cast<char>(body_byte(L));
        // Local indexes beyond 15 bits cannot be named by any record; the
        // names still enter the pool.
        m.name_map.push_back(intern_name(L, name));
    }
}

}  // namespace zollink

// LNAMES: every name is entered in the global pool and appended to the
// module's name map (local name index i is entry i-1).
#include <algorithm>
#include <string_view>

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
    // Room for as many names as the record could hold (one byte each at
    // the least), growing at least twofold so that many records stay linear.
    const std::size_t most = m.name_map.size() + L.in.rec_left;
    if (most > m.name_map.capacity()) m.name_map.reserve(std::max(most, 2 * m.name_map.capacity()));
    char name[40];
    while (L.in.rec_left > 1) {
        std::size_t n = L.in.readb();
        if (n > 40) rec_err(L, lm::kBadObject);
        // The characters end before the checksum byte.
        if (n >= L.in.rec_left) rec_err(L, lm::kBadObject);
        L.in.readn(reinterpret_cast<std::uint8_t*>(name), n);
        // Local indexes beyond 15 bits cannot be named by any record; the
        // names still enter the pool.
        m.name_map.push_back(intern_name(L, std::string_view(name, n)));
    }
}

}  // namespace zollink

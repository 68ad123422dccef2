// Finders of global groups and externals by name.
#include "linker/combine.h"

#include "linker/linker.h"
#include "linker/names.h"

namespace zollink {

// Looks a group up by its global name index, or by its text through that index; both give 0 for
// not found, and the text form also reports an error.
std::uint16_t find_grp(Linker& L, std::uint16_t name) {
    auto it = L.comb.grp_by_name.find(name);
    return it == L.comb.grp_by_name.end() ? 0 : it->second;
}

std::uint16_t get_grp_entry(Linker& L, std::string_view name) {
    std::uint16_t n = lookup_name(L, name);
    std::uint16_t g = n == 0 ? 0 : find_grp(L, n);
    if (g == 0) L.msg.error(lm::kGroupNotInInput, {zc::MsgArg::nm(name)});
    return g;
}

}  // namespace zollink

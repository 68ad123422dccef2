#include "linker/names.h"

#include "linker/linker.h"

namespace zollink {

int hash_name(const Linker&, std::string_view, bool) { return 0; }
void init_names(Linker&) {}
std::uint16_t intern_name(Linker&, std::string_view) { return 0; }
std::uint16_t lookup_name(const Linker&, std::string_view) { return 0; }
std::uint16_t lookup_name_h(const Linker&, std::string_view, int) { return 0; }
const std::string& global_name(const Linker& L, std::uint16_t) {
    static const std::string empty;
    (void)L;
    return empty;
}
std::uint16_t name_count(const Linker&) { return 0; }
std::uint16_t add_lname(Linker&, std::string_view) { return 0; }
void end_lnames(Linker&) {}
void ctl_names(Linker&) {}
std::uint16_t seg_loc_glbl(Linker&, std::uint16_t) { return 0; }
std::uint16_t grp_loc_glbl(Linker&, std::uint16_t) { return 0; }
std::uint16_t name_loc_glbl(Linker&, std::uint16_t) { return 0; }

}  // namespace zollink

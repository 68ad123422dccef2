// The unresolved externals of the link: one EXTDEF entry per name, the
// first module that waits for it giving the entry.
#include "linker/combine.h"

#include "linker/linker.h"
#include "linker/symbols.h"

namespace zollink {

bool has_pending(const module_rec& m) {
    for (const auto& chain : m.pending) {
        for (const ext_node* e : chain) {
            if (!e->resolved) return true;
        }
    }
    return false;
}

namespace {

// A local external never equals a global one of the same characters.
std::string ext_key(const Linker& L, std::string_view name, bool local) {
    std::string k = local ? "L" : "G";
    k += sym_key(L, name);
    return k;
}

}  // namespace

std::uint16_t find_ext(Linker& L, std::string_view name, bool local) {
    auto it = L.comb.ext_by_name.find(ext_key(L, name, local));
    return it == L.comb.ext_by_name.end() ? 0 : it->second;
}

void up_ext(Linker& L) {
    CombineState& C = L.comb;
    C.glb_ext_tab.clear();
    C.ext_by_name.clear();
    // Which modules still wait for a public, each named in a warning; a
    // module whose externals are all resolved gives no external index
    // either.
    std::vector<char>& waiting = C.waiting;
    waiting.assign(L.modules.size(), 0);
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        waiting[i] = has_pending(L.modules[i]);
        if (waiting[i]) L.msg.report(lm::kUnresolved, file_module(L.modules[i]));
    }
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        if (!waiting[i]) continue;
        module_rec& m = L.modules[i];
        for (auto& chain : m.pending) {
            for (ext_node* e : chain) {
                if (!!e->resolved) continue;
                auto [it, fresh] = C.ext_by_name.emplace(ext_key(L, e->name, e->local), 0);
                if (fresh) {
                    if (C.glb_ext_tab.size() >= 0x7FFF) {
                        L.msg.fatal_text(
                            "\n ERROR : MORE THAN 32767 UNRESOLVED EXTERNAL NAMES IN THE LINKED MODULE \n", 2);
                    }
                    C.glb_ext_tab.push_back(e);
                    it->second = static_cast<std::uint16_t>(C.glb_ext_tab.size());
                }
                e->gext = it->second;
            }
        }
    }
}

}  // namespace zollink

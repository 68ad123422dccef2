// The global name pool: every LNAMES name of every module is entered once
// and numbered from 1 in order of first appearance.  The chains of the old
// design are a hash map from the name's comparison key to its number.
#include "linker/names.h"

#include "linker/linker.h"
#include "linker/names_impl.h"

namespace zollink {

namespace {

// The comparison key of a name: the name itself under CASE, a-z upper-cased
// under NOCASE.
std::string name_key(const Linker& L, std::string_view name) {
    std::string key(name);
    if (!L.set.case_flag)
        for (char& c : key) c = zc::up_char(c);
    return key;
}

}  // namespace

[[noreturn]] void index_limit(Linker& L, std::string_view what) {
    L.msg.fatal_text("\n*** Too many " + std::string(what) +
                         ": the linked module allows at most 32767 ***\n",
                     2);
}

int hash_name(const Linker& L, std::string_view name, bool local) {
    // The sum is taken in full and cut to 16 bits at the end, which gives
    // the 16-bit sum.
    std::size_t i = 0;
    unsigned sum = 0;
    if (local && !name.empty()) {
        sum = static_cast<unsigned char>(name[0]) | 0x80u;  // the mark of a local symbol; never folded
        i = 1;
    }
    if (L.set.case_flag) {
        for (; i < name.size(); ++i) sum += static_cast<unsigned char>(name[i]);
    } else {
        for (; i < name.size(); ++i) {
            const unsigned c = static_cast<unsigned char>(name[i]);
            sum += (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
        }
    }
    return static_cast<int>((sum & 0xFFFF) % kHashChains);
}

void init_names(Linker& L) {
    L.names.name_table.clear();
    L.names.name_index.clear();
    L.names.extra_names = 0;
    L.names.ovl_number = 0;
}

std::uint16_t intern_name(Linker& L, std::string_view name) {
    NameState& ns = L.names;
    std::string key = name_key(L, name);
    auto it = ns.name_index.find(key);
    if (it != ns.name_index.end()) return it->second;
    if (ns.name_table.size() >= kMaxIndex) index_limit(L, "names");
    ns.name_table.emplace_back(name);
    auto number = static_cast<std::uint16_t>(ns.name_table.size());
    ns.name_index.emplace(std::move(key), number);
    return number;
}

std::uint16_t lookup_name(const Linker& L, std::string_view name) {
    auto it = L.names.name_index.find(name_key(L, name));
    return it == L.names.name_index.end() ? 0 : it->second;
}

std::uint16_t lookup_name_h(const Linker& L, std::string_view name, int) {
    return lookup_name(L, name);
}

const std::string& global_name(const Linker& L, std::uint16_t number) {
    static const std::string none;
    if (number == 0 || number > L.names.name_table.size()) return none;
    return L.names.name_table[number - 1];
}

std::uint16_t name_count(const Linker& L) {
    return static_cast<std::uint16_t>(L.names.name_table.size() + L.names.extra_names);
}

std::uint16_t add_lname(Linker& L, std::string_view name) {
    module_rec& m = *L.cur_module;
    if (m.name_map.size() >= kMaxIndex) index_limit(L, "names in one module");
    std::uint16_t number = intern_name(L, name);
    m.name_map.push_back(number);
    return static_cast<std::uint16_t>(m.name_map.size());
}

void end_lnames(Linker& L) {
    module_rec& m = *L.cur_module;
    m.name_map.shrink_to_fit();
    // The externals a module defines are all known at its MODEND; the
    // external indexes of its group descriptors are checked here.
    check_grp_externals(L, m);
}

void ctl_names(Linker& L) {
    NameState& ns = L.names;
    ctl_names_settings(L);
    ns.name_table.shrink_to_fit();
}

std::uint16_t name_loc_glbl(Linker& L, std::uint16_t index) {
    if (index == 0) return 0;
    module_rec* m = L.cur_module;
    if (m == nullptr || index > m->name_map.size()) rec_err(L, lm::kBadObject);
    return m->name_map[index - 1];
}

std::uint16_t seg_loc_glbl(Linker& L, std::uint16_t index) {
    module_rec* m = L.cur_module;
    if (m == nullptr || index == 0 || index > m->segs.size()) rec_err(L, lm::kBadObject);
    return m->segs[index - 1].gseg;
}

std::uint16_t grp_loc_glbl(Linker& L, std::uint16_t index) {
    module_rec* m = L.cur_module;
    if (m == nullptr || index == 0 || index > m->grps.size()) rec_err(L, lm::kBadObject);
    return m->grps[index - 1].ggrp;
}

}  // namespace zollink

// The global name pool: every LNAMES name of every module is entered once
// and numbered from 1 in order of first appearance; names are found through
// an open-addressing index over their hashes.
#include "linker/names.h"

#include <bit>

#include "linker/linker.h"
#include "linker/names_impl.h"
#include "linker/opentable.h"
#include "linker/symbols.h"

namespace zollink {

// ---------------------------------------------------------------- NameIndex

std::uint16_t NameIndex::find(const std::vector<std::string>& table, std::string_view name, std::uint64_t h,
                              bool case_on) const {
    if (count_ == 0) return 0;
    const auto h32 = static_cast<std::uint32_t>(h);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(h32);; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.number == 0) return 0;
        if (s.hash == h32 && zc::name_eq(table[s.number - 1], name, case_on)) return static_cast<std::uint16_t>(s.number);
    }
}

void NameIndex::insert(std::uint16_t k, std::uint64_t h) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const auto h32 = static_cast<std::uint32_t>(h);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = home(h32);
    while (slots_[i].number != 0) i = (i + 1) & mask;
    slots_[i] = Slot{h32, k};
    ++count_;
}

void NameIndex::clear() {
    slots_.clear();
    shift_ = 32;
    count_ = 0;
}

// Doubles the table; the slots keep their hashes, so no name is read.
void NameIndex::grow() {
    double_table(slots_, shift_, 32, [](const Slot& s) { return s.number != 0; },
                 [this](std::uint32_t h) { return home(h); });
}

// ---------------------------------------------------------------- the pool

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
    const std::uint64_t h = sym_hash(name, L.set.case_flag);
    if (std::uint16_t k = ns.name_index.find(ns.name_table, name, h, L.set.case_flag)) return k;
    if (ns.name_table.size() >= kMaxIndex) index_limit(L, "names");
    ns.name_table.emplace_back(name);
    auto number = static_cast<std::uint16_t>(ns.name_table.size());
    ns.name_index.insert(number, h);
    return number;
}

std::uint16_t lookup_name(const Linker& L, std::string_view name) {
    return L.names.name_index.find(L.names.name_table, name, sym_hash(name, L.set.case_flag), L.set.case_flag);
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

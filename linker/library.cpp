// Libraries: the member directory, the dictionary, and the members loaded for waiting externals.
#include "linker/library.h"

#include <functional>
#include <unordered_set>

#include "linker/linker.h"
#include "linker/symbols.h"
#include "linker/symutil.h"
#include "common/omf/omf.h"

namespace zollink {

namespace {

constexpr std::size_t kLibNamesSize = 40960;

// While the directory of a library is read, a fault of its records is
// error 26 (a checksum error stays error 6) with the library's name: no
// module of the library is being read.
class LibFaults {
public:
    explicit LibFaults(Linker& L) : L_(L), saved_(L.in.on_error) {
        L.in.on_error = [&L](int n) {
            L.msg.error(n == lm::kBadObject ? lm::kNotObject : n, {zc::MsgArg::nm(L.fp.cur_input)});
        };
    }
    ~LibFaults() { L_.in.on_error = saved_; }
    LibFaults(const LibFaults&) = delete;
    LibFaults& operator=(const LibFaults&) = delete;

private:
    Linker& L_;
    std::function<void(int)> saved_;
};

[[noreturn]] void not_object(Linker& L) { L.msg.error(lm::kNotObject, {zc::MsgArg::nm(L.fp.cur_input)}); }

// A failed seek names its step, as the second pass's seek error does.
void seek_to(Linker& L, std::uint32_t pos) {
    if (!L.in.bf_seek(pos, false))
        L.msg.error(lm::kIoErrorPrint, {zc::MsgArg::nm("SEEK ERROR"), zc::MsgArg::nm(L.fp.cur_input)});
}

std::uint32_t read_position(Linker& L) {
    const std::uint32_t block = L.in.readw();
    const std::uint32_t byte = L.in.readw();
    return block * 128 + byte;
}

void read_libnam(Linker& L, std::uint16_t n) {
    LibState& lib = L.lib;
    if (L.in.readtyp() != omf::LIBNAM) not_object(L);
    L.in.readlen();
    std::size_t used = 0;
    while (L.in.rec_left > 1) {
        const std::size_t len = L.in.readb();
        // The name with its length byte and the closing byte must fit.
        if (used + 1 + len + 1 > kLibNamesSize)
            L.msg.fatal_text(" in libfl bnumber >= 40960 \n", 2);
        std::string s(len, '\0');
        L.in.readn(reinterpret_cast<std::uint8_t*>(s.data()), len);
        used += 1 + len;
        lib.lib_names.push_back(std::move(s));
    }
    L.in.chksum();
    if (lib.lib_names.size() != n) not_object(L);
}

void read_libloc(Linker& L, std::uint16_t n) {
    LibState& lib = L.lib;
    if (L.in.readtyp() != omf::LIBLOC) not_object(L);
    L.in.readlen();
    std::size_t k = 0;
    while (L.in.rec_left > 1) {
        if (k == n) not_object(L);
        lib.members[k].loaded = false;
        lib.members[k].position = read_position(L);
        ++k;
    }
    if (k < n) not_object(L);
    L.in.chksum();
}

void read_libdic(Linker& L, std::uint16_t n) {
    LibState& lib = L.lib;
    if (L.in.readtyp() != omf::LIBDIC) not_object(L);
    L.in.readlen();
    std::size_t k = 0;
    while (L.in.rec_left > 1) {
        if (k == n) not_object(L);
        for (;;) {
            const std::size_t len = L.in.readb();
            if (len == 0) break;
            if (len > 40) not_object(L);
            std::string s(len, '\0');
            L.in.readn(reinterpret_cast<std::uint8_t*>(s.data()), len);
            lib.members[k].names.push_back(std::move(s));
        }
        ++k;
    }
    L.in.chksum();
    if (k < n) not_object(L);
}

void push_candidate(LibState& lib, std::uint32_t s) {
    lib.candidates.push(s);
}

// Every external that one of member s's names satisfies is defined in the root.
void lib_root_mark(Linker& L, std::uint32_t s) {
    for (const std::string& name : L.lib.members[s].names) {
        for (ext_node* e = L.syms.waiting.find(name, L.set.case_flag); e != nullptr; e = e->next_wait)
            e->in_root = true;
    }
}

void load_member(Linker& L, std::uint32_t s) {
    const std::uint32_t pos = L.lib.members[s].position;
    seek_to(L, pos);
    {
        LibFaults guard(L);
        L.in.readtyp();
    }
    bld_proc(L, pos);
}

}  // namespace

void lib_name_waits(Linker& L, const std::string& key, bool waits) {
    LibState& lib = L.lib;
    if (!lib.searching) return;
    auto it = lib.dict.find(key);
    if (it == lib.dict.end()) return;
    for (std::uint32_t s : it->second) {
        lib_member& mb = lib.members[s];
        if (waits) {
            if (mb.waiting++ == 0 && !mb.loaded) push_candidate(lib, s);
        } else {
            --mb.waiting;
        }
    }
}

// The search takes, again and again, the lowest-numbered member not yet
// loaded that defines a name for which an external is waiting: the same
// member a scan from member 0 would find after each load.
void in_module(Linker& L, std::uint16_t n) {
    LibState& lib = L.lib;
    lib.dict.clear();
    lib.candidates = {};
    for (std::uint32_t s = 0; s < n; ++s) {
        for (const std::string& name : lib.members[s].names) {
            auto& v = lib.dict[sym_key(L, name)];
            if (v.empty() || v.back() != s) v.push_back(s);
        }
    }
    for (const auto& [key, list] : lib.dict) {
        if (L.syms.waiting.find(key, L.set.case_flag) == nullptr) continue;
        for (std::uint32_t s : list) ++lib.members[s].waiting;
    }
    for (std::uint32_t s = 0; s < n; ++s)
        if (lib.members[s].waiting > 0) push_candidate(lib, s);

    std::unordered_set<std::string> roots;
    if (L.set.assumeroot_flag)
        for (const std::string& r : L.set.root_mod_list) roots.insert(sym_key(L, r));

    lib.searching = true;
    while (!lib.candidates.empty()) {
        const std::uint32_t s = lib.candidates.top();
        lib.candidates.pop();
        lib_member& mb = lib.members[s];
        if (mb.loaded || mb.waiting == 0) continue;
        mb.loaded = true;
        if (!roots.empty() && roots.count(sym_key(L, lib.lib_names[s])) != 0) {
            lib_root_mark(L, s);
            continue;
        }
        load_member(L, s);
    }
    lib.searching = false;
}

void lib_rtn(Linker& L) {
    if (L.fp.cur_input_pubonly) L.msg.error(lm::kLibWithPubonly, {zc::MsgArg::nm(L.fp.cur_input)});
    LibState& lib = L.lib;
    lib.lib_names.clear();
    lib.members.clear();
    std::uint16_t n = 0;
    {
        LibFaults guard(L);
        L.in.readlen();
        n = L.in.readw();
        if (n == 0) return;
        lib.members.resize(n);
        const std::uint32_t names_pos = read_position(L);
        L.in.chksum();
        seek_to(L, names_pos);
        read_libnam(L, n);
        read_libloc(L, n);
        read_libdic(L, n);
    }
    in_module(L, n);
}

}  // namespace zollink

// Test support: a librarian that writes library files (header, members,
// names, locations, dictionary).
#include "support/librarian.h"

namespace omftest {

namespace {

void pad_block(Bytes& d) { d.resize((d.size() + 127) / 128 * 128, 0); }

void put_pos(Rec& r, std::uint32_t pos) { r.w(pos / 128).w(pos % 128); }

}  // namespace

std::vector<std::string> module_publics(const Bytes& module) {
    std::vector<std::string> out;
    for (const ParsedRec& r : split_records(module).recs) {
        if (r.type != PUBDEF) continue;
        BodyReader br(r.body);
        const unsigned grp = br.idx();
        const unsigned seg = br.idx();
        if (grp == 0 && seg == 0) br.w();
        while (!br.at_end() && !br.overrun()) {
            out.push_back(br.name());
            br.w();
            br.idx();
        }
    }
    return out;
}

LibMember member(std::string name, const Bytes& module) {
    return LibMember{std::move(name), module, module_publics(module)};
}

Rec libhed(unsigned count, unsigned block, unsigned byte) {
    Rec r(LIBHED);
    r.w(count).w(block).w(byte);
    return r;
}

Rec libnam(const std::vector<std::string>& names) {
    Rec r(LIBNAM);
    for (const std::string& n : names) r.name(n);
    return r;
}

Rec libloc(const std::vector<std::uint32_t>& positions) {
    Rec r(LIBLOC);
    for (std::uint32_t p : positions) put_pos(r, p);
    return r;
}

Rec libdic(const std::vector<std::vector<std::string>>& groups) {
    Rec r(LIBDIC);
    for (const auto& g : groups) {
        for (const std::string& n : g) r.name(n);
        r.b(0);
    }
    return r;
}

Library build_library(const std::vector<LibMember>& members) {
    Library lib;
    Bytes& d = lib.data;
    const Bytes head = libhed(0, 0, 0).bytes();  // placeholder of the same size
    d = head;
    pad_block(d);
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> groups;
    for (const LibMember& m : members) {
        lib.positions.push_back(static_cast<std::uint32_t>(d.size()));
        d.insert(d.end(), m.module.begin(), m.module.end());
        pad_block(d);
        names.push_back(m.name);
        groups.push_back(m.publics);
    }
    lib.libnam_pos = static_cast<std::uint32_t>(d.size());
    for (const Bytes& r : {libnam(names).bytes(), libloc(lib.positions).bytes(), libdic(groups).bytes()})
        d.insert(d.end(), r.begin(), r.end());
    const Bytes real = libhed(static_cast<unsigned>(members.size()), lib.libnam_pos / 128,
                              lib.libnam_pos % 128).bytes();
    std::copy(real.begin(), real.end(), d.begin());
    return lib;
}

Library write_library(const std::string& path, const std::vector<LibMember>& members) {
    Library lib = build_library(members);
    write_file(path, lib.data);
    return lib;
}

}  // namespace omftest

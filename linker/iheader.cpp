// Module header records of the first pass: THEADR, LHEADR, RHEADR.
#include <string>

#include "linker/firstpass.h"
#include "linker/linker.h"

namespace zollink {

namespace {

std::string read_chars(Linker& L, unsigned n) {
    std::string s(n, '\0');
    L.in.readn(reinterpret_cast<std::uint8_t*>(s.data()), n);
    return s;
}

}  // namespace

// The module name less its path and extension: up to the last period, and
// after the last backslash or colon before it (position 0 is not looked at).
std::string strip_module_name(const std::string& s) {
    const std::size_t dot = s.rfind('.');
    const std::size_t e = dot == std::string::npos ? s.size() : dot;
    std::size_t begin = 0;
    for (std::size_t i = e; i-- > 1;) {
        if (s[i] == '\\' || s[i] == ':') {
            begin = i + 1;
            break;
        }
    }
    return s.substr(begin, e - begin);
}

void i_theadr(Linker& L) {
    module_rec& m = *L.cur_module;
    const unsigned n = L.in.readb();
    if (n > 80) rec_err(L, lm::kBadObject);
    if (m.name) {
        // An earlier header record named the module.
        L.in.skip_body();
        return;
    }
    m.name = strip_module_name(read_chars(L, n));
}

void i_lheadr(Linker& L) {
    module_rec& m = *L.cur_module;
    const unsigned n = L.in.readb();
    if (n > 40 || m.name) rec_err(L, lm::kBadObject);
    m.name = strip_module_name(read_chars(L, n));
}

void i_rheadr(Linker& L) {
    module_rec& m = *L.cur_module;
    const unsigned n = L.in.readb();
    if (n > 40 || m.name) rec_err(L, lm::kBadObject);
    m.name = read_chars(L, n);
    L.in.readb();  // attribute
    L.in.readw();  // segment record count
    L.in.readw();  // group record count
    const unsigned count = L.in.readw();
    // Every overlay module agrees with the first module of the link.
    const module_rec& first = L.modules.front();
    if (count > 1) rec_err(L, lm::kTooManyOverlays);
    if (count == 1 && !first.ovl && L.fp.module_count != 0) rec_err(L, lm::kOverlayConstruction);
    if (count == 0 && first.ovl) rec_err(L, lm::kOverlayConstruction);
    // Overlay record offset, static size, maximum static size, dynamic
    // storage, maximum dynamic storage.
    for (int i = 0; i < 5; ++i) L.in.readdw();
}

}  // namespace zollink

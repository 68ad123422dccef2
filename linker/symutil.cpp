// Symbol helpers of the first-pass readers: warnings naming a symbol,
// symbol names, type index adjustment.
#include "linker/symutil.h"

#include "linker/linker.h"
#include "linker/names.h"
#include "linker/typedesc.h"

namespace zollink {

void sym_warn(Linker& L, int n, const std::string* symbol) {
    std::vector<zc::MsgArg> a = file_module(L);
    // The symbol is the third value; it is shown only after a module name.
    if (symbol != nullptr && a.size() == 2 && a[1].kind != zc::MsgArg::Missing) a.push_back(zc::MsgArg::nm(*symbol));
    L.msg.report(n, std::move(a));
}

std::string read_sym_name(Linker& L) {
    const unsigned n = L.in.readb();
    if (n == 0 || n > 40) rec_err(L, lm::kBadObject);
    std::string s(n, '\0');
    L.in.readn(reinterpret_cast<std::uint8_t*>(s.data()), n);
    return s;
}

std::uint16_t adjust_type(Linker& L, TypeUse use, std::uint16_t t) {
    module_rec& m = *L.cur_module;
    if (use == TypeUse::PubOnly) {
        // Taken as read; 0 stays (the type check refuses it when used).
        if (t > m.types.size()) rec_err(L, lm::kBadObject);
        return t;
    }
    const bool has_typdef = L.fp.typdef_count != 0;
    if (has_typdef) {
        if (use == TypeUse::Comdef) {
            // Above 7Fh a predefined index that the allocation converts.
            if (t != 0 && t <= 0x7F && t > m.types.size()) rec_err(L, lm::kBadObject);
        } else if (t > m.types.size()) {
            rec_err(L, lm::kBadObject);
        }
    } else if (t > 0x7F) {
        if (use != TypeUse::Comdef) t = cvt_ms_type(L, t);
    } else if (t != 0) {
        // A module without TYPDEF records defines no index below 80h.
        if (use == TypeUse::Public) rec_err(L, lm::kBadObject);
        t = 0;
    }
    if (t == 0) t = dflt_type(L);
    return t;
}

}  // namespace zollink

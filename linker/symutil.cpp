#include "linker/symutil.h"

#include "linker/linker.h"
#include "linker/names.h"
#include "linker/typedesc.h"
#include "common/omf/omf.h"

namespace zollink::symd {

bool case_on(const Linker& L) { return L.set.case_flag; }
std::uint16_t typdef_count(const Linker& L) { return L.fp.typdef_count; }
bool assumeroot_on(const Linker& L) { return L.set.assumeroot_flag; }
const std::vector<std::string>& root_modules(const Linker& L) { return L.set.root_mod_list; }
bool cur_input_pubonly(const Linker& L) { return L.fp.cur_input_pubonly; }
std::string cur_input_name(const Linker& L) { return L.fp.cur_input; }

std::vector<zc::MsgArg> file_module(const Linker& L) {
    std::vector<zc::MsgArg> a;
    const module_rec* m = L.cur_module;
    a.push_back(zc::MsgArg::nm(m != nullptr ? m->file : cur_input_name(L)));
    if (m != nullptr && m->name) a.push_back(zc::MsgArg::nm(*m->name));
    return a;
}

void bad_object(Linker& L) { rec_err(L, lm::kBadObject); }

void warn(Linker& L, int n, const std::string* symbol) {
    std::vector<zc::MsgArg> a = file_module(L);
    // The symbol is the third value; it is shown only after a module name.
    if (symbol != nullptr && a.size() == 2) a.push_back(zc::MsgArg::nm(*symbol));
    L.msg.report(n, std::move(a));
}

std::string read_sym_name(Linker& L) {
    const unsigned n = L.in.readb();
    if (n == 0 || n > 40) bad_object(L);
    std::string s(n, '\0');
    L.in.readn(reinterpret_cast<std::uint8_t*>(s.data()), n);
    return s;
}

void skip_body(Linker& L) {
    while (L.in.rec_left > 1) L.in.readb();
}

std::uint16_t adjust_type(Linker& L, TypeUse use, std::uint16_t t) {
    module_rec& m = *L.cur_module;
    if (use == TypeUse::PubOnly) {
        // Taken as read; 0 stays (the type check refuses it when used).
        if (t > m.types.size()) bad_object(L);
        return t;
    }
    const bool has_typdef = typdef_count(L) != 0;
    if (has_typdef) {
        if (use == TypeUse::Comdef) {
            // Above 7Fh a predefined index that the allocation converts.
            if (t != 0 && t <= 0x7F && t > m.types.size()) bad_object(L);
        } else if (t > m.types.size()) {
            bad_object(L);
        }
    } else if (t > 0x7F) {
        if (use != TypeUse::Comdef) t = cvt_ms_type(L, t);
    } else if (t != 0) {
        // A module without TYPDEF records defines no index below 80h.
        if (use == TypeUse::Public) bad_object(L);
        t = 0;
    }
    if (t == 0) t = dflt_type(L);
    return t;
}

void load_module(Linker& L, std::uint32_t position) { bld_proc(L, position); }

void header_record(Linker& L, std::uint8_t type) {
    switch (type) {
    case omf::THEADR: i_theadr(L); break;
    case omf::LHEADR: i_lheadr(L); break;
    default: i_rheadr(L); break;
    }
}

}  // namespace zollink::symd

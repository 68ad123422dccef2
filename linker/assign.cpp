// ASSIGN (absolute publics of the first module) and ASSUMEROOT (module
// names of the root file of an overlaid program).
#include "linker/ctltoken.h"
#include "linker/firstpass.h"
#include "linker/linker.h"
#include "linker/names.h"
#include "linker/settings.h"
#include "linker/symbols.h"
#include "linker/typedesc.h"
#include "common/omf/omf.h"

namespace zollink {

namespace {

// Reads the root file's module names; the file is open in L.in.
void read_root(Linker& L) {
    bool ovldef_seen = false;
    for (;;) {
        const std::uint8_t type = L.in.readtyp();
        L.in.readlen();
        if (type == omf::THEADR) {
            const unsigned n = L.in.readb();
            if (n > kMaxName) rec_err(L, lm::kBadObject);
            std::string name(n, '\0');
            L.in.readn(reinterpret_cast<std::uint8_t*>(name.data()), n);
            L.set.root_mod_list.push_back(std::move(name));
            L.in.chksum();
        } else {
            if (type == omf::OVLDEF) ovldef_seen = true;
            L.in.skip_rec();
            if (type == omf::MODEND) break;
        }
    }
    if (!ovldef_seen) L.msg.error(lm::kRootNotObject, {zc::MsgArg::nm(L.set.root_file)});
}

}  // namespace

void assign_c(Linker& L) {
    need(L, "(");
    do {
        assign_entry e;
        e.name = symbol_name(L);
        need(L, "(");
        std::uint32_t v = 0;
        if (zc::CmdReader::get_number(take(L), v) != 0 || v > 0xFFFFF) bad(L);
        e.address = v;
        need(L, ")");
        L.set.assign_list.push_back(std::move(e));
    } while (more_items(L));
}

void asm_rt_c(Linker& L) {
    Settings& s = L.set;
    s.assumeroot_flag = true;
    need(L, "(");
    take(L);
    std::string checked(L.cmd.token());
    if (!chk_name(checked)) bad(L);
    // A file name keeps the case it was typed in.
    s.root_file = std::string(L.cmd.raw_token());
    need(L, ")");
    s.root_mod_list.clear();
    if (!s.ovl_name.on) {
        L.msg.report(lm::kAssumerootNoOverlays);
        return;
    }
    if (!L.in.bf_open(s.root_file)) L.msg.error(lm::kRootIoError, {zc::MsgArg::nm(s.root_file)});
    // Faults in the root file name the root file.
    const std::string saved = L.fp.cur_input;
    L.fp.cur_input = s.root_file;
    L.cur_module = nullptr;
    read_root(L);
    L.in.bf_close();
    L.fp.cur_input = saved;
}

void i_pubasn(Linker& L) {
    module_rec& m = *L.cur_module;
    for (const assign_entry& e : L.set.assign_list) {
        const int h = hash_name(L, e.name);
        if (pub_dup(L, h, e.name)) {
            // The module's own public stands.
            std::vector<zc::MsgArg> args{zc::MsgArg::nm(m.file),
                                         m.name ? zc::MsgArg::nm(*m.name) : zc::MsgArg::none()};
            if (m.ovl) {
                L.msg.report(lm::kRootPublics, std::move(args));
            } else {
                args.push_back(zc::MsgArg::nm(e.name));
                L.msg.report(lm::kDifferentValue, std::move(args));
            }
            continue;
        }
        pub_base* base = new_pub_base(m, 0, 0, static_cast<std::uint16_t>(e.address >> 4));
        enter_public(L, m, base, e.address & 0xF, dflt_type(L), e.name);
    }
}

}  // namespace zollink

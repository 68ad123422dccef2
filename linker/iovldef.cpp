// OVLDEF in the first pass: the module's overlay definition.
#include "common/omf/recread.h"
#include "linker/firstpass.h"
#include "linker/linker.h"

namespace zollink {

void i_ovldef(Linker& L) {
    module_rec& m = *L.cur_module;
    if (L.set.ovl_name.on) rec_err(L, lm::kOverlayControl);
    const unsigned n = L.in.readb();
    if (n == 0 || n > 40 || m.ovl) rec_err(L, lm::kBadObject);
    m.ovl = std::make_unique<ovl_entry>();
    ovl_entry& o = *m.ovl;
    o.name.resize(n);
    L.in.readn(reinterpret_cast<std::uint8_t*>(o.name.data()), n);
    // One overlay per name: the names met so far, keyed as compared.
    std::string key = L.set.case_flag ? o.name : zc::upper_ascii(o.name);
    if (!L.fp.ovl_names.insert(std::move(key)).second) {
        std::vector<zc::MsgArg> args{zc::MsgArg::nm(m.file),
                                     m.name ? zc::MsgArg::nm(*m.name) : zc::MsgArg::none(),
                                     zc::MsgArg::nm(o.name)};
        L.msg.error(lm::kSameOverlayName, std::move(args));
    }
    L.in.readdw();  // the location is the second pass's
    o.location = 0;
    o.attr = L.in.readb();
    if (o.attr & 0x02) {
        o.sa_index = L.in.readidx();
        rec_err(L, lm::kBadObject);
    }
    if (o.attr & 0x01) {
        o.adj_index = L.in.readidx();
        rec_err(L, lm::kBadObject);
    }
}

}  // namespace zollink

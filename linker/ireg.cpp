// REGINT in the first pass: which registers the modules initialize.  The
// values themselves are taken in the second pass.
#include "linker/firstpass.h"
#include "linker/linker.h"
#include "common/omf/omf.h"

namespace zollink {

namespace {

// Steps over one register value.
void skip_value(Linker& L, unsigned reg_byte, unsigned kind) {
    if (reg_byte & 0x01) {
        // Logical form: a fixup body.
        const unsigned fix = L.in.readb();
        if (!(fix & omf::kFixDataF)) {
            const unsigned frame = (fix >> 4) & 7;
            if (frame <= omf::kFrameExt) L.in.readidx();
            else if (frame == omf::kFrameAbs) L.in.readw();
        }
        if (!(fix & omf::kFixDataT)) {
            if ((fix & 3u) == omf::kTargetAbs) L.in.readw();
            else L.in.readidx();
        }
        if (!(fix & omf::kFixDataP)) L.in.readw();
    } else {
        // Base form: group, segment, frame when both are 0, offset for
        // CS:IP and SS:SP.
        const unsigned grp = L.in.readidx();
        const unsigned seg = L.in.readidx();
        if (grp == 0 && seg == 0) L.in.readw();
        if (kind == kRegCsIp || kind == kRegSsSp) L.in.readw();
    }
}

}  // namespace

void i_regint(Linker& L) {
    FirstPass& fp = L.fp;
    while (L.in.rec_left > 1) {
        const unsigned reg = L.in.readb();
        const unsigned kind = (reg >> 6) & 3;
        if (fp.reg_init_tab[kind].seen) {
            // Named before: the rest of the record is not looked at.
            L.in.skip_body();
            break;
        }
        skip_value(L, reg, kind);
        fp.reg_init_tab[kind].seen = true;
    }
    fp.init_kind = static_cast<std::uint16_t>((fp.reg_init_tab[kRegCsIp].seen ? kInitCsIp : 0) +
                                              (fp.reg_init_tab[kRegSsSp].seen ? kInitSsSp : 0) +
                                              (fp.reg_init_tab[kRegDs].seen ? kInitDs : 0));
}

}  // namespace zollink

// Record makers of the tests of the combination, the header records and
// the link map, which link their modules with the harness's link().
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/link_harness.h"
#include "support/omf_builder.h"

namespace etest {

using namespace omftest;

// One module: THEADR, the given records, MODEND.
inline Bytes module(std::string_view name, const std::vector<Rec>& recs, const Rec& end = modend_plain()) {
    Image img;
    img.add(theadr(name));
    for (const Rec& r : recs) img.add(r);
    img.add(end);
    return img.data;
}

// GRPDEF with FFh descriptors of the given local segment indexes.
inline Rec grpdef(unsigned name, std::initializer_list<unsigned> segs) {
    Rec r(GRPDEF);
    r.idx(name);
    for (unsigned s : segs) r.b(0xFF).idx(s);
    return r;
}

// SEGDEF of an absolute segment (alignment 0 or 5).
inline Rec segdef_abs(unsigned acbp_byte, unsigned frame, unsigned offset, unsigned length, unsigned seg = 0,
                      unsigned cls = 0, unsigned ovl = 0) {
    Rec r(SEGDEF);
    r.b(acbp_byte).w(frame).b(offset).w(length);
    if ((acbp_byte >> 5) != 5) r.idx(seg).idx(cls).idx(ovl);
    return r;
}

using lnktest::Folder;
using lnktest::link;
using lnktest::LinkRun;

}  // namespace etest

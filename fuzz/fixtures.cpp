#include "fixtures.h"

#include "support/librarian.h"
#include "support/omf_builder.h"

namespace zfuzz {

using namespace omftest;

namespace {
Bytes image(const std::vector<Bytes>& recs) {
    Image img;
    for (const Bytes& r : recs) img.add(r);
    return img.data;
}
}  // namespace

Bytes module_a() {
    return image({
        theadr("A"),
        Rec(COMENT).b(0).b(0xA0).str("fuzz"),
        lnames({"", "CODE", "DATA", "DGROUP"}),
        segdef(acbp(3, 2), 0x20, 2, 2, 1),
        segdef(acbp(2, 2), 0x10, 3, 3, 1),
        Rec(GRPDEF).idx(4).b(0xFF).idx(2),
        pubdef(0, 1, {{"ENTRY", 0}, {"HERE", 4}}),
        extdef({"THERE", "CNT"}),
        ledata(1, 0, Bytes{0x9A, 0, 0, 0, 0, 0xA1, 0, 0, 0x90, 0x90}),
        // far pointer to external 1 at 1, offset of external 2 at 6 (group frame)
        Rec(FIXUPP).whi(0xCC01).b(0x56).idx(1).whi(0xC406).b(0x16).idx(1).idx(2),
        ledata(2, 0, Bytes{1, 2, 3, 4}),
        Rec(MODEND).b(0xC1).b(0x00).idx(1).idx(1).w(0),
    });
}

Bytes module_b() {
    return image({
        theadr("B"),
        lnames({"", "CODE", "BSS"}),
        segdef(acbp(1, 2), 0x08, 2, 2, 1),
        segdef(acbp(1, 5), 0x40, 3, 3, 1),
        Rec(TYPDEF).b(0).raw({0x00, 0x80}),
        Rec(TYPDEF).b(0).raw({0x00, 0x7B, 0x81, 0x10, 0x00, 0x7D}),
        pubdef(0, 1, {{"THERE", 2}}),
        Rec(COMDEF).name("CNT").b(0).b(0x62).b(2),
        Rec(LPUBDEF).b(0).b(1).name("LOC").w(6).b(0),
        ledata(1, 0, Bytes{0xCB, 0xC3, 0xCB, 0, 0, 0, 0, 0}),
        Rec(LINNUM).b(0).b(1).w(10).w(0).w(11).w(2),
        modend_plain(),
    });
}

Bytes module_c() {
    return image({
        theadr("C"),
        lnames({"", "CODE", "STACK"}),
        segdef(acbp(1, 2), 0x40, 2, 2, 1),
        segdef(acbp(3, 5), 0x100, 3, 3, 1),
        Rec(LEXTDEF).name("LX").b(0),
        extdef({"THERE"}),
        // repeat 2 of (repeat 3 of "AB", repeat 1 of "C")
        Rec(LIDATA).idx(1).w(0).w(2).w(2).w(3).w(0).b(2).str("AB").w(1).w(0).b(1).str("C"),
        Rec(FIXUPP).whi(0x8400).b(0x56).idx(1),
        Rec(REGINT).b(0x00).idx(0).idx(1).w(0x10).b(0x40).idx(0).idx(2).w(0x100),
        Rec(LINNUM).b(0).b(1).w(1).w(0),
        modend_plain(),
    });
}

Bytes module_d() {
    return image({
        theadr("D"),
        lnames({"", "COM", "MEM", "ENDS", "ADD", "K"}),
        segdef(acbp(1, 6), 0x10, 2, 6, 1),
        segdef(acbp(1, 1), 0x20, 3, 6, 1),
        segdef(acbp(1, 7), 0x08, 4, 6, 1),
        segdef(acbp(1, 4), 0x08, 5, 6, 1),
        Rec(TYPDEF).b(0).raw({0x00, 0x7B, 0x10, 0x7D}),
        Rec(TYPDEF).b(0).raw({0x00, 0x7A, 0x83, 0x01}),
        Rec(TYPDEF).b(0).raw({0x00, 0x77, 0x83, 0x02, 0x83, 0x01, 0x81, 0x00, 0x01}),
        Rec(TYPDEF).b(0).raw({0x00, 0x7A, 0x83, 0x04}),
        Rec(PUBDEF).idx(0).idx(1).name("PT").w(0).idx(3).name("PS").w(2).idx(4),
        Rec(PUBDEF).idx(0).idx(2).name("PM").w(0).idx(1),
        Rec(EXTDEF).name("EX").idx(2),
        ledata(3, 0, Bytes{1, 2}),
        Rec(FIXUPP).whi(0xC400).b(0x56).idx(1),
        modend_plain(),
    });
}

Bytes module_e() {
    return image({
        theadr("E"),
        lnames({"", "COM", "K"}),
        segdef(acbp(1, 6), 0x20, 2, 3, 1),
        Rec(TYPDEF).b(0).raw({0x00, 0x7A, 0x83, 0x02}),
        Rec(TYPDEF).b(0).raw({0x00, 0x7B, 0x10, 0x7D}),
        Rec(TYPDEF).b(0).raw({0x00, 0x77, 0x83, 0x01, 0x83, 0x02, 0x81, 0x00, 0x01}),
        Rec(TYPDEF).b(0).raw({0x00, 0x7A, 0x83, 0x01}),
        Rec(EXTDEF).name("PT").idx(3).name("PS").idx(1).name("PM").idx(4),
        Rec(PUBDEF).idx(0).idx(1).name("EX").w(4).idx(1),
        ledata(1, 0, Bytes{0, 0, 0, 0}),
        Rec(FIXUPP).whi(0xC400).b(0x56).idx(1).whi(0xC402).b(0x56).idx(3),
        modend_plain(),
    });
}

Bytes library_of(const std::vector<std::pair<std::string, Bytes>>& members) {
    std::vector<LibMember> ms;
    for (const auto& [name, mod] : members) ms.push_back(member(name, mod));
    return build_library(ms).data;
}

}  // namespace zfuzz

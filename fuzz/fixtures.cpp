// The fixtures: small object modules, libraries, linked modules made by the
// linker in-process, and absolute modules with CodeView data.
#include "fixtures.h"

#include <cstdlib>
#include <filesystem>

#include "common/sysio.h"
#include "linker/linker.h"
#include "support/absmod_builder.h"
#include "support/cv_builder.h"
#include "support/librarian.h"
#include "support/omf_builder.h"

namespace zfuzz {

using namespace omftest;

namespace {
// Joins the records in the given order. The order is part of each fixture, because records name
// earlier ones by 1-based index, counted in order of appearance.
Bytes image(const std::vector<Bytes>& recs) {
    Image img;
    for (const Bytes& r : recs) img.add(r);
    return img.data;
}
}  // namespace

// Names count from 1 and the first one is empty, so index 2 is CODE, 3 is DATA and 4 is DGROUP.
// Both externals are left for another module: module_b supplies THERE as a public and CNT as a
// communal. The two fixups patch the operands of the instructions at 0 and 5, so moving the code
// bytes means changing the fixup offsets too. The module end gives segment 1, offset 0 as the
// start address, which is where ENTRY lies.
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

// The iterated data expands to ABABABC twice, 14 bytes. LX is declared before THERE and both kinds
// of external share one numbering, so index 1 in the fixup is LX. The last register entry gives
// segment 2 with offset 0x100, the full length of STACK, so the stack starts at its top.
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

// Type numbers follow the order of the TYPDEF records, so adding one in the middle shifts the
// others. Type 2 refers to type 1, type 3 to types 2 and 1, and type 4 to itself, so code that
// follows these indices needs a way to stop. EX is the one external, defined by module_e, which in
// turn needs PT, PS and PM from here.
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

// The same types are numbered differently than in module_d: type 2 here is type 1 there, and type
// 1 here is type 2 there. PT and EX therefore agree only when the indices are followed, not when
// the bytes are compared. PM does differ: a 0x7B type there, a 0x7A type here. The two fixups fill
// the words at 0 and 2, exactly the four data bytes.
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

// Members go in with the names and the order given.
Bytes library_of(const std::vector<std::pair<std::string, Bytes>>& members) {
    std::vector<LibMember> ms;
    for (const auto& [name, mod] : members) ms.push_back(member(name, mod));
    return build_library(ms).data;
}

// Changes the current folder of the whole process while the link runs, so it must not run beside
// code that uses relative paths.
Bytes linked_of(const std::vector<Bytes>& objects, const std::string& command) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/zolfixXXXXXX";
    if (!mkdtemp(tmpl)) return {};
    const fs::path dir = tmpl, back = fs::current_path();
    // Files are named by position, object 0 as a.obj and object 1 as b.obj, so more than 26
    // objects would run past the letter z.
    for (std::size_t i = 0; i < objects.size(); ++i)
        write_file((dir / (std::string(1, static_cast<char>('a' + i)) + ".obj")).string(), objects[i]);
    // The link runs in the folder, so the command names files without one.
    fs::current_path(dir);
    zsys::CaptureConsole con;
    const int status = zollink::run_link(con, {command});
    fs::current_path(back);
    Bytes out;
    // Only status 0 counts. The bytes are read before the folder is removed below.
    if (status == 0 && fs::exists(dir / "out.lnk")) out = omftest::read_file((dir / "out.lnk").string());
    std::error_code ec;
    fs::remove_all(dir, ec);
    return out;
}

// The name after TO must stay out.lnk, the one file linked_of reads back.
Bytes linked_ab() { return linked_of({module_a(), module_b()}, "a.obj, b.obj TO out.lnk NOPRINT"); }

namespace {

// The zero attribute byte marks an absolute segment, so a frame number and an offset byte come
// before the length. One name index serves as segment, class and overlay name.
Rec cv_segdef(unsigned frame, unsigned length, unsigned name) {
    return Rec(SEGDEF).b(0x00).w(frame).b(0).w(length).idx(name).idx(name).idx(name);
}

}  // namespace

// Types are numbered from 512 in the order they are added, and symbols carry those numbers, so a
// type has to exist before the symbol that uses it. Both byte streams must be complete before the
// image is started, since the segment lengths are taken from their sizes.
Bytes cv_absolute(bool rich) {
    cvtest::Types t;
    const unsigned i16 = t.scalar(16, cvtest::CV_SIGNED);     // 512
    const unsigned p16 = t.pointer(cvtest::CV_NEAR, i16);     // 513
    cvtest::Symbols s;
    s.proc(0x0000, 0, 0x0014, false, "main");
    s.bprel(0xFFFE, cvtest::CV_INT, "i");
    // Offset 0x10 in frame 0x100 is the address the PUBDEF below gives for count; keep the two
    // equal.
    s.local(0x0010, 0x0100, p16, "count");
    s.label(0x0008, false, "lab");
    s.reg(cvtest::CV_INT, 3, "r");
    if (rich) {
        const unsigned tl = t.type_list({i16, cvtest::CV_CHAR});
        // Both members are at offset 0 and so overlap, which makes this structure the union
        // candidate.
        const unsigned nl = t.name_list({{"a", 0}, {"b", 0}});
        const unsigned st = t.structure(16, 2, tl, nl, "un");
        const unsigned arr = t.array(64, i16);
        const unsigned pl = t.type_list({i16});
        const unsigned pr = t.procedure(i16, cvtest::CV_C_SHORT, 1, pl);
        s.block(0x0002, 0x0008, "inner");
        s.local(0x0012, 0x0100, st, "u");
        s.local(0x0014, 0x0100, arr, "v");
        s.proc(0x000A, pr, 0x0004, true, "f");
        // Closes f; the next end closes inner, and the one after the if closes main, which is open
        // in both variants.
        s.end();
        s.end();
    }
    s.end();

    Image img;
    img.add(lheadr("PROG"));
    img.add(lnames({"$$TYPES", "$$SYMBOLS", "CODE"}));
    img.add(cv_segdef(0x0100, 0x20, 3));
    // The frames 0x1000 and 0x1100 are 0x100 paragraphs apart, so the type bytes may grow to 4096
    // before they run into the symbols.
    img.add(cv_segdef(0x1000, static_cast<unsigned>(t.data.size()), 1));
    img.add(cv_segdef(0x1100, static_cast<unsigned>(s.data.size()), 2));
    img.add(Rec(TYPDEF).raw({0x00, 0x00, 0x80}));
    // Group and segment index are both 0, so a frame number follows, here that of the code
    // segment.
    img.add(Rec(PUBDEF).idx(0).idx(0).w(0x100).name("main").w(0).idx(0).name("count").w(0x10).idx(0));
    img.add(theadr("main.c"));
    img.add(Rec(COMENT).b(0x40).b(0xC7).name("count").w(p16));
    img.add(Rec(LINNUM).idx(0).idx(0).w(0x100).w(1).w(0).w(2).w(6));
    img.add(pedata(0x100, 0, ramp(0x14, 0x90)));
    for (auto& r : cvtest::pedata_chunks(0x1000, 0, t.data, 16)) img.add(r);
    for (auto& r : cvtest::pedata_chunks(0x1100, 0, s.data, 24)) img.add(r);
    if (rich) {
        img.add(theadr("second.c"));
        img.add(Rec(COMENT).b(0x80).b(0x00).str("keep"));
        // Frame 0x101 offset 4 is 0x14 bytes into the code segment, right behind the 0x14 bytes of
        // the first module. The eight bytes are those of v.
        img.add(pedata(0x101, 4, ramp(8)));
    }
    img.add(modend_phys(0x100, 0));
    return img.data;
}

}  // namespace zfuzz

// Cut and corrupted CodeView data: every prefix and many single-byte
// changes of a module using every leaf and symbol kind convert without
// reading past the bytes, into well-formed records whose count matches the
// indexes handed out.
#include "tests/debugconv/types_fixture.h"

namespace cvconv {
namespace {

using namespace cvtest;

// Builds one module rich in cross references, which the test then damages in one place at a time
// while check_run verifies what must hold for bad input too. The records refer to each other by
// the indexes the type builder returns, so a single wrong byte can break a list, a member type or
// a scope. The members of "un" all lie at offset 0 and those of "st" at 0, 2 and 4, which gives
// the union control one structure to change and one to keep.
struct Rich {
    Types t;
    Symbols s;
    Rich() {
        unsigned i16 = t.scalar(16);
        unsigned tl = t.type_list({CV_INT, CV_INT, i16});
        unsigned nl = t.name_list({{"a", 0}, {"b", 0}, {"c", 0}});
        unsigned st = t.structure(16, 3, tl, nl, "un", CV_UNPACKED);
        unsigned nl2 = t.name_list({{"a", 0}, {"b", 2}, {"c", 4}});
        t.structure(48, 3, tl, nl2, "st");
        t.pointer(CV_FAR, st);
        t.procedure(CV_INT, CV_C_SHORT, 2, tl);
        t.array(160, st);
        t.label(CV_NEAR);
        unsigned bf = t.bitfield(3, CV_UNSIGNED, 2);
        t.add(TypeRec(LF_SKIP).w(t.next_index()));
        t.newtype(i16, "word");
        t.newptr(st);
        t.newptr(CV_LONG);
        t.null_leaf();
        t.add(TypeRec(LF_SCALAR).num(16).b(CV_SIGNED).b(0x82).b(1).b('e').idx(bf).num(0).num(3));
        s.proc(0, 512 + 6, 0x40, false, "main")
            .bprel(4, st, "u").block(2, 6, "inner").bprel(6, CV_INT, "i").end()
            .with(8, 2).local(0, 0x3000, i16, "g").end()
            .label(0x10, true, "exit").reg(CV_INT, 2, "r").constant(CV_INT, "1", "one")
            .codeseg(0x4000).skip(S_SKIP16).proc(0x40, 512 + 6, 4, true, "f", S_PROC15).end().end();
    }
};

// Does not check bad_codeview for the damaged run, since a changed byte can still leave valid
// data. A failed ASSERT returns only from this helper, so the caller's loop goes on with the next
// variant.
void check_run(const Bytes& types, const Bytes& symbols, const delvor::CvControls& ctl, const std::string& what) {
    Conv c;
    c.ctl = ctl;
    c.omf_ix = 100;
    Bytes tcopy = types, scopy = symbols;   // exact-size buffers, so ASan sees any overrun
    delvor::CvResult r = c.run(&tcopy, &scopy);
    // Starting at 100, a run that returns 30 records must leave the next index at 130. Extra
    // records may follow the main ones, so the total can exceed main_count.
    ASSERT_EQ(c.omf_ix, 100 + r.typdef_ptr.size()) << what;
    ASSERT_GE(r.typdef_ptr.size(), c.cv.main_count) << what;
    ASSERT_EQ(r.typdef_ptr.front(), kNull) << what;
    // The next module starts where the indexes say.
    Types next;
    // One good leaf through the same state must give just the null record and the scalar, so
    // nothing of the damaged run may linger.
    next.scalar(8);
    delvor::CvResult n = c.run(next);
    ASSERT_FALSE(n.bad_codeview) << what;
    ASSERT_EQ(n.typdef_ptr.size(), 2u) << what;
}

class TypesRobust : public ::testing::TestWithParam<int> {};

TEST_P(TypesRobust, PrefixesAndCorruptions) {
    delvor::CvControls ctl;
    ctl.convert_unions = GetParam() & 1;
    ctl.one_blkdef = GetParam() & 2;
    ctl.upper_case = true;
    Rich m;
    {
        // The undamaged module must convert first; otherwise the sweeps below could pass by
        // stopping at the same early error.
        Conv whole;
        whole.ctl = ctl;
        delvor::CvResult r = whole.run(m.t, m.s);
        ASSERT_FALSE(r.bad_codeview);
        ASSERT_GT(r.debug_ptr.size(), 8u);
    }
    for (std::size_t n = 0; n < m.t.data.size(); ++n)
        check_run(Bytes(m.t.data.begin(), m.t.data.begin() + static_cast<std::ptrdiff_t>(n)), m.s.data, ctl,
                  "types cut at " + std::to_string(n));
    for (std::size_t n = 0; n < m.s.data.size(); ++n)
        check_run(m.t.data, Bytes(m.s.data.begin(), m.s.data.begin() + static_cast<std::ptrdiff_t>(n)), ctl,
                  "symbols cut at " + std::to_string(n));
    // Each variant starts from a fresh copy, so exactly one position differs from the good module
    // at most.
    for (std::uint8_t v : {0x00, 0x7F, 0x80, 0x83, 0xFF}) {
        for (std::size_t i = 0; i < m.t.data.size(); ++i) {
            Bytes t = m.t.data;
            t[i] = v;
            check_run(t, m.s.data, ctl, "types byte " + std::to_string(i) + " = " + std::to_string(v));
        }
        for (std::size_t i = 0; i < m.s.data.size(); ++i) {
            Bytes s = m.s.data;
            s[i] = v;
            check_run(m.t.data, s, ctl, "symbols byte " + std::to_string(i) + " = " + std::to_string(v));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Controls, TypesRobust, ::testing::Values(0, 1, 2, 3),
                         [](const auto& i) {
                             return std::string(i.param & 1 ? "Cu" : "NoCu") + (i.param & 2 ? "Ob" : "NoOb");
                         });

}  // namespace
}  // namespace cvconv

// Public and external symbols: resolution across and within modules,
// duplicates, local symbols, the type check, and bad symbol records.
#include <gtest/gtest.h>

#include <chrono>

#include "linker/communal.h"
#include "linker/firstpass.h"
#include "linker/library.h"
#include "linker/linker.h"
#include "linker/names.h"
#include "linker/symbols.h"
#include "linker/typedesc.h"
#include "support/librarian.h"
#include "support/link_harness.h"

using lnktest::Bytes;
using lnktest::Rec;
using lnktest::StepRun;
using lnktest::exts_typed;
using lnktest::pubs_abs;
using namespace omftest;

namespace {

// The two descriptions have the same length and differ in their third byte alone, so a type check
// has to compare the contents to tell them apart.
const Bytes kInt16 = {0x00, 0x7B, 0x10, 0x7D};
const Bytes kInt32 = {0x00, 0x7B, 0x20, 0x7D};

// An external must find its public whether the PUBDEF was read earlier or comes later, in the same
// module or another. A's first X is read before the public X and its second X after it; A's Y
// waits until module B defines it.
TEST(Symbols, ExternalsResolveToPublicsDefinedBeforeOrAfterThem) {
    StepRun r("d-sym-order");
    ASSERT_TRUE(r.module({theadr("A"), extdef({"X"}), pubdef(0, 0, {{"X", 4}}), extdef({"X", "Y"}), modend_plain()}));
    ASSERT_TRUE(r.module({theadr("B"), pubdef(0, 0, {{"Y", 6}}), extdef({"X", "Z"}), modend_plain()}));
    auto* x = r.pub(0, "X");
    auto* y = r.pub(1, "Y");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(x->offset, 4u);
    // External numbers count from 1 and run on through all EXTDEF records of a module. In A the
    // second record {"X", "Y"} therefore gives externals 2 and 3, and the pair {0, 3} is Y.
    struct Want {
        std::size_t m, k;
        zollink::pub_entry* pub;
    } wants[] = {{0, 1, x}, {0, 2, x}, {0, 3, y}, {1, 1, x}, {1, 2, nullptr}};
    for (const Want& w : wants) {
        SCOPED_TRACE(testing::Message() << "module " << w.m << " external " << w.k);
        EXPECT_EQ(r.ext(w.m, w.k).resolved, w.pub != nullptr);
        EXPECT_EQ(r.ext(w.m, w.k).pub, w.pub);
    }
    EXPECT_TRUE(r.pending(0).empty());
    EXPECT_EQ(r.pending(1), std::vector<std::string>{"Z"});
    // Z is still unresolved here, yet nothing is queued: a missing public is not reported while
    // the modules are being read.
    EXPECT_EQ(r.queued_count(), 0u);
}

// A refused duplicate must not enter its module's chains and must not take over externals, even
// those of the module that brings it. The overlaid round expects the same resolution but another
// warning: number 37 with file and module, instead of number 10 with file, module and symbol.
TEST(Symbols, DuplicatePublicIsRefusedAndTheFirstStands) {
    for (bool overlaid : {false, true}) {
        SCOPED_TRACE(overlaid ? "first module overlaid" : "plain");
        StepRun r(overlaid ? "d-sym-dup-ovl" : "d-sym-dup");
        std::vector<Rec> first = {theadr("A"), pubdef(0, 0, {{"D", 1}}), modend_plain()};
        // The OVLDEF goes in right behind the THEADR, ahead of the public, so the module already
        // counts as overlaid when its D is read.
        if (overlaid) first.insert(first.begin() + 1, Rec(OVLDEF).name("OV").dw(0).b(0));
        ASSERT_TRUE(r.module(first));
        ASSERT_TRUE(r.module({theadr("B"), extdef({"D"}), pubdef(0, 0, {{"D", 2}, {"E", 3}}), modend_plain()}));
        ASSERT_TRUE(r.module({theadr("C"), extdef({"D", "E"}), modend_plain()}));
        zollink::pub_entry* d = r.pub(0, "D");
        // B's own D is not in its chains, so B's external D, checked below, must point at A's
        // entry.
        EXPECT_EQ(r.pub(1, "D"), nullptr);
        ASSERT_NE(r.pub(1, "E"), nullptr);  // the record goes on after the duplicate
        EXPECT_EQ(r.ext(1, 1).pub, d);
        EXPECT_EQ(r.ext(2, 1).pub, d);
        EXPECT_EQ(r.ext(2, 2).pub, r.pub(1, "E"));
        if (overlaid) {
            EXPECT_TRUE(r.queued(10).empty());
            EXPECT_EQ(r.queued(37), (std::vector<std::vector<std::string>>{{r.file(1), "B"}}));
        } else {
            EXPECT_EQ(r.queued(10), (std::vector<std::vector<std::string>>{{r.file(1), "B", "D"}}));
        }
    }
}

// Three modules wait for T and the last one defines it, so a single PUBDEF has to walk the waiting
// externals of every earlier module and compare types once for each.
TEST(Symbols, OnePublicResolvesTheExternalsOfEveryModuleWithATypeCheckEach) {
    StepRun r("d-sym-three");
    ASSERT_TRUE(r.module({theadr("A"), lnktest::typdef(kInt16), exts_typed(EXTDEF, {{"T", 1}}), modend_plain()}));
    ASSERT_TRUE(r.module({theadr("B"), lnktest::typdef(kInt32), exts_typed(EXTDEF, {{"T", 1}}), modend_plain()}));
    ASSERT_TRUE(r.module({theadr("C"), lnktest::typdef(kInt16), exts_typed(EXTDEF, {{"T", 1}, {"U", 1}}),
                          modend_plain()}));
    // Type index 1 names a different description from module to module, since each has its own
    // TYPDEF. D's index 1 equals A's index 1 as a number, yet the two types differ; the check has
    // to follow the index to the description.
    ASSERT_TRUE(r.module({theadr("D"), lnktest::typdef(kInt32), pubs_abs(PUBDEF, 0, {{"T", 0, 1}}),
                          modend_plain()}));
    zollink::pub_entry* t = r.pub(3, "T");
    for (std::size_t m = 0; m < 3; ++m) EXPECT_EQ(r.ext(m, 1).pub, t);
    // A and C declare a 16-bit integer, D defines a 32-bit one.
    const std::vector<std::string> w = {r.file(3), "D", "T"};
    // The warning names the defining module D, not the module that declares the external, so the
    // mismatches of A and C come out as two identical entries. B also declares 32 bits and adds
    // none.
    EXPECT_EQ(r.queued(9), (std::vector<std::vector<std::string>>{w, w}));
    EXPECT_EQ(r.pending(2), std::vector<std::string>{"U"});
}

// Neither module has a TYPDEF, so the indexes stand for built-in descriptions. The public is read
// first here, which runs the type check from the external's side, the reverse order of the test
// above.
TEST(Symbols, PredefinedTypeIndexesAreComparedByTheirDescriptions) {
    struct Case {
        unsigned pub_type, ext_type;
        bool mismatch;
    } cases[] = {
        {0x81, 0x81, false},  // same 16-bit integer
        {0x81, 0x82, true},   // 16 against 32 bits
        {0x81, 0x00, false},  // the default description agrees with all
        {0xC1, 0xA1, true},   // far and near pointers to one integer
        {0x83, 0x81, false},  // 83h converts to nothing: the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pub_type << " / " << c.ext_type);
        StepRun r("d-sym-predef");
        ASSERT_TRUE(r.module({theadr("A"), pubs_abs(PUBDEF, 0, {{"P", 0, c.pub_type}}), modend_plain()}));
        ASSERT_TRUE(r.module({theadr("B"), exts_typed(EXTDEF, {{"P", c.ext_type}}), modend_plain()}));
        // A type mismatch is a warning and no more: the external is bound to the public in every
        // case of the table.
        EXPECT_TRUE(r.ext(1, 1).resolved);
        EXPECT_EQ(r.queued(9).size(), c.mismatch ? 1u : 0u);
    }
}

// Local symbols match only within their module and never meet global ones,
// whatever the bytes of the names.
TEST(Symbols, LocalSymbolsMatchOnlyWithinTheirModule) {
    // In the last case the byte C1h is the letter A (41h) with bit 7 set, so a scheme that marked
    // local names by that bit would confuse it with the local ABC. The literal is split after \xC1
    // because B and C are hex digits and would be read as part of the escape.
    struct Case {
        const char* what;
        std::vector<Rec> a, b;
        bool resolved;  // the last external of the last module
    } cases[] = {
        {"LPUBDEF does not serve another module",
         {theadr("A"), pubs_abs(LPUBDEF, 0, {{"FOO", 0, 0}}), modend_plain()},
         {theadr("B"), extdef({"FOO"}), modend_plain()}, false},
        {"LEXTDEF does not see a global public",
         {theadr("A"), pubdef(0, 0, {{"FOO", 0}}), modend_plain()},
         {theadr("B"), exts_typed(LEXTDEF, {{"FOO", 0}}), modend_plain()}, false},
        {"LEXTDEF before LPUBDEF",
         {theadr("A"), modend_plain()},
         {theadr("B"), exts_typed(LEXTDEF, {{"FOO", 0}}), pubs_abs(LPUBDEF, 0, {{"FOO", 0, 0}}),
          exts_typed(LEXTDEF, {{"FOO", 0}}), modend_plain()}, true},
        {"a global name whose first byte has bit 7 set is no local name",
         {theadr("A"), pubs_abs(LPUBDEF, 0, {{"ABC", 0, 0}}), exts_typed(EXTDEF, {{"\xC1" "BC", 0}}),
          modend_plain()},
         {theadr("B"), modend_plain()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepRun r("d-sym-local");
        ASSERT_TRUE(r.module(c.a));
        ASSERT_TRUE(r.module(c.b));
        // The last case has no external in its second module, so the external to check is taken
        // from the first one there.
        const auto& last = r.L.modules.back().exts.empty() ? r.L.modules.front().exts.back()
                                                           : r.L.modules.back().exts.back();
        EXPECT_EQ(last.resolved, c.resolved);
        EXPECT_EQ(r.queued_count(), 0u);
    }
}

// Every public gets its own offset, and the offset found through an external tells which entry
// served it. The name D6h is V (56h) with bit 7 set: it must stay apart from both the local and
// the global V.
TEST(Symbols, LocalAndGlobalPublicsOfOneNameLiveSideBySide) {
    StepRun r("d-sym-both");
    ASSERT_TRUE(r.module({theadr("A"), pubs_abs(LPUBDEF, 0, {{"V", 1, 0}, {"V", 2, 0}}),
                          pubs_abs(PUBDEF, 0, {{"V", 3, 0}, {"\xD6", 4, 0}}),
                          exts_typed(LEXTDEF, {{"V", 0}}), extdef({"V", "\xD6"}), modend_plain()}));
    ASSERT_TRUE(r.module({theadr("B"), extdef({"V"}), pubs_abs(PUBDEF, 0, {{"V", 9, 0}}), modend_plain()}));
    // A second LPUBDEF of a name is no duplicate; the first serves.
    EXPECT_EQ(r.ext(0, 1).pub->offset, 1u);
    EXPECT_TRUE(r.ext(0, 1).pub->local);
    EXPECT_EQ(r.ext(0, 2).pub->offset, 3u);
    EXPECT_EQ(r.ext(0, 3).pub->offset, 4u);
    EXPECT_EQ(r.ext(1, 1).pub->offset, 3u);
    // The single warning is for B's global V at 9. The second local V in A and the global V beside
    // the local one add nothing.
    EXPECT_EQ(r.queued(10), (std::vector<std::vector<std::string>>{{r.file(1), "B", "V"}}));
}

// Folding applies to letters alone. [ and { (5Bh, 7Bh) and ] and } (5Dh, 7Dh) differ by 20h just
// as A and a do, so a fold that cleared that bit without a range check would wrongly join [X] and
// {X}.
TEST(Symbols, NocaseFoldsLettersOfSymbolNames) {
    for (bool case_flag : {true, false}) {
        StepRun r("d-sym-case");
        r.L.set.case_flag = case_flag;
        ASSERT_TRUE(r.module({theadr("A"), pubdef(0, 0, {{"FOO", 0}, {"[X]", 0}}), modend_plain()}));
        ASSERT_TRUE(r.module({theadr("B"), extdef({"foo", "{X}"}), pubdef(0, 0, {{"Foo", 0}}), modend_plain()}));
        // Under CASE the external foo matches neither A's FOO nor the Foo of its own module. Under
        // NOCASE all three are one name, which also makes B's Foo a duplicate and gives the
        // warning 10 counted below.
        EXPECT_EQ(r.ext(1, 1).resolved, !case_flag);
        EXPECT_FALSE(r.ext(1, 2).resolved);  // only a-z fold
        EXPECT_EQ(r.queued(10).size(), case_flag ? 0u : 1u);
        // Local names fold as a whole, their first letter included.
        ASSERT_TRUE(r.module({theadr("C"), exts_typed(LEXTDEF, {{"loc", 0}}),
                              pubs_abs(LPUBDEF, 0, {{"Loc", 0, 0}}), modend_plain()}));
        EXPECT_EQ(r.ext(2, 1).resolved, !case_flag);
    }
}

// A record's names are hashed before its fields are read; names behind
// two-byte indexes, a frame and a record boundary must still find theirs.
TEST(Symbols, NamesBehindEveryFieldShapeResolve) {
    // Both settings are run because the spelling decides what is hashed: BETA and delta reach Beta
    // and Delta under NOCASE and must miss them under CASE.
    for (bool case_flag : {true, false}) {
        SCOPED_TRACE(case_flag ? "CASE" : "NOCASE");
        StepRun r("d-sym-shapes");
        r.L.set.case_flag = case_flag;
        std::vector<Rec> a = {theadr("A"), lnames({"", "CODE"})};
        // Index numbers above 127 take two bytes, so 130 segments are enough to make the last
        // one's index 80h 82h in the PUBDEF that follows.
        for (int i = 0; i < 130; ++i) a.push_back(segdef(acbp(1, 2), 16, 1, 1, 1));
        a.push_back(pubdef(0, 130, {{"Alpha", 2}, {"Beta", 4}}));   // a two-byte segment index
        // The frame word 0105h is stored as 05h 01h. A scan that forgot the frame, which is there
        // because the segment index is 0, would take 05h for the length of a name.
        a.push_back(pubs_abs(PUBDEF, 0x0105, {{"Gamma", 6, 0}, {"Delta", 8, 0}}));   // a frame that reads as a length
        a.push_back(modend_plain());
        ASSERT_TRUE(r.module(a)) << r.con.out;
        // The type indexes 90h and 91h take two bytes each and stand between the names. The second
        // EXTDEF continues the numbering, so delta is external 4 and Eps is external 5.
        ASSERT_TRUE(r.module({theadr("B"), exts_typed(EXTDEF, {{"Alpha", 0x90}, {"BETA", 0x91}, {"Gamma", 0}}),
                              extdef({"delta", "Eps"}), pubdef(0, 0, {{"Eps", 1}}), modend_plain()}))
            << r.con.out;
        const struct {
            std::size_t k;
            const char* name;
            bool resolved;
        } want[] = {{1, "Alpha", true}, {2, "Beta", !case_flag}, {3, "Gamma", true}, {4, "Delta", !case_flag}};
        for (const auto& w : want) {
            SCOPED_TRACE(w.name);
            EXPECT_EQ(r.ext(1, w.k).resolved, w.resolved);
            if (w.resolved) {
                EXPECT_EQ(r.ext(1, w.k).pub, r.pub(0, w.name));
            }
        }
        EXPECT_EQ(r.ext(1, 5).pub, r.pub(1, "Eps"));
        EXPECT_EQ(r.pub(0, "Gamma")->base->frame, 0x0105u);
    }
}

// An external marked as belonging to the root refuses a public of its name. The public R is then
// reported like a duplicate, while S from the same two records resolves as usual.
TEST(Symbols, RootMarkedExternalStaysUnresolvedInItsChain) {
    StepRun r("d-sym-root");
    ASSERT_TRUE(r.module({theadr("A"), extdef({"R", "S"}), modend_plain()}));
    // The mark is set by hand between the two modules: it has to be there before B's PUBDEF is
    // read, or R would be resolved like S.
    r.ext(0, 1).in_root = true;
    ASSERT_TRUE(r.module({theadr("B"), pubdef(0, 0, {{"R", 0}, {"S", 0}}), modend_plain()}));
    EXPECT_FALSE(r.ext(0, 1).resolved);
    EXPECT_TRUE(r.ext(0, 2).resolved);
    EXPECT_EQ(r.queued(10), (std::vector<std::vector<std::string>>{{r.file(1), "B", "R"}}));
    zollink::compact_pending(r.L);
    // It keeps its place among the unresolved externals, so the linked
    // module gets an EXTDEF entry for the fixups that name it.
    EXPECT_EQ(r.pending(0), std::vector<std::string>{"R"});
}

// The publics arrive in another order than the chain, and the entries they remove include its
// head, its tail and some in between. What remains must keep its first order, BAC before CAB.
TEST(Symbols, PendingChainsKeepTheirOrderWhenResolvedEntriesGo) {
    // Permutations of one set of letters share a hash chain.
    const std::vector<std::string> names = {"ABC", "ACB", "BAC", "BCA", "CAB", "CBA", "ABD"};
    StepRun r("d-sym-chain");
    Rec ex(EXTDEF);
    for (const auto& n : names) ex.name(n).idx(0);
    ASSERT_TRUE(r.module({theadr("A"), ex, modend_plain()}));
    ASSERT_TRUE(r.module({theadr("B"), pubdef(0, 0, {{"ACB", 0}, {"BCA", 0}, {"CBA", 0}, {"ABC", 0}}),
                          modend_plain()}));
    zollink::compact_pending(r.L);
    // The raw chain is read without a look at the resolved flags, so an entry that compact_pending
    // failed to take out would show up in the comparison.
    const int h = zollink::hash_name(r.L, "ABC");
    std::vector<std::string> chain;
    for (auto* e : r.mod(0).pending[static_cast<std::size_t>(h)]) chain.push_back(e->name);
    EXPECT_EQ(chain, (std::vector<std::string>{"BAC", "CAB"}));
    EXPECT_EQ(r.pending(0), (std::vector<std::string>{"BAC", "CAB", "ABD"}));
}

// Each case is one flaw, or the nearest valid form of it, such as a name of 40 characters against
// one of 41. A bad record must end the run instead of being skipped.
TEST(Symbols, BadSymbolRecordsAreBadObjectFiles) {
    const Rec seg = segdef(acbp(1, 2), 16, 1, 1, 1);
    const Rec grp = Rec(GRPDEF).idx(1).b(0xFF).idx(1);
    // Type indexes depend on the module's own TYPDEFs. A PUBDEF index of 5 without any TYPDEF is
    // refused, while an EXTDEF may carry it. Once a module has a TYPDEF, even 90h is out of range,
    // though the same index passes in a module without one.
    struct Case {
        const char* what;
        std::vector<Rec> recs;
        bool ok;
    } cases[] = {
        {"EXTDEF name of 40", {extdef({std::string(40, 'E')})}, true},
        {"EXTDEF name of 41", {extdef({std::string(41, 'E')})}, false},
        {"EXTDEF empty name", {Rec(EXTDEF).b(0).idx(0)}, false},
        {"LEXTDEF empty name", {Rec(LEXTDEF).b(0).idx(0)}, false},
        {"PUBDEF name of 41", {pubdef(0, 0, {{std::string(41, 'P'), 0}})}, false},
        {"LPUBDEF empty name", {Rec(LPUBDEF).idx(0).idx(0).w(0).b(0).w(0).idx(0)}, false},
        {"COMDEF name of 41", {Rec(COMDEF).name(std::string(41, 'C')).idx(0).b(0x62).b(2)}, false},
        {"PUBDEF in its segment", {seg, pubdef(0, 1, {{"P", 0}})}, true},
        {"PUBDEF in its group", {seg, grp, pubdef(1, 1, {{"P", 0}})}, true},
        {"group without segment", {seg, grp, pubdef(1, 0, {{"P", 0}})}, false},
        {"segment index beyond the module's", {seg, pubdef(0, 2, {{"P", 0}})}, false},
        {"group index beyond the module's", {seg, grp, pubdef(2, 1, {{"P", 0}})}, false},
        {"LPUBDEF segment index without SEGDEF", {Rec(LPUBDEF).idx(0).idx(1).name("P").w(0).idx(0)}, false},
        {"PUBDEF type index without TYPDEF", {pubs_abs(PUBDEF, 0, {{"P", 0, 5}})}, false},
        {"PUBDEF type index of its TYPDEF", {lnktest::typdef(kInt16), pubs_abs(PUBDEF, 0, {{"P", 0, 1}})}, true},
        {"EXTDEF type index beyond its TYPDEFs",
         {lnktest::typdef(kInt16), exts_typed(EXTDEF, {{"E", 2}})}, false},
        {"LEXTDEF type index beyond its TYPDEFs",
         {lnktest::typdef(kInt16), exts_typed(LEXTDEF, {{"E", 0x90}})}, false},
        {"EXTDEF type index below 80h without TYPDEF", {exts_typed(EXTDEF, {{"E", 5}})}, true},
        {"name running past the record", {Rec(EXTDEF).b(5).str("AB")}, false},
        {"PUBDEF without its offset", {Rec(PUBDEF).idx(0).idx(0).w(0).name("P")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepRun r("d-sym-bad");
        // The THEADR gives error 23 a module name to report, and the LNAMES makes name index 1
        // valid for the segment and group records, so a refusal comes from the case's own records.
        std::vector<Rec> recs = {theadr("M"), lnames({"", "CODE"})};
        recs.insert(recs.end(), c.recs.begin(), c.recs.end());
        recs.push_back(modend_plain());
        EXPECT_EQ(r.module(recs), c.ok) << r.con.out;
        if (!c.ok) {
            EXPECT_TRUE(r.error(23)) << r.con.out;
            EXPECT_NE(r.con.out.find("MODULE:  M"), std::string::npos);
        }
    }
}

// A public can also be entered by a direct call, without a PUBDEF record. It has to serve the
// externals already waiting in its own module and in later ones, just as a public read from a file
// does.
TEST(Symbols, EnteredPublicResolvesWaitingExternals) {
    StepRun r("d-sym-enter");
    ASSERT_TRUE(r.module({theadr("A"), extdef({"VECT"}), modend_plain()}));
    ASSERT_TRUE(r.module({theadr("B"), extdef({"VECT", "W"}), modend_plain()}));
    zollink::module_rec& a = r.mod(0);
    // No module is being read at this point, so the current module is set by hand before the
    // symbol functions are called.
    r.L.cur_module = &a;
    ASSERT_FALSE(zollink::pub_dup(r.L, zollink::hash_name(r.L, "VECT"), "VECT"));
    zollink::pub_entry* p =
        zollink::enter_public(r.L, a, zollink::new_pub_base(a, 0, 0, 0x10), 0, zollink::dflt_type(r.L), "VECT");
    EXPECT_TRUE(zollink::pub_dup(r.L, zollink::hash_name(r.L, "VECT"), "VECT"));
    EXPECT_EQ(r.ext(0, 1).pub, p);
    EXPECT_EQ(r.ext(1, 1).pub, p);
    EXPECT_EQ(r.pub(0, "VECT"), p);
    EXPECT_EQ(r.pending(1), std::vector<std::string>{"W"});
}

// Many modules, each defining a public that the next one uses and using
// one that the next one defines: every lookup goes through the indexes.
TEST(Symbols, ThousandsOfModulesResolveInLinearTime) {
    // Module i defines SYM(8i) to SYM(8i+7). Module 1, for example, defines SYM8 to SYM15 and uses
    // SYM0, already defined, and SYM19, which module 2 brings.
    StepRun r("d-sym-many");
    const int n = 4000;
    auto nm = [](int i) { return "SYM" + std::to_string(i); };
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        Rec pub(PUBDEF), ext(EXTDEF);
        pub.idx(0).idx(0).w(0);
        for (int k = 0; k < 8; ++k) pub.name(nm(i * 8 + k)).w(k).idx(0);
        // The first module has no predecessor. The forward reference is added after this one, so
        // it is the last external of every module, which the check after the loop relies on.
        if (i > 0) ext.name(nm((i - 1) * 8)).idx(0);
        ext.name(nm((i + 1) * 8 + 3)).idx(0);
        ASSERT_TRUE(r.module({theadr("M" + std::to_string(i)), ext, pub, modend_plain()}));
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int i = 0; i + 1 < n; ++i) ASSERT_TRUE(r.L.modules[static_cast<std::size_t>(i)].exts.back().resolved);
    // The last module waits for SYM32003 (4000 * 8 + 3), which nobody defines.
    EXPECT_EQ(r.pending(n - 1), std::vector<std::string>{nm(n * 8 + 3)});
    // The clock was stopped before the checks, so the time covers building and reading the
    // modules. The limit is wide, meant to catch growth with the square of the module count and
    // not a slow machine.
    EXPECT_LT(secs, 30.0);
}

// The same rule in a whole link: the duplicate is a warning that leaves the exit status at 0, and
// it appears on the console and in the map. The symbol counts as resolved, so no unresolved-symbol
// text may follow.
TEST(SymbolsLink, ASecondDefinitionIsReportedAndTheFirstServes) {
    if (!lnktest::have_nasm()) GTEST_SKIP() << "nasm not installed";
    lnktest::Folder d("d-sym-nasm-dup");
    lnktest::nasm("tests/linker/asm_d", "dup_a");
    lnktest::nasm("tests/linker/asm_d", "dup_b");
    lnktest::LinkRun r = lnktest::link("dup_a.obj,dup_b.obj TO out.lnk", "out.lnk", "out.mp1");
    ASSERT_EQ(r.status, 0) << r.console;
    // The expected text begins with a line break, so the warning must start on a line of its own
    // and its fields must follow in exactly this order.
    EXPECT_TRUE(r.said("\nWARNING 10:  Different value for\n  FILE:  dup_b.obj\n  MODULE:  dup_b\n  SYMBOL:  twice\n"))
        << r.console;
    EXPECT_FALSE(r.said("WARNING 12")) << r.console;
    const std::string& map = r.map;
    EXPECT_NE(map.find("10 Different value for"), std::string::npos) << map;
    EXPECT_NE(map.find("SYMBOL:  twice"), std::string::npos) << map;
    EXPECT_EQ(map.find("UNRESOLVED"), std::string::npos) << map;
}

}  // namespace

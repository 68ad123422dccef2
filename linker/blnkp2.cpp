// The second pass: every module read again from its file and position and
// translated into the linked module, then the tail and the closing of the
// files.  A large link translates the modules of the files kept in memory
// on the sweep workers first; the run's thread then writes their records
// in module order and translates the others itself.
#include <algorithm>
#include <deque>
#include <thread>

#include "linker/linker.h"
#include "linker/sweep.h"
#include "linker/pass2.h"
#include "common/omf/omf.h"

namespace zollink {

void dsph_rec(P2& C) {
    auto& p2 = C.p2;
    p2.fix_thread_tab = {};
    p2.typdef_count = 0;
    p2.data_seen = false;
    for (;;) {
        std::uint8_t type = C.in.readtyp();
        C.in.readlen();
        switch (type) {
        // A FIXUP refers to the last data record of its module body, which
        // a THEADR begins (a linked module read again holds several).
        case omf::REDATA: case omf::RIDATA: case omf::PEDATA: case omf::PIDATA:
        case omf::LEDATA: case omf::LIDATA: p2.data_seen = true; break;
        case omf::THEADR: p2.data_seen = false; break;
        default: break;
        }
        switch (type) {
        case omf::REGINT: oregint(C); break;
        case omf::REDATA: case omf::RIDATA: o_rdata(C, type); break;
        case omf::ENDREC: o_endrec(C); break;
        case omf::BLKDEF: o_blkdef(C); break;
        case omf::BLKEND: o_blkend(C); break;
        case omf::DEBSYM: o_debsym(C); break;
        case omf::THEADR: o_theadr(C); break;
        case omf::PEDATA: case omf::PIDATA: o_phdata(C, type); break;
        case omf::COMENT: o_coment(C); break;
        case omf::MODEND: o_modend(C); return;
        case omf::TYPDEF:
            ++p2.typdef_count;
            C.in.skip_rec();
            break;
        case omf::PUBDEF: o_pubtyp(C); break;
        case omf::LOCSYM: o_locsym(C); break;
        case omf::LINNUM: o_linnum(C); break;
        case omf::FIXUPP: o_fixupp(C); break;
        case omf::LEDATA: case omf::LIDATA: o_ldata(C, type); break;
        case omf::RHEADR: case omf::OVLDEF: case omf::LHEADR: case omf::EXTDEF:
        case omf::LNAMES: case omf::SEGDEF: case omf::GRPDEF:
        case omf::COMDEF: case omf::LEXTDEF: case omf::LPUBDEF: case omf::LCOMDEF:
            C.in.skip_rec();
            break;
        default:
            C.rec_err(lm::kBadObject);
        }
        if (C.redo) return;
    }
}

void take_ext_pubs(Linker& L) {
    std::size_t total = 0;
    for (module_rec& m : L.modules) {
        m.ext_first = static_cast<std::uint32_t>(total);
        total += m.exts.size();
    }
    // Left uncleared here: every entry is written by the sweep.
    L.p2.ext_pubs.reset(new ext_pub[total == 0 ? 1 : total]);
    ext_pub* tab = L.p2.ext_pubs.get();
    sweep(L.sweeps, L.modules.size(), [&L, tab](std::size_t i) {
        const module_rec& m = L.modules[i];
        ext_pub* q = tab + m.ext_first;
        for (const ext_node& e : m.exts) *q++ = ext_pub_of(e);
    });
}

namespace {

// Whether the second pass reads the module again: not the communal module,
// nor the publics-only ones.
bool read_again(const module_rec& m) { return !m.file.empty() && !m.is_pubonly && !m.is_comm_module; }

// A worker's translation of one module: the span of its records in its
// unit's writer, or not done (the run's thread translates the module).
struct Done {
    std::size_t unit = 0;
    std::size_t begin = 0, end = 0;
    std::uint8_t modend_type = 0;
    bool ok = false;
};

// The modules one worker translates (positions in Split::mods), with its
// own reader, writer and pass state.
struct Unit {
    std::size_t first = 0, last = 0;
    zc::RecordReader in{zc::Flavor::Linker};
    zc::RecordWriter out{zc::Flavor::Linker};
    Pass2State st;
};

struct Split {
    Linker& L;
    std::vector<std::size_t> mods;                   // the modules translated ahead
    std::vector<const zc::FileCache::Entry*> kept;   // their files, by module index
    std::vector<Done> done;                          // by module index
    std::deque<Unit> units;
};

void translate_unit(void* self, std::size_t u) noexcept {
    Split& sp = *static_cast<Split*>(self);
    Unit& w = sp.units[u];
    for (std::size_t k = w.first; k < w.last; ++k) {
        const std::size_t i = sp.mods[k];
        module_rec& m = sp.L.modules[i];
        Done& d = sp.done[i];
        d.unit = u;
        d.begin = w.out.ended();
        try {
            w.in.bf_open_kept(*sp.kept[i]);
            if (m.position != 0 && !w.in.bf_seek(m.position, false)) throw P2::Redo{};
            w.st.modend_type = 0;
            P2 C{sp.L, w.in, w.out, w.st, &m, true};
            dsph_rec(C);
            if (!C.redo) {
                d.end = w.out.ended();
                d.modend_type = w.st.modend_type;
                d.ok = true;
            }
        } catch (...) {
            // A fault (thrown: the first exception of a process costs it
            // milliseconds, so the usual cases only set redo).
        }
        // Given up: the module is translated again in order, which meets
        // the record or the fault as before.
        if (!d.ok) w.out.drop_from(d.begin);
    }
}

// Translates the modules of the files kept in memory on the sweep workers,
// when there are enough of them; the results wait in the units.
void translate_ahead(Linker& L, Split& sp) {
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores < 2 || L.modules.size() < L.p2.split_from) return;
    sp.kept.assign(L.modules.size(), nullptr);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < L.modules.size(); ++i) {
        const module_rec& m = L.modules[i];
        if (!read_again(m)) continue;
        const zc::FileCache::Entry* e = L.files.find(m.file);
        if (!e || m.position >= e->bytes.size()) continue;
        sp.kept[i] = e;
        sp.mods.push_back(i);
        bytes += std::min<std::size_t>(e->bytes.size() - m.position, 16 * 1024);
    }
    if (sp.mods.size() < L.p2.split_from) return;
    sp.done.resize(L.modules.size());
    const std::size_t k = std::min<std::size_t>({kSweepThreads, cores, sp.mods.size()});
    for (std::size_t u = 0; u < k; ++u) {
        Unit& w = sp.units.emplace_back();
        w.first = sp.mods.size() * u / k;
        w.last = sp.mods.size() * (u + 1) / k;
        // What the workers would otherwise allocate first, taken here.
        w.out.collect(bytes / k + bytes / (4 * k) + 4096);
        w.st.copy_buf.resize(4096);
        w.in.on_error = [](int) { throw P2::Redo{}; };
        w.out.on_too_long = []() { throw P2::Redo{}; };
    }
    L.sweeps.run(k, &translate_unit, &sp);
}

}  // namespace

void blnkp2(Linker& L) {
    take_ext_pubs(L);
    Split sp{L, {}, {}, {}, {}};
    translate_ahead(L, sp);
    auto& p2 = L.p2;
    std::string last;
    bool have_last = false;
    bool first = true;
    bool ovl_ctl = L.set.ovl_name.on;
    for (std::size_t i = 0; i < L.modules.size(); ++i) {
        module_rec& m = L.modules[i];
        if (!read_again(m)) continue;
        L.cur_module = &m;
        if (!have_last || last != m.file || !L.in.is_open()) {
            if (L.in.is_open()) L.in.bf_close();
            if (!L.in.bf_open(m.file)) L.msg.io_fatal(zc::Messages::kIoInput, m.file);
            last = m.file;
            have_last = true;
        }
        const Done* d = sp.done.empty() || !sp.done[i].ok ? nullptr : &sp.done[i];
        // Modules of one file follow each other; seek only when the next
        // one does not start where the last one ended.
        if (!d && L.in.position() != m.position && !L.in.bf_seek(m.position, false))
            L.msg.report(lm::kIoErrorInput, {zc::MsgArg::nm("SEEK ERROR"), zc::MsgArg::nm(m.file)});
        std::uint32_t here = L.out.position();
        if (ovl_ctl && first) p2.ovl_location = here;
        else if (m.ovl) m.ovl->location = here;
        first = false;
        if (d) {
            L.out.put_records(sp.units[d->unit].out.records() + d->begin, d->end - d->begin);
            p2.modend_type |= d->modend_type;
            continue;
        }
        P2 C{L, L.in, L.out, L.p2, &m, false};
        dsph_rec(C);
    }
    o_modtail(L);
    if (L.prn.is_open()) L.prn.close();
    if (L.out.is_open() && !L.out.close())
        L.msg.fatal_text(" ERROR : WRITE ERROR OR MEMORY OVERFLOW \n", 2);
    if (L.in.is_open()) L.in.bf_close();
    L.cur_module = nullptr;
}

}  // namespace zollink

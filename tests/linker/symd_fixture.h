// Test fixture for the symbol, communal and library readers: one Linker on
// a captured console, input files written under a temp folder and read as
// the first pass reads them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "linker/communal.h"
#include "linker/firstpass.h"
#include "linker/library.h"
#include "linker/linker.h"
#include "linker/mainlnk.h"
#include "linker/names.h"
#include "linker/symbols.h"
#include "linker/typedesc.h"
#include "support/librarian.h"
#include "support/link_harness.h"
#include "support/omf_builder.h"

namespace dtest {

using omftest::Bytes;
using omftest::Rec;

class SymRun {
public:
    explicit SymRun(const std::string& tag) : dir(omftest::temp_dir(tag)) { zollink::init_names(L); }

    // Writes `data` as the next input file and runs the first pass over it.
    // False when the run ended (status in `status`).
    bool input(const Bytes& data, bool pubonly = false, const std::string& name = "") {
        const std::string file = dir + "/" + (name.empty() ? "f" + std::to_string(files_++) + ".obj" : name);
        omftest::write_file(file, data);
        return step([&] {
            if (!L.in.bf_open(file)) throw std::runtime_error("cannot open " + file);
            L.fp.cur_input = file;
            L.fp.cur_input_pubonly = pubonly;
            zollink::lnk_p1(L);
            L.in.bf_close();
        });
    }

    bool module(const std::vector<Rec>& recs, bool pubonly = false) {
        omftest::Image img;
        for (const Rec& r : recs) img.add(r);
        return input(img.data, pubonly);
    }

    template <class F>
    bool step(F&& f) {
        try {
            f();
            return true;
        } catch (const zsys::ExitRun& e) {
            status = e.status;
            return false;
        }
    }

    // The run ended with error n.
    bool error(int n) const {
        return status == 2 && con.out.find("ERROR " + std::to_string(n) + ":") != std::string::npos;
    }
    // Warnings n queued so far, with their values.
    std::vector<std::vector<std::string>> warnings(int n) const {
        std::vector<std::vector<std::string>> out;
        for (const auto& w : L.msg.warnings()) {
            if (w.number != n) continue;
            std::vector<std::string> v;
            for (const auto& a : w.args) v.push_back(a.name);
            out.push_back(v);
        }
        return out;
    }
    std::size_t warning_count() const { return L.msg.warnings().size(); }

    zollink::module_rec& mod(std::size_t i) { return L.modules.at(i); }
    zollink::ext_node& ext(std::size_t m, std::size_t k) { return L.modules.at(m).exts.at(k - 1); }
    // The public of a name in module m's chains (nullptr: none).
    zollink::pub_entry* pub(std::size_t m, const std::string& name) {
        for (auto& chain : L.modules.at(m).pubs)
            for (auto* p : chain)
                if (p->name == name) return p;
        return nullptr;
    }
    // Unresolved externals of module m, chain by chain.
    std::vector<std::string> pending(std::size_t m) {
        std::vector<std::string> out;
        for (auto& chain : L.modules.at(m).pending)
            for (auto* e : chain)
                if (!e->resolved) out.push_back(e->name);
        return out;
    }
    std::string file(std::size_t i) const { return dir + "/f" + std::to_string(i) + ".obj"; }

    zsys::CaptureConsole con;
    zollink::Linker L{con};
    int status = 0;
    std::string dir;

private:
    int files_ = 0;
};

// Record makers the builder lacks.
inline Rec typdef(const Bytes& leaves) {
    Rec r(omftest::TYPDEF);
    r.b(0).raw(leaves);
    return r;
}
// PUBDEF / LPUBDEF with an absolute base and explicit type indexes.
inline Rec pubs_abs(std::uint8_t type, unsigned frame,
                    std::initializer_list<std::tuple<std::string_view, unsigned, unsigned>> pubs) {
    Rec r(type);
    r.idx(0).idx(0).w(frame);
    for (auto& [n, off, t] : pubs) r.name(n).w(off).idx(t);
    return r;
}
inline Rec exts_typed(std::uint8_t type, std::initializer_list<std::pair<std::string_view, unsigned>> exts) {
    Rec r(type);
    for (auto& [n, t] : exts) r.name(n).idx(t);
    return r;
}

}  // namespace dtest

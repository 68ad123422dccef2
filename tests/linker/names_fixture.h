// Test fixture for the name, segment, group and type handlers: reads
// object modules through the first pass's module loop on one Linker and
// catches the end of a run.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "linker/firstpass.h"
#include "linker/linker.h"
#include "linker/names.h"
#include "linker/typedesc.h"
#include "support/omf_builder.h"

namespace ctest {

using omftest::Bytes;
using omftest::Rec;

class DefsRun {
public:
    explicit DefsRun(const std::string& tag) : dir_(omftest::temp_dir(tag)) { zollink::init_names(L); }

    // Reads one module (records up to MODEND) from a file of its own.
    // Returns false when the run ended (status in `status`).
    bool module(const std::vector<Rec>& recs) {
        omftest::Image img;
        for (const Rec& r : recs) img.add(r);
        std::string file = dir_ + "/m" + std::to_string(files_++) + ".obj";
        omftest::write_file(file, img.data);
        try {
            if (!L.in.bf_open(file)) throw std::runtime_error("cannot open " + file);
            L.fp.cur_input = file;
            L.in.readtyp();
            zollink::bld_proc(L, 0);
            L.in.bf_close();
            return true;
        } catch (const zsys::ExitRun& e) {
            status = e.status;
            return false;
        }
    }

    // Runs `f` as a step of the link; false when it ended the run.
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

    bool bad_object() const {
        return status == 2 && con.out.find("ERROR 23:  Bad object file") != std::string::npos;
    }

    zsys::CaptureConsole con;
    zollink::Linker L{con};
    int status = 0;

private:
    std::string dir_;
    int files_ = 0;
};

inline Rec typdef(const Bytes& leaves) {
    Rec r(omftest::TYPDEF);
    r.b(0).raw(leaves);
    return r;
}

}  // namespace ctest

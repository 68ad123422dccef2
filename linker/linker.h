// The state of one link.  Everything a run builds lives in one Linker
// object, so tests can run many links in one process.  Each area of the
// linker keeps its own state struct (declared in its header) and its
// routines are free functions taking the Linker.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/omf/cmdline.h"
#include "common/omf/messages.h"
#include "common/omf/printline.h"
#include "common/omf/recread.h"
#include "common/omf/recwrite.h"
#include "common/omf/timestamp.h"
#include "common/sysio.h"
#include "linker/combine.h"
#include "linker/communal.h"
#include "linker/firstpass.h"
#include "linker/header.h"
#include "linker/library.h"
#include "linker/names.h"
#include "linker/pass2.h"
#include "linker/printmap.h"
#include "linker/records.h"
#include "linker/settings.h"
#include "linker/symbols.h"
#include "linker/typedesc.h"

namespace zollink {

// The linker's message numbers by name (lm::kBadObject, ...).
namespace lm = zc::lm;

struct Linker {
    explicit Linker(zsys::Console& console);
    Linker(const Linker&) = delete;
    Linker& operator=(const Linker&) = delete;

    zsys::Console& con;
    zc::PrintLine prn;
    zc::Messages msg;
    zc::RecordReader in;
    zc::RecordWriter out;
    zc::TimeStamp stamp;
    zc::CmdReader cmd;  // the command: input_list, out_name, print_name, ctl_text_list

    Settings set;      // controls
    FirstPass fp;      // module list, first-pass counters, register bookkeeping
    NameState names;   // global name pool
    TypeState types;   // type descriptions and the merge
    SymState syms;     // public / external resolution indexes
    CommState comm;    // communal variables
    LibState lib;      // libraries, publics-only files
    CombineState comb; // segment and group combination
    HeaderState hdr;   // header records of the linked module
    PrintState prt;    // link map
    Pass2State p2;     // second pass, fixups, tail

    std::deque<module_rec> modules;   // module_list, in the order read
    module_rec* cur_module = nullptr;
    zc::FileCache files;   // small inputs, read once for the command, both passes
};

// Runs one complete link with the given invocation arguments (without the
// program name); returns the exit status.
int run_link(zsys::Console& console, const std::vector<std::string>& args);

}  // namespace zollink

// The converter's main flow: banner, controls, files, the record loop and
// the end of a run.
#include <cerrno>

#include "debugconv/delvor.h"

namespace delvor {

namespace {

const char kBanner[] = "\nDELVOR CodeView to OMF-86 Debug Information Converter, V1.0\n";

const char kUsage[] =
    "\nIncorrect command line\n"
    "Usage : DELVOR absolute_file [TO output_file] [controls]\n"
    "Controls :\n"
    "    UC - Upper Case Symbol Names\n"
    "    OB - One BLKDEF per Function\n"
    "    CU - Convert Unions, Replaces CodeView Unions with OMF Unions \n"
    "    NCL - Do Not Generate Code Labels \n"
    "    DB - Debug, Dump the CodeView Information of each Module\n"
    "    NOE - No Optional Extra, Do Not Patch Public Type Indexes\n"
    "    NC - Not Contiguous, Types follow each Module (with NOE only)\n";

// The control words, long and short, and the setting each one makes.
struct ControlWord {
    const char* long_word;
    const char* short_word;
    bool Delvor::*field;
    bool value;
};
const ControlWord kControls[] = {
    {"uppercase", "uc", &Delvor::upper_case, true},
    {"debug", "db", &Delvor::debug, true},
    {"nocodelabel", "ncl", &Delvor::code_label, false},
    {"oneblkdef", "ob", &Delvor::one_blkdef, true},
    {"notcontiguous", "nc", &Delvor::not_contiguous, true},
    {"convertunions", "cu", &Delvor::convert_unions, true},
    {"NoOptionalExtra", "noe", &Delvor::optional_extra, false},
};

[[noreturn]] void usage(Delvor& d) { fatal(d, kUsage); }

// Reads the arguments after the input name.
void read_controls(Delvor& d, const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (strcmpx(a, "to") == 0) {
            if (i + 1 < args.size()) d.out_name = args[++i];
            continue;
        }
        bool known = false;
        for (const ControlWord& c : kControls) {
            if (strcmpx(a, c.long_word) == 0 || strcmpx(a, c.short_word) == 0) {
                d.*(c.field) = c.value;
                known = true;
                break;
            }
        }
        if (!known) usage(d);
    }
}

}  // namespace

bool create_temporary(const std::string& beside, zsys::File& f, OwnTemporary& temp) {
    auto slash = beside.rfind('/');
    std::string dir = slash == std::string::npos ? "" : beside.substr(0, slash + 1);
    for (unsigned n = 0; n < 1000; ++n) {
        std::string cand = dir + "tempomf" + (n ? std::to_string(n) : std::string()) + ".$$$";
        if (cand == beside) continue;   // that name is the output's
        if (f.create_new(cand)) {
            temp.name = cand;
            return true;
        }
        if (f.error() != EEXIST) return false;   // not a name clash: the folder refuses
    }
    return false;
}

std::string default_output_name(const std::string& in) {
    auto slash = in.rfind('/');
    std::size_t comp = slash == std::string::npos ? 0 : slash + 1;
    auto dot = in.rfind('.');
    if (dot == std::string::npos || dot <= comp) return in + ".omf";
    return in.substr(0, dot) + ".omf";
}

void delvor_main(Delvor& d, const std::vector<std::string>& args) {
    d.con.write(kBanner);
    init_cv86(d);
    if (args.empty()) usage(d);
    d.in_name = args[0];
    read_controls(d, args);
    if (d.optional_extra) d.not_contiguous = false;

    if (!d.in_file.open_read(d.in_name)) fatal(d, kErrOpenInput);
    if (auto id = d.in_file.id()) d.in_id = *id;
    if (d.out_name.empty()) d.out_name = default_output_name(d.in_name);

    // The output is never the input, however it is spelled.  It replaces
    // a file of its name only once it is complete.
    std::string_view open_error = d.not_contiguous ? kErrOpenTemp : kErrOpenOutput;
    auto out_id = zsys::file_id(d.out_name);
    if (out_id && *out_id == d.in_id) fatal(d, open_error);
    if (d.not_contiguous) {
        if (!d.out_file.create(d.out_name)) fatal(d, kErrOpenTemp);
    } else {
        if (!create_temporary(d.out_name, d.out_file, d.stage)) fatal(d, kErrOpenTemp);
    }

    read_records(d);
}

int run_delvor(zsys::Console& console, const std::vector<std::string>& args) {
    Delvor d(console);
    try {
        delvor_main(d, args);
    } catch (const zsys::ExitRun& e) {
        // An output the run did not finish is not put in place; the first
        // pass's file goes with the run.
        d.out_file.discard();
        return e.status;
    }
    return 0;
}

int run_main(int argc, char** argv) { return zsys::run_program(argc, argv, run_delvor, kErrMemory, 1); }

}  // namespace delvor

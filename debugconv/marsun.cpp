// The converter's main flow: banner, controls, files, the record loop and
// the end of a run (temporary files removed, the output renamed into place).
#include <cstdio>
#include <new>
#include <stdexcept>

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

// Removes the temporary files a run leaves when it fails.
void drop_temporaries(Delvor& d) {
    d.out_file.close();
    d.in_file.close();
    if (!d.stage_name.empty()) zsys::remove_file(d.stage_name);
    if (!d.final_name.empty()) zsys::remove_file(d.final_name);
    d.stage_name.clear();
    d.final_name.clear();
}

}  // namespace

bool create_temporary(const std::string& beside, zsys::File& f, std::string& name) {
    auto slash = beside.rfind('/');
    std::string dir = slash == std::string::npos ? "" : beside.substr(0, slash + 1);
    for (unsigned n = 0; n < 1000; ++n) {
        std::string cand = dir + "tempomf" + (n ? std::to_string(n) : std::string()) + ".$$$";
        if (f.create_new(cand)) {
            name = cand;
            return true;
        }
        if (!zsys::file_exists(cand)) return false;  // not a name clash: the folder refuses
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

    // The output replaces its file only when the run succeeds, and is
    // never the input, however it is spelled.
    std::string_view open_error = d.not_contiguous ? kErrOpenTemp : kErrOpenOutput;
    auto out_id = zsys::file_id(d.out_name);
    if (out_id && *out_id == d.in_id) fatal(d, open_error);
    if (d.not_contiguous) {
        if (!create_temporary(d.out_name, d.out_file, d.final_name)) fatal(d, kErrOpenTemp);
    } else {
        if (!create_temporary(d.out_name, d.out_file, d.stage_name)) fatal(d, kErrOpenTemp);
    }

    read_records(d);
}

int run_delvor(zsys::Console& console, const std::vector<std::string>& args) {
    int status = 0;
    try {
        Delvor d(console);
        try {
            delvor_main(d, args);
        } catch (const zsys::ExitRun& e) {
            status = e.status;
        } catch (const std::bad_alloc&) {
            console.write(kErrMemory);
            status = 1;
        } catch (const std::length_error&) {
            console.write(kErrMemory);
            status = 1;
        }
        if (status != 0) drop_temporaries(d);
    } catch (const std::bad_alloc&) {
        console.write(kErrMemory);
        status = 1;
    }
    return status;
}

int run_main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    zsys::StdConsole con;
    int status = run_delvor(con, args);
    con.flush();
    return status;
}

}  // namespace delvor

// Fuzz harness: a whole in-process conversion of a fuzzed absolute module
// with CodeView data (its $$TYPES and $$SYMBOLS bytes travel in PEDATA
// records, so they are fuzzed as well).
//
// Input: one selector byte, then the absolute module in.abs.  The
// selector's low 7 bits pick the controls; its bit 7 has the checksums of
// the module's records set right before the run.  Besides the sanitizers:
// the run ends with status 0 or 1; after status 0 the output must exist,
// and the strict test reader must decode it without a problem when it
// decodes the input so (under "noe nc" once the TYPDEFs that follow their
// modules are moved to the header); from a damaged input the converter
// copies what it does not convert, so then only the output's record
// framing and checksums must be right.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/sysio.h"
#include "debugconv/delvor.h"
#include "fuzz_util.h"
#include "oracle.h"
#include "support/omf_builder.h"

namespace {

struct Controls {
    std::vector<std::string> args;   // after the input name
    const char* out;                 // the output they name
    bool typdefs_behind;             // "noe nc": TYPDEFs follow their modules
};

const Controls kControls[] = {
    {{}, "in.omf", false},
    {{"noe", "nc"}, "in.omf", true},
    {{"uc", "cu"}, "in.omf", false},
    {{"ob", "ncl"}, "in.omf", false},
    {{"to", "x.omf", "cu", "ob"}, "x.omf", false},
    {{"NoOptionalExtra", "ConvertUnions", "notcontiguous"}, "in.omf", true},
    {{"debug"}, "in.omf", false},
    {{"uppercase", "oneblkdef", "nocodelabel", "to", "y.omf", "nc"}, "y.omf", false},
};
constexpr std::size_t kControlCount = sizeof(kControls) / sizeof(kControls[0]);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    zfuzz::absolute_paths(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zfuzz::WorkDir work;
    auto in = zfuzz::take_module(data, size, "in.abs");
    if (!in) return 0;
    const Controls& c = kControls[in->choice % kControlCount];
    std::vector<std::string> args{"in.abs"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    zsys::CaptureConsole con;
    const int status = delvor::run_delvor(con, args);
    if (status != 0 && status != 1) __builtin_trap();
    if (status == 0) {
        if (!std::filesystem::is_regular_file(c.out)) __builtin_trap();
        zfuzz::require_no_faults(c.out, zfuzz::converted_faults(in->rest, omftest::read_file(c.out), c.typdefs_behind));
    }
    return 0;
}

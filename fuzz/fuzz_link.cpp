// Fuzz harness: a whole in-process link on fuzzed inputs.
//
// Input: one selector byte, then up to three parts separated by kSep: the
// object file a.obj, a second module b.obj and a library c.lib.  The
// selector's low 7 bits pick the command (which files, which controls);
// its bit 7 has the checksums of the parts set right before the link.
// Besides the sanitizers, a link that ends with status 0 must have written
// linked modules that the strict test reader decodes without a problem.
#include <cstdint>
#include <string>
#include <vector>

#include <filesystem>

#include "common/sysio.h"
#include "support/linked_reader.h"
#include "fuzz_util.h"
#include "linker/linker.h"
#include "oracle.h"

namespace {

const char* const kCommands[] = {
    "a.obj",
    "a.obj, b.obj",
    "a.obj, b.obj, c.lib",
    "b.obj, a.obj TYPE PUBLICS SYMBOLS LINES COMMENTS PRINT(m.mp1)",
    "a.obj, b.obj INITCODE",
    "a.obj, b.obj OVERLAY",
    "a.obj PUBLICSONLY(b.obj)",
    "b.obj, c.lib NOCASE SORT",
    "a.obj, c.lib, b.obj SRCHEADER NAME(XYZ) TO out.lnk",
    "a.obj NOTYPE NOPRINT",
    "c.lib, a.obj",
    "a.obj, b.obj OVERLAY(OVA) ASSUMEROOT(b.obj)",
    "a.obj, b.obj NOCOMMENTS NOLINES NOSYMBOLS NOPUBLICS",
    "a.obj, b.obj ASSIGN(ABC(100H), DEF(2000H)) RENAMEGROUPS(DGROUP TO DG2)",
};
constexpr std::size_t kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    zfuzz::absolute_paths(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zfuzz::WorkDir work;
    auto in = zfuzz::take_selector(data, size);
    if (!in) return 0;
    auto parts = zfuzz::split_parts(in->rest.data(), in->rest.size());
    const char* names[] = {"a.obj", "b.obj", "c.lib"};
    for (std::size_t i = 0; i < 3; ++i) {
        zfuzz::Bytes file = i < parts.size() ? parts[i] : zfuzz::Bytes{};
        if (in->fix) zfuzz::fix_checksums(file);
        zfuzz::write_file(names[i], file);
    }
    zsys::CaptureConsole con;
    std::vector<std::string> args{kCommands[in->choice % kCommandCount]};
    int status = zollink::run_link(con, args);
    if (status != 0 && status != 2) __builtin_trap();
    if (status == 0) {
        for (const auto& e : std::filesystem::directory_iterator(".")) {
            if (e.path().extension() != ".lnk") continue;
            zfuzz::require_no_faults("linked module", omftest::read_linked_file(e.path().string()).problems);
        }
    }
    return 0;
}

// Fuzz harness: a whole in-process locate of a fuzzed linked module.
//
// Input: one selector byte, then the linked module in.lnk.  The selector's
// low 7 bits pick the command (which controls); its bit 7 has the
// checksums of the module's records set right before the run.  Besides the
// sanitizers: the run ends with status 0 or 1; after status 0 the absolute
// module out.abs must exist, the strict test reader must decode it without
// a problem and every enumerated data record must end in the segment it
// starts in (zfuzz::absmod_faults).
#include <cstdint>
#include <string>
#include <vector>

#include "common/sysio.h"
#include "fuzz_util.h"
#include "locator/mainloc.h"
#include "oracle.h"

namespace {

const char* const kCommands[] = {
    "in.lnk TO out.abs NOPRINT",
    "in.lnk TO out.abs",
    "in.lnk TO out.abs NOIC PRINT(m.mp2) SC(4)",
    "in.lnk TO out.abs BOOTSTRAP MAP SYMBOLS LINES PUBLICS COMMENTS",
    "in.lnk TO out.abs AD(SM(CODE(1000H)), CS(DATA(20000H))) OD(SM(CODE))",
    "in.lnk TO out.abs RS(0 TO 0FFFH, 30000H TO 3FFFFH) IC(400H)",
    "in.lnk TO out.abs PURGE NOCASE NOPRINT",
    "in.lnk TO out.abs ST(1000H, 10H) SS(CODE(+10H), DATA(-2)) NOWA",
    "in.lnk TO out.abs NAME(X) NOMAP NOLINES NOSYMBOLS NOPUBLICS NOCOMMENTS NOIC",
    "in.lnk TO out.abs AD(GR(DGROUP(30000H))) OD(CS(CODE(CODE), DATA)) ST(ENTRY)",
    "in.lnk TO out.abs SS(BSS(N 100H)) BS IC",
    "in.lnk TO out.abs OC(NOLINES) PC(NOSYMBOLS) AD(SM(STACK(9000H), DATA\\DATA(8000H)))",
};
constexpr std::size_t kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);

}  // namespace

// libFuzzer's path arguments made absolute, since each input runs in a private folder.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    zfuzz::absolute_paths(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zfuzz::WorkDir work;
    auto in = zfuzz::take_module(data, size, "in.lnk");
    if (!in) return 0;
    zsys::CaptureConsole con;
    const int status = vorne::run_vorne(con, {kCommands[in->choice % kCommandCount]});
    if (status != 0 && status != 1) __builtin_trap();
    if (status == 0) zfuzz::require_absmod("out.abs", true, false, in->rest);
    return 0;
}

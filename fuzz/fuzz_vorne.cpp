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
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/sysio.h"
#include "fuzz_util.h"
#include "locator/locator.h"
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

// What a locate leaves: status, console and the files it may write.
struct Outcome {
    int status = -1;
    std::string console;
    std::vector<zfuzz::Bytes> files;
    bool operator==(const Outcome&) const = default;
};

Outcome outcome(int status, const zsys::CaptureConsole& con) {
    Outcome o;
    o.status = status;
    o.console = con.out;
    for (const char* name : {"out.abs", "in.mp2", "m.mp2"}) {
        zfuzz::Bytes b;
        if (auto bytes = zsys::read_whole_file(name)) b = std::move(*bytes);
        o.files.push_back(std::move(b));
        std::filesystem::remove(name);
    }
    return o;
}

}  // namespace

// Paths made absolute; the print file's heading shows the time, the same for both runs.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    zfuzz::absolute_paths(argc, argv);
    setenv("SOURCE_DATE_EPOCH", "0", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zfuzz::WorkDir work;
    auto in = zfuzz::take_module(data, size, "in.lnk");
    if (!in) return 0;
    zsys::CaptureConsole con;
    const int status = vorne::run_vorne({kCommands[in->choice % kCommandCount]}, con);
    if (status != 0 && status != 1) __builtin_trap();
    if (status == 0) zfuzz::require_absmod("out.abs", true, false, in->rest);
    const Outcome alone = outcome(status, con);

    zsys::CaptureConsole con2;
    {
        vorne::Locator L(con2);
        L.piece_workers = 4;
        L.piece_min_bytes = 0;
        const int st = vorne::run_stages(L, {kCommands[in->choice % kCommandCount]}, vorne::LocStage::All);
        if (!(outcome(st, con2) == alone)) __builtin_trap();
    }
    return 0;
}

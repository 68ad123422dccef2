// Fuzz harness: the locator's command reader and control parsers.
//
// Input: parts separated by kSep: the command line, the text of the
// command file x.cmd, then console lines (one per remaining part).  The
// folder holds a small valid linked module, a.lnk (and a copy b.lnk).  No
// part may name another folder ('/' becomes '_').  A run ends with status
// 0 or 1; after status 0 the absolute module its command named (or the
// default one) must pass the strict test reader with every enumerated
// data record ending in its segment.  Other files are not read.
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/sysio.h"
#include "fixtures.h"
#include "fuzz_util.h"
#include "locator/locator.h"
#include "locator/mainloc.h"
#include "oracle.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    zfuzz::absolute_paths(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zfuzz::WorkDir work;
    zfuzz::CommandParts in = zfuzz::command_parts(data, size, 1);
    static const zfuzz::Bytes lnk = zfuzz::linked_ab();
    zfuzz::write_file("a.lnk", lnk);
    zfuzz::write_file("b.lnk", lnk);
    zfuzz::write_file("x.cmd", in.files[0]);
    zsys::CaptureConsole con;
    con.input = in.console;
    const std::vector<std::string>& args = in.args;
    // As run_vorne does, on a Locator of our own, so that the command's
    // output name can be asked afterwards.
    int status;
    std::optional<std::string> out_name;
    try {
        vorne::Locator L(con);
        status = vorne::run_stages(L, args, vorne::LocStage::All);
        out_name = L.cmd.out_name;
    } catch (const std::bad_alloc&) {
        status = 1;
    }
    if (status != 0 && status != 1) __builtin_trap();
    if (status == 0) {
        if (!out_name) __builtin_trap();
        zfuzz::require_absmod(*out_name, true);
    }
    return 0;
}

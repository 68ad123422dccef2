// Fuzz harness: the linker's command reader and control parsers.
//
// Input: parts separated by kSep: the command line, the text of the
// command file x.cmd, the text of y.cmd, then console lines (one per
// remaining part).  The folder holds two small valid modules a.obj and
// b.obj.  No part may name another folder ('/' becomes '_').  A run that
// ends with status 0 after reading a module must have written the linked
// module its command named (or the default one), and the strict test
// reader must decode it without a problem.  Other files (a print file
// named x.lnk, say) are not read.
#include <cstdint>
#include <string>
#include <vector>

#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>

#include "common/sysio.h"
#include "support/linked_reader.h"
#include "fuzz_util.h"
#include "linker/linker.h"
#include "linker/mainlnk.h"
#include "fixtures.h"
#include "oracle.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    zfuzz::absolute_paths(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zfuzz::WorkDir work;
    zfuzz::CommandParts in = zfuzz::command_parts(data, size, 2);
    static const zfuzz::Bytes a = zfuzz::module_a(), b = zfuzz::module_b();
    zfuzz::write_file("a.obj", a);
    zfuzz::write_file("b.obj", b);
    zfuzz::write_file("x.cmd", in.files[0]);
    zfuzz::write_file("y.cmd", in.files[1]);
    zsys::CaptureConsole con;
    con.input = in.console;
    const std::vector<std::string>& args = in.args;
    // As run_link does, on a Linker of our own, so that the command's
    // output name can be asked afterwards.
    int status;
    std::optional<std::string> out_name;
    bool any_module = false;
    try {
        zollink::Linker L(con);
        status = zollink::run_stages(L, args, zollink::LinkStage::All);
        out_name = L.cmd.out_name;
        any_module = !L.modules.empty();
    } catch (const std::bad_alloc&) {
        status = 2;
    }
    if (status != 0 && status != 1 && status != 2) __builtin_trap();
    if (status == 0 && any_module) {
        if (!out_name || !std::filesystem::is_regular_file(*out_name)) {
            std::fprintf(stderr, "no linked module written\n");
            __builtin_trap();
        }
        zfuzz::require_no_faults("linked module", omftest::read_linked_file(*out_name).problems);
    }
    return 0;
}

// Fuzz harness: the locator's command reader and control parsers.
//
// Input: parts separated by kSep: the command line, the text of the
// command file x.cmd, then console lines (one per remaining part).  The
// folder holds a small valid linked module, a.lnk (and a copy b.lnk).  No
// part may name another folder ('/' becomes '_').  A run ends with status
// 0 or 1; after status 0 the absolute module its command named (or the
// default one) must pass the strict test reader with every data record
// inside a segment.  Other files are not read.
#include <cstdint>
#include <cstdio>
#include <filesystem>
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
#include "support/omf_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zfuzz::enter_work_dir();
    zfuzz::clean_work_dir();
    static const zfuzz::Bytes lnk = zfuzz::linked_ab();
    zfuzz::write_file("a.lnk", lnk);
    zfuzz::write_file("b.lnk", lnk);
    auto parts = zfuzz::split_parts(data, size);
    for (auto& p : parts)
        for (auto& c : p)
            if (c == '/' || c == '\\') c = '_';
    auto text = [&](std::size_t i) {
        return i < parts.size() ? std::string(parts[i].begin(), parts[i].end()) : std::string();
    };
    zfuzz::write_file("x.cmd", text(1));
    zsys::CaptureConsole con;
    for (std::size_t i = 2; i < parts.size(); ++i) con.input.push_back(text(i));
    std::vector<std::string> args;
    if (!parts[0].empty()) args.push_back(text(0));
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
        if (!out_name || !std::filesystem::is_regular_file(*out_name)) {
            std::fprintf(stderr, "status 0 without its absolute module\n");
            __builtin_trap();
        }
        const auto faults = zfuzz::absmod_faults(omftest::read_file(*out_name), true);
        for (const auto& f : faults) std::fprintf(stderr, "absolute module: %s\n", f.c_str());
        if (!faults.empty()) __builtin_trap();
    }
    return 0;
}

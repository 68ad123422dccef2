// Fuzz harness: the linker's command reader and control parsers.
//
// Input: parts separated by kSep: the command line, the text of the
// command file x.cmd, the text of y.cmd, then console lines (one per
// remaining part).  The folder holds two small valid modules a.obj and
// b.obj.  No part may name another folder ('/' becomes '_').  A run that
// ends with status 0 must leave linked modules (*.lnk) that the strict
// test reader decodes without a problem.
#include <cstdint>
#include <string>
#include <vector>

#include <cstdio>
#include <filesystem>

#include "common/sysio.h"
#include "support/linked_reader.h"
#include "fuzz_util.h"
#include "linker/linker.h"
#include "fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zfuzz::enter_work_dir();
    zfuzz::clean_work_dir();
    static const zfuzz::Bytes a = zfuzz::module_a(), b = zfuzz::module_b();
    zfuzz::write_file("a.obj", a);
    zfuzz::write_file("b.obj", b);
    auto parts = zfuzz::split_parts(data, size);
    for (auto& p : parts)
        for (auto& c : p)
            if (c == '/' || c == '\\') c = '_';
    auto text = [&](std::size_t i) {
        return i < parts.size() ? std::string(parts[i].begin(), parts[i].end()) : std::string();
    };
    zfuzz::write_file("x.cmd", text(1));
    zfuzz::write_file("y.cmd", text(2));
    zsys::CaptureConsole con;
    for (std::size_t i = 3; i < parts.size(); ++i) con.input.push_back(text(i));
    std::vector<std::string> args;
    if (!parts[0].empty()) args.push_back(text(0));
    int status = zollink::run_link(con, args);
    if (status != 0 && status != 1 && status != 2) __builtin_trap();
    if (status == 0) {
        for (const auto& e : std::filesystem::directory_iterator(".")) {
            if (e.path().extension() != ".lnk" || !e.is_regular_file()) continue;
            omftest::LinkedModule lm = omftest::read_linked_file(e.path().string());
            if (lm.ok()) continue;
            for (const auto& p : lm.problems) std::fprintf(stderr, "linked module: %s\n", p.c_str());
            __builtin_trap();
        }
    }
    return 0;
}

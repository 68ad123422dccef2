// Test helper for the linker's entry tests: a Linker on a captured console,
// run up to a chosen stage, with object files made in a temporary folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/sysio.h"
#include "linker/linker.h"
#include "linker/mainlnk.h"
#include "support/omf_builder.h"

namespace lnktest {

using omftest::Bytes;
using omftest::Rec;

struct LinkRun {
    zsys::CaptureConsole con;
    zollink::Linker L{con};
    int status = -1;

    // Runs `command` (one command line) up to `stop`.
    int go(const std::string& command, zollink::LinkStage stop = zollink::LinkStage::FirstPass) {
        std::vector<std::string> args;
        if (!command.empty()) args.push_back(command);
        status = zollink::run_stages(L, args, stop);
        return status;
    }
    bool said(const std::string& text) const { return con.out.find(text) != std::string::npos; }
    int warning_count(int n) const {
        int k = 0;
        for (const auto& w : L.msg.warnings()) k += w.number == n ? 1 : 0;
        return k;
    }
};

// A folder of object files for one test, made the current folder while
// the test runs: commands name the files without a path (the temporary
// folder's own name holds "-", which the command language splits at).
struct Folder {
    std::string dir;
    std::filesystem::path saved;
    explicit Folder(const std::string& tag)
        : dir(omftest::temp_dir(tag)), saved(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~Folder() { std::filesystem::current_path(saved); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string path(const std::string& name) const { return name; }
    // Writes a file made of the given records.
    std::string put(const std::string& name, const std::vector<Bytes>& recs) const {
        omftest::Image img;
        for (const Bytes& r : recs) img.add(r);
        omftest::write_file(path(name), img.data);
        return path(name);
    }
    std::string put_raw(const std::string& name, const Bytes& data) const {
        omftest::write_file(path(name), data);
        return path(name);
    }
};

// The smallest module: a header and its end.
inline std::vector<Bytes> tiny_module(const std::string& name) {
    return {omftest::theadr(name), omftest::modend_plain()};
}

}  // namespace lnktest

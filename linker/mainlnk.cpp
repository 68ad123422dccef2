#include "linker/mainlnk.h"

#include "linker/linker.h"

namespace zollink {

Linker::Linker(zsys::Console& console)
    : con(console), prn(zc::Flavor::Linker), msg(zc::Flavor::Linker, console, prn),
      in(zc::Flavor::Linker), out(zc::Flavor::Linker),
      cmd(zc::Flavor::Linker, console, msg) {}

int run_link(zsys::Console&, const std::vector<std::string>&) { return 0; }

int run_main(int argc, char** argv) {
    zsys::StdConsole con;
    std::vector<std::string> args(argv + 1, argv + argc);
    return run_link(con, args);
}

}  // namespace zollink

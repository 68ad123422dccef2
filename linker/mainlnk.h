// The linker's entry: one run from the invocation arguments to the exit
// status.
#pragma once

#include <string>
#include <vector>

namespace zsys {
class Console;
}

namespace zollink {

struct Linker;

// How far a run goes; tests stop after the command or after the first pass
// and look at the Linker's state.
enum class LinkStage { Command, FirstPass, All };

// The steps of a run on a given Linker, up to `stop`; an error ends the
// run early.  Returns the exit status (0, 1 for the withdrawn controls, 2
// for every error).
int run_stages(Linker& L, const std::vector<std::string>& args, LinkStage stop);

// Reads the command, then every input file in command order (lnk_p1).
void lnk_command(Linker& L, const std::vector<std::string>& args);
void lnk_first_pass(Linker& L);

// Program entry of the zollink executable.
int run_main(int argc, char** argv);

}  // namespace zollink

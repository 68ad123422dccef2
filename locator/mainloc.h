// The locator's entry: one run from the invocation arguments to the exit
// status, and the staged form of it that tests use.
#pragma once

#include <string>
#include <vector>

namespace zsys {
class Console;
}

namespace vorne {

struct Locator;

// How far a run goes; tests stop after a stage and look at the Locator.
enum class LocStage { Command, FirstPass, Locate, All };

// The steps of a run on a given Locator, up to `stop`; an error ends the
// run early.  Returns the exit status (0, or 1 for every error).
int run_stages(Locator& L, const std::vector<std::string>& args, LocStage stop);

// A whole run (loc_main) on its own Locator.
int run_vorne(zsys::Console& console, const std::vector<std::string>& args);

// Program entry of the vorne executable.
int run_main(int argc, char** argv);

}  // namespace vorne

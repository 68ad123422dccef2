// Absolute-module output: the stage entry.
#include "locator/absmod.h"
#include "locator/locator.h"

namespace vorne {

void out_module(Locator&) {}

}  // namespace vorne

// The locator's print file.
#include "locator/printfile.h"
#include "locator/locator.h"

namespace vorne {

void print_file(Locator&) {}

}  // namespace vorne

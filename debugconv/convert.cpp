// CodeView conversion.
#include "debugconv/convert.h"
#include "debugconv/delvor.h"

namespace delvor {}  // namespace delvor

#pragma once

#include "linker/records.h"

namespace zollink {

struct Linker;

struct PrintState {
};

}  // namespace zollink

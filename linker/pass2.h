#pragma once

#include "linker/records.h"

namespace zollink {

struct Linker;

struct Pass2State {
};

}  // namespace zollink

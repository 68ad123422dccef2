#pragma once

#include "linker/records.h"

namespace zollink {

struct Linker;

struct SymState {
};

}  // namespace zollink

#pragma once

#include "linker/records.h"

namespace zollink {

struct Linker;

struct TypeState {
};

}  // namespace zollink

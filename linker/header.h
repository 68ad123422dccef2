#pragma once

#include "linker/records.h"

namespace zollink {

struct Linker;

struct HeaderState {
};

}  // namespace zollink

// The shared modules are built once and run with the settings of the
// program that uses them.
#pragma once

namespace zc {

enum class Flavor { Linker, Locator };

}  // namespace zc

#include "hexconv/hexconv.h"
namespace tulma {
int run_main(int, char**) { return 0; }
}

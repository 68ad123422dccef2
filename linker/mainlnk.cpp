#include "linker/mainlnk.h"
namespace zollink {
int run_main(int, char**) { return 0; }
}

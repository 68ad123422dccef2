// ZOLLINK entry point: everything lives in the library.
#include "linker/mainlnk.h"

int main(int argc, char** argv) { return zollink::run_main(argc, argv); }

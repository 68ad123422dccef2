// VORNE entry point: everything lives in the library.
#include "locator/mainloc.h"

int main(int argc, char** argv) { return vorne::run_main(argc, argv); }

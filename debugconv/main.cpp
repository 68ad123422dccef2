// DELVOR entry point: everything lives in the library.
#include "debugconv/delvor.h"

int main(int argc, char** argv) { return delvor::run_main(argc, argv); }

// TULMA entry point: everything lives in the library.
#include "hexconv/hexconv.h"

int main(int argc, char** argv) { return tulma::run_main(argc, argv); }

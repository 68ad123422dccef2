#pragma once
namespace tulma {
int run_main(int argc, char** argv);
}

#pragma once
namespace zollink {
int run_main(int argc, char** argv);
}

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/host.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return brenlow::cli::Run(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}

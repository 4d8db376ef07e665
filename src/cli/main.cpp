#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/host.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // Answered before the command line parser: the version needs nothing of
  // the host, and a script asking for it gets it whatever the commands are.
  if (args.size() == 2 && (args[1] == "--version" || args[1] == "version")) {
    std::cout << "brenlow " BRENLOW_VERSION "\n";
    return 0;
  }
  return brenlow::cli::Run(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}

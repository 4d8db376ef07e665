#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/host.h"

namespace {

// What was written must have reached its file: a full disk or a closed
// pipe is a failure a script has to see, not a status 0 over lost output.
int FinishOutput(int status) {
  errno = 0;
  std::cout.flush();
  const bool out_failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const int out_error = errno;
  if (out_failed) {
    std::cerr << "brenlow: cannot write to standard output"
              << (out_error != 0 ? std::string(": ") + std::strerror(out_error) : std::string()) << '\n';
  }
  std::cerr.flush();
  const bool err_failed = !std::cerr || std::fflush(stderr) != 0 || std::ferror(stderr) != 0;
  return out_failed || err_failed ? brenlow::cli::kExitFailed : status;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit (ulimit -f) a write then fails with EFBIG, and
  // the save fails as on a full disk (its temporary removed, the old file
  // kept) instead of the kernel killing the program halfway.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  // Answered before the command line parser: the version needs nothing of
  // the host, and a script asking for it gets it whatever the commands are.
  if (args.size() == 2 && (args[1] == "--version" || args[1] == "version")) {
    std::cout << "brenlow " BRENLOW_VERSION "\n";
    return FinishOutput(0);
  }
  return FinishOutput(brenlow::cli::Run(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1));
}

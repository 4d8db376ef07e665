// Runs a program with its stderr on a pseudo-terminal or on a file, as a
// user's shell or a script would.
#ifndef BRENLOW_TESTS_CLI_CHILD_PROCESS_H_
#define BRENLOW_TESTS_CLI_CHILD_PROCESS_H_

#include <filesystem>
#include <string>
#include <vector>

namespace brenlow::cli::test {

struct ProgramOutput {
  int exit_code = -1;  // -1: did not start or did not exit normally
  std::string out;
  std::string err;
};

// stdout to a pipe, stderr to the slave side of a fresh pseudo-terminal.
ProgramOutput RunWithStderrOnTerminal(const std::vector<std::string>& argv);
// stdout to a pipe, stderr to `file`.
ProgramOutput RunWithStderrOnFile(const std::vector<std::string>& argv, const std::filesystem::path& file);

}  // namespace brenlow::cli::test

#endif  // BRENLOW_TESTS_CLI_CHILD_PROCESS_H_

// Runs a program with its stderr on a pseudo-terminal or on a file, as a
// user's shell or a script would.
#ifndef BRENLOW_TESTS_CLI_CHILD_PROCESS_H_
#define BRENLOW_TESTS_CLI_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace brenlow::cli::test {

struct ProgramOutput {
  int exit_code = -1;  // -1: did not start or did not exit normally
  int signal = 0;      // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// stdout to a pipe, stderr to the slave side of a fresh pseudo-terminal.
ProgramOutput RunWithStderrOnTerminal(const std::vector<std::string>& argv);
// stdout to a pipe, stderr to `file`.
ProgramOutput RunWithStderrOnFile(const std::vector<std::string>& argv, const std::filesystem::path& file);

// A program running with stderr on a pseudo-terminal, for a test that acts
// while it runs. Every wait is bounded; whatever still runs at the end is
// killed.
class RunningProgram {
 public:
  explicit RunningProgram(const std::vector<std::string>& argv);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Reads the output until `condition` holds, testing it every millisecond;
  // false when the program ends or `limit` passes first.
  bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);
  // WaitFor stderr to hold `text`.
  bool WaitForErr(const std::string& text, std::chrono::milliseconds limit);
  void Signal(int signal);
  // Waits for the end, at most `limit` (then kills it: exit_code stays -1);
  // the whole output.
  ProgramOutput Finish(std::chrono::milliseconds limit);

 private:
  // Reads what is there, waiting at most until `until`; false once both
  // outputs have ended.
  bool Read(std::chrono::steady_clock::time_point until);

  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  ProgramOutput output_;
};

}  // namespace brenlow::cli::test

#endif  // BRENLOW_TESTS_CLI_CHILD_PROCESS_H_

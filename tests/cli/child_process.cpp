/*
 * Spawns a program with stdout on a pipe and stderr on a pseudo-terminal or a file, and collects
 * its output and how it ended. Start does the spawning for both ways and takes over the stderr
 * descriptor, even when it fails. RunningProgram polls pipe and terminal together, so that neither
 * fills up and blocks the child; WaitFor and Finish both gather output through Read, which sets a
 * descriptor to -1 at its end. Finish reaps the child, and the destructor calls it if no one has.
 */
#include "cli/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

extern char** environ;

namespace brenlow::cli::test {

namespace {

using Clock = std::chrono::steady_clock;

// Starts argv with stdout on a fresh pipe (its read end in *out_read) and
// stderr on `err_target`, which is closed here; `err_read`, if any, is the
// parent's end of stderr. The pid, or -1.
pid_t Start(const std::vector<std::string>& argv, int err_target, int err_read, int* out_read) {
  int out_pipe[2];
  if (::pipe(out_pipe) != 0) {
    ::close(err_target);
    return -1;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_target, STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  if (err_read >= 0) posix_spawn_file_actions_addclose(&actions, err_read);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  // The parent's copies of the writing ends are closed next, whether or not the spawn worked;
  // while one stayed open, reading would never reach the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_target);
  if (rc != 0) {
    ::close(out_pipe[0]);
    return -1;
  }
  *out_read = out_pipe[0];
  return pid;
}

// A fresh pseudo-terminal in raw mode: the line discipline would turn "\n"
// into "\r\n". False when there is none.
bool OpenTerminal(int* master, int* slave) {
  struct winsize size = {24, 200, 0, 0};
  if (::openpty(master, slave, nullptr, nullptr, &size) != 0) return false;
  struct termios mode;
  if (::tcgetattr(*slave, &mode) == 0) {
    ::cfmakeraw(&mode);
    ::tcsetattr(*slave, TCSANOW, &mode);
  }
  return true;
}

}  // namespace

RunningProgram::RunningProgram(const std::vector<std::string>& argv) {
  int master = -1, slave = -1;
  if (!OpenTerminal(&master, &slave)) return;
  pid_ = Start(argv, slave, master, &out_fd_);
  if (pid_ < 0) {
    ::close(master);
    return;
  }
  err_fd_ = master;
}

RunningProgram::~RunningProgram() {
  if (pid_ > 0) Finish(std::chrono::milliseconds(0));
}

bool RunningProgram::Read(Clock::time_point until) {
  // A stream that has ended keeps its slot with descriptor -1, which poll ignores, leaving revents
  // at 0.
  struct pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  std::string* sinks[2] = {&output_.out, &output_.err};
  int* owners[2] = {&out_fd_, &err_fd_};
  if (out_fd_ < 0 && err_fd_ < 0) return false;
  // A deadline already passed becomes 0 below, since a negative timeout would make poll wait
  // without end.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  if (::poll(fds, 2, static_cast<int>(left > 0 ? left : 0)) <= 0) return true;
  char buf[4096];
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
    if (n > 0) {
      sinks[i]->append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      // A pty master reports EIO once the last slave is closed.
      ::close(*owners[i]);
      *owners[i] = -1;
    }
  }
  return out_fd_ >= 0 || err_fd_ >= 0;
}

bool RunningProgram::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (!condition()) {
    // A Read that returns false has added no text, because a stream that gave data stays open, so
    // the output needs no further test.
    if (Clock::now() >= until || !Read(std::min(until, Clock::now() + std::chrono::milliseconds(1)))) return false;
  }
  return true;
}

bool RunningProgram::WaitForErr(const std::string& text, std::chrono::milliseconds limit) {
  return WaitFor([&] { return output_.err.find(text) != std::string::npos; }, limit);
}

void RunningProgram::Signal(int signal) {
  // Without this check a pid of -1 would make kill signal every process the user may signal.
  if (pid_ > 0) ::kill(pid_, signal);
}

ProgramOutput RunningProgram::Finish(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return output_;
  const auto until = Clock::now() + limit;
  // Output is drained before the wait, because a child blocked on a full pipe would never exit.
  while (Clock::now() < until && Read(until)) {
  }
  int status = 0;
  pid_t ended = ::waitpid(pid_, &status, WNOHANG);
  // Both streams can end before the process does, so it is asked for every 5 ms until the limit.
  while (ended == 0 && Clock::now() < until) {
    ::usleep(5000);
    ended = ::waitpid(pid_, &status, WNOHANG);
  }
  // After a kill from here exit_code and signal keep their initial values, so `signal` is set only
  // when something else ended the program.
  if (ended != pid_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  } else if (WIFEXITED(status)) {
    output_.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    output_.signal = WTERMSIG(status);
  }
  pid_ = -1;
  for (int* fd : {&out_fd_, &err_fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  return output_;
}

ProgramOutput RunWithStderrOnTerminal(const std::vector<std::string>& argv) {
  RunningProgram program(argv);
  return program.Finish(std::chrono::minutes(2));
}

ProgramOutput RunWithStderrOnFile(const std::vector<std::string>& argv, const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return {};
  ProgramOutput result;
  int out_fd = -1;
  const pid_t pid = Start(argv, fd, -1, &out_fd);
  if (pid > 0) {
    char buf[4096];
    ssize_t n;
    // An interrupted read is tried again; only the end of the pipe or another error stops the
    // loop.
    while ((n = ::read(out_fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) result.out.append(buf, static_cast<size_t>(n));
    }
    ::close(out_fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  result.err = s.str();
  return result;
}

}  // namespace brenlow::cli::test

#include "cli/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

extern char** environ;

namespace brenlow::cli::test {

namespace {

// Reads both descriptors until each has ended (a pty master reports EIO once
// the last slave is closed).
void Drain(int out_fd, int err_fd, ProgramOutput& result) {
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = err_fd >= 0 ? 2 : 1;
  if (err_fd < 0) fds[1].fd = -1;
  char buf[4096];
  while (open_count > 0) {
    if (::poll(fds, 2, 120000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

ProgramOutput Spawn(const std::vector<std::string>& argv, int err_target, int err_read) {
  ProgramOutput result;
  int out_pipe[2];
  if (::pipe(out_pipe) != 0) return result;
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
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_target);
  if (rc == 0) {
    Drain(out_pipe[0], err_read, result);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  }
  ::close(out_pipe[0]);
  if (err_read >= 0) ::close(err_read);
  return result;
}

}  // namespace

ProgramOutput RunWithStderrOnTerminal(const std::vector<std::string>& argv) {
  int master = -1, slave = -1;
  struct winsize size = {24, 200, 0, 0};
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {};
  // Raw output: the line discipline would turn "\n" into "\r\n".
  struct termios mode;
  if (::tcgetattr(slave, &mode) == 0) {
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
  }
  return Spawn(argv, slave, master);
}

ProgramOutput RunWithStderrOnFile(const std::vector<std::string>& argv, const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return {};
  ProgramOutput result = Spawn(argv, fd, -1);
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  result.err = s.str();
  return result;
}

}  // namespace brenlow::cli::test

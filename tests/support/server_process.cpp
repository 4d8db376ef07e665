/*
 * Runs a throwaway database server from a recipe and sees that it goes when the test process does.
 * StartServer makes the folder and forks a watchdog, which prepares the data, starts the server as
 * its own child and reports the port or an error through the status pipe. The watchdog then waits
 * on the lifeline pipe: a restart byte starts the server anew, and the end of the pipe, from
 * StopServer or the death of the test process, makes it stop the server and remove the folder.
 * SharedServer keeps one server per backend until exit; OwnServer ties one to an object.
 */
#include "server_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace brenlow::test {
namespace {

using Clock = std::chrono::steady_clock;

// A loopback port below the kernel's ephemeral range (32768 and up on Linux),
// so that the many client connections of parallel tests, whose local ports
// come from that range, cannot take it between our check and the server's bind.
int FreeLoopbackPort() {
  // The pid in the seed keeps processes that start together apart even if random_device gives them
  // the same value.
  static std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  std::uniform_int_distribution<int> range(20000, 32000);
  for (int tries = 0; tries < 100; ++tries) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int port = range(pick);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Only a probe: the port is free again after the close, and another process may take it before
    // the server binds. InitAndStart tries another port then.
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (free) return port;
  }
  return 0;
}

// Removes files and empty folders alike. A nonzero result makes nftw end the walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// FTW_DEPTH visits a folder after its contents, so it is empty when its turn comes; FTW_PHYS
// removes a symbolic link itself instead of following it.
void RemoveTree(const std::string& dir) {
  ::nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Polls, since waitpid has no time limit of its own. The pid must be a child of the calling
// process. After true it has been reaped, and its number must not be signalled or waited for
// again.
bool WaitExit(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (::waitpid(pid, status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Takes up to 15 seconds before the kill, and returns with the child reaped. The caller first
// continues a frozen server, which could not act on the stop signal.
void Shutdown(pid_t pid, int stop_signal) {
  // The clean shutdown first; the folder is thrown away, so SIGQUIT and then
  // a kill are only fallbacks.
  ::kill(pid, stop_signal);
  if (WaitExit(pid, std::chrono::seconds(10))) return;
  ::kill(pid, SIGQUIT);
  if (WaitExit(pid, std::chrono::seconds(5))) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// An empty error means that server and port are valid.
struct StartResult {
  pid_t server = -1;
  int port = 0;
  std::string error;
};

// Prepares the data once, then tries up to ten ports. Only a server that exits by itself leads to
// another try; one that hangs for 30 seconds is shut down and reported.
StartResult InitAndStart(const ServerRecipe& recipe, const std::string& dir) {
  StartResult r;
  const std::string log = dir + "/server.log";
  r.error = recipe.init(dir, log);
  if (!r.error.empty()) return r;
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int port = FreeLoopbackPort();
    if (port == 0) {
      r.error = "no free loopback port";
      return r;
    }
    const pid_t pid = Spawn(recipe.command(dir, port), log, recipe.as);
    const auto end = Clock::now() + std::chrono::seconds(30);
    bool exited = false;
    while (Clock::now() < end) {
      // Looked at before readiness, so that a server already dead is not taken for ready by what
      // it left in the folder.
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        exited = true;
        break;
      }
      if (recipe.ready(dir)) {
        r.server = pid;
        r.port = port;
        r.error.clear();  // an earlier attempt's, whose port was taken
        return r;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!exited) {
      Shutdown(pid, recipe.stop_signal);
      r.error = recipe.name + " did not become ready in 30 s: " + Tail(log);
      return r;
    }
    r.error = recipe.name + " exited at start: " + Tail(log);  // perhaps the port was taken: retry
  }
  // Reached after ten exits, with the last one's reason in the error.
  return r;
}

// Collects the numbers first and closes them afterwards: closing during the walk could hit the
// descriptor that readdir is reading from.
void CloseAllBut(std::initializer_list<int> keep) {
  std::vector<int> fds;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(dir)) {
      const int fd = std::atoi(e->d_name);
      if (fd > 2 && std::find(keep.begin(), keep.end(), fd) == keep.end()) fds.push_back(fd);
    }
    ::closedir(dir);  // its own descriptor is in the list and fails to close: harmless
  }
  for (int fd : fds) ::close(fd);
}

// What the test writes on the lifeline to have the server started again.
constexpr char kRestart = 'R';

// Ends whatever is left of the server (a test may have killed or frozen
// it) and starts it again on its folder and port; its new pid. Whether it
// takes connections again the caller finds out by connecting.
pid_t Restart(const ServerRecipe& recipe, const std::string& dir, pid_t server, int port) {
  // The list is complete before the first kill. Once a postmaster is dead its children get another
  // parent and could no longer be found through it.
  if (recipe.processes) {
    for (pid_t pid : recipe.processes(dir)) {
      ::kill(pid, SIGCONT);
      ::kill(pid, SIGKILL);
    }
  }
  ::kill(server, SIGCONT);
  ::kill(server, SIGKILL);
  ::waitpid(server, nullptr, 0);
  // The same port keeps the connection strings already handed out valid.
  return Spawn(recipe.command(dir, port), dir + "/server.log", recipe.as);
}

// The watchdog: never returns.
[[noreturn]] void Watchdog(int status_fd, int lifeline_fd, const ServerRecipe& recipe,
                           const std::string& dir) {
  ::setsid();
  // Hold nothing else of the test process: an earlier server's lifeline kept
  // open here would keep that server alive as long as this one.
  CloseAllBut({status_fd, lifeline_fd});
  // Let go of the test's output pipes, so that whoever reads them sees the
  // end when the test process ends.
  if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  const StartResult r = InitAndStart(recipe, dir);
  // Port 23456 gives "OK 23456"; StartServer skips three characters to reach the number, and four
  // to reach the text after "ERR ".
  const std::string report = r.error.empty() ? "OK " + std::to_string(r.port) + "\n" : "ERR " + r.error + "\n";
  [[maybe_unused]] ssize_t written = ::write(status_fd, report.data(), report.size());
  ::close(status_fd);
  if (r.error.empty()) {
    pid_t server = r.server;
    char byte;
    for (;;) {
      // Blocks until a byte comes or the last write end is closed, which the kernel also does when
      // the test process is killed. An interrupted read is simply repeated.
      const ssize_t n = ::read(lifeline_fd, &byte, 1);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
      if (n == 1 && byte == kRestart) server = Restart(recipe, dir, server, r.port);
    }
    // A test that ended while it had the server frozen leaves it stopped: it
    // must run again to shut down.
    ::kill(server, SIGCONT);
    // The children may be frozen too, and a postmaster waits for them before it exits.
    if (recipe.processes) {
      for (pid_t pid : recipe.processes(dir)) ::kill(pid, SIGCONT);
    }
    Shutdown(server, recipe.stop_signal);
  }
  // Also runs after a failed start, so StartServer leaves the folder alone once the watchdog
  // exists.
  RemoveTree(dir);
  ::_exit(0);
}

}  // namespace

// Returns the child's pid, or -1 when fork fails. The child never returns: it becomes the program,
// or exits with 126 when the user switch fails and 127 when execv does. args[0] must be a path, as
// execv does not search PATH.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log, const RunAs& as) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Opened before the user switch, with the caller's rights; the descriptor stays writable
  // afterwards.
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (out >= 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
  }
  const int null = ::open("/dev/null", O_RDONLY);
  if (null >= 0) ::dup2(null, 0);
  // Groups first and the user last: without root's rights the process could no longer change its
  // groups.
  if (as.switch_user &&
      (::setgroups(0, nullptr) != 0 || ::setgid(as.gid) != 0 || ::setuid(as.uid) != 0)) {
    ::_exit(126);
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// An empty string means success; anything else is the reason.
std::string RunToEnd(const std::vector<std::string>& args, const std::string& log, const RunAs& as) {
  const pid_t pid = Spawn(args, log, as);
  int status = 0;
  // Preparing a data folder takes a second or two; a minute means it hangs.
  if (!WaitExit(pid, std::chrono::seconds(60), &status)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return args[0] + " did not finish in 60 s: " + Tail(log);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  // Spawn's own exit codes: the program never ran, so the log has nothing to tell.
  if (WIFEXITED(status) && WEXITSTATUS(status) >= 126) return "cannot run " + args[0] + " as the server's user";
  return args[0] + " failed: " + Tail(log);
}

bool WritePrivateFile(const std::string& path, const std::string& text, const RunAs& as) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A short write counts as a failure, and the file changes owner only once the text is complete.
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                  (!as.switch_user || ::fchown(fd, as.uid, as.gid) == 0);
  ::close(fd);
  return ok;
}

std::string Tail(const std::string& log) {
  std::ifstream in(log);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  // The end of the log, where the cause of a failure usually stands. Newlines become blanks below
  // to keep the reason on one line.
  if (text.size() > 600) text = text.substr(text.size() - 600);
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Two digits per byte: 0xa7 gives "a7", and 16 bytes give 32 characters. Hex digits need no
// quoting in SQL or in a connection string.
std::string RandomHex(size_t bytes) {
  std::ifstream in("/dev/urandom", std::ios::binary);
  std::string out;
  static const char* kHex = "0123456789abcdef";
  for (size_t i = 0; i < bytes; ++i) {
    const auto c = static_cast<unsigned char>(in.get());
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string OdbcDriver(const char* variable, const char* fallback) {
  const char* driver = std::getenv(variable);
  // A variable that is set but empty counts as unset.
  return driver && *driver ? driver : fallback;
}

std::string FindProgram(const std::vector<std::string>& folders, const std::string& program) {
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + program;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// Blocks until the watchdog reports. Until the fork succeeds, this function removes the folder on
// failure; after that the watchdog does.
bool StartServer(const ServerRecipe& recipe, Running& r, std::string* why_not) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + recipe.prefix + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    *why_not = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return false;
  }
  const std::string dir = pattern;
  if (recipe.as.switch_user && ::chown(dir.c_str(), recipe.as.uid, recipe.as.gid) != 0) {
    *why_not = "cannot hand the temporary folder to the " + recipe.name +
               " server's user: " + std::strerror(errno);
    RemoveTree(dir);
    return false;
  }
  int status[2], lifeline[2];
  // O_CLOEXEC keeps the pipe ends out of the server program. If it held the status pipe's write
  // end, the read loop below would not end while the server runs.
  if (::pipe2(status, O_CLOEXEC) != 0 || ::pipe2(lifeline, O_CLOEXEC) != 0) {
    *why_not = "cannot make a pipe";
    RemoveTree(dir);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(status[0]);
    ::close(lifeline[1]);
    Watchdog(status[1], lifeline[0], recipe, dir);
  }
  ::close(status[1]);
  ::close(lifeline[0]);
  if (pid < 0) {
    ::close(status[0]);
    ::close(lifeline[1]);
    *why_not = "cannot fork the server watchdog";
    RemoveTree(dir);
    return false;
  }
  r.watchdog = pid;
  r.lifeline = lifeline[1];
  std::string report;
  char buf[256];
  ssize_t n;
  // Reads until the watchdog closes its end or dies. That end is seen only because this process
  // has closed its own copy of status[1].
  while ((n = ::read(status[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) report.append(buf, static_cast<size_t>(n));
  }
  ::close(status[0]);
  if (report.rfind("OK ", 0) != 0) {
    *why_not = report.empty() ? "the server watchdog died" : report.substr(4);
    while (!why_not->empty() && why_not->back() == '\n') why_not->pop_back();
    StopServer(r);
    return false;
  }
  r.dir = dir;
  r.processes = recipe.processes;
  r.server = recipe.login;
  r.server.host = "127.0.0.1";
  r.server.port = std::atoi(report.c_str() + 3);
  return true;
}

// Closing the lifeline is the whole request; the wait lasts until the watchdog has stopped the
// server and removed the folder. The -1 makes a second call do nothing.
void StopServer(Running& r) {
  if (r.lifeline >= 0) {
    ::close(r.lifeline);
    r.lifeline = -1;
    ::waitpid(r.watchdog, nullptr, 0);
  }
}

namespace {

struct Shared {
  std::once_flag once;
  bool ok = false;
  std::string why_not;
  Running running;
};

// One per server backend; outlives static destructors on purpose.
Shared& State(Backend backend) {
  static Shared* postgres = new Shared();
  static Shared* mariadb = new Shared();
  return backend == Backend::kMariaDb ? *mariadb : *postgres;
}

// Called once for both backends; StopServer passes over one whose lifeline is negative.
void StopAtExit() {
  StopServer(State(Backend::kPostgres).running);
  StopServer(State(Backend::kMariaDb).running);
}

}  // namespace

// Values go in unescaped, so none may hold a semicolon or a closing brace.
std::string DatabaseServer::ConnectionString(std::string_view database) const {
  return "Driver={" + odbc_driver + "};Server=" + host + ";Port=" + std::to_string(port) +
         ";Database=" + std::string(database) + ";Uid=" + user + ";Pwd=" + password + ";";
}

// Every backend but MariaDB gets the PostgreSQL server, so SQLite must be sorted out before the
// call, as TestDatabase::Create does.
const DatabaseServer* SharedServer(Backend backend, std::string* why_not) {
  Shared& s = State(backend);
  // Threads that arrive meanwhile wait for the result. A failure is kept as well: later calls get
  // the same reason without a new try.
  std::call_once(s.once, [&] {
    s.ok = backend == Backend::kMariaDb ? StartMariaDb(s.running, &s.why_not) : StartPostgres(s.running, &s.why_not);
    static std::once_flag at_exit;
    if (s.ok) std::call_once(at_exit, [] { std::atexit(StopAtExit); });
  });
  if (!s.ok) {
    if (why_not) *why_not = s.why_not;
    return nullptr;
  }
  return &s.running.server;
}

}  // namespace brenlow::test

namespace brenlow::test {

OwnServer::OwnServer() : running_(new Running()) {}

OwnServer::~OwnServer() { StopServer(*running_); }

std::unique_ptr<OwnServer> OwnServer::Start(Backend backend, std::string* why_not) {
  std::unique_ptr<OwnServer> own(new OwnServer());
  // For SQLite the comma expression stores the reason and yields false.
  const bool started = backend == Backend::kMariaDb ? StartMariaDb(*own->running_, why_not)
                       : backend == Backend::kPostgres ? StartPostgres(*own->running_, why_not)
                                                       : (*why_not = "SQLite has no server", false);
  if (!started) return nullptr;
  return own;
}

const DatabaseServer& OwnServer::server() const { return running_->server; }

void OwnServer::Restart() {
  // Only asks: the watchdog does the work, so the old server may still answer for a moment.
  [[maybe_unused]] const ssize_t n = ::write(running_->lifeline, &kRestart, 1);
}

void OwnServer::Signal(int signal) {
  // Without a pid to be found the list is empty and no signal is sent.
  for (pid_t pid : running_->processes(running_->dir)) ::kill(pid, signal);
}

}  // namespace brenlow::test

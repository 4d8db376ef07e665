// The throwaway PostgreSQL server. A watchdog process owns the server: it
// runs initdb and postgres (as the "postgres" user when we are root, since
// PostgreSQL refuses to run as root), reports the port, then waits on a pipe
// whose write end only this test process holds. When the pipe closes (normal
// exit, failed assertion, crash, SIGKILL from a timeout) the watchdog stops
// the server and removes its folder.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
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
#include <mutex>
#include <sstream>
#include <string>
#include <random>
#include <thread>
#include <vector>

#include "support/backends.h"

namespace brenlow::test {

// A started server: its watchdog and the write end of the watchdog's
// lifeline, which only this process holds.
struct Running {
  PostgresServer server;
  std::string data;  // the server's data folder
  int lifeline = -1;
  pid_t watchdog = -1;
};

namespace {

using Clock = std::chrono::steady_clock;

struct RunAs {
  bool switch_user = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

std::string FindBinDir() {
  if (const char* env = std::getenv("BRENLOW_PG_BIN")) {
    const std::string bin(env);
    return ::access((bin + "/initdb").c_str(), X_OK) == 0 ? bin : std::string();
  }
  std::string best;
  int best_version = -1;
  if (DIR* dir = ::opendir("/usr/lib/postgresql")) {
    while (dirent* e = ::readdir(dir)) {
      const int version = std::atoi(e->d_name);
      const std::string bin = std::string("/usr/lib/postgresql/") + e->d_name + "/bin";
      if (version > best_version && ::access((bin + "/initdb").c_str(), X_OK) == 0 &&
          ::access((bin + "/postgres").c_str(), X_OK) == 0) {
        best_version = version;
        best = bin;
      }
    }
    ::closedir(dir);
  }
  return best;
}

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

// A loopback port below the kernel's ephemeral range (32768 and up on Linux),
// so that the many client connections of parallel tests, whose local ports
// come from that range, cannot take it between our check and the server's bind.
int FreeLoopbackPort() {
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
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (free) return port;
  }
  return 0;
}

// Starts a program as the server's user, output to `log`; returns its pid.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log, const RunAs& as) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (out >= 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
  }
  const int null = ::open("/dev/null", O_RDONLY);
  if (null >= 0) ::dup2(null, 0);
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

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void RemoveTree(const std::string& dir) {
  ::nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool WaitExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void StopServer(pid_t pid) {
  // Fast shutdown first; the folder is thrown away, so immediate and then a
  // kill are only fallbacks.
  ::kill(pid, SIGINT);
  if (WaitExit(pid, std::chrono::seconds(10))) return;
  ::kill(pid, SIGQUIT);
  if (WaitExit(pid, std::chrono::seconds(5))) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

bool ServerReady(const std::string& data) {
  std::ifstream in(data + "/postmaster.pid");
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("ready") != std::string::npos) return true;
  }
  return false;
}

std::string Tail(const std::string& log) {
  std::ifstream in(log);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  if (text.size() > 600) text = text.substr(text.size() - 600);
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

struct StartResult {
  pid_t server = -1;
  int port = 0;
  std::string error;
};

StartResult InitAndStart(const std::string& bin, const std::string& dir, const std::string& user,
                         const RunAs& as) {
  StartResult r;
  const std::string data = dir + "/data";
  const std::string log = dir + "/server.log";
  const pid_t init = Spawn({bin + "/initdb", "-D", data, "-U", user, "--pwfile=" + dir + "/pw",
                            "-A", "scram-sha-256", "--no-sync", "-E", "UTF8", "--locale=C"},
                           log, as);
  int status = 0;
  ::waitpid(init, &status, 0);
  ::unlink((dir + "/pw").c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    r.error = WIFEXITED(status) && WEXITSTATUS(status) >= 126
                  ? "cannot run " + bin + "/initdb as the server's user"
                  : "initdb failed: " + Tail(log);
    return r;
  }
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int port = FreeLoopbackPort();
    if (port == 0) {
      r.error = "no free loopback port";
      return r;
    }
    const pid_t pid = Spawn({bin + "/postgres", "-D", data, "-p", std::to_string(port), "-k", dir,
                             "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c",
                             "synchronous_commit=off", "-c", "full_page_writes=off", "-c",
                             "shared_buffers=16MB", "-c", "max_connections=40"},
                            log, as);
    const auto end = Clock::now() + std::chrono::seconds(30);
    bool exited = false;
    while (Clock::now() < end) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        exited = true;
        break;
      }
      if (ServerReady(data)) {
        r.server = pid;
        r.port = port;
        return r;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!exited) {
      StopServer(pid);
      r.error = "postgres did not become ready in 30 s: " + Tail(log);
      return r;
    }
    r.error = "postgres exited at start: " + Tail(log);  // perhaps the port was taken: retry
  }
  return r;
}

// The server's processes: the postmaster (first) and its children, which
// each lead a process group of their own.
std::vector<pid_t> ServerProcesses(const std::string& data) {
  std::vector<pid_t> pids;
  std::ifstream in(data + "/postmaster.pid");
  pid_t postmaster = 0;
  if (!(in >> postmaster) || postmaster <= 0) return pids;
  pids.push_back(postmaster);
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* e = ::readdir(proc)) {
      const pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
      std::string line;
      std::getline(stat, line);
      // pid (command) state ppid ...: the command may hold blanks and parentheses.
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 1));
      char state = 0;
      pid_t ppid = 0;
      if (rest >> state >> ppid && ppid == postmaster) pids.push_back(pid);
    }
    ::closedir(proc);
  }
  return pids;
}

// The watchdog: never returns.
[[noreturn]] void Watchdog(int status_fd, int lifeline_fd, const std::string& bin,
                           const std::string& dir, const std::string& user, const RunAs& as) {
  ::setsid();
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
  const StartResult r = InitAndStart(bin, dir, user, as);
  const std::string report = r.error.empty() ? "OK " + std::to_string(r.port) + "\n" : "ERR " + r.error + "\n";
  [[maybe_unused]] ssize_t written = ::write(status_fd, report.data(), report.size());
  ::close(status_fd);
  if (r.error.empty()) {
    char byte;
    for (;;) {
      const ssize_t n = ::read(lifeline_fd, &byte, 1);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    // A test that ended while it had the server frozen leaves it stopped: it
    // must run again to shut down, and so must its backends.
    for (pid_t pid : ServerProcesses(dir + "/data")) ::kill(pid, SIGCONT);
    StopServer(r.server);
  }
  RemoveTree(dir);
  ::_exit(0);
}

void Stop(Running& r) {
  if (r.lifeline >= 0) {
    ::close(r.lifeline);
    r.lifeline = -1;
    ::waitpid(r.watchdog, nullptr, 0);
  }
}

struct Shared {
  std::once_flag once;
  bool ok = false;
  std::string why_not;
  Running running;
};

Shared& State() {
  static Shared* state = new Shared();  // outlives static destructors on purpose
  return *state;
}

void StopAtExit() { Stop(State().running); }

// Starts a server into `r`; false with the reason in `why_not`.
bool StartServer(Running& r, std::string* why_not) {
  const std::string bin = FindBinDir();
  if (bin.empty()) {
    *why_not = "no PostgreSQL server binaries (initdb, postgres) under /usr/lib/postgresql "
               "or in BRENLOW_PG_BIN";
    return false;
  }
  RunAs as;
  if (::geteuid() == 0) {
    const passwd* pw = ::getpwnam("postgres");
    if (pw == nullptr) {
      *why_not = "running as root and there is no unprivileged \"postgres\" user to run the server";
      return false;
    }
    as = {true, pw->pw_uid, pw->pw_gid};
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/brenlow-pg-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    *why_not = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return false;
  }
  const std::string dir = pattern;
  const std::string password = RandomHex(16);
  {
    std::ofstream pw(dir + "/pw");
    pw << password << "\n";
  }
  ::chmod((dir + "/pw").c_str(), 0600);
  if (as.switch_user &&
      (::chown(dir.c_str(), as.uid, as.gid) != 0 || ::chown((dir + "/pw").c_str(), as.uid, as.gid) != 0)) {
    *why_not = std::string("cannot hand the temporary folder to postgres: ") + std::strerror(errno);
    RemoveTree(dir);
    return false;
  }
  int status[2], lifeline[2];
  if (::pipe2(status, O_CLOEXEC) != 0 || ::pipe2(lifeline, O_CLOEXEC) != 0) {
    *why_not = "cannot make a pipe";
    RemoveTree(dir);
    return false;
  }
  const std::string user = "brenlow";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(status[0]);
    ::close(lifeline[1]);
    Watchdog(status[1], lifeline[0], bin, dir, user, as);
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
  while ((n = ::read(status[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) report.append(buf, static_cast<size_t>(n));
  }
  ::close(status[0]);
  if (report.rfind("OK ", 0) != 0) {
    *why_not = report.empty() ? "the server watchdog died" : report.substr(4);
    while (!why_not->empty() && why_not->back() == '\n') why_not->pop_back();
    Stop(r);
    return false;
  }
  r.data = dir + "/data";
  r.server.host = "127.0.0.1";
  r.server.port = std::atoi(report.c_str() + 3);
  r.server.user = user;
  r.server.password = password;
  const char* driver = std::getenv("BRENLOW_PG_ODBC_DRIVER");
  r.server.odbc_driver = driver && *driver ? driver : "PostgreSQL Unicode";
  return true;
}

}  // namespace

OwnPostgresServer::OwnPostgresServer() : running_(new Running()) {}

OwnPostgresServer::~OwnPostgresServer() { Stop(*running_); }

std::unique_ptr<OwnPostgresServer> OwnPostgresServer::Start(std::string* why_not) {
  std::unique_ptr<OwnPostgresServer> own(new OwnPostgresServer());
  if (!StartServer(*own->running_, why_not)) return nullptr;
  return own;
}

const PostgresServer& OwnPostgresServer::server() const { return running_->server; }

void OwnPostgresServer::Signal(int signal) {
  for (pid_t pid : ServerProcesses(running_->data)) ::kill(pid, signal);
}


std::string PostgresServer::ConnectionString(std::string_view database) const {
  return "Driver={" + odbc_driver + "};Server=" + host + ";Port=" + std::to_string(port) +
         ";Database=" + std::string(database) + ";Uid=" + user + ";Pwd=" + password + ";";
}

const PostgresServer* SharedPostgresServer(std::string* why_not) {
  Shared& s = State();
  std::call_once(s.once, [&] {
    s.ok = StartServer(s.running, &s.why_not);
    if (s.ok) std::atexit(StopAtExit);
  });
  if (!s.ok) {
    if (why_not) *why_not = s.why_not;
    return nullptr;
  }
  return &s.running.server;
}

}  // namespace brenlow::test

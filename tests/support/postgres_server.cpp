// The throwaway PostgreSQL server: initdb into the temporary folder, password
// login, run as the unprivileged "postgres" user when the process is root
// (PostgreSQL refuses to run as root).
#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server_process.h"

namespace brenlow::test {
namespace {

// BRENLOW_PG_BIN, when set, decides alone: without an executable initdb there the result is empty
// and the installed versions are not looked at. Otherwise the highest version that has both
// programs wins, whatever order readdir gives.
std::string FindBinDir() {
  if (const char* env = std::getenv("BRENLOW_PG_BIN")) {
    const std::string bin(env);
    return ::access((bin + "/initdb").c_str(), X_OK) == 0 ? bin : std::string();
  }
  std::string best;
  int best_version = -1;
  if (DIR* dir = ::opendir("/usr/lib/postgresql")) {
    while (dirent* e = ::readdir(dir)) {
      // Compared as numbers, so 16 beats 9, which as text would sort last. "9.6" reads as 9, a
      // name without a leading number as 0.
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

// PostgreSQL keeps its status in postmaster.pid. Until the server writes the file nothing is read
// and the answer is false, so this can be polled right from the start.
bool ServerReady(const std::string& data) {
  std::ifstream in(data + "/postmaster.pid");
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("ready") != std::string::npos) return true;
  }
  return false;
}

// The server's processes: the postmaster (first) and its children, which
// each lead a process group of their own.
std::vector<pid_t> ServerProcesses(const std::string& data) {
  std::vector<pid_t> pids;
  std::ifstream in(data + "/postmaster.pid");
  pid_t postmaster = 0;
  // The file begins with the postmaster's pid. Zero or a negative number must not get into the
  // list, since kill would take it for a whole group of processes.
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
      // A process that ended since /proc was listed leaves the line empty and is skipped here.
      if (close == std::string::npos) continue;
      // For "812 (postgres: writer) S 800 ..." this leaves " S 800 ...", so the state is S and the
      // parent 800.
      std::istringstream rest(line.substr(close + 1));
      char state = 0;
      pid_t ppid = 0;
      if (rest >> state >> ppid && ppid == postmaster) pids.push_back(pid);
    }
    ::closedir(proc);
  }
  return pids;
}

}  // namespace

bool StartPostgres(Running& r, std::string* why_not) {
  const std::string bin = FindBinDir();
  if (bin.empty()) {
    *why_not = "no PostgreSQL server binaries (initdb, postgres) under /usr/lib/postgresql "
               "or in BRENLOW_PG_BIN";
    return false;
  }
  ServerRecipe recipe;
  recipe.name = "postgres";
  recipe.prefix = "brenlow-pg";
  // PostgreSQL's fast shutdown: it ends open sessions, where SIGTERM would wait for the clients to
  // leave.
  recipe.stop_signal = SIGINT;
  if (::geteuid() == 0) {
    const passwd* pw = ::getpwnam("postgres");
    if (pw == nullptr) {
      *why_not = "running as root and there is no unprivileged \"postgres\" user to run the server";
      return false;
    }
    recipe.as = {true, pw->pw_uid, pw->pw_gid};
  }
  const std::string user = "brenlow";
  const std::string password = RandomHex(16);
  const RunAs as = recipe.as;
  recipe.init = [bin, user, password, as](const std::string& dir, const std::string& log) {
    const std::string pw = dir + "/pw";
    // The password reaches initdb through a file, since arguments show in the process list. The
    // file is removed whether initdb succeeds or not.
    if (!WritePrivateFile(pw, password + "\n", as)) return std::string("cannot write the password file");
    std::string error = RunToEnd({bin + "/initdb", "-D", dir + "/data", "-U", user, "--pwfile=" + pw,
                                  "-A", "scram-sha-256", "--no-sync", "-E", "UTF8", "--locale=C"},
                                 log, as);
    ::unlink(pw.c_str());
    return error;
  };
  recipe.command = [bin](const std::string& dir, int port) {
    // -k keeps the Unix socket in the temporary folder, away from that of a system server. With
    // synchronous_commit off, a killed server may come back without its last commits.
    return std::vector<std::string>{bin + "/postgres", "-D", dir + "/data", "-p", std::to_string(port), "-k", dir,
                                    "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c",
                                    "synchronous_commit=off", "-c", "full_page_writes=off", "-c",
                                    "shared_buffers=16MB", "-c", "max_connections=40"};
  };
  recipe.ready = [](const std::string& dir) { return ServerReady(dir + "/data"); };
  recipe.processes = [](const std::string& dir) { return ServerProcesses(dir + "/data"); };
  // Host and port stay blank here; StartServer fills them in once the port is known.
  recipe.login = {.backend = Backend::kPostgres, .host = {}, .port = 0, .user = user, .password = password,
                  .odbc_driver = OdbcDriver("BRENLOW_PG_ODBC_DRIVER", "PostgreSQL Unicode"),
                  .admin_database = "postgres"};
  return StartServer(recipe, r, why_not);
}

}  // namespace brenlow::test

// The throwaway MariaDB server: mariadb-install-db into the temporary folder
// and mariadbd on it, both with --no-defaults so that neither the system's
// own server nor anything under /etc is read or touched. The tests log in
// as a user made at start with a random password; root has no password but
// is reachable only through the socket inside the folder.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "server_process.h"

namespace brenlow::test {
namespace {

// Small and without durability: the folder is thrown away. The character
// set and collation are the ones the Debian package configures for its own
// server, since a server without configuration would store Latin-1.
const std::vector<std::string> kServerOptions = {
    "--innodb-buffer-pool-size=16M", "--innodb-log-file-size=4M", "--innodb-doublewrite=0",
    "--innodb-flush-log-at-trx-commit=0", "--character-set-server=utf8mb4",
    "--collation-server=utf8mb4_general_ci", "--skip-name-resolve"};

bool LogSays(const std::string& log, const std::string& what) {
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(what) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace

bool StartMariaDb(Running& r, std::string* why_not) {
  const std::vector<std::string> folders = {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"};
  const std::string install = FindProgram(folders, "mariadb-install-db");
  const std::string server = FindProgram(folders, "mariadbd");
  if (install.empty() || server.empty()) {
    *why_not = "no MariaDB server programs (mariadb-install-db, mariadbd) in /usr/sbin or /usr/bin";
    return false;
  }
  ServerRecipe recipe;
  recipe.name = "mariadbd";
  recipe.prefix = "brenlow-maria";
  recipe.stop_signal = SIGTERM;
  // mariadbd runs as root only when told to; it needs no other user.
  const std::vector<std::string> as_root =
      ::geteuid() == 0 ? std::vector<std::string>{"--user=root"} : std::vector<std::string>{};
  const std::string user = "brenlow";
  const std::string password = RandomHex(16);
  recipe.init = [install, as_root, user, password](const std::string& dir, const std::string& log) {
    // A temporary folder of its own: parallel installs into the shared /tmp
    // trip over each other's temporary tables.
    const std::vector<std::string> args = {install, "--no-defaults", "--datadir=" + dir + "/data",
                                           "--tmpdir=" + dir, "--auth-root-authentication-method=normal",
                                           "--skip-test-db"};
    std::string error = RunToEnd(With(With(args, as_root), kServerOptions), log, RunAs{});
    if (!error.empty()) return error;
    // The password is only in this file, which the server reads at start
    // and `ready` removes.
    const std::string sql = "CREATE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY '" + password +
                            "';\nGRANT ALL PRIVILEGES ON *.* TO '" + user + "'@'127.0.0.1';\n";
    if (!WritePrivateFile(dir + "/init.sql", sql, RunAs{})) return std::string("cannot write the init file");
    return std::string();
  };
  recipe.command = [server, as_root](const std::string& dir, int port) {
    std::vector<std::string> args = {server, "--no-defaults", "--datadir=" + dir + "/data",
                                     "--socket=" + dir + "/socket", "--pid-file=" + dir + "/mariadbd.pid",
                                     "--tmpdir=" + dir, "--port=" + std::to_string(port),
                                     "--bind-address=127.0.0.1"};
    // Only at the first start: a restart finds the user made already.
    if (::access((dir + "/init.sql").c_str(), F_OK) == 0) args.push_back("--init-file=" + dir + "/init.sql");
    return With(With(args, as_root), kServerOptions);
  };
  recipe.ready = [](const std::string& dir) {
    if (!LogSays(dir + "/server.log", "ready for connections")) return false;
    ::unlink((dir + "/init.sql").c_str());
    return true;
  };
  // One process, which writes its pid once it has started.
  recipe.processes = [](const std::string& dir) {
    std::ifstream in(dir + "/mariadbd.pid");
    pid_t pid = 0;
    if (in >> pid && pid > 0) return std::vector<pid_t>{pid};
    return std::vector<pid_t>{};
  };
  recipe.login = {.backend = Backend::kMariaDb, .host = {}, .port = 0, .user = user, .password = password,
                  .odbc_driver = OdbcDriver("BRENLOW_MARIADB_ODBC_DRIVER", "MariaDB Unicode"),
                  .admin_database = "mysql"};
  return StartServer(recipe, r, why_not);
}

}  // namespace brenlow::test

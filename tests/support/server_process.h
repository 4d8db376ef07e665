// A throwaway database server of the test process: the one start, watch and
// cleanup that every server backend shares. A watchdog process owns the
// server: it prepares the data folder, starts the server on a free loopback
// port, reports the port, then waits on a pipe whose write end only the test
// process holds. When the pipe closes (normal exit, failed assertion, crash,
// SIGKILL from a timeout) the watchdog stops the server and removes its
// folder. Each backend gives only what differs, as a ServerRecipe.
#ifndef BRENLOW_TESTS_SUPPORT_SERVER_PROCESS_H_
#define BRENLOW_TESTS_SUPPORT_SERVER_PROCESS_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support/backends.h"

namespace brenlow::test {

// Who runs the server's programs: the test process's own user, or another
// one when the server refuses to run as root.
struct RunAs {
  bool switch_user = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

struct ServerRecipe {
  std::string name;    // for messages: "PostgreSQL"
  std::string prefix;  // of the temporary folder: "brenlow-pg"
  RunAs as;
  int stop_signal = 0;  // the server's fast, clean shutdown
  // Prepares the data folder inside `dir`, output to `log`; an error text,
  // or empty. Runs once, in the watchdog.
  std::function<std::string(const std::string& dir, const std::string& log)> init;
  // The server's command line for `port`.
  std::function<std::vector<std::string>(const std::string& dir, int port)> command;
  // Whether the server started in `dir` takes connections.
  std::function<bool(const std::string& dir)> ready;
  // The server's processes, which the watchdog lets run again (a test may
  // have frozen them) before it stops the server; may be left empty.
  std::function<std::vector<pid_t>(const std::string& dir)> processes;
  // How the tests log in; the host and port are the started server's.
  DatabaseServer login;
};

// A started server: its watchdog and the write end of the watchdog's
// lifeline, which only this process holds.
struct Running {
  DatabaseServer server;
  std::string dir;  // the server's temporary folder
  std::function<std::vector<pid_t>(const std::string& dir)> processes;  // the recipe's
  int lifeline = -1;
  pid_t watchdog = -1;
};

// Starts a server into `r`; false with the reason in `why_not`.
bool StartServer(const ServerRecipe& recipe, Running& r, std::string* why_not);
// Closes the lifeline and waits for the watchdog's cleanup.
void StopServer(Running& r);

// Start the server of each backend into `r`, with r.server complete; false
// with the reason in `why_not`.
bool StartPostgres(Running& r, std::string* why_not);
bool StartMariaDb(Running& r, std::string* why_not);

// Starts a program as `as`, output appended to `log`; its pid.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log, const RunAs& as);
// Runs a program to its end, within a minute; empty, or what went wrong
// with the tail of `log`.
std::string RunToEnd(const std::vector<std::string>& args, const std::string& log, const RunAs& as);
// Writes a file only its owner (`as`, else this process) can read.
bool WritePrivateFile(const std::string& path, const std::string& text, const RunAs& as);
// The last few hundred characters of a log, on one line.
std::string Tail(const std::string& log);
// Hex digits from /dev/urandom, for passwords.
std::string RandomHex(size_t bytes);
// The ODBC driver named by the environment variable `variable`, else `fallback`.
std::string OdbcDriver(const char* variable, const char* fallback);
// The first of `folders` that holds an executable `program`, or empty.
std::string FindProgram(const std::vector<std::string>& folders, const std::string& program);

}  // namespace brenlow::test

#endif  // BRENLOW_TESTS_SUPPORT_SERVER_PROCESS_H_

// Runs a command next to a throwaway PostgreSQL server that holds copies of
// quality databases made as SQLite files, so that a benchmark can export the
// same job from both backends.
//
//   pg_session NAME=FILE.db [NAME=FILE.db ...] -- COMMAND [ARG ...]
//
// The server is the test suite's own (initdb in a temporary folder, a free
// loopback port, stopped and removed when this program ends, however it
// ends). Each FILE's rows are copied, table by table, into a database of
// its own with the quality schema; the command then runs with
// BENCH_PG_PORT set to the server's port and BENCH_PG_NAME to the
// connection string of NAME's database, which carries the password: it is
// handed over in the environment only, never printed. Exit status: the
// command's, or 1 when the server or a copy could not be made.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "brenlow/db.h"
#include "support/backends.h"

namespace {

using brenlow::db::Connection;
using brenlow::db::Recordset;

std::vector<std::string> Tables(Connection& sqlite) {
  std::vector<std::string> names;
  Recordset r = sqlite.Execute("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name", {});
  for (; !r.EOF(); r.MoveNext()) names.push_back(r.Fields(0).GetValue().text());
  return names;
}

bool Empty(Connection& pg, const std::string& table) {
  Recordset r = pg.Execute("SELECT COUNT(*) FROM " + table, {});
  return r.Fields(0).GetValue().number() == 0;
}

// A time of day alone ("06:30"), which SQLite keeps as text in a TIMESTAMP
// column and PostgreSQL refuses there, goes over on the spreadsheet's day
// zero, as a time-only date-time reads.
brenlow::Value ForPostgres(const brenlow::Value& v) {
  if (!v.is_text()) return v;
  int h = 0, m = 0, s = 0, used = 0;
  const std::string& t = v.text();
  if ((std::sscanf(t.c_str(), "%2d:%2d:%2d%n", &h, &m, &s, &used) == 3 ||
       std::sscanf(t.c_str(), "%2d:%2d%n", &h, &m, &used) == 2) &&
      static_cast<size_t>(used) == t.size()) {
    return brenlow::DateTime{1899, 12, 30, h, m, s, 0};
  }
  return v;
}

// The rows of `table` inserted into the same table of `pg`, values bound as
// they were read. A table the schema filled already (the factors) is left.
void CopyTable(Connection& sqlite, Connection& pg, const std::string& table) {
  if (!Empty(pg, table)) return;
  Recordset r = sqlite.Execute("SELECT * FROM " + table, {});
  if (r.EOF()) return;
  std::string columns, marks;
  for (int32_t c = 0; c < r.FieldCount(); ++c) {
    columns += (c ? ", " : "") + r.Fields(c).Name();
    marks += c ? ", ?" : "?";
  }
  const std::string insert = "INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")";
  std::vector<brenlow::Value> row(static_cast<size_t>(r.FieldCount()));
  for (; !r.EOF(); r.MoveNext()) {
    for (int32_t c = 0; c < r.FieldCount(); ++c) row[static_cast<size_t>(c)] = ForPostgres(r.Fields(c).GetValue());
    pg.Execute(insert, row);
  }
}

void CopyDatabase(const std::string& file, Connection& pg) {
  Connection sqlite;
  sqlite.Open("Driver=SQLite3;Database=" + file);
  pg.ExecuteScript("BEGIN");
  for (const std::string& table : Tables(sqlite)) CopyTable(sqlite, pg, table);
  pg.ExecuteScript("COMMIT");
  // A production server has its planner statistics (autovacuum gathers
  // them within a minute of a load); without them the planner takes the
  // freshly copied tables for empty and sorts the reading list on disk.
  pg.ExecuteScript("ANALYZE");
}

int Run(char** argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(argv[0], argv);
    std::perror("pg_session: cannot run the command");
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  int split = 1;
  while (split < argc && std::string(argv[split]) != "--") ++split;
  if (split == 1 || split + 1 >= argc) {
    std::fprintf(stderr, "usage: pg_session NAME=FILE.db [NAME=FILE.db ...] -- COMMAND [ARG ...]\n");
    return 2;
  }
  std::vector<std::unique_ptr<brenlow::test::TestDatabase>> databases;
  try {
    for (int i = 1; i < split; ++i) {
      const std::string arg = argv[i];
      const size_t eq = arg.find('=');
      if (eq == std::string::npos || eq == 0) {
        std::fprintf(stderr, "pg_session: %s is no NAME=FILE\n", arg.c_str());
        return 2;
      }
      std::string why_not;
      auto database = brenlow::test::TestDatabase::Create(brenlow::test::Backend::kPostgres, &why_not, true);
      if (!database) {
        std::fprintf(stderr, "pg_session: %s\n", why_not.c_str());
        return 1;
      }
      CopyDatabase(arg.substr(eq + 1), database->connection());
      ::setenv(("BENCH_PG_" + arg.substr(0, eq)).c_str(), database->connection_string().c_str(), 1);
      databases.push_back(std::move(database));
    }
  } catch (const brenlow::Error& e) {
    std::fprintf(stderr, "pg_session: copying a database failed: %s\n", e.description().c_str());
    return 1;
  }
  std::string why_not;
  const brenlow::test::DatabaseServer* server = brenlow::test::SharedServer(brenlow::test::Backend::kPostgres, &why_not);
  if (server == nullptr) {
    std::fprintf(stderr, "pg_session: %s\n", why_not.c_str());
    return 1;
  }
  ::setenv("BENCH_PG_PORT", std::to_string(server->port).c_str(), 1);
  return Run(argv + split + 1);
}

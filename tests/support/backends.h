// Test databases on every backend: a fresh quality database per test on
// SQLite (a temporary file), on PostgreSQL and on MariaDB (each a throwaway
// server of this test process, reached through ODBC).
//
//   class MyQueryTest : public brenlow::test::BackendTest {};
//   TEST_P(MyQueryTest, Finds) { RunScript("INSERT INTO ..."); connection().Execute(...); }
//   BRENLOW_INSTANTIATE_BACKEND_TEST(MyQueryTest);
//
// Tests then run as MyQueryTest/.../SQLite, .../PostgreSQL and .../MariaDB.
// When a server cannot be started its cases are skipped with the reason,
// unless BRENLOW_REQUIRE_POSTGRES (or BRENLOW_REQUIRE_MARIADB) is set in the
// environment, which turns the skip into a fatal failure.
#ifndef BRENLOW_TESTS_SUPPORT_BACKENDS_H_
#define BRENLOW_TESTS_SUPPORT_BACKENDS_H_

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "brenlow/db.h"

namespace brenlow::test {

enum class Backend { kSqlite, kPostgres, kMariaDb };

const char* BackendName(Backend backend);  // "SQLite", "PostgreSQL", "MariaDB"
inline void PrintTo(Backend backend, std::ostream* os) { *os << BackendName(backend); }

// For INSTANTIATE_TEST_SUITE_P: every backend, named by BackendName.
inline auto AllBackends() { return ::testing::Values(Backend::kSqlite, Backend::kPostgres, Backend::kMariaDb); }
std::string BackendParamName(const ::testing::TestParamInfo<Backend>& info);

// A throwaway database server of this process: its data in a temporary
// folder, a free loopback port, password login. PostgreSQL runs as the
// unprivileged "postgres" user when the process is root. Started on first
// use; stopped and removed when the process ends, however it ends (a
// watchdog process holds one end of a pipe and cleans up when the test
// process is gone).
struct DatabaseServer {
  Backend backend = Backend::kPostgres;
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  std::string odbc_driver;
  std::string admin_database;  // one that is always there

  // An ODBC connection string to one database of the server.
  std::string ConnectionString(std::string_view database) const;
};

// The shared server of a server backend, or nullptr with the reason in
// `why_not`.
const DatabaseServer* SharedServer(Backend backend, std::string* why_not);

struct Running;

// A throwaway PostgreSQL or MariaDB server of one test alone, which the
// test may kill or freeze.
// Started like the shared one; when the object goes, the server is let run
// again (should it be frozen), stopped and removed.
class OwnServer {
 public:
  // nullptr with the reason in `why_not`.
  static std::unique_ptr<OwnServer> Start(Backend backend, std::string* why_not);
  ~OwnServer();
  OwnServer(const OwnServer&) = delete;
  OwnServer& operator=(const OwnServer&) = delete;

  const DatabaseServer& server() const;
  // Sends `signal` to every process of the server: PostgreSQL's postmaster
  // and each backend, MariaDB's one process (SIGKILL: the server dies;
  // SIGSTOP: it stops answering).
  void Signal(int signal);
  // Ends the server, however it is (killed, frozen or running), and starts
  // it again on its data and port. Returns at once: the server takes
  // connections again a moment later, after its crash recovery.
  void Restart();

 private:
  OwnServer();
  std::unique_ptr<Running> running_;
};
using OwnPostgresServer = OwnServer;

// A fresh database. With `with_schema` it holds the quality schema and the
// StatsConstants rows.
class TestDatabase {
 public:
  // nullptr with the reason in `why_not` when the backend is not available.
  static std::unique_ptr<TestDatabase> Create(Backend backend, std::string* why_not,
                                              bool with_schema = true);
  // A fresh database with the quality schema on a server of the test's own.
  static std::unique_ptr<TestDatabase> Create(const DatabaseServer& server, std::string* why_not);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  Backend backend() const { return backend_; }
  const std::string& connection_string() const { return connection_string_; }
  // An open connection to the database.
  db::Connection& connection() { return connection_; }

  // Runs a script of statements (fixture rows).
  void RunScript(std::string_view sql);
  // Runs a script file; a relative path is taken from the source tree.
  void RunScriptFile(const std::string& path);

 private:
  TestDatabase(Backend backend, std::string connection_string, std::string file);

  Backend backend_;
  std::string connection_string_;
  std::string file_;  // SQLite only: the file to remove
  db::Connection connection_;
};

// Fixture for tests parameterised by backend: SetUp makes a fresh database
// with the quality schema, or skips the test with the reason.
class BackendTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;

  Backend backend() const { return GetParam(); }
  TestDatabase& database() { return *database_; }
  db::Connection& connection() { return database_->connection(); }
  const std::string& connection_string() const { return database_->connection_string(); }
  void RunScript(std::string_view sql) { database_->RunScript(sql); }

 private:
  std::unique_ptr<TestDatabase> database_;
};

// Makes a fresh database for `backend` inside a test body or SetUp, or skips
// the current test or records a fatal failure with the reason (see above);
// either way it returns nullptr. Use as:
//   auto db = BRENLOW_TEST_DATABASE(backend); if (!db) return;
// A SetUp that goes on after BackendTest::SetUp returns first when
// IsSkipped() or HasFatalFailure().
std::unique_ptr<TestDatabase> DatabaseOrSkip(Backend backend, bool with_schema = true);
// A server of the test's own, or nullptr after the same skip or failure.
std::unique_ptr<OwnServer> OwnServerOrSkip(Backend backend);
inline std::unique_ptr<OwnServer> OwnPostgresServerOrSkip() { return OwnServerOrSkip(Backend::kPostgres); }
#define BRENLOW_TEST_DATABASE(backend) ::brenlow::test::DatabaseOrSkip(backend)

}  // namespace brenlow::test

#define BRENLOW_INSTANTIATE_BACKEND_TEST(Suite)                                       \
  INSTANTIATE_TEST_SUITE_P(Backends, Suite, ::brenlow::test::AllBackends(), \
                           ::brenlow::test::BackendParamName)

#endif  // BRENLOW_TESTS_SUPPORT_BACKENDS_H_

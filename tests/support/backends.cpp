#include "support/backends.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "db/quality_schema.h"

namespace brenlow::test {
namespace {

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/brenlow-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

int NextNumber() {
  static std::atomic<int> counter{0};
  return ++counter;
}

// The connection that creates the per-test databases of this process on
// the shared server of a backend.
db::Connection* AdminConnection(const DatabaseServer& server, std::string* why_not) {
  // Kept until the process ends, with the servers: never destroyed, so the
  // connections stay reachable.
  static std::mutex mutex;
  static auto* admins = new std::map<Backend, db::Connection*>();
  std::lock_guard lock(mutex);
  db::Connection*& admin = (*admins)[server.backend];
  if (admin == nullptr) {
    auto c = std::make_unique<db::Connection>();
    try {
      c->Open(server.ConnectionString(server.admin_database));
    } catch (const Error& e) {
      *why_not = "cannot connect to the test server: " + e.description();
      return nullptr;
    }
    admin = c.release();
  }
  return admin;
}

bool Required(Backend backend) {
  const char* v = std::getenv(backend == Backend::kMariaDb ? "BRENLOW_REQUIRE_MARIADB" : "BRENLOW_REQUIRE_POSTGRES");
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

}  // namespace

const char* BackendName(Backend backend) {
  switch (backend) {
    case Backend::kSqlite: return "SQLite";
    case Backend::kPostgres: return "PostgreSQL";
    case Backend::kMariaDb: return "MariaDB";
  }
  return "?";
}

std::string BackendParamName(const ::testing::TestParamInfo<Backend>& info) {
  return BackendName(info.param);
}

TestDatabase::TestDatabase(Backend backend, std::string connection_string, std::string file)
    : backend_(backend), connection_string_(std::move(connection_string)), file_(std::move(file)) {
  connection_.Open(connection_string_);
}

TestDatabase::~TestDatabase() {
  if (!file_.empty()) {
    ::unlink(file_.c_str());
    ::rmdir(file_.substr(0, file_.rfind('/')).c_str());
  }
}

namespace {

// Makes a fresh database on `server`; its connection string. Raises the
// provider's error.
std::string NewServerDatabase(const DatabaseServer& server, db::Connection& admin) {
  // The name is made here from numbers only.
  const std::string name = "brenlow_" + std::to_string(::getpid()) + "_" + std::to_string(NextNumber());
  admin.ExecuteScript("CREATE DATABASE " + name);
  return server.ConnectionString(name);
}

}  // namespace

std::unique_ptr<TestDatabase> TestDatabase::Create(Backend backend, std::string* why_not,
                                                   bool with_schema) {
  std::unique_ptr<TestDatabase> result;
  try {
    if (backend == Backend::kSqlite) {
      const std::string folder = TemporaryFolder();
      if (folder.empty()) {
        *why_not = "cannot make a temporary folder";
        return nullptr;
      }
      const std::string file = folder + "/quality.db";
      result.reset(new TestDatabase(backend, db::CreateSqliteFile(file), file));
    } else {
      const DatabaseServer* server = SharedServer(backend, why_not);
      if (server == nullptr) return nullptr;
      db::Connection* admin = AdminConnection(*server, why_not);
      if (admin == nullptr) return nullptr;
      result.reset(new TestDatabase(backend, NewServerDatabase(*server, *admin), ""));
    }
    if (with_schema) db::CreateQualityDatabase(result->connection());
  } catch (const Error& e) {
    *why_not = std::string("cannot make a ") + BackendName(backend) +
               " test database: " + e.description();
    return nullptr;
  }
  return result;
}

std::unique_ptr<TestDatabase> TestDatabase::Create(const DatabaseServer& server, std::string* why_not) {
  try {
    db::Connection admin;
    admin.Open(server.ConnectionString(server.admin_database));
    std::unique_ptr<TestDatabase> result(
        new TestDatabase(server.backend, NewServerDatabase(server, admin), ""));
    db::CreateQualityDatabase(result->connection());
    return result;
  } catch (const Error& e) {
    *why_not = "cannot make a database on the test's own server: " + e.description();
    return nullptr;
  }
}

void TestDatabase::RunScript(std::string_view sql) { connection_.ExecuteScript(sql); }

void TestDatabase::RunScriptFile(const std::string& path) {
  const std::string full = !path.empty() && path[0] == '/' ? path : std::string(BRENLOW_SOURCE_DIR) + "/" + path;
  std::ifstream in(full, std::ios::binary);
  if (!in) throw Error(db::errc::kCannotOpen, "cannot read the script " + full);
  std::stringstream text;
  text << in.rdbuf();
  RunScript(text.str());
}

namespace {

// Skips the current test with the reason, or records a fatal failure when
// the backend is required.
void SkipOrFail(Backend backend, const std::string& why_not) {
  if (backend != Backend::kSqlite && !Required(backend)) {
    [&] { GTEST_SKIP() << BackendName(backend) << " test skipped: " << why_not; }();
  } else {
    // Fatal, so that a SetUp that returns on it keeps the test body from
    // running on a database that is not there.
    [&] { FAIL() << why_not; }();
  }
}

}  // namespace

std::unique_ptr<TestDatabase> DatabaseOrSkip(Backend backend, bool with_schema) {
  std::string why_not;
  auto database = TestDatabase::Create(backend, &why_not, with_schema);
  if (!database) SkipOrFail(backend, why_not);
  return database;
}

std::unique_ptr<OwnServer> OwnServerOrSkip(Backend backend) {
  std::string why_not;
  auto server = OwnServer::Start(backend, &why_not);
  if (!server) SkipOrFail(backend, why_not);
  return server;
}

void BackendTest::SetUp() { database_ = DatabaseOrSkip(GetParam()); }

}  // namespace brenlow::test

// The PostgreSQL ODBC driver keeps a few hundred bytes of each failed
// statement until the process ends; that is the driver's, not ours to find.
// The sanitizer runtime looks the hook up among the program's dynamic
// symbols, so it stays visible under the project's hidden default.
extern "C" __attribute__((visibility("default")))
const char* __lsan_default_suppressions() { return "leak:psqlodbcw.so\nleak:psqlodbca.so\n"; }

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <cstdio>
#include <cstdlib>

#include "brenlow/db.h"
#include "backend.h"
#include "connection_string.h"
#include "text.h"

namespace brenlow::db {
namespace {

// For benchmarks, which count round trips whatever the queries make of
// them: with BRENLOW_COUNT_STATEMENTS naming a file, the number of
// statements this process executed is written there as it ends.
class StatementCount {
 public:
  void Add() { count_.fetch_add(1, std::memory_order_relaxed); }
  ~StatementCount() {
    const char* file = std::getenv("BRENLOW_COUNT_STATEMENTS");
    if (file == nullptr || *file == '\0') return;
    if (std::FILE* out = std::fopen(file, "w")) {
      std::fprintf(out, "%llu\n", static_cast<unsigned long long>(count_.load()));
      std::fclose(out);
    }
  }

 private:
  std::atomic<uint64_t> count_{0};
};
StatementCount statements;

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::unique_ptr<Backend> OpenSqliteFile(const std::string& path, int32_t command_timeout) {
  // Checked here so a mistyped path is reported as missing, not created.
  if (!IsRegularFile(path)) {
    throw Error(errc::kCannotOpen, "[SQLite] unable to open database file: no such file");
  }
  return OpenSqlite(path, command_timeout);
}

bool IsSqliteDriver(const ConnectionString& parsed) {
  const std::optional<std::string> driver = parsed.Get("Driver");
  return driver && (EqualsNoCase(*driver, "SQLite3") || EqualsNoCase(*driver, "SQLite"));
}

// A connection string without "=" is the path of an SQLite file.
bool IsBarePath(std::string_view connection_string) {
  return connection_string.find('=') == std::string_view::npos;
}

// A bare text that names nothing is no path that was mistyped as much as a
// password, or another secret, given in the wrong place: never echoed.
bool NamesAFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The server as the errors of a timeout name it: its host and port, or its
// data source; the keys its drivers read.
std::string ServerName(const ConnectionString& parsed) {
  for (const char* key : {"Server", "Servername", "Host", "Address"}) {
    const std::optional<std::string> host = parsed.Get(key);
    if (!host || host->empty()) continue;
    const std::optional<std::string> port = parsed.Get("Port");
    return "the server " + *host + (port && !port->empty() ? ":" + *port : std::string());
  }
  if (const std::optional<std::string> dsn = parsed.Get("DSN"); dsn && !dsn->empty()) {
    return "the server of data source " + *dsn;
  }
  return "the database server";
}

// The values that must never show in a message.
std::vector<std::string> PasswordsOf(const ConnectionString& parsed) {
  std::vector<std::string> secrets;
  for (const auto& [key, value] : parsed.pairs) {
    if (EqualsNoCase(key, "PWD") || EqualsNoCase(key, "Password")) secrets.push_back(value);
  }
  return secrets;
}

}  // namespace

std::string SqliteFileOf(std::string_view connection_string) {
  if (IsBarePath(connection_string)) {
    const std::string path(connection_string);
    return NamesAFile(path) ? path : std::string();
  }
  try {
    const ConnectionString parsed = ParseConnectionString(connection_string);
    if (IsSqliteDriver(parsed)) return parsed.Get("Database").value_or("");
  } catch (const Error&) {
  }
  return {};
}

std::string DatabaseNameOf(std::string_view connection_string) {
  if (const std::string file = SqliteFileOf(connection_string); !file.empty()) return "the database file " + file;
  try {
    const ConnectionString parsed = ParseConnectionString(connection_string);
    std::vector<std::string> secrets = PasswordsOf(parsed);
    secrets.emplace_back(connection_string);
    return Redact(ServerName(parsed), secrets);
  } catch (const Error&) {
    return "the database";
  }
}

Error TimeoutError(std::string_view what_waited, std::string_view limit, int32_t seconds) {
  return Error(errc::kTimeout, std::string(what_waited) + " the " + std::string(limit) + " of " +
                                   std::to_string(seconds) + " s");
}

namespace {

// psqlODBC holds every result whole in memory before the first row is
// read, unless it reads it through a server-side cursor a block of rows at
// a time: then a job's readings are never held whole, and the first rows
// reach the export while the server still produces the rest. Its keywords
// go into every ODBC connection string that does not set them itself: any
// other driver answers a keyword it does not know with a warning and
// connects as asked.
constexpr std::string_view kCursorFetch = "UseDeclareFetch=1;Fetch=1024";

// A text the driver call cannot take is refused as the caller wrote it.
void AddCursorFetch(const ConnectionString& parsed, std::string& odbc) {
  if (parsed.Get("UseDeclareFetch") || parsed.Get("Fetch")) return;
  const bool separate = !odbc.empty() && odbc.back() != ';';
  if (odbc.size() + separate + kCursorFetch.size() > static_cast<size_t>(std::numeric_limits<int16_t>::max())) return;
  if (separate) odbc += ';';
  odbc += kCursorFetch;
}

}  // namespace

Connection::Connection() = default;
Connection::~Connection() = default;

bool Connection::IsOpen() const { return backend_ != nullptr; }

bool Connection::HoldsDeclaredTypes() const { return backend_ && backend_->HoldsDeclaredTypes(); }

void Connection::Open(std::string_view connection_string, std::string_view user_id,
                      std::string_view password, int32_t /*options*/) {
  backend_.reset();
  if (IsBarePath(connection_string)) {
    if (connection_string.empty()) {
      throw MalformedConnectionString("it names nothing to connect to");
    }
    if (!NamesAFile(std::string(connection_string))) {
      throw MalformedConnectionString("it is not a connection string or an existing file");
    }
    backend_ = OpenSqliteFile(std::string(connection_string), CommandTimeout);
    return;
  }
  const ConnectionString parsed = ParseConnectionString(connection_string);
  if (IsSqliteDriver(parsed)) {
    const std::optional<std::string> database = parsed.Get("Database");
    if (!database || database->empty()) {
      throw MalformedConnectionString("no Database for the SQLite driver");
    }
    backend_ = OpenSqliteFile(*database, CommandTimeout);
    return;
  }
  std::vector<std::string> secrets = PasswordsOf(parsed);
  std::string odbc(connection_string);
  if (!user_id.empty()) odbc += ";UID=" + QuoteConnectionValue(user_id);
  if (!password.empty()) {
    odbc += ";PWD=" + QuoteConnectionValue(password);
    secrets.emplace_back(password);
  }
  AddCursorFetch(parsed, odbc);
  secrets.push_back(odbc);
  secrets.emplace_back(connection_string);
  std::string server = Redact(ServerName(parsed), secrets);
  backend_ = OpenOdbc(odbc, std::move(secrets), std::move(server), ConnectionTimeout);
}

// The connection's own count (StatementsExecuted) and the process's, which
// benchmarks read from BRENLOW_COUNT_STATEMENTS.
void Connection::CountStatement() {
  ++statements_executed_;
  statements.Add();
}

Recordset Connection::Execute(std::string_view sql, std::span<const Value> params,
                              int32_t* records_affected, int32_t /*options*/) {
  if (!backend_) {
    throw Error(errc::kObjectClosed, "Operation is not allowed when the object is closed.");
  }
  if (records_affected) *records_affected = -1;
  CountStatement();
  return backend_->Execute(sql, params, CommandTimeout);
}

Cursor Connection::OpenCursor(std::string_view sql, std::span<const Value> params) {
  if (!backend_) {
    throw Error(errc::kObjectClosed, "Operation is not allowed when the object is closed.");
  }
  CountStatement();
  return Cursor(backend_->Open(sql, params, CommandTimeout));
}

void Connection::ExecuteScript(std::string_view sql) {
  if (!backend_) {
    throw Error(errc::kObjectClosed, "Operation is not allowed when the object is closed.");
  }
  backend_->ExecuteScript(sql, CommandTimeout);
}

}  // namespace brenlow::db

// SQLite backend. SQLite has no date type: a column declared DATE, DATETIME,
// TIMESTAMP or TIME holds its dates as ISO texts ("2024-03-01 06:30:00"),
// which come back as date values; bound dates are written in the same form.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "backend.h"
#include "text.h"
#include "value/convert.h"

namespace brenlow::db {
namespace {

bool IsDateDeclaration(const char* decl) {
  if (decl == nullptr) return false;
  std::string d(decl);
  for (char& c : d) c = FoldAscii(c);
  return d.find("date") != std::string::npos || d.find("time") != std::string::npos;
}

class SqliteBackend final : public Backend {
 public:
  SqliteBackend(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {
    sqlite3_progress_handler(db_, 10000, &SqliteBackend::Progress, this);
    sqlite3_busy_handler(db_, &SqliteBackend::Busy, this);
  }

  ~SqliteBackend() override {
    // A cursor still open gives its statement back now; it reads no more.
    while (!sources_.empty()) (*sources_.begin())->Close();
    for (auto& [text, prepared] : cache_) sqlite3_finalize(prepared.stmt);
    sqlite3_close(db_);
  }

  // A column of any declared type takes a value of any type.
  bool HoldsDeclaredTypes() const override { return false; }

  Recordset Execute(std::string_view sql, std::span<const Value> params,
                    int32_t command_timeout) override {
    // Preparing reads the schema, which may wait for a lock as well.
    StartClock(command_timeout);
    Prepared& prepared = Prepare(sql);
    sqlite3_reset(prepared.stmt);
    sqlite3_clear_bindings(prepared.stmt);
    Bind(prepared.stmt, params);
    return Fetch(prepared);
  }

  std::unique_ptr<Cursor::Source> Open(std::string_view sql, std::span<const Value> params,
                                       int32_t command_timeout) override {
    StartClock(command_timeout);
    return std::make_unique<SteppedSource>(*this, sql, params, command_timeout);
  }

  // Opening is lazy; reading the schema tells a database from any other
  // file. That first read waits for a lock like any statement.
  void CheckIsDatabase(int32_t command_timeout) {
    StartClock(command_timeout);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return;
    const std::string text = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    if (StoppedByDeadline(rc)) throw Failure(rc);
    throw Error(errc::kCannotOpen, "[SQLite] " + text);
  }

  void ExecuteScript(std::string_view sql, int32_t command_timeout) override {
    StartClock(command_timeout);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
      std::string text = message ? message : sqlite3_errstr(rc);
      sqlite3_free(message);
      if (StoppedByDeadline(rc)) throw Failure(rc);
      throw Error(errc::kQueryRejected, "[SQLite] " + text);
    }
  }

 private:
  static int Progress(void* self) { return static_cast<SqliteBackend*>(self)->TimedOut() ? 1 : 0; }
  static int Busy(void* self, int attempt) { return static_cast<SqliteBackend*>(self)->WaitForLock(attempt); }

  // Every statement, its waits for locks included, ends by one deadline.
  void StartClock(int32_t command_timeout) {
    timeout_ = command_timeout > 0 ? command_timeout : 0;
    if (timeout_ > 0) deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_);
  }

  bool TimedOut() const { return timeout_ > 0 && std::chrono::steady_clock::now() >= deadline_; }

  // Another connection holds the lock: wait a while and try again, short
  // pauses first since most locks are held for a moment only. 0 gives up.
  int WaitForLock(int attempt) {
    if (TimedOut()) return 0;
    auto pause = std::chrono::milliseconds(attempt < 6 ? 1 << attempt : 50);
    if (timeout_ > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
      pause = std::clamp(left, std::chrono::milliseconds(1), pause);
    }
    std::this_thread::sleep_for(pause);
    return 1;
  }

  // The statement's deadline stopped it: in a wait for a lock, or running.
  bool StoppedByDeadline(int rc) const {
    return ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_INTERRUPT) && TimedOut();
  }

  Error Failure(int rc) const {
    if (StoppedByDeadline(rc)) {
      const std::string what = (rc & 0xff) == SQLITE_BUSY
                                   ? "[SQLite] the database file " + path_ + " stayed locked by another program past"
                                   : "[SQLite] a query of the database file " + path_ + " ran past";
      return TimeoutError(what, "query timeout", timeout_);
    }
    // The file could be read when it was opened and no longer can (its disk
    // or share gave way): what a server gone is to a server's connection.
    if ((rc & 0xff) == SQLITE_IOERR || (rc & 0xff) == SQLITE_CANTOPEN) {
      return Error(errc::kConnectionLost, "[SQLite] the database file " + path_ + " can no longer be read: " +
                                              sqlite3_errmsg(db_));
    }
    return Error(errc::kQueryRejected, std::string("[SQLite] ") + sqlite3_errmsg(db_));
  }

  // A prepared statement with what is known of its columns before it runs.
  struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    std::vector<bool> date_columns;
    size_t last_cells = 0;  // size of the last result: the next one is likely alike
  };

  Prepared& Prepare(std::string_view sql) {
    if (auto it = cache_.find(sql); it != cache_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
    if (rc != SQLITE_OK) throw Failure(rc);
    if (stmt == nullptr) throw Error(errc::kQueryRejected, "[SQLite] the query text is empty");
    const std::string_view rest(tail, static_cast<size_t>(sql.data() + sql.size() - tail));
    if (!SplitStatements(rest).empty()) {
      sqlite3_finalize(stmt);
      throw Error(errc::kQueryRejected, "[SQLite] a query may hold one statement only");
    }
    if (cache_.size() >= kStatementCacheLimit) {
      for (auto& [text, old] : cache_) sqlite3_finalize(old.stmt);
      cache_.clear();
    }
    Prepared prepared{stmt, {}};
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      prepared.date_columns.push_back(IsDateDeclaration(sqlite3_column_decltype(stmt, c)));
    }
    return cache_.emplace(std::string(sql), std::move(prepared)).first->second;
  }

  void Bind(sqlite3_stmt* stmt, std::span<const Value> params) {
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (static_cast<size_t>(expected) != params.size()) {
      throw Error(errc::kQueryRejected, "[SQLite] the query takes " + std::to_string(expected) +
                                            " parameters, " + std::to_string(params.size()) +
                                            " were given");
    }
    for (size_t i = 0; i < params.size(); ++i) {
      const int at = static_cast<int>(i + 1);
      const Value& v = params[i];
      int rc = SQLITE_OK;
      switch (v.type()) {
        case Value::Type::kNull: rc = sqlite3_bind_null(stmt, at); break;
        case Value::Type::kInteger: rc = sqlite3_bind_int64(stmt, at, v.integer()); break;
        case Value::Type::kDouble: rc = sqlite3_bind_double(stmt, at, v.dbl()); break;
        case Value::Type::kText:
          rc = sqlite3_bind_text64(stmt, at, v.text().data(), v.text().size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
          break;
        case Value::Type::kDateTime: {
          const std::string iso = FormatIsoDateTime(v.datetime());
          rc = sqlite3_bind_text64(stmt, at, iso.data(), iso.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
          break;
        }
      }
      if (rc != SQLITE_OK) throw Failure(rc);
    }
  }

  Recordset Fetch(Prepared& prepared) {
    sqlite3_stmt* stmt = prepared.stmt;
    const int columns = sqlite3_column_count(stmt);
    const std::vector<bool>& dates = prepared.date_columns;
    std::vector<Value> cells;
    cells.reserve(prepared.last_cells);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) cells.push_back(Read(stmt, c, dates[static_cast<size_t>(c)]));
    }
    if (rc != SQLITE_DONE) {
      const Error e = Failure(rc);
      sqlite3_reset(stmt);
      throw e;
    }
    prepared.last_cells = cells.size();
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) names.emplace_back(sqlite3_column_name(stmt, c));
    sqlite3_reset(stmt);
    if (columns == 0) return Recordset();
    return Recordset(std::move(names), std::move(cells));
  }

  static Value Read(sqlite3_stmt* stmt, int c, bool date_column) {
    switch (sqlite3_column_type(stmt, c)) {
      case SQLITE_INTEGER: return Value(static_cast<int64_t>(sqlite3_column_int64(stmt, c)));
      case SQLITE_FLOAT: return Value(sqlite3_column_double(stmt, c));
      case SQLITE_NULL: return Value();
      default: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        const std::string_view text(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
        DateTime t;
        if (date_column && ParseIsoDateTime(text, &t)) return Value(t);
        return Value(text);
      }
    }
  }

  // A statement of its own, apart from the cache (which may finalize its
  // statements at any later Execute), stepped a row per Next while the
  // connection runs other statements.
  class SteppedSource final : public Cursor::Source {
   public:
    SteppedSource(SqliteBackend& backend, std::string_view sql, std::span<const Value> params, int32_t timeout)
        : backend_(&backend), timeout_(timeout) {
      Prepared& shape = backend.Prepare(sql);  // checks the text once, as Execute does
      const int rc = sqlite3_prepare_v3(backend.db_, sql.data(), static_cast<int>(sql.size()), 0, &stmt_, nullptr);
      if (rc != SQLITE_OK) throw backend.Failure(rc);
      dates_ = shape.date_columns;
      for (int c = 0; c < sqlite3_column_count(stmt_); ++c) names_.emplace_back(sqlite3_column_name(stmt_, c));
      try {
        backend.Bind(stmt_, params);
      } catch (...) {
        sqlite3_finalize(stmt_);
        throw;
      }
      backend.sources_.insert(this);
    }
    ~SteppedSource() override { Close(); }

    bool Next(std::vector<Value>& row) override {
      if (!backend_) throw Error(errc::kObjectClosed, "Operation is not allowed when the object is closed.");
      backend_->StartClock(timeout_);
      const int rc = sqlite3_step(stmt_);
      if (rc == SQLITE_DONE) return false;
      if (rc != SQLITE_ROW) throw backend_->Failure(rc);
      row.clear();
      for (int c = 0; c < static_cast<int>(names_.size()); ++c) {
        row.push_back(Read(stmt_, c, dates_[static_cast<size_t>(c)]));
      }
      return true;
    }

    const std::vector<std::string>& Names() const override { return names_; }

    // Finalizes the statement; the source reads no more.
    void Close() {
      if (!backend_) return;
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
      backend_->sources_.erase(this);
      backend_ = nullptr;
    }

   private:
    SqliteBackend* backend_;
    int32_t timeout_;
    sqlite3_stmt* stmt_ = nullptr;
    std::vector<bool> dates_;
    std::vector<std::string> names_;
  };

  sqlite3* db_;
  std::string path_;  // named in the errors of a timeout
  std::unordered_map<std::string, Prepared, StringHash, std::equal_to<>> cache_;
  std::unordered_set<SteppedSource*> sources_;  // cursors reading now
  int32_t timeout_ = 0;  // of the running statement, seconds; 0 = no limit
  std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace

std::unique_ptr<Backend> OpenSqlite(const std::string& path, int32_t command_timeout) {
  sqlite3* db = nullptr;
  // No SQLITE_OPEN_CREATE: a missing file is an error, not a new database.
  // A connection serves one thread at a time (each export has its own, and
  // the statement cache and the clock of the backend are unguarded anyway),
  // so SQLite's mutex of the connection guards nothing; with it, every step
  // and every cell read of a result locks and unlocks it.
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw Error(errc::kCannotOpen, "[SQLite] " + message);
  }
  auto backend = std::make_unique<SqliteBackend>(db, path);
  backend->CheckIsDatabase(command_timeout);
  return backend;
}

}  // namespace brenlow::db

// What a database backend offers the Connection: prepared, bound queries and
// scripts. One implementation per provider (SQLite, ODBC).
#ifndef BRENLOW_PLATFORM_DB_BACKEND_H_
#define BRENLOW_PLATFORM_DB_BACKEND_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brenlow/db.h"

namespace brenlow::db {

// Prepared statements a backend keeps per connection, looked up by query text.
constexpr size_t kStatementCacheLimit = 256;

// Lets the statement cache be searched with a string_view.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class Backend {
 public:
  virtual ~Backend() = default;
  // `command_timeout` in seconds, 0 = no limit.
  virtual Recordset Execute(std::string_view sql, std::span<const Value> params,
                            int32_t command_timeout) = 0;
  virtual void ExecuteScript(std::string_view sql, int32_t command_timeout) = 0;
  // The rows of a query one at a time. By default the result is fetched
  // whole by Execute and handed over row by row.
  virtual std::unique_ptr<Cursor::Source> Open(std::string_view sql, std::span<const Value> params,
                                               int32_t command_timeout);
  // See Connection::HoldsDeclaredTypes.
  virtual bool HoldsDeclaredTypes() const { return true; }
};

// Opens an existing SQLite database file; never creates one. Its first read
// waits for a lock another program holds at most `command_timeout` seconds
// (0 = no limit), as every later statement does.
std::unique_ptr<Backend> OpenSqlite(const std::string& path, int32_t command_timeout);

// Opens an ODBC connection. `secrets` are texts (passwords) that must never
// show in an error description; `server` names the server in the errors of
// a timeout ("the server db.example.com:5432"). Timeouts in seconds, 0 = no
// limit.
std::unique_ptr<Backend> OpenOdbc(const std::string& connection_string, std::vector<std::string> secrets,
                                  std::string server, int32_t login_timeout);

// The error of a wait past a limit: what waited, then "the query timeout of
// N s" (or whichever `limit` it was). Never holds the connection string.
Error TimeoutError(std::string_view what_waited, std::string_view limit, int32_t seconds);

}  // namespace brenlow::db

#endif  // BRENLOW_PLATFORM_DB_BACKEND_H_

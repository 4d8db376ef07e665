// Data access: Connection, Recordset and Field over the embedded database
// (SQLite) and database servers reached through ODBC.
//
// Every query text is fixed by the caller's code; every value is a bound
// parameter ("?" placeholders). Results are fetched whole (client-side
// cursors), so RecordCount is exact and AbsolutePosition numbers rows from 1.
// Failures raise brenlow::Error with the provider's message and a stable
// negative number; no message ever contains the connection string.
#ifndef BRENLOW_DB_H_
#define BRENLOW_DB_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brenlow/error.h"
#include "brenlow/value.h"

namespace brenlow::db {

class Recordset;

// One column of the current row.
class Field {
 public:
  Field(const std::string& name, const Value& value) : name_(name), value_(value) {}
  const std::string& Name() const { return name_; }
  const Value& GetValue() const { return value_; }

 private:
  const std::string& name_;
  const Value& value_;
};

// A fully fetched result.
class Recordset {
 public:
  Recordset() = default;
  Recordset(std::vector<std::string> names, std::vector<Value> cells);

  bool IsOpen() const { return open_; }
  int32_t RecordCount() const;
  bool BOF() const;
  bool EOF() const;
  void MoveFirst();
  void MoveNext();
  // 1-based position of the current row in query order.
  int32_t AbsolutePosition() const;

  int32_t FieldCount() const { return static_cast<int32_t>(names_.size()); }
  // Field of the current row by name, without regard to case; raises an error
  // when the result has no such column or there is no current row.
  Field Fields(std::string_view name) const;
  // Field of the current row by 0-based position.
  Field Fields(int32_t index) const;
  // Column index for a name (case-insensitive), or -1. Lets a row walk resolve
  // names once.
  int32_t FindField(std::string_view name) const;

  void Close();

 private:
  const Value& Cell(int32_t column) const;

  std::vector<std::string> names_;
  std::vector<std::string> folded_names_;
  std::vector<Value> cells_;  // row-major
  int32_t rows_ = 0;
  int32_t position_ = 0;  // 0-based; rows_ means EOF
  bool open_ = false;
};

class Backend;

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Settings applied when the connection opens (and to each statement).
  int32_t CursorLocation = 2;      // 3 = client-side; results are always fetched whole
  int32_t ConnectionTimeout = 15;  // seconds; 0 = no limit
  int32_t CommandTimeout = 30;     // seconds; 0 = no limit

  // Connection strings: "Driver=SQLite3;Database=PATH", a bare path to an
  // existing database file, or an ODBC string ("DSN=...", "Driver={...};...").
  void Open(std::string_view connection_string, std::string_view user_id = {},
            std::string_view password = {}, int32_t options = -1);
  bool IsOpen() const;

  // Runs a query; each text is prepared once per connection and re-bound on
  // later calls. `records_affected` and `options` are accepted and not used.
  Recordset Execute(std::string_view sql, std::span<const Value> params = {},
                    int32_t* records_affected = nullptr, int32_t options = -1);

  // Runs a script of statements without results (schema, fixtures).
  void ExecuteScript(std::string_view sql);

 private:
  std::unique_ptr<Backend> backend_;
};

}  // namespace brenlow::db

#endif  // BRENLOW_DB_H_

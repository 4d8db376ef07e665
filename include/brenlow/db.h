// Data access: Connection, Recordset and Field over the embedded database
// (SQLite) and database servers reached through ODBC.
//
// Every query text is fixed by the caller's code; every value is a bound
// parameter ("?" placeholders). Results are fetched whole (client-side
// cursors), so RecordCount is exact and AbsolutePosition numbers rows from 1.
// Failures raise brenlow::Error with the provider's message and a stable
// negative number; no message ever contains the connection string.
//
// Values come back by their database type on every backend: integer columns
// and counts as integers, DOUBLE PRECISION (and NUMERIC with a fraction) as
// doubles, texts as texts (an empty text is never null), DATE and TIMESTAMP
// as date-times. SQLite keeps dates as ISO texts in columns declared DATE,
// DATETIME, TIMESTAMP or TIME; those come back as date-times too.
//
// Bound values are sent with their own type, but a server may still read a
// placeholder by the column it is compared with: PostgreSQL through its ODBC
// driver reads a double compared with an INTEGER column as an integer and
// refuses 1.5. A placeholder that may carry a fraction is therefore written
// (? + 0e0) where it meets an integer column: no CAST target names a double
// on every server family.
//
// A Connection, and the recordsets and cursors it gives, serve one thread at
// a time; threads that work in parallel open a connection each.
#ifndef BRENLOW_DB_H_
#define BRENLOW_DB_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brenlow/error.h"
#include "brenlow/export.h"
#include "brenlow/value.h"

// The recordset's end test is named EOF, which the C library defines as a
// macro. Its value is -1 wherever code needs it; std::char_traits<char>::eof()
// gives it without the macro.
#ifdef EOF
#undef EOF
#endif

namespace brenlow::db {

// Error numbers, one per kind of failure, the same on every backend. The
// description is the provider's own message (SQLite's, or the ODBC driver
// manager's and driver's diagnostics), never the connection string.
namespace errc {
// The database cannot be reached: server unreachable, database file missing,
// unreadable or not a database, any other provider failure while opening.
constexpr int32_t kCannotOpen = static_cast<int32_t>(0x80004005u);
// The connection string is not a list of key=value pairs, or lacks a key its
// backend needs.
constexpr int32_t kBadConnectionString = static_cast<int32_t>(0x80040E73u);
// The named driver or data source is not installed.
constexpr int32_t kUnknownDriver = static_cast<int32_t>(0x800A0E7Au);
// An open connection can serve no more: the server went away or closed
// it, the network between gave way, or the database file can no longer be
// read. Whatever was to be read after it is missing.
constexpr int32_t kConnectionLost = static_cast<int32_t>(0x80072746u);
// The server refused the user name or password.
constexpr int32_t kLoginRefused = static_cast<int32_t>(0x80040E4Du);
// The database rejected a query (syntax, unknown table or column, constraint,
// a second statement in one Execute, an unsupported parameter).
constexpr int32_t kQueryRejected = static_cast<int32_t>(0x80040E14u);
// A query ran past CommandTimeout.
constexpr int32_t kTimeout = static_cast<int32_t>(0x80040E31u);
// Fields(name) or Fields(index) names no column of the result.
constexpr int32_t kFieldNotFound = static_cast<int32_t>(0x800A0CC1u);
// Fields or MoveNext with no current row (BOF or EOF).
constexpr int32_t kNoCurrentRecord = static_cast<int32_t>(0x800A0BCDu);
// A closed recordset used, or Execute on a connection that is not open.
constexpr int32_t kObjectClosed = static_cast<int32_t>(0x800A0E78u);

// Whether a failure of `number` leaves the connection unable to give what
// was still to be read: lost, or a wait past its limit (a server that
// stopped answering has its connection cut then). Nothing read after it can
// be trusted to be complete.
constexpr bool IsConnectionFailure(int32_t number) { return number == kConnectionLost || number == kTimeout; }
}  // namespace errc

class Recordset;

// One column of the current row. It refers into its recordset: valid while
// the recordset stays where it is, unmoved and open.
class BRENLOW_API Field {
 public:
  Field(const std::string& name, const Value& value) : name_(name), value_(value) {}
  const std::string& Name() const { return name_; }
  const Value& GetValue() const { return value_; }

 private:
  const std::string& name_;
  const Value& value_;
};

// A fully fetched result.
class BRENLOW_API Recordset {
 public:
  Recordset() = default;
  Recordset(std::vector<std::string> names, std::vector<Value> cells);

  bool IsOpen() const { return open_; }
  // Every member below except Close raises kObjectClosed on a closed set.
  int32_t RecordCount() const;
  // A fresh result stands on its first row: BOF (and EOF) only when empty.
  bool BOF() const;
  bool EOF() const;
  // On an empty result MoveFirst leaves it at BOF and EOF.
  void MoveFirst();
  // Past the last row: EOF. At EOF already: kNoCurrentRecord.
  void MoveNext();
  // 1-based position of the current row in query order; kPositionEOF at EOF
  // (an empty result included).
  static constexpr int32_t kPositionEOF = -3;
  int32_t AbsolutePosition() const;

  int32_t FieldCount() const { return static_cast<int32_t>(names_.size()); }
  // The name of a column by 0-based position, with or without a current row.
  const std::string& FieldName(int32_t index) const;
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

// A result read one row at a time, for a result too large to hold whole:
// the embedded database steps its statement as Next asks, while the
// connection runs other queries; a server's result is fetched a block of
// rows at a time as Next reaches it, on a statement of its own where the
// driver serves two results at once on one connection, so it is never held
// whole. Each Next runs under the connection's CommandTimeout. It must not
// outlive its connection; one left open when the connection closes fails
// clearly at its next Next.
class BRENLOW_API Cursor {
 public:
  // What a backend hands the cursor: its rows in query order.
  class Source {
   public:
    virtual ~Source() = default;
    // Fills `row` with the next row's cells; false at the end.
    virtual bool Next(std::vector<Value>& row) = 0;
    virtual const std::vector<std::string>& Names() const = 0;
  };

  Cursor() = default;
  explicit Cursor(std::unique_ptr<Source> source);
  Cursor(Cursor&&) noexcept;
  Cursor& operator=(Cursor&&) noexcept;
  ~Cursor();

  bool IsOpen() const { return source_ != nullptr; }
  // Moves to the next row; false past the last one, which closes the
  // cursor. Raises the provider's error (the cursor is then closed too).
  bool Next();
  // The result's column names, as a Recordset of the same query has them.
  const std::vector<std::string>& Names() const;
  // A cell of the current row by 0-based position.
  const Value& Cell(int32_t column) const;

 private:
  std::unique_ptr<Source> source_;
  std::vector<std::string> names_;
  std::vector<Value> row_;
};

class Backend;

class BRENLOW_API Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Settings applied when the connection opens (and to each statement).
  // The cursor location a host asks for (3 = client-side), kept as set:
  // Execute's recordsets are read whole whatever it says, and OpenCursor's
  // cursors read as they move.
  int32_t CursorLocation = 2;
  int32_t ConnectionTimeout = 15;  // seconds; 0 = no limit
  int32_t CommandTimeout = 30;     // seconds; 0 = no limit

  // Connection strings: "Driver=SQLite3;Database=PATH", a bare path to an
  // existing database file, or an ODBC string ("DSN=...", "Driver={...};...").
  void Open(std::string_view connection_string, std::string_view user_id = {},
            std::string_view password = {}, int32_t options = -1);
  bool IsOpen() const;

  // Runs a query; each text is prepared once per connection and re-bound on
  // later calls. `records_affected` is set to -1 (unknown); `options` is
  // accepted and not used.
  // A statement that returns no columns (INSERT, CREATE) gives a closed
  // recordset. One statement per call: a text holding two raises
  // kQueryRejected.
  Recordset Execute(std::string_view sql, std::span<const Value> params = {},
                    int32_t* records_affected = nullptr, int32_t options = -1);

  // Runs a query whose rows are read one at a time (see Cursor); the same
  // rules as Execute for the text and its parameters.
  Cursor OpenCursor(std::string_view sql, std::span<const Value> params = {});

  // Runs a script of statements without results (schema, fixtures).
  void ExecuteScript(std::string_view sql);

  // Whether a column holds only values of its declared type, as a server's
  // columns do; an SQLite column of any declared type may hold any value (a
  // fraction in an INTEGER column). False while closed.
  bool HoldsDeclaredTypes() const;

  // Queries run on this connection so far (Execute and OpenCursor calls,
  // failed ones included): what an export costs in round trips.
  int64_t StatementsExecuted() const { return statements_executed_; }

 private:
  void CountStatement();

  std::unique_ptr<Backend> backend_;
  int64_t statements_executed_ = 0;
};

// The database file an SQLite connection string names (as Open reads it: a
// bare path of an existing file, or the Database of the SQLite driver);
// empty for any other connection string, a malformed one included, and for a
// text without "=" that names no existing file (which may be a password
// pasted by mistake).
BRENLOW_API std::string SqliteFileOf(std::string_view connection_string);
// The database a connection string names, for a message: "the database file
// PATH" for SQLite, else the server as the errors of a timeout name it ("the
// server HOST:PORT", "the server of data source DSN"). Never a password or
// the connection string itself.
BRENLOW_API std::string DatabaseNameOf(std::string_view connection_string);

}  // namespace brenlow::db

#endif  // BRENLOW_DB_H_

// ODBC backend through the driver manager. Generic ODBC 3 only: any driver
// (psqlODBC, FreeTDS, ...) is reached through the same calls. Texts travel as
// UTF-16 (SQL_C_WCHAR) so that no locale setting of the process can garble
// them; integers and doubles are bound and fetched as numbers.
#include <dirent.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "backend.h"
#include "connection_string.h"
#include "text.h"

namespace brenlow::db {
namespace {

bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

std::u16string ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      n = 2;
    } else if ((c >> 4) == 0xE && i + 2 < s.size()) {
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      n = 3;
    } else if ((c >> 3) == 0x1E && i + 3 < s.size()) {
      cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
           ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
      n = 4;
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

void AppendUtf8(std::string& out, const char16_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
      ++i;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
}

// How a result column is fetched.
enum class Fetch { kInteger, kDouble, kDecimal, kDateTime, kTime, kText, kBinary };

Fetch FetchFor(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: return Fetch::kInteger;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: return Fetch::kDouble;
    case SQL_NUMERIC:
    case SQL_DECIMAL: return Fetch::kDecimal;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIMESTAMP: return Fetch::kDateTime;
    case SQL_TYPE_TIME:
    case SQL_TIME: return Fetch::kTime;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return Fetch::kBinary;
    default: return Fetch::kText;
  }
}

struct Column {
  Fetch fetch;
  SQLSMALLINT scale;
  SQLULEN size;  // as SQLDescribeCol gives it: characters of a text column, 0 when unknown
};

// A date, time or timestamp column by the size and digits ODBC gives it: a
// time is hh:mm:ss (8 characters) and, with a fraction, a point and its
// digits; a date is 10 characters with no digits, a timestamp 16 or more.
// nullopt for sizes that fit none.
std::optional<Fetch> DateOrTimeBySize(SQLULEN column_size, SQLSMALLINT digits) {
  const auto size = static_cast<int64_t>(column_size);
  if ((size == 8 && digits == 0) || (digits > 0 && size == 9 + digits)) return Fetch::kTime;
  if ((size == 10 && digits == 0) || size >= 16) return Fetch::kDateTime;
  return std::nullopt;
}

// Rows a block fetch asks the driver for at once: each SQLFetch then moves
// that many rows into bound arrays, not one row and a call per cell.
constexpr SQLULEN kBlockRows = 256;

// The widest text column fetched into bound arrays, in characters; a wider
// or unsized one makes the result read row by row.
constexpr SQLULEN kWidestBoundText = 4000;

// The width of a bound text cell in UTF-16 units: a character of the
// declared size may take two (a surrogate pair), and the terminator one.
size_t BoundTextUnits(const Column& c) { return 2 * c.size + 1; }

// A NUMERIC or DECIMAL is read as a text of at most this many bytes.
constexpr size_t kDecimalBytes = 128;

Value DateTimeValue(const SQL_TIMESTAMP_STRUCT& ts) {
  return Value(DateTime{ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second,
                        static_cast<int32_t>(ts.fraction / 1000u)});
}

Value TimeValue(const SQL_TIME_STRUCT& t) { return Value(DateTime{1899, 12, 30, t.hour, t.minute, t.second, 0}); }

// A NUMERIC or DECIMAL as the driver writes it: a whole number of a scale-0
// column stays an integer, anything else is a double.
Value DecimalValue(std::string_view text, SQLSMALLINT scale) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (scale == 0) {
    int64_t i = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), i);
    if (ec == std::errc() && end == text.data() + text.size()) return Value(i);
  }
  double d = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec == std::errc() && end == text.data() + text.size()) return Value(d);
  return Value(text);
}

// Diagnostics of a handle: the first SQLSTATE and all messages.
struct Diagnostics {
  std::string state;
  std::string message;
};

Diagnostics Diagnose(SQLSMALLINT handle_type, SQLHANDLE handle) {
  Diagnostics d;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[1024] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc =
        SQLGetDiagRec(handle_type, handle, i, state, &native, text, sizeof text, &length);
    if (!Ok(rc)) break;
    if (d.state.empty()) d.state = reinterpret_cast<char*>(state);
    std::string_view one(reinterpret_cast<char*>(text));
    while (!one.empty() && (one.back() == '\n' || one.back() == ' ' || one.back() == ';')) {
      one.remove_suffix(1);
    }
    if (one.empty()) continue;
    if (!d.message.empty()) d.message += "; ";
    d.message += one;
  }
  if (d.message.empty()) d.message = "the ODBC call failed without a diagnostic";
  return d;
}

bool StateIs(const std::string& state, const char* prefix) {
  return state.compare(0, std::strlen(prefix), prefix) == 0;
}

int32_t ConnectNumber(const Diagnostics& d) {
  // The driver manager reports a driver library it cannot load with a
  // general warning state; its own wording marks it.
  if (d.state == "IM002" || d.state == "IM003" ||
      d.message.find("Can't open lib") != std::string::npos) {
    return errc::kUnknownDriver;
  }
  if (d.state == "IM012" || d.state == "IM014") return errc::kBadConnectionString;
  if (StateIs(d.state, "28")) return errc::kLoginRefused;
  // Some drivers report a refused login with the generic "cannot connect"
  // state; the server's own wording tells it apart.
  if (d.message.find("authentication failed") != std::string::npos ||
      d.message.find("Login failed") != std::string::npos) {
    return errc::kLoginRefused;
  }
  if (StateIs(d.state, "HYT")) return errc::kTimeout;
  return errc::kCannotOpen;
}

int32_t QueryNumber(const Diagnostics& d) {
  // HYT00 is ODBC's own; servers that cancel the statement themselves report
  // the standard "query canceled" state 57014 instead.
  if (StateIs(d.state, "HYT") || d.state == "57014") return errc::kTimeout;
  // Class 08 on an open connection: the server or the network between went
  // away (MariaDB's driver reports a server gone or lost as 08S01 too).
  if (StateIs(d.state, "08")) return errc::kConnectionLost;
  return errc::kQueryRejected;
}

using Clock = std::chrono::steady_clock;

// A socket of this process, by descriptor and inode: a descriptor that the
// driver closed and the process gave to another file is never taken for it.
struct Socket {
  int fd;
  ino_t inode;
  bool operator==(const Socket&) const = default;
};

std::vector<Socket> OpenSockets() {
  std::vector<Socket> sockets;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return sockets;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    struct stat st {};
    if (fd != ::dirfd(dir) && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) sockets.push_back({fd, st.st_ino});
  }
  ::closedir(dir);
  return sockets;
}

std::vector<Socket> OpenedSince(const std::vector<Socket>& before) {
  std::vector<Socket> opened = OpenSockets();
  std::erase_if(opened, [&](const Socket& s) { return std::find(before.begin(), before.end(), s) != before.end(); });
  return opened;
}

void ShutDown(const std::vector<Socket>& sockets) {
  for (const Socket& s : sockets) {
    struct stat st {};
    if (::fstat(s.fd, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == s.inode) ::shutdown(s.fd, SHUT_RDWR);
  }
}

// How long past its own limit a driver may take to give up by itself.
constexpr auto kGrace = std::chrono::seconds(1);

// Ends a wait that the driver does not end. psqlODBC hands the query
// timeout to the server, which enforces it only while it runs: a frozen
// server leaves the driver waiting on its socket for good, and SQLCancel
// would go through that same server. Shutting the connection's sockets down
// makes the driver's wait fail at once; the connection is lost, which a
// server that stopped answering has cost already.
class StallGuard {
 public:
  StallGuard() = default;
  StallGuard(const StallGuard&) = delete;
  StallGuard& operator=(const StallGuard&) = delete;
  ~StallGuard() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      quit_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

  // Watches one call until Disarm. When `deadline` passes first, the
  // sockets that `sockets` names then are shut down.
  void Arm(Clock::time_point deadline, std::function<std::vector<Socket>()> sockets) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Watch(); });
    deadline_ = deadline;
    sockets_ = std::move(sockets);
    armed_ = true;
    fired_ = false;
    cv_.notify_one();
  }

  // Ends the watch; true when the deadline had passed and the sockets were
  // shut down.
  bool Disarm() {
    std::lock_guard<std::mutex> lock(mu_);
    armed_ = false;
    return fired_;
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!quit_) {
      if (!armed_) {
        cv_.wait(lock);
      } else if (Clock::now() < deadline_) {
        cv_.wait_until(lock, deadline_);
      } else {
        ShutDown(sockets_());
        fired_ = true;
        armed_ = false;
      }
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool armed_ = false, fired_ = false, quit_ = false;
  Clock::time_point deadline_{};
  std::function<std::vector<Socket>()> sockets_;
  std::thread thread_;  // started by the first call with a limit
};

// One bound parameter; kept alive until the statement has run.
struct ParamBuffer {
  int32_t i32 = 0;
  int64_t i64 = 0;
  double dbl = 0;
  std::u16string text;
  SQL_TIMESTAMP_STRUCT ts{};
  SQLLEN indicator = 0;
};

class OdbcBackend final : public Backend {
 public:
  OdbcBackend(std::vector<std::string> secrets, std::string server)
      : secrets_(std::move(secrets)), server_(std::move(server)) {}

  ~OdbcBackend() override {
    // A cursor still open gives its statement back now; it reads no more.
    while (!sources_.empty()) (*sources_.begin())->Close();
    // The disconnect frees the connection's statements with it; freed one
    // by one before it, each would cost the server a round trip to drop
    // its prepared plan, which the end of the session drops anyway.
    if (!connected_ || !Ok(SQLDisconnect(dbc_))) {
      for (auto& [text, stmt] : cache_) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      if (connected_) SQLDisconnect(dbc_);
    }
    if (dbc_) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }

  void Connect(const std::string& connection_string, int32_t login_timeout) {
    if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
      env_ = nullptr;
      throw Error(errc::kCannotOpen, "the ODBC driver manager could not be initialised");
    }
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
      dbc_ = nullptr;
      throw Error(errc::kCannotOpen, "the ODBC driver manager could not allocate a connection");
    }
    // Drivers without a login timeout refuse the attribute; they wait as
    // long as their own default, which is no reason to fail.
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(login_timeout > 0 ? login_timeout : 0)), 0);
    // The driver call takes the length in 16 bits: a longer text would be
    // cut, its last keys dropped without a word.
    if (connection_string.size() > static_cast<size_t>(std::numeric_limits<SQLSMALLINT>::max())) {
      throw MalformedConnectionString("it is longer than the " +
                                      std::to_string(std::numeric_limits<SQLSMALLINT>::max()) +
                                      " characters an ODBC driver takes");
    }
    std::string in = connection_string;
    SQLCHAR out[1024];
    SQLSMALLINT out_length = 0;
    const std::vector<Socket> before = OpenSockets();
    const Clock::time_point start = Clock::now();
    if (login_timeout > 0) {
      guard_.Arm(start + std::chrono::seconds(login_timeout) + kGrace, [before] { return OpenedSince(before); });
    }
    const SQLRETURN rc =
        SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(in.data()),
                         static_cast<SQLSMALLINT>(in.size()), out, sizeof out, &out_length,
                         SQL_DRIVER_NOPROMPT);
    const bool stalled = guard_.Disarm();
    // The completed connection string holds the password: wipe it at once.
    std::memset(out, 0, sizeof out);
    std::fill(in.begin(), in.end(), '\0');
    connected_ = Ok(rc);
    const bool late = login_timeout > 0 && Clock::now() - start >= std::chrono::seconds(login_timeout);
    if (stalled || (!connected_ && late)) {
      throw TimeoutError(server_ + " did not answer within", "login timeout", login_timeout);
    }
    if (!connected_) {
      const Diagnostics d = Diagnose(SQL_HANDLE_DBC, dbc_);
      throw Error(ConnectNumber(d), Redact(d.message, secrets_));
    }
    sockets_ = OpenedSince(before);
    SQLUSMALLINT most_active = 1;
    if (Ok(SQLGetInfo(dbc_, SQL_MAX_CONCURRENT_ACTIVITIES, &most_active, sizeof most_active, nullptr))) {
      several_active_ = most_active != 1;  // 0: no limit
    }
    PlanCursorsForAllRows(login_timeout);
  }

  // psqlODBC reads results through server-side cursors, which PostgreSQL
  // plans for their first tenth of rows unless told otherwise; every result
  // here is read to its end, and planned for its first rows the job-wide
  // reading counts ran 2.5 times as long (a lookup per sample where one
  // pass over the readings does). Set for the session after the login, so
  // that the settings of a data source or a connection string stay in
  // force; a server that refuses the setting is left as it is. The wait is
  // the login's, within its timeout.
  void PlanCursorsForAllRows(int32_t login_timeout) {
    SQLCHAR dbms[64] = {};
    if (!Ok(SQLGetInfo(dbc_, SQL_DBMS_NAME, dbms, sizeof dbms, nullptr)) ||
        std::string_view(reinterpret_cast<char*>(dbms)) != "PostgreSQL") {
      return;
    }
    SQLHSTMT stmt = nullptr;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) return;
    if (login_timeout > 0) {
      guard_.Arm(Clock::now() + std::chrono::seconds(login_timeout) + kGrace, [this] { return sockets_; });
    }
    SQLCHAR text[] = "SET cursor_tuple_fraction = 1";
    SQLExecDirect(stmt, text, SQL_NTS);
    const bool stalled = login_timeout > 0 && guard_.Disarm();
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (stalled) throw TimeoutError(server_ + " did not answer within", "login timeout", login_timeout);
  }

  Recordset Execute(std::string_view sql, std::span<const Value> params,
                    int32_t command_timeout) override {
    Recordset result;
    Guarded(command_timeout, [&] {
      SQLHSTMT stmt = Prepare(sql);
      SQLFreeStmt(stmt, SQL_CLOSE);
      SQLFreeStmt(stmt, SQL_RESET_PARAMS);
      Run(stmt, params, command_timeout);
      result = FetchAll(stmt);
      SQLFreeStmt(stmt, SQL_CLOSE);
    });
    return result;
  }

  // Where the driver takes other statements while a result is read, the
  // rows are read as the cursor moves; else the result is read whole.
  std::unique_ptr<Cursor::Source> Open(std::string_view sql, std::span<const Value> params,
                                       int32_t command_timeout) override {
    if (!several_active_) return Backend::Open(sql, params, command_timeout);
    return std::make_unique<FetchedSource>(*this, sql, params, command_timeout);
  }

  void ExecuteScript(std::string_view sql, int32_t command_timeout) override {
    SQLHSTMT stmt = nullptr;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) throw ConnectionError();
    try {
      Guarded(command_timeout, [&] {
        SetTimeout(stmt, command_timeout);
        for (std::string_view one : SplitStatements(sql)) {
          std::string text(one);
          const SQLRETURN rc =
              SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
          if (!Ok(rc) && rc != SQL_NO_DATA) throw StatementError(stmt);
          SQLFreeStmt(stmt, SQL_CLOSE);
        }
      });
    } catch (...) {
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      throw;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }

 private:
  // Runs `call` within the statement timeout (seconds; 0 = no limit). The
  // server's own cancel and a server that stopped answering both end as a
  // timeout that names the server and the limit.
  template <class Call>
  void Guarded(int32_t timeout, Call&& call) {
    if (timeout <= 0) return call();
    guard_.Arm(Clock::now() + std::chrono::seconds(timeout) + kGrace, [this] { return sockets_; });
    bool cancelled = false;
    try {
      call();
    } catch (const Error& e) {
      if (e.number() != errc::kTimeout && !guard_.Disarm()) throw;
      cancelled = e.number() == errc::kTimeout;
    }
    if (guard_.Disarm()) throw TimeoutError(server_ + " did not answer within", "query timeout", timeout);
    if (cancelled) throw TimeoutError("a query on " + server_ + " ran past", "query timeout", timeout);
  }

  Error StatementError(SQLHSTMT stmt) const {
    const Diagnostics d = Diagnose(SQL_HANDLE_STMT, stmt);
    return Error(QueryNumber(d), Redact(d.message, secrets_));
  }

  Error ConnectionError() const {
    const Diagnostics d = Diagnose(SQL_HANDLE_DBC, dbc_);
    return Error(QueryNumber(d), Redact(d.message, secrets_));
  }

  static void SetTimeout(SQLHSTMT stmt, int32_t seconds) {
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds > 0 ? seconds : 0)), 0);
  }

  SQLHSTMT Prepare(std::string_view sql) {
    if (auto it = cache_.find(sql); it != cache_.end()) return it->second;
    SQLHSTMT stmt = NewStatement(sql);
    if (cache_.size() >= kStatementCacheLimit) {
      for (auto& [old_text, old] : cache_) SQLFreeHandle(SQL_HANDLE_STMT, old);
      cache_.clear();
    }
    cache_.emplace(std::string(sql), stmt);
    return stmt;
  }

  // A statement prepared for `sql`, the caller's to free.
  SQLHSTMT NewStatement(std::string_view sql) {
    if (SplitStatements(sql).size() > 1) {
      throw Error(errc::kQueryRejected, "a query may hold one statement only");
    }
    SQLHSTMT stmt = nullptr;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) throw ConnectionError();
    std::string text(sql);
    if (!Ok(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size())))) {
      const Error e = StatementError(stmt);
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      throw e;
    }
    return stmt;
  }

  // Binds the parameters and executes the prepared statement.
  void Run(SQLHSTMT stmt, std::span<const Value> params, int32_t command_timeout) {
    SetTimeout(stmt, command_timeout);
    std::vector<ParamBuffer> buffers(params.size());
    for (size_t i = 0; i < params.size(); ++i) Bind(stmt, i, params[i], buffers[i]);
    const SQLRETURN rc = SQLExecute(stmt);
    if (!Ok(rc) && rc != SQL_NO_DATA) throw StatementError(stmt);
  }

  void Bind(SQLHSTMT stmt, size_t index, const Value& v, ParamBuffer& b) {
    const auto n = static_cast<SQLUSMALLINT>(index + 1);
    SQLRETURN rc = SQL_SUCCESS;
    switch (v.type()) {
      case Value::Type::kNull:
        b.indicator = SQL_NULL_DATA;
        rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0,
                              &b.indicator);
        break;
      case Value::Type::kInteger:
        if (v.integer() >= INT32_MIN && v.integer() <= INT32_MAX) {
          b.i32 = static_cast<int32_t>(v.integer());
          rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &b.i32,
                                0, &b.indicator);
        } else {
          b.i64 = v.integer();
          rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &b.i64,
                                0, &b.indicator);
        }
        break;
      case Value::Type::kDouble:
        b.dbl = v.dbl();
        rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &b.dbl, 0,
                              &b.indicator);
        break;
      case Value::Type::kText: {
        b.text = ToUtf16(v.text());
        const auto bytes = static_cast<SQLLEN>(b.text.size() * sizeof(char16_t));
        b.indicator = bytes;
        // Servers cap a plain VARCHAR parameter (SQL Server at 4000 UTF-16
        // units); longer texts go as long texts.
        const SQLSMALLINT type = b.text.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
        rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_WCHAR, type,
                              b.text.empty() ? 1 : b.text.size(), 0, b.text.data(), bytes,
                              &b.indicator);
        break;
      }
      case Value::Type::kDateTime: {
        const DateTime& t = v.datetime();
        b.ts.year = static_cast<SQLSMALLINT>(t.year);
        b.ts.month = static_cast<SQLUSMALLINT>(t.month);
        b.ts.day = static_cast<SQLUSMALLINT>(t.day);
        b.ts.hour = static_cast<SQLUSMALLINT>(t.hour);
        b.ts.minute = static_cast<SQLUSMALLINT>(t.minute);
        b.ts.second = static_cast<SQLUSMALLINT>(t.second);
        b.ts.fraction = static_cast<SQLUINTEGER>(t.microsecond) * 1000u;
        rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                              26, 6, &b.ts, sizeof b.ts, &b.indicator);
        break;
      }
    }
    if (!Ok(rc)) throw StatementError(stmt);
  }

  // The result's column names and how each is read; false for a statement
  // without a result.
  bool Describe(SQLHSTMT stmt, std::vector<std::string>& names, std::vector<Column>& columns) {
    SQLSMALLINT count = 0;
    if (!Ok(SQLNumResultCols(stmt, &count))) throw StatementError(stmt);
    if (count == 0) return false;
    names.reserve(static_cast<size_t>(count));
    columns.reserve(static_cast<size_t>(count));
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(count); ++c) {
      SQLCHAR name[256] = {};
      SQLSMALLINT name_length = 0, scale = 0;
      SQLULEN size = 0;
      // No type and no nullability asked here: for either, psqlODBC looks
      // up the column's table in the server's catalog, a round trip per
      // table of the query (and two more to lift and restore the statement
      // timeout around it).
      if (!Ok(SQLDescribeCol(stmt, c, name, sizeof name, &name_length, nullptr, &size, &scale, nullptr))) {
        throw StatementError(stmt);
      }
      names.emplace_back(reinterpret_cast<char*>(name));
      columns.push_back({FetchOf(stmt, c, size, scale), scale, size});
    }
    return true;
  }

  Recordset FetchAll(SQLHSTMT stmt) {
    std::vector<std::string> names;
    std::vector<Column> columns;
    if (!Describe(stmt, names, columns)) return Recordset();
    std::vector<Value> cells;
    BlockReader blocks(*this, stmt);
    if (blocks.Bind(columns)) {
      while (blocks.Fetch(columns, cells)) {
      }
    } else {
      while (FetchRow(stmt, columns, cells)) {
      }
    }
    return Recordset(std::move(names), std::move(cells));
  }

  // How column `c` is fetched. The verbose type tells it for every column
  // but a date, time or interval, whose subcode psqlODBC does not give. A
  // date or time one is told apart by its size and digits, as SQLDescribeCol
  // gave them: asked for its concise type, psqlODBC looks up the
  // column's table in the server's catalog, a round trip and a catalog query
  // per table (and two more to lift and restore the statement timeout).
  Fetch FetchOf(SQLHSTMT stmt, SQLUSMALLINT c, SQLULEN size, SQLSMALLINT digits) const {
    SQLLEN type = 0;
    if (Ok(SQLColAttribute(stmt, c, SQL_DESC_TYPE, nullptr, 0, nullptr, &type)) && type != SQL_DATETIME &&
        type != SQL_INTERVAL) {
      return FetchFor(static_cast<SQLSMALLINT>(type));
    }
    if (type == SQL_DATETIME) {
      if (const std::optional<Fetch> f = DateOrTimeBySize(size, digits)) return *f;
    }
    SQLSMALLINT concise = 0;
    if (!Ok(SQLDescribeCol(stmt, c, nullptr, 0, nullptr, &concise, nullptr, nullptr, nullptr))) {
      throw StatementError(stmt);
    }
    return FetchFor(concise);
  }

  // The next row's cells appended; false past the last row.
  bool FetchRow(SQLHSTMT stmt, const std::vector<Column>& columns, std::vector<Value>& cells) {
    const auto count = static_cast<SQLUSMALLINT>(columns.size());
    const SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) return false;
    if (!Ok(rc)) throw StatementError(stmt);
    for (SQLUSMALLINT c = 1; c <= count; ++c) cells.push_back(Read(stmt, c, columns[c - 1]));
    return true;
  }

  // One bound array per column, kBlockRows cells of `width` bytes.
  struct BoundColumn {
    SQLSMALLINT c_type;
    size_t width;
    std::vector<unsigned char> data;
    std::vector<SQLLEN> indicators;
  };

  // Reads a result in blocks of rows into bound arrays. Bind is false,
  // with nothing bound, where the result cannot be read so: a binary or an
  // unsized or very wide text column, or a driver that refuses the block
  // size; the caller then reads it row by row. The statement is left with
  // single rows and no bindings, as a cached statement must be.
  class BlockReader {
   public:
    BlockReader(OdbcBackend& backend, SQLHSTMT stmt) : backend_(backend), stmt_(stmt), status_(kBlockRows) {}
    ~BlockReader() {
      if (!tried_) return;
      SQLFreeStmt(stmt_, SQL_UNBIND);
      SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
      SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
      SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0);
    }
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    bool Bind(const std::vector<Column>& columns) {
      for (const Column& c : columns) {
        if (c.fetch == Fetch::kBinary) return false;
        if (c.fetch == Fetch::kText && (c.size == 0 || c.size > kWidestBoundText)) return false;
      }
      tried_ = true;
      if (!Ok(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kBlockRows), 0))) {
        return false;
      }
      SQLULEN block = 0;
      if (!Ok(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, &block, 0, nullptr)) || block != kBlockRows) return false;
      if (!Ok(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &rows_fetched_, 0)) ||
          !Ok(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_.data(), 0))) {
        return false;
      }
      bound_.reserve(columns.size());
      for (size_t i = 0; i < columns.size(); ++i) {
        BoundColumn& b = bound_.emplace_back(BindingFor(columns[i]));
        b.data.resize(b.width * kBlockRows);
        b.indicators.resize(kBlockRows);
        if (!Ok(SQLBindCol(stmt_, static_cast<SQLUSMALLINT>(i + 1), b.c_type, b.data.data(),
                           static_cast<SQLLEN>(b.width), b.indicators.data()))) {
          return false;
        }
      }
      return true;
    }

    // The next block's cells appended; false past the last row.
    bool Fetch(const std::vector<Column>& columns, std::vector<Value>& cells) {
      const SQLRETURN rc = SQLFetch(stmt_);
      if (rc == SQL_NO_DATA) return false;
      if (!Ok(rc)) throw backend_.StatementError(stmt_);
      for (SQLULEN row = 0; row < rows_fetched_; ++row) {
        if (status_[row] == SQL_ROW_ERROR) throw backend_.StatementError(stmt_);
        if (status_[row] == SQL_ROW_NOROW) continue;
        for (size_t i = 0; i < columns.size(); ++i) cells.push_back(backend_.Cell(columns[i], bound_[i], row));
      }
      return true;
    }

   private:
    OdbcBackend& backend_;
    SQLHSTMT stmt_;
    bool tried_ = false;
    SQLULEN rows_fetched_ = 0;
    std::vector<SQLUSMALLINT> status_;
    std::vector<BoundColumn> bound_;
  };

  // A result read a block of rows at a time as the cursor moves, on a
  // statement of its own (a cached one may be run again meanwhile): only a
  // block is held here, and each is converted when it is reached. Each
  // fetch waits no longer than the query timeout.
  class FetchedSource final : public Cursor::Source {
   public:
    FetchedSource(OdbcBackend& backend, std::string_view sql, std::span<const Value> params, int32_t timeout)
        : backend_(&backend), timeout_(timeout) {
      backend.sources_.insert(this);
      try {
        backend.Guarded(timeout, [&] {
          stmt_ = backend.NewStatement(sql);
          backend.Run(stmt_, params, timeout);
          backend.Describe(stmt_, names_, columns_);
        });
        blocks_ = std::make_unique<BlockReader>(backend, stmt_);
        if (!blocks_->Bind(columns_)) blocks_.reset();
      } catch (...) {
        Close();
        throw;
      }
    }
    ~FetchedSource() override { Close(); }

    bool Next(std::vector<Value>& row) override {
      const size_t width = columns_.size();
      if (width == 0) {  // a statement without a result has no rows
        Close();
        return false;
      }
      while (at_ == cells_.size()) {
        if (!backend_) throw Error(errc::kObjectClosed, "Operation is not allowed when the object is closed.");
        cells_.clear();
        at_ = 0;
        bool more = false;
        backend_->Guarded(timeout_, [&] {
          more = blocks_ ? blocks_->Fetch(columns_, cells_) : backend_->FetchRow(stmt_, columns_, cells_);
        });
        if (!more) {
          Close();
          return false;
        }
      }
      row.assign(cells_.begin() + static_cast<std::ptrdiff_t>(at_),
                 cells_.begin() + static_cast<std::ptrdiff_t>(at_ + width));
      at_ += width;
      return true;
    }

    const std::vector<std::string>& Names() const override { return names_; }

    // Gives the statement back; the source reads no more.
    void Close() {
      if (!backend_) return;
      blocks_.reset();
      if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
      stmt_ = nullptr;
      backend_->sources_.erase(this);
      backend_ = nullptr;
    }

   private:
    OdbcBackend* backend_;
    const int32_t timeout_;
    SQLHSTMT stmt_ = nullptr;
    std::vector<std::string> names_;
    std::vector<Column> columns_;
    std::unique_ptr<BlockReader> blocks_;
    std::vector<Value> cells_;  // the block read last
    size_t at_ = 0;
  };

  static BoundColumn BindingFor(const Column& c) {
    switch (c.fetch) {
      case Fetch::kInteger: return {SQL_C_SBIGINT, sizeof(int64_t), {}, {}};
      case Fetch::kDouble: return {SQL_C_DOUBLE, sizeof(double), {}, {}};
      case Fetch::kDecimal: return {SQL_C_CHAR, kDecimalBytes, {}, {}};
      case Fetch::kDateTime: return {SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT), {}, {}};
      case Fetch::kTime: return {SQL_C_TYPE_TIME, sizeof(SQL_TIME_STRUCT), {}, {}};
      case Fetch::kText:
      case Fetch::kBinary: break;
    }
    return {SQL_C_WCHAR, BoundTextUnits(c) * sizeof(char16_t), {}, {}};
  }

  // A bound cell as the row-by-row read gives it.
  Value Cell(const Column& column, BoundColumn& b, SQLULEN row) {
    const SQLLEN ind = b.indicators[row];
    if (ind == SQL_NULL_DATA) return Value();
    unsigned char* at = b.data.data() + row * b.width;
    switch (column.fetch) {
      case Fetch::kInteger: return Value(Load<int64_t>(at));
      case Fetch::kDouble: return Value(Load<double>(at));
      case Fetch::kDecimal: {
        at[b.width - 1] = '\0';
        return DecimalValue(reinterpret_cast<const char*>(at), column.scale);
      }
      case Fetch::kDateTime: return DateTimeValue(Load<SQL_TIMESTAMP_STRUCT>(at));
      case Fetch::kTime: return TimeValue(Load<SQL_TIME_STRUCT>(at));
      case Fetch::kText:
      case Fetch::kBinary: break;
    }
    // The declared size holds every text; a driver that wrote more than
    // the cell holds is told, not cut short.
    const size_t room = b.width - sizeof(char16_t);
    if (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > room) {
      throw Error(errc::kQueryRejected, "the driver returned a text longer than its column's declared size");
    }
    // As in ReadLong: a terminator past the reported length is trusted.
    const size_t got = std::max(static_cast<size_t>(ind), TerminatorAt(at, room));
    std::string text;
    AppendUtf8(text, reinterpret_cast<const char16_t*>(at), got / sizeof(char16_t));
    return Value(std::move(text));
  }

  template <class T>
  static T Load(const unsigned char* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
  }

  Value Read(SQLHSTMT stmt, SQLUSMALLINT c, const Column& column) {
    SQLLEN ind = 0;
    SQLRETURN rc = SQL_SUCCESS;
    switch (column.fetch) {
      case Fetch::kInteger: {
        int64_t v = 0;
        rc = SQLGetData(stmt, c, SQL_C_SBIGINT, &v, 0, &ind);
        if (!Ok(rc)) throw StatementError(stmt);
        return ind == SQL_NULL_DATA ? Value() : Value(v);
      }
      case Fetch::kDouble: {
        double v = 0;
        rc = SQLGetData(stmt, c, SQL_C_DOUBLE, &v, 0, &ind);
        if (!Ok(rc)) throw StatementError(stmt);
        return ind == SQL_NULL_DATA ? Value() : Value(v);
      }
      case Fetch::kDecimal: {
        char text[kDecimalBytes] = {};
        rc = SQLGetData(stmt, c, SQL_C_CHAR, text, sizeof text, &ind);
        if (!Ok(rc)) throw StatementError(stmt);
        return ind == SQL_NULL_DATA ? Value() : DecimalValue(text, column.scale);
      }
      case Fetch::kDateTime: {
        SQL_TIMESTAMP_STRUCT ts{};
        rc = SQLGetData(stmt, c, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind);
        if (!Ok(rc)) throw StatementError(stmt);
        return ind == SQL_NULL_DATA ? Value() : DateTimeValue(ts);
      }
      case Fetch::kTime: {
        SQL_TIME_STRUCT t{};
        rc = SQLGetData(stmt, c, SQL_C_TYPE_TIME, &t, sizeof t, &ind);
        if (!Ok(rc)) throw StatementError(stmt);
        return ind == SQL_NULL_DATA ? Value() : TimeValue(t);
      }
      case Fetch::kText:
      case Fetch::kBinary: return ReadLong(stmt, c, column.fetch == Fetch::kText);
    }
    return Value();
  }

  // Texts and binaries of any length, read in chunks. A text is gathered
  // whole before conversion: a chunk may end inside a surrogate pair.
  Value ReadLong(SQLHSTMT stmt, SQLUSMALLINT c, bool text) {
    std::string bytes;
    wide_.clear();
    for (;;) {
      SQLLEN ind = 0;
      const SQLRETURN rc = text ? SQLGetData(stmt, c, SQL_C_WCHAR, chunk_, sizeof chunk_, &ind)
                                : SQLGetData(stmt, c, SQL_C_BINARY, chunk_, sizeof chunk_, &ind);
      if (rc == SQL_NO_DATA) break;
      if (!Ok(rc)) throw StatementError(stmt);
      if (ind == SQL_NULL_DATA) return Value();
      // A text chunk holds a terminator; a full chunk means more may follow.
      const size_t room = text ? sizeof chunk_ - sizeof(char16_t) : sizeof chunk_;
      size_t got = (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > room) ? room : static_cast<size_t>(ind);
      // The MariaDB driver reports too short a length for a text with
      // three-byte UTF-8 characters (an en dash, a euro sign), though it
      // writes it whole: the last chunk's terminator is trusted where it lies
      // further than the length, so a text never loses its end.
      if (text && rc == SQL_SUCCESS) got = std::max(got, TerminatorAt(chunk_, room));
      if (text) {
        wide_.append(reinterpret_cast<const char16_t*>(chunk_), got / sizeof(char16_t));
      } else {
        bytes.append(reinterpret_cast<const char*>(chunk_), got);
      }
      if (rc == SQL_SUCCESS) break;
    }
    if (text) AppendUtf8(bytes, wide_.data(), wide_.size());
    return Value(std::move(bytes));
  }

  // Where the text chunk's terminator is, in bytes; `room` when there is none.
  static size_t TerminatorAt(const unsigned char* chunk, size_t room) {
    const auto* units = reinterpret_cast<const char16_t*>(chunk);
    const size_t n = room / sizeof(char16_t);
    return static_cast<size_t>(std::find(units, units + n, u'\0') - units) * sizeof(char16_t);
  }

  std::vector<std::string> secrets_;
  std::string server_;                 // as the errors of a timeout name it
  std::vector<Socket> sockets_;        // opened by the driver for this connection
  StallGuard guard_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  bool connected_ = false;
  std::unordered_map<std::string, SQLHSTMT, StringHash, std::equal_to<>> cache_;
  bool several_active_ = false;  // the driver runs statements while a result is read
  std::unordered_set<FetchedSource*> sources_;  // cursors reading now
  alignas(8) unsigned char chunk_[4096];
  std::u16string wide_;  // reused between cells
};

}  // namespace

std::unique_ptr<Backend> OpenOdbc(const std::string& connection_string, std::vector<std::string> secrets,
                                  std::string server, int32_t login_timeout) {
  auto backend = std::make_unique<OdbcBackend>(std::move(secrets), std::move(server));
  backend->Connect(connection_string, login_timeout);
  return backend;
}

}  // namespace brenlow::db

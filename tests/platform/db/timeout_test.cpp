// Every wait on a database ends by its limit, as a timeout that names the
// file or the server and the limit, never the connection string.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "brenlow/db.h"
#include "db/quality_schema.h"
#include "support/backends.h"

namespace brenlow::db {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What a failing call raised and how long it took.
struct Outcome {
  // Stays 0 when the call came back without raising, and then goes with the description "no
  // error".
  int32_t number = 0;
  std::string description;
  Clock::duration took{};
};

// Runs `call`, which must fail; when it still waits after half a minute,
// the test fails and `unblock` lets it end.
template <class Call>
Outcome Fails(Call call, const std::function<void()>& unblock) {
  // The call runs on a thread of its own so that this one can watch the clock. The lambda holds
  // references to `call`, which works because get() below waits for its end before Fails returns.
  std::future<Outcome> outcome = std::async(std::launch::async, [&] {
    const Clock::time_point start = Clock::now();
    try {
      call();
    } catch (const Error& e) {
      return Outcome{e.number(), e.description(), Clock::now() - start};
    }
    return Outcome{0, "no error", Clock::now() - start};
  });
  // The future of std::async also waits in its destructor, so a call that hangs would hang the
  // whole test. That is why the failure is only recorded here and `unblock` runs before get().
  if (outcome.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << "still waiting after 30 s";
    unblock();
  }
  return outcome.get();
}

// The lock is held through database_, while the tests read through Connections of their own.
// SQLite keeps an exclusive transaction from other connections, so the two sides meet as two
// programs would.
class SqliteLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = test::DatabaseOrSkip(test::Backend::kSqlite);
    // A skip inside the helper ends only the helper, so SetUp has to leave on a null pointer
    // itself.
    if (!database_) return;
    connection_string_ = database_->connection_string();
    // "Database=" has nine characters, and the path is all that follows it. The key must therefore
    // come last in the connection string: "Database=/tmp/a.db" at the end gives "/tmp/a.db".
    path_ = connection_string_.substr(connection_string_.find("Database=") + 9);
  }

  // Another program in the middle of writing: no one else may read.
  void HoldLock() { database_->RunScript("BEGIN EXCLUSIVE; UPDATE StatsConstants SET A2 = 0"); }
  // The commit also keeps the UPDATE of HoldLock, so every A2 is 0 from here on. The tests use
  // this to see that a later read gets through to the new data.
  void ReleaseLock() { database_->RunScript("COMMIT"); }

  std::unique_ptr<test::TestDatabase> database_;
  std::string connection_string_, path_;
};

TEST_F(SqliteLockTest, TheFirstReadWaitsForALockWithinTheQueryTimeout) {
  HoldLock();
  std::jthread release([this] {
    std::this_thread::sleep_for(300ms);
    ReleaseLock();
  });
  Connection reader;
  // Set before Open, because Open already reads the file and waits for the lock by this limit. The
  // lock goes after 0.3 s, far inside the 10 s.
  reader.CommandTimeout = 10;
  ASSERT_NO_THROW(reader.Open(connection_string_));
  // Joined here so that the COMMIT is over before the sum is compared. Should the assertion above
  // fail, the destructor of the jthread joins instead.
  release.join();
  EXPECT_EQ(reader.Execute("SELECT SUM(A2) FROM StatsConstants").Fields(0).GetValue(), Value(0.0));
}

TEST_F(SqliteLockTest, ALockHeldPastTheQueryTimeoutIsATimeoutNamingTheFile) {
  Connection reader;
  reader.CommandTimeout = 1;
  // Opened before the lock is taken, since Open would otherwise run into the timeout itself.
  reader.Open(connection_string_);
  HoldLock();
  // A new connection meets the lock in Open and an open one in Execute. Both must report it with
  // the same number and text.
  for (bool opening : {true, false}) {
    SCOPED_TRACE(opening ? "opening" : "querying");
    const Outcome o = Fails([&] {
      if (opening) {
        Connection late;
        late.CommandTimeout = 1;
        late.Open(connection_string_);
      } else {
        reader.Execute("SELECT COUNT(*) FROM StatsConstants");
      }
    }, [this] { ReleaseLock(); });
    EXPECT_EQ(o.number, errc::kTimeout) << o.description;
    EXPECT_EQ(o.description, "[SQLite] the database file " + path_ +
                                 " stayed locked by another program past the query timeout of 1 s");
    // The lower bound shows that the call waited out its limit instead of failing at the first
    // sight of the lock.
    EXPECT_GE(o.took, 1s);
    EXPECT_LT(o.took, 5s);
  }
  ReleaseLock();
  EXPECT_EQ(reader.Execute("SELECT SUM(A2) FROM StatsConstants").Fields(0).GetValue(), Value(0.0));
}

// On a server of the test's own, which it freezes.
class PostgresTimeoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = test::OwnPostgresServerOrSkip();
    if (!server_) return;
    connection_string_ = server_->server().ConnectionString("postgres");
    where_ = "the server " + server_->server().host + ":" + std::to_string(server_->server().port);
  }

  // Looks for the password and also for its key, so a piece of the connection string shows up by
  // either.
  void ExpectNoSecret(const Outcome& o) const {
    EXPECT_EQ(o.description.find(server_->server().password), std::string::npos) << o.description;
    EXPECT_EQ(o.description.find("Pwd="), std::string::npos) << o.description;
  }

  std::unique_ptr<test::OwnPostgresServer> server_;
  std::string connection_string_, where_;
};

TEST_F(PostgresTimeoutTest, AQueryThatRunsTooLongIsCancelledByTheServer) {
  Connection c;
  c.CommandTimeout = 1;
  c.Open(connection_string_);
  // Nothing needs unblocking here: pg_sleep ends by itself after 60 s, so even a limit that fails
  // to work cannot hang the test.
  const Outcome o = Fails([&] { c.Execute("SELECT pg_sleep(60)"); }, [] {});
  EXPECT_EQ(o.number, errc::kTimeout) << o.description;
  EXPECT_EQ(o.description, "a query on " + where_ + " ran past the query timeout of 1 s");
  EXPECT_LT(o.took, 5s);
  ExpectNoSecret(o);
  // The connection goes on.
  EXPECT_EQ(c.Execute("SELECT 1 + 1").Fields(0).GetValue(), Value(int64_t{2}));
}

TEST_F(PostgresTimeoutTest, AFrozenServerEndsEveryWaitByItsLimit) {
  Connection c;
  c.CommandTimeout = 1;
  c.Open(connection_string_);
  // A stopped process keeps its sockets open, so no broken connection is reported and only the
  // client's own limits can end the waits.
  server_->Signal(SIGSTOP);

  const auto thaw = [this] { server_->Signal(SIGCONT); };
  const Outcome query = Fails([&] { c.Execute("SELECT 1"); }, thaw);
  EXPECT_EQ(query.number, errc::kTimeout) << query.description;
  EXPECT_EQ(query.description, where_ + " did not answer within the query timeout of 1 s");
  EXPECT_LT(query.took, 5s);
  ExpectNoSecret(query);
  // The connection is given up: later queries fail at once.
  const Outcome next = Fails([&] { c.Execute("SELECT 2"); }, thaw);
  // Less than the query timeout of 1 s, so the second query cannot have waited for the server
  // again.
  EXPECT_LT(next.took, 1s);

  const Outcome login = Fails([&] {
    Connection late;
    // Differs from the 1 s of the query above, so the text shows which limit ended the wait.
    late.ConnectionTimeout = 2;
    late.Open(connection_string_);
  }, thaw);
  EXPECT_EQ(login.number, errc::kTimeout) << login.description;
  EXPECT_EQ(login.description, where_ + " did not answer within the login timeout of 2 s");
  EXPECT_LT(login.took, 6s);
  ExpectNoSecret(login);
  // A stopped process acts on SIGTERM only once it continues, so the server is woken before the
  // fixture lets it go.
  server_->Signal(SIGCONT);
}

}  // namespace
}  // namespace brenlow::db

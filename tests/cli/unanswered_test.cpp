// A database that does not answer when the export begins: the check of
// the job meets it first, and the export does not wait for it again, so
// that the limit given is the limit kept.
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "brenlow/db.h"
#include "cli/cli_fixture.h"
#include "support/backends.h"

namespace brenlow::cli {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kLimit = 3;  // seconds

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class UnansweredTest : public CliTest, public ::testing::WithParamInterface<test::Backend> {};

TEST_P(UnansweredTest, TheExportWaitsOnceWithinItsLimitAndSaysWhichLimit) {
  std::string connection;
  std::string option;
  std::string says;
  // SQLite: another program keeps the file locked. A server: frozen.
  std::unique_ptr<db::Connection> locker;
  std::unique_ptr<test::OwnServer> server;
  std::unique_ptr<test::TestDatabase> database;
  if (GetParam() == test::Backend::kSqlite) {
    connection = DemoDatabase();
    locker = std::make_unique<db::Connection>();
    locker->Open(connection);
    locker->ExecuteScript("BEGIN EXCLUSIVE; UPDATE StatsConstants SET A2 = 0");
    option = "--query-timeout";
    says = "brenlow: the database file " + (dir / "demo.db").string() +
           " stayed locked by another program past --query-timeout";
  } else {
    server = test::OwnServerOrSkip(GetParam());
    if (!server) return;
    std::string why_not;
    database = test::TestDatabase::Create(server->server(), &why_not);
    ASSERT_TRUE(database) << why_not;
    connection = database->connection_string();
    server->Signal(SIGSTOP);
    option = "--connect-timeout";
    says = "brenlow: the server 127.0.0.1:" + std::to_string(server->server().port) +
           " did not let us log in within --connect-timeout";
  }
  const fs::path book = dir / "job.xlsx";
  const Clock::time_point start = Clock::now();
  const int status = Cli({"export", "--connection", connection, "--job", DemoJob(), "--out", book.string(),
                          option, std::to_string(kLimit)});
  const Clock::duration took = Clock::now() - start;
  if (server) server->Signal(SIGCONT);
  EXPECT_EQ(status, kExitFailed) << err.str();
  // Each wait takes the whole limit: a second one would make it twice.
  EXPECT_LT(took, std::chrono::seconds(2 * kLimit));
  EXPECT_EQ(Count(err.str(), "Error: "), 1u) << err.str();
  EXPECT_NE(err.str().find(says), std::string::npos) << err.str();
  EXPECT_FALSE(fs::exists(book));
  EXPECT_FALSE(fs::exists(PartialPath(book)));
}

INSTANTIATE_TEST_SUITE_P(Backends, UnansweredTest, test::AllBackends(), test::BackendParamName);

}  // namespace
}  // namespace brenlow::cli

// Exports that fail part way: an export that does not reach its end never
// replaces the workbook FILE holds; the sheets it made go beside it.
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brenlow/db.h"
#include "db/quality_schema.h"
#include "cli/child_process.h"
#include "cli/cli_fixture.h"
#include "cli/long_job.h"
#include "support/backends.h"

namespace brenlow::cli {
namespace {

using namespace std::chrono_literals;

constexpr const char* kEarlierWorkbook = "the good workbook of an earlier run";

void DropColumn(const std::string& connection, const std::string& table, const std::string& column) {
  db::Connection c;
  c.Open(connection);
  c.ExecuteScript("ALTER TABLE " + table + " DROP COLUMN " + column);
}

TEST_F(CliTest, OnlyAnExportThatReachesItsEndReplacesTheWorkbook) {
  struct Case {
    const char* column;  // of JobSample, dropped
    const char* query_says;
    bool stops;
  } cases[] = {
      // Read by the readings query of every row: the export stops.
      {"Operator", "no such column: JS.Operator", true},
      // Read by a statistics step, which fails; the export goes on to its end.
      {"StdDeviation", "no such column: JS.stddeviation", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    const std::string connection = DemoDatabase();
    DropColumn(connection, "JobSample", c.column);
    const fs::path book = WriteFile("job.xlsx", kEarlierWorkbook);
    const fs::path partial = dir / "job.partial.xlsx";
    EXPECT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--out", book.string(),
                   "--summary", "json"}),
              kExitFailed);
    EXPECT_NE(err.str().find(c.query_says), std::string::npos) << err.str();
    if (c.stops) {
      EXPECT_EQ(FileText(book), kEarlierWorkbook);
      EXPECT_GT(fs::file_size(partial), 0u);
      EXPECT_NE(err.str().find("stopped before its end; the sheets it made are in " + partial.string() + ", and " +
                               book.string() + " was not changed"),
                std::string::npos)
          << err.str();
      EXPECT_NE(out.str().find("\"workbook\": null"), std::string::npos) << out.str();
      EXPECT_NE(out.str().find("\"partial_workbook\": " + JsonString(partial.string())), std::string::npos);
    } else {
      EXPECT_NE(FileText(book), kEarlierWorkbook);
      EXPECT_GT(fs::file_size(book), 0u);
      EXPECT_FALSE(fs::exists(partial));
      EXPECT_NE(out.str().find("\"partial_workbook\": null"), std::string::npos) << out.str();
    }
    fs::remove(dir / "demo.db");
    fs::remove(partial);
  }
}

// A save that runs out of room: FILE keeps the earlier workbook and no
// temporary file is left.
class FullDiskTest : public CliTest {
 protected:
  void ExpectNothingLost(int status, const std::string& says, const fs::path& book) {
    EXPECT_EQ(status, kExitFailed);
    EXPECT_NE(says.find("cannot write " + book.string()), std::string::npos) << says;
    EXPECT_EQ(says.find("check that the folder exists"), std::string::npos) << "the real cause only: " << says;
    EXPECT_EQ(FileText(book), kEarlierWorkbook);
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(book.parent_path())) {
      left.push_back(e.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{book.filename().string()});
  }
};

TEST_F(FullDiskTest, OnAFileSystemTooSmallForTheWorkbook) {
  const std::string connection = DemoDatabase();
  const fs::path small = dir / "small";
  fs::create_directories(small);
  // Room for a few pages: the demo workbook takes some fifteen.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno)
                 << "); the file-size limit test covers a save that runs out of room";
  }
  struct Unmount {
    const fs::path& at;
    ~Unmount() { ::umount(at.c_str()); }
  } unmount{small};
  const fs::path book = WriteFile("small/job.xlsx", kEarlierWorkbook);
  const int status = Cli({"export", "--connection", connection, "--job", DemoJob(), "--out", book.string()});
  ExpectNothingLost(status, err.str(), book);
  EXPECT_NE(err.str().find("No space left on device"), std::string::npos) << err.str();
}

TEST_F(FullDiskTest, UnderAFileSizeLimit) {
  const std::string connection = DemoDatabase();
  fs::create_directories(dir / "books");
  const fs::path book = WriteFile("books/job.xlsx", kEarlierWorkbook);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // Past the limit a write fails with EFBIG rather than the signal killing
    // us; a child that hangs is ended by the alarm.
    ::signal(SIGXFSZ, SIG_IGN);
    ::alarm(60);
    const struct rlimit limit = {16 * 1024, 16 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const int status = Cli({"export", "--connection", connection, "--job", DemoJob(), "--out", book.string()});
    const std::string says = err.str();
    [[maybe_unused]] const ssize_t n = ::write(pipe_fds[1], says.data(), says.size());
    ::_exit(status);
  }
  ::close(pipe_fds[1]);
  std::string says;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) says.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << says;
  ExpectNothingLost(WEXITSTATUS(status), says, book);
  EXPECT_NE(says.find("File too large"), std::string::npos) << says;
}

TEST(PartialPathTest, TakesTheNameWithoutItsWorkbookExtension) {
  EXPECT_EQ(PartialPath("out/job.xlsx"), fs::path("out/job.partial.xlsx"));
  EXPECT_EQ(PartialPath("job.XLSX"), fs::path("job.partial.xlsx"));
  EXPECT_EQ(PartialPath("job"), fs::path("job.partial.xlsx"));
  EXPECT_EQ(PartialPath("job.v2"), fs::path("job.v2.partial.xlsx"));
}

// Ctrl-C, SIGTERM and SIGKILL while a long export of an SQLite job runs.
class InterruptTest : public ProgramTest {
 protected:
  static constexpr int kParameters = 2000;

  void SetUp() override {
    ProgramTest::SetUp();
    connection_ = db::CreateSqliteFile((dir / "long.db").string());
    db::Connection c;
    c.Open(connection_);
    db::CreateQualityDatabase(c);
    test::WriteLongJob(c, kParameters);
  }

  std::vector<std::string> ExportArgs(const fs::path& book) const {
    return {Program().string(), "export", "--connection", connection_, "--job", std::to_string(test::kLongJob),
            "--out", book.string(), "--summary", "none"};
  }

  // The names of the save's temporary files in the test folder.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".brenlow-save-", 0) == 0) names.push_back(name);
    }
    return names;
  }

  // Waits until the program's save has made its temporary file.
  bool WaitForTheSave(test::RunningProgram& program) const {
    const std::string prefix = ".brenlow-save-" + std::to_string(program.pid()) + "-";
    return program.WaitFor(
        [&] {
          const std::vector<std::string> names = Temporaries();
          return std::any_of(names.begin(), names.end(),
                             [&](const std::string& name) { return name.rfind(prefix, 0) == 0; });
        },
        60s);
  }

  std::string connection_;
};

TEST_F(InterruptTest, ASignalEndsTheExportWithItsStatusAndLeavesNoFileBehind) {
  struct Case {
    int signal;
    bool in_the_save;  // else while the rows are written
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGINT, true}, {SIGTERM, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.in_the_save ? " in the save" : " in the rows"));
    const fs::path book = WriteFile("job.xlsx", kEarlierWorkbook);
    test::RunningProgram program(ExportArgs(book));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(c.in_the_save ? WaitForTheSave(program)
                              : program.WaitForErr("Exporting parameter 500 of " + std::to_string(kParameters), 60s));
    program.Signal(c.signal);
    const test::ProgramOutput result = program.Finish(30s);
    EXPECT_EQ(result.exit_code, 128 + c.signal) << result.err;
    EXPECT_EQ(FileText(book), kEarlierWorkbook);
    EXPECT_EQ(Temporaries(), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(PartialPath(book)));
  }
}

// On a terminal the progress line goes and one line says how far the run
// had come: the parameters of one job, or the jobs of a batch.
TEST_F(InterruptTest, ASignalErasesTheProgressLineAndSaysHowFarTheRunCame) {
  const fs::path book = dir / "job.xlsx";
  test::RunningProgram one(ExportArgs(book));
  ASSERT_TRUE(one.started());
  ASSERT_TRUE(one.WaitForErr("Exporting parameter 300 of", 60s));
  one.Signal(SIGINT);
  const test::ProgramOutput single = one.Finish(30s);
  EXPECT_EQ(single.exit_code, 130);
  const size_t said = single.err.find("brenlow: interrupted by SIGINT\n");
  ASSERT_NE(said, std::string::npos) << single.err;
  EXPECT_EQ(single.err.rfind("\r\x1b[2K", said), said - 5) << "the line is erased before the message";

  {
    db::Connection c;
    c.Open(connection_);
    for (int32_t serial : {5101, 5102, 5103}) test::WriteJob(c, serial, kParameters / 4);
  }
  std::vector<std::string> batch = {Program().string(), "export", "--connection", connection_, "--job", "5101",
                                    "--job", "5102", "--job", "5103", "--out-dir", dir.string(), "-j", "1",
                                    "--summary", "none"};
  test::RunningProgram many(batch);
  ASSERT_TRUE(many.started());
  ASSERT_TRUE(many.WaitForErr("[1/3] job 5101", 60s));
  many.Signal(SIGTERM);
  const test::ProgramOutput cut = many.Finish(30s);
  EXPECT_EQ(cut.exit_code, 143);
  EXPECT_NE(cut.err.find("brenlow: interrupted by SIGTERM: 1 of 3 jobs finished\n"), std::string::npos) << cut.err;
}

TEST_F(InterruptTest, ASaveKilledOutrightLeavesAMarkedFileThatTheNextSaveRemoves) {
  const fs::path book = WriteFile("job.xlsx", kEarlierWorkbook);
  test::RunningProgram program(ExportArgs(book));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(WaitForTheSave(program));
  const std::string left = ".brenlow-save-" + std::to_string(program.pid()) + "-";
  program.Signal(SIGKILL);
  EXPECT_EQ(program.Finish(30s).signal, SIGKILL);
  EXPECT_EQ(FileText(book), kEarlierWorkbook);
  ASSERT_EQ(Temporaries().size(), 1u);
  EXPECT_EQ(Temporaries()[0].rfind(left, 0), 0u) << Temporaries()[0];

  test::RunningProgram again(ExportArgs(book));
  const test::ProgramOutput next = again.Finish(60s);
  EXPECT_EQ(next.exit_code, kExitOk) << next.err;
  EXPECT_EQ(Temporaries(), std::vector<std::string>());
  EXPECT_NE(FileText(book), kEarlierWorkbook);
}

// A long export on a server of the test's own, which the test kills or
// freezes while the export runs.
class ServerFailureTest : public ProgramTest {
 protected:
  static constexpr int kParameters = 2000;

  void SetUp() override {
    ProgramTest::SetUp();
    server_ = brenlow::test::OwnPostgresServerOrSkip();
    if (!server_) return;
    std::string why_not;
    database_ = brenlow::test::TestDatabase::Create(server_->server(), &why_not);
    ASSERT_TRUE(database_) << why_not;
    test::WriteLongJob(database_->connection(), kParameters);
  }

  // An export reads the job's data in a few statements when its first row
  // needs them, and then no more. For the test to fail the server while a
  // statement is in flight, the reading list is made to take five seconds on
  // the server: its remarks table becomes a view that sleeps first.
  void SlowTheReadingList() {
    db::Connection& db = database_->connection();
    db.Execute("ALTER TABLE EventRemarks RENAME TO EventRemarksStored");
    db.Execute(
        "CREATE FUNCTION SlowRemarks() RETURNS SETOF EventRemarksStored AS "
        "'BEGIN PERFORM pg_sleep(5); RETURN QUERY SELECT * FROM EventRemarksStored; END' LANGUAGE plpgsql");
    db.Execute("CREATE VIEW EventRemarks AS SELECT * FROM SlowRemarks()");
  }

  // The export of the long job into `book`, with stderr on a terminal so
  // that the progress line tells how far it is.
  std::vector<std::string> ExportArgs(const fs::path& book, std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {Program().string(), "export", "--connection",
                                     database_->connection_string(), "--job", std::to_string(test::kLongJob),
                                     "--out", book.string(), "--summary", "none"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  std::unique_ptr<brenlow::test::OwnPostgresServer> server_;
  std::unique_ptr<brenlow::test::TestDatabase> database_;
};

TEST_F(ServerFailureTest, ServerKilledMidExportLeavesTheEarlierWorkbook) {
  SlowTheReadingList();
  const fs::path book = WriteFile("job.xlsx", kEarlierWorkbook);
  test::RunningProgram program(ExportArgs(book));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.WaitForErr("Exporting parameter 1 of " + std::to_string(kParameters), 60s));
  // Well into the reading list's five seconds, whatever the build's speed.
  std::this_thread::sleep_for(1s);
  server_->Signal(SIGKILL);
  const test::ProgramOutput result = program.Finish(60s);
  EXPECT_EQ(result.exit_code, kExitFailed) << result.err;
  EXPECT_NE(result.err.find("server closed the connection"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("??"), std::string::npos) << "line breaks stay line breaks: " << result.err;
  // Opened it was: the advice is the lost connection's, not a missing server's.
  EXPECT_NE(result.err.find("brenlow: the connection to the server 127.0.0.1:" +
                            std::to_string(server_->server().port) + " was lost during the export"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("could not open"), std::string::npos) << result.err;
  EXPECT_EQ(FileText(book), kEarlierWorkbook);
  EXPECT_GT(fs::file_size(PartialPath(book)), 0u);
  EXPECT_EQ(result.err.find(server_->server().password), std::string::npos);
}

TEST_F(ServerFailureTest, ServerFrozenMidExportEndsItWithinTheQueryTimeout) {
  SlowTheReadingList();
  const fs::path book = WriteFile("job.xlsx", kEarlierWorkbook);
  test::RunningProgram program(ExportArgs(book, {"--query-timeout", "1"}));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.WaitForErr("Exporting parameter 1 of " + std::to_string(kParameters), 60s));
  server_->Signal(SIGSTOP);
  const auto frozen = std::chrono::steady_clock::now();
  const test::ProgramOutput result = program.Finish(30s);
  const auto took = std::chrono::steady_clock::now() - frozen;
  server_->Signal(SIGCONT);
  EXPECT_EQ(result.exit_code, kExitFailed) << result.err;
  EXPECT_LT(took, 10s);
  const std::string where = "the server 127.0.0.1:" + std::to_string(server_->server().port);
  EXPECT_NE(result.err.find(where + " did not answer within the query timeout of 1 s"), std::string::npos)
      << result.err;
  EXPECT_EQ(FileText(book), kEarlierWorkbook);
  EXPECT_GT(fs::file_size(PartialPath(book)), 0u);
  EXPECT_EQ(result.err.find(server_->server().password), std::string::npos);
}

}  // namespace
}  // namespace brenlow::cli

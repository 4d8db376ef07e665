// A save that the system lets down at one call, or that a signal meets
// once its file is in place: the program runs with tests/faults/io_faults.c
// preloaded, which fails or signals at the call the case names.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brenlow/error.h"
#include "brenlow/xlsx.h"
#include "cli/child_process.h"
#include "cli/cli_fixture.h"

namespace brenlow::cli {
namespace {

constexpr const char* kEarlierWorkbook = "the good workbook of an earlier run";

class SaveFaultTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    connection_ = DemoDatabase();
    books_ = dir / "books";
    fs::create_directories(books_);
    book_ = books_ / "job.xlsx";
  }

  // The export into book_ with the faults of `env` (IO_FAULTS_... = value)
  // on the calls in the books folder.
  test::ProgramOutput Export(const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<ScopedEnv> set;
    set.reserve(env.size() + 4);
    set.emplace_back("LD_PRELOAD", BRENLOW_IO_FAULTS);
    // A sanitized program wants its runtime first; the library is not one.
    const char* asan = std::getenv("ASAN_OPTIONS");
    set.emplace_back("ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0");
    set.emplace_back("IO_FAULTS_DIR", books_.string());
    set.emplace_back("IO_FAULTS_LOG", (dir / "calls.log").string());
    for (const auto& [name, value] : env) set.emplace_back(name.c_str(), value);
    fs::remove(dir / "calls.log");
    return test::RunWithStderrOnFile({Program().string(), "export", "--connection", connection_, "--job", DemoJob(),
                                      "--out", book_.string(), "--summary", "none"},
                                     dir / "stderr.txt");
  }

  // The calls the last run made in the books folder, one "NAME PATH" each.
  std::vector<std::string> Calls() const {
    std::ifstream in(dir / "calls.log");
    std::vector<std::string> calls;
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
  }

  // The export's workbook, read back whole: its sheets are those of the demo job.
  bool HoldsTheNewWorkbook() const {
    try {
      const auto book = xlsx::Workbook::Open(book_.string());
      return book->SheetCount() == 6 && book->sheet(0).name() == "Axial thickness";
    } catch (const Error&) {
      return false;
    }
  }

  // Nothing but the workbook in the folder: no temporary file left.
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(books_)) names.push_back(e.path().filename().string());
    return names;
  }

  std::string connection_;
  fs::path books_, book_;
};

// The new name is flushed to disk with its folder, after the rename; a
// folder that cannot be flushed fails the export, which says the file was
// written all the same.
TEST_F(SaveFaultTest, TheFolderIsFlushedOnceTheFileHasItsName) {
  test::ProgramOutput run = Export({});
  ASSERT_EQ(run.exit_code, kExitOk) << run.err;
  const std::vector<std::string> calls = Calls();
  const auto at = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
  const auto renamed = at("rename " + book_.string());
  ASSERT_LT(renamed, static_cast<long>(calls.size())) << ::testing::PrintToString(calls);
  EXPECT_LT(renamed, at("fsync-dir " + books_.string())) << ::testing::PrintToString(calls);

  WriteFile("books/job.xlsx", kEarlierWorkbook);
  run = Export({{"IO_FAULTS_FAIL", "fsync-dir:1"}});
  EXPECT_EQ(run.exit_code, kExitFailed) << run.err;
  EXPECT_NE(run.err.find(book_.string() + " was written, but its folder could not be flushed to disk "
                                          "(Input/output error)"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(HoldsTheNewWorkbook());
}

// As root a save gives the replaced file's owner back; where that fails (an
// NFS server that squashes root, a file system without owners) the user is
// told whose the file was and whose it is now.
TEST_F(SaveFaultTest, AnOwnerThatCannotBeKeptIsToldOf) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user's takes root to make";
  WriteFile("books/job.xlsx", kEarlierWorkbook);
  ASSERT_EQ(::chown(book_.c_str(), 4242, 4243), 0);
  ASSERT_EQ(::chmod(book_.c_str(), 0640), 0);
  struct stat st {};
  test::ProgramOutput run = Export({});
  ASSERT_EQ(run.exit_code, kExitOk) << run.err;
  ASSERT_EQ(::stat(book_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(run.err.find("notice"), std::string::npos) << run.err;

  run = Export({{"IO_FAULTS_FAIL", "chown:1"}, {"IO_FAULTS_ERRNO", "EPERM"}});
  EXPECT_EQ(run.exit_code, kExitOk) << run.err;
  EXPECT_NE(run.err.find("brenlow: notice: " + book_.string() +
                         " belonged to uid 4242, who could not be kept as its owner (Operation not permitted): "
                         "it now belongs to root (uid 0)"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(HoldsTheNewWorkbook());
  ASSERT_EQ(::stat(book_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 4243u) << "the group, which could be given, is kept";
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Neither owner nor group: the group's members, who may be others than
  // those who could read the earlier file, get no permission.
  ASSERT_EQ(::chown(book_.c_str(), 4242, 4243), 0);
  ASSERT_EQ(::chmod(book_.c_str(), 02660), 0);
  run = Export({{"IO_FAULTS_FAIL", "chown:*"}, {"IO_FAULTS_ERRNO", "EPERM"}});
  EXPECT_EQ(run.exit_code, kExitOk) << run.err;
  EXPECT_NE(run.err.find("belonged to uid 4242, who could not be kept"), std::string::npos) << run.err;
  ASSERT_EQ(::stat(book_.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "no set-id bit, nothing for the group";
}

// Once the file has its name the export has done its work: a signal then
// still ends the program with its status, and says the file was written.
// One that comes while the save runs leaves the earlier workbook, or, if
// the save got its file in place before the signal was taken, says so.
TEST_F(SaveFaultTest, ASignalAtTheEndOfTheSaveTellsWhetherTheFileWasWritten) {
  struct Case {
    const char* after_call;
    int signal;
    bool written;  // for certain; else whichever the program says
  } cases[] = {{"rename:1", SIGTERM, true}, {"rename:1", SIGINT, true}, {"fsync:1", SIGTERM, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.after_call) + " " + strsignal(c.signal));
    WriteFile("books/job.xlsx", kEarlierWorkbook);
    const test::ProgramOutput run =
        Export({{"IO_FAULTS_SIGNAL", std::string(c.after_call) + ":" + std::to_string(c.signal)}});
    EXPECT_EQ(run.exit_code, 128 + c.signal) << run.err;
    const std::string name = c.signal == SIGINT ? "SIGINT" : "SIGTERM";
    const bool says_written =
        run.err.find("brenlow: " + book_.string() + " was written in full before " + name + " ended brenlow") !=
        std::string::npos;
    if (c.written) {
      EXPECT_TRUE(says_written) << run.err;
    }
    if (says_written) {
      EXPECT_TRUE(HoldsTheNewWorkbook());
    } else {
      EXPECT_EQ(FileText(book_), kEarlierWorkbook);
    }
    EXPECT_EQ(Left(), std::vector<std::string>{"job.xlsx"});
  }
}

// Each call of the save in turn fails: the export either wrote the new
// workbook and says so with status 0, or failed and left the earlier one,
// and never leaves a temporary file.
TEST_F(SaveFaultTest, AFailureAtAnyCallOfTheSaveLosesNothing) {
  WriteFile("books/job.xlsx", kEarlierWorkbook);
  ASSERT_EQ(Export({}).exit_code, kExitOk);
  const size_t count = Calls().size();
  ASSERT_GE(count, 6u) << "open, write, flush, close, rename, flush the folder";
  for (size_t n = 1; n <= count; ++n) {
    WriteFile("books/job.xlsx", kEarlierWorkbook);
    const test::ProgramOutput run = Export({{"IO_FAULTS_FAIL", std::to_string(n)}});
    const std::vector<std::string> calls = Calls();
    SCOPED_TRACE("call " + std::to_string(n) + ": " + (n <= calls.size() ? calls[n - 1] : "?"));
    if (run.exit_code == kExitOk) {
      EXPECT_TRUE(HoldsTheNewWorkbook()) << run.err;
    } else {
      EXPECT_EQ(run.exit_code, kExitFailed) << run.err;
      EXPECT_TRUE(FileText(book_) == kEarlierWorkbook || HoldsTheNewWorkbook()) << run.err;
      if (FileText(book_) != kEarlierWorkbook) {
        EXPECT_NE(run.err.find(book_.string() + " was written"), std::string::npos) << run.err;
      }
    }
    EXPECT_EQ(Left(), std::vector<std::string>{"job.xlsx"});
  }
}

}  // namespace
}  // namespace brenlow::cli

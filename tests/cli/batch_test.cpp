// Many jobs at once: one workbook per job, the worst status, and the same
// workbooks as the jobs exported one by one.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brenlow/db.h"
#include "cli/child_process.h"
#include "cli/cli_fixture.h"
#include "cli/long_job.h"
#include "db/quality_schema.h"

namespace brenlow::cli {
namespace {

// The number of lines of `text`, or -1 when one is not a "Wrote FILE" line.
int OnlyWroteLines(const std::string& text) {
  // Empty text counts as 0 lines, so a caller expecting a positive count fails on silence as well
  // as on a stray message, which gives -1.
  std::istringstream lines(text);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    if (line.rfind("Wrote ", 0) != 0) return -1;
  }
  return count;
}


// Jobs 6001 and on, each of a few parameters.
class BatchTest : public ProgramTest {
 protected:
  static constexpr int kParameters = 3;

  // Builds jobs.db in the test's folder, with jobs 6001 up to 6000 + jobs; the schema comes first
  // because the writes need its tables. The connection used for writing closes on return, and
  // callers open their own from the string.
  std::string JobsDatabase(int jobs) {
    const std::string connection = db::CreateSqliteFile((dir / "jobs.db").string());
    db::Connection c;
    c.Open(connection);
    db::CreateQualityDatabase(c);
    test::WritePartParameters(c, kParameters);
    for (int j = 1; j <= jobs; ++j) test::WriteJob(c, Serial32(j), kParameters);
    return connection;
  }
  // Serial and Serial32 must stay in step: one names the job on the command line, the other writes
  // it to the database.
  static std::string Serial(int j) { return std::to_string(6000 + j); }
  static int32_t Serial32(int j) { return 6000 + j; }
  // The name the program itself picks for a job's control chart under --out-dir. The tests pass
  // the same name to --out when they export a job alone.
  static std::string Book(const std::string& job) { return "job" + job + "-control-chart.xlsx"; }

  // A directory is listed in no set order, so the names are sorted to be compared with a fixed
  // list. Subfolders would be listed too.
  std::vector<std::string> FilesIn(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(BatchTest, AFailingJobAndAMissingOneLeaveTheOthersWorkbooksAndTheWorstStatus) {
  const std::string connection = JobsDatabase(4);
  {
    // Job 6002: its second parameter's precision is past what a double
    // holds, so a statistics step fails and the export goes on to its end.
    db::Connection c;
    // The block closes this connection before the export opens the database.
    c.Open(connection);
    c.ExecuteScript("UPDATE JobParameter SET PrecisionInd = 200 WHERE JobSerialNo = 6002 AND PartParaCode = 'L00002'");
  }
  const fs::path books = dir / "books";
  const fs::path alone = dir / "alone";
  fs::create_directories(books);
  fs::create_directories(alone);
  // The file mixes in an empty line and a padded number, both of which must be accepted. Together
  // with the two --job options the batch is 6001, 6002, 6003, 9999, 6004, in that order.
  const fs::path list = WriteFile("jobs.txt", Serial(3) + "\n\n  9999  \n" + Serial(4) + "\n");
  // The batch meets statuses 0, 1 and 3 and must end with 1: a failed job outranks a missing one,
  // so the worst status is not simply the largest number.
  ASSERT_EQ(Cli({"export", "--connection", connection, "--job", Serial(1), "--job", Serial(2), "--jobs-file",
                 list.string(), "--out-dir", books.string(), "-j", "4", "--summary", "json"}),
            kExitFailed)
      << err.str();
  // Job 6002 still leaves a workbook although a step of it failed; 9999, which does not exist,
  // leaves none.
  EXPECT_EQ(FilesIn(books), (std::vector<std::string>{Book(Serial(1)), Book(Serial(2)), Book(Serial(3)), Book(Serial(4))}));
  // The failing job's messages come together, under its name.
  EXPECT_NE(err.str().find("brenlow: job 6002:\nError: 6  Parameter L00002: Overflow"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("brenlow: job 9999 is not in the live tables"), std::string::npos) << err.str();
  const std::string json = out.str();
  EXPECT_TRUE(MatchesSummarySchema(json, dir)) << json;
  // One object: the worst status, then the jobs in the order given.
  ASSERT_EQ(json.rfind("{\n  \"schema_version\": 1,\n  \"status\": 1,\n  \"error\": null,\n  \"jobs\": [\n"
                       "    {\n      \"job\": \"6001\"",
                       0),
            0u)
      << json;
  // Each piece runs from the job's name to its status, so a status cannot be matched to the wrong
  // job.
  for (const char* status : {"\"job\": \"6002\",\n      \"kind\": \"control-chart\",\n      \"status\": 1",
                             "\"job\": \"9999\",\n      \"kind\": \"control-chart\",\n      \"status\": 3",
                             "\"job\": \"6004\",\n      \"kind\": \"control-chart\",\n      \"status\": 0"}) {
    EXPECT_NE(json.find(status), std::string::npos) << status;
  }
  // The others' workbooks are complete: as each job alone makes it.
  for (int j : {1, 3, 4}) {
    SCOPED_TRACE(j);
    ASSERT_EQ(Cli({"export", "--connection", connection, "--job", Serial(j), "--out", (alone / Book(Serial(j))).string()}),
              kExitOk)
        << err.str();
    EXPECT_EQ(FileText(books / Book(Serial(j))), FileText(alone / Book(Serial(j))));
  }
  // Without a failure, a job that is not there makes the batch's status 3.
  EXPECT_EQ(Cli({"export", "--connection", connection, "--job", Serial(1), "--job", "9999", "--out-dir", books.string(),
                 "--summary", "none"}),
            kExitNothing);
}

// Exports the same jobs twice, first in one run with eight at a time and then in a run for each
// job, and compares the files. State shared between jobs running together would show up as a
// difference.
TEST_F(BatchTest, FiftyJobsAtEightAtOnceAreTheWorkbooksOfTheJobsOneByOne) {
  constexpr int kJobs = 50;
  const std::string connection = JobsDatabase(kJobs);
  const fs::path together = dir / "together";
  const fs::path one_by_one = dir / "one-by-one";
  fs::create_directories(together);
  fs::create_directories(one_by_one);
  std::vector<std::string> args = {"export", "--connection", connection, "--out-dir", together.string(), "-j", "8"};
  for (int j = 1; j <= kJobs; ++j) args.insert(args.end(), {"--job", Serial(j)});
  ASSERT_EQ(Cli(args), kExitOk) << err.str();
  // Exactly one line per job: 50 lines pass, while any other message turns the count into -1.
  EXPECT_EQ(OnlyWroteLines(err.str()), kJobs) << err.str();
  for (int j = 1; j <= kJobs; ++j) {
    SCOPED_TRACE(j);
    ASSERT_EQ(Cli({"export", "--connection", connection, "--job", Serial(j), "--out",
                   (one_by_one / Book(Serial(j))).string(), "--summary", "none"}),
              kExitOk)
        << err.str();
    const std::string made = FileText(together / Book(Serial(j)));
    // A workbook is a zip archive and starts with these four bytes. Checking them first keeps two
    // files that could not be read from passing as equal.
    EXPECT_EQ(made.rfind("PK\x03\x04", 0), 0u);
    // Compared inside EXPECT_TRUE so that a failure does not print two binary files.
    EXPECT_TRUE(made == FileText(one_by_one / Book(Serial(j)))) << "the workbooks differ";
  }
  // Each job has one workbook, so exactly 50 names leaves no room for a leftover.
  EXPECT_EQ(FilesIn(together).size(), static_cast<size_t>(kJobs)) << "no temporary file left";
}

TEST_F(BatchTest, MistakesInTheJobsOrFoldersAreUsageErrors) {
  const std::string connection = JobsDatabase(2);
  WriteFile("file.txt", "x");
  // Each case pairs the options added to a plain export with a part of the message expected. The
  // WriteFile calls run while the table is built, so the files exist before the first case starts.
  struct Case {
    std::vector<std::string> more;
    const char* says;
  } cases[] = {
      {{"--job", Serial(1), "--job", Serial(2), "--out", (dir / "x.xlsx").string()}, "many jobs go to --out-dir DIR"},
      {{"--job", Serial(1), "--job", Serial(2), "--out-dir", (dir / "none").string()}, "in a folder that does not exist"},
      {{"--job", Serial(1), "--out-dir", (dir / "file.txt").string()}, "in a folder that does not exist"},
      {{"--jobs-file", WriteFile("bad.txt", Serial(1) + "\n12a\n").string()}, "bad.txt: 12a is no job serial number"},
      {{"--jobs-file", (dir / "absent.txt").string()}, "cannot read the jobs file"},
      {{"--jobs-file", WriteFile("empty.txt", "\n").string()}, "no job: give --job SERIAL or --jobs-file FILE"},
      {{"--job", Serial(1), "--job", Serial(2), "--pdf", (dir / "x.pdf").string()}, "--pdf and --open take one job"},
      {{"--job", Serial(1), "--job", Serial(2), "-j", "0"}, "--parallel: must be a number of jobs from 1 to 1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = {"export", "--connection", connection};
    args.insert(args.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(Cli(args), kExitUsage);
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    // The mistake is reported on standard error alone; standard output stays empty.
    EXPECT_EQ(out.str(), "");
  }
  // These are the files the test made itself. A workbook or PDF from a refused command would
  // appear as an extra name.
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"bad.txt", "empty.txt", "file.txt", "jobs.db"}));
}

// Runs the program as a child process, with its standard error on a terminal and then on a file,
// because the progress lines depend on which of the two it is.
TEST_F(BatchTest, ALineForEachJobOnATerminalOnly) {
  const std::string connection = JobsDatabase(3);
  std::vector<std::string> args = {Program().string(), "export", "--connection", connection, "--out-dir", dir.string(),
                                   "--summary", "none"};
  for (int j = 1; j <= 3; ++j) args.insert(args.end(), {"--job", Serial(j)});
  const test::ProgramOutput on_tty = test::RunWithStderrOnTerminal(args);
  ASSERT_EQ(on_tty.exit_code, kExitOk) << on_tty.err;
  // The last digit of the job is left off because jobs running together may finish in any order:
  // [1/3] can belong to 6001, 6002 or 6003.
  for (const char* line : {"[1/3] job 600", "[2/3] job 600", "[3/3] job 600"}) {
    EXPECT_NE(on_tty.err.find(line), std::string::npos) << on_tty.err;
  }
  EXPECT_NE(on_tty.err.find("job 6002: wrote " + (dir / Book(Serial(2))).string()), std::string::npos) << on_tty.err;
  EXPECT_EQ(on_tty.err.find("Exporting parameter"), std::string::npos) << "no parameter lines in a batch";
  // Each job once: its line tells what it wrote.
  EXPECT_EQ(on_tty.err.find(Book(Serial(2))), on_tty.err.rfind(Book(Serial(2)))) << on_tty.err;

  // On a file the counted lines give way to plain "Wrote" lines, one for each of the three jobs.
  const test::ProgramOutput on_file = test::RunWithStderrOnFile(args, dir / "stderr.txt");
  ASSERT_EQ(on_file.exit_code, kExitOk) << on_file.err;
  EXPECT_EQ(OnlyWroteLines(on_file.err), 3) << on_file.err;
  EXPECT_EQ(on_file.out, "");
  // Nor on a terminal that takes no control sequences, nor when quiet.
  {
    // Set for this block only, so the quiet run below has the usual TERM again and its silence
    // comes from --quiet.
    ScopedEnv dumb("TERM", "dumb");
    const test::ProgramOutput on_dumb = test::RunWithStderrOnTerminal(args);
    EXPECT_EQ(on_dumb.err.find("[1/3]"), std::string::npos) << on_dumb.err;
  }
  std::vector<std::string> quiet = args;
  quiet.push_back("--quiet");
  const test::ProgramOutput on_quiet = test::RunWithStderrOnTerminal(quiet);
  ASSERT_EQ(on_quiet.exit_code, kExitOk) << on_quiet.err;
  EXPECT_EQ(on_quiet.err, "");
  EXPECT_EQ(on_quiet.out, "");
}

}  // namespace
}  // namespace brenlow::cli

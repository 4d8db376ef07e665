// What a nightly script relies on, tried on the program itself: jobs chosen
// by start date, status, part and customer; listings a script can parse;
// input from standard input; plain messages; output that fails loudly when
// it cannot be written.
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brenlow/db.h"
#include "cli/child_process.h"
#include "cli/cli_fixture.h"

namespace brenlow::cli {
namespace {

// Jobs of the demo database, copied under other serial numbers with their
// own start dates and statuses.
struct ExtraJob {
  int serial;
  const char* start;  // nullptr: no start date
  const char* status;
  const char* part;
};
// The dates sit around the bounds the tests use: 2004 starts exactly on 2024-03-01, 2003 before
// it, 2001 after job 1001's 2024-03-04, and 2002 has none. Changing a row changes the expected
// sets in several tests.
constexpr ExtraJob kExtraJobs[] = {
    {2001, "2024-03-10", "C", "PR-74"},
    {2002, nullptr, "R", "PR-74"},
    {2003, "2024-02-28", "R", "PR-78"},
    {2004, "2024-03-01", "H", "PR-74"},
};

// The tests run the program itself, as cron would.
class NightlyTest : public CliTest {
 protected:
  // Runs the program in a child process and waits for its result. Each call replaces the text in
  // `out` and `err`, so a test that needs an earlier run's output must copy it before calling
  // again.
  int Cli(std::vector<std::string> args) {
    // The argument list starts with the program's own path; callers pass just what follows it.
    args.insert(args.begin(), (fs::path(BRENLOW_BINARY_DIR) / "src" / "cli" / "brenlow").string());
    const test::ProgramOutput run = test::RunWithStderrOnFile(args, dir / "program-stderr.txt");
    out.str(run.out);
    err.str(run.err);
    return run.exit_code;
  }

  // The demo job 1001 (started 2024-03-04, status R) and the extra jobs.
  std::string JobSet() {
    const std::string connection = DemoDatabase();
    db::Connection db;
    db.Open(connection);
    // Scratch copies of job 1001's rows. They are made from the same tables with SELECT *, so
    // their columns keep the order that the INSERT ... SELECT * below depends on. Temporary tables
    // belong to this connection, so the program under test does not see them.
    for (const char* table : {"JobParameter", "JobSample", "JobReading"}) {
      db.Execute(std::string("CREATE TEMP TABLE copy_") + table + " AS SELECT * FROM " + table +
                 " WHERE JobSerialNo = 1001");
    }
    for (const ExtraJob& job : kExtraJobs) {
      // A default-constructed Value stands for SQL NULL, which is how job 2002 gets no start date.
      const Value start = job.start ? Value(job.start) : Value();
      // The order follows the four placeholders of the statement below: serial and part first,
      // then, after the columns taken from job 1001, start date and status.
      const std::vector<Value> values = {Value(job.serial), Value(job.part), start, Value(job.status)};
      // Columns without a placeholder are copied from job 1001, so all extra jobs share its
      // customer C-117 and its work order. The customer filter cases rely on that.
      db.Execute(
          "INSERT INTO Job (JobSerialNo, PartNo, OstrelCustomerCode, WorkOrderNo, WorkOrderDate, MachineNo, "
          "JobStartDate, JobStatus) SELECT ?, ?, OstrelCustomerCode, WorkOrderNo, WorkOrderDate, MachineNo, ?, ? "
          "FROM Job WHERE JobSerialNo = 1001",
          values);
      for (const char* table : {"JobParameter", "JobSample", "JobReading"}) {
        const std::vector<Value> serial = {Value(job.serial)};
        // No WHERE is needed, since a scratch table holds the rows of a single job. Each pass
        // restamps the same rows, from 1001 to 2001, then to 2002 and so on, before inserting them
        // under the new number.
        db.Execute(std::string("UPDATE copy_") + table + " SET JobSerialNo = ?", serial);
        db.Execute(std::string("INSERT INTO ") + table + " SELECT * FROM copy_" + table);
      }
    }
    return connection;
  }

  // The serial numbers the first column of a table or CSV listing shows.
  static std::set<std::string> Serials(const std::string& listing) {
    // A set, so comparisons do not depend on the order of the rows.
    std::set<std::string> serials;
    std::istringstream lines(listing);
    std::string line;
    std::getline(lines, line);  // the title or header
    while (std::getline(lines, line)) {
      // The serial ends at the first space in a table and at the first comma in CSV; without
      // either, the whole line is taken. "2001,PR-74,..." gives "2001". Quoted commas in later
      // columns and the carriage return at the end of a CSV row lie past the cut.
      const std::string first = line.substr(0, line.find_first_of(" ,"));
      // Blank lines and lines that begin with a space give an empty first field and are skipped.
      // Any other stray line would enter the set and fail the caller's comparison.
      if (!first.empty()) serials.insert(first);
    }
    return serials;
  }
};

// Runs every filter set twice, as a table and as CSV, and expects the same jobs from both. Filters
// combine with "and": C-117 with R and PR-74 leaves 1001 and 2002, because 2003 has status R but
// part PR-78. Both date bounds are inclusive: 2024-03-01 to 2024-03-04 keeps 2004 on the first day
// and 1001 on the last.
TEST_F(NightlyTest, JobsAreChosenByStartDateStatusPartAndCustomer) {
  const std::string connection = JobSet();
  struct Case {
    std::vector<std::string> filters;
    std::set<std::string> serials;
  } cases[] = {
      {{}, {"1001", "2001", "2002", "2003", "2004"}},
      {{"--since", "2024-03-01"}, {"1001", "2001", "2004"}},  // inclusive; no start date never matches a bound
      {{"--until", "2024-03-01"}, {"2003", "2004"}},
      {{"--since", "2024-03-01", "--until", "2024-03-04"}, {"1001", "2004"}},
      {{"--status", "R"}, {"1001", "2002", "2003"}},
      {{"--status", "C,H"}, {"2001", "2004"}},
      {{"--part", "PR-78"}, {"2003"}},
      {{"--customer", "C-117", "--status", "R", "--part", "PR-74"}, {"1001", "2002"}},
      {{"--customer", "C-999"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"jobs", "--connection", connection};
    args.insert(args.end(), c.filters.begin(), c.filters.end());
    // Names the filters in a failure message, since all cases share the same assertions.
    std::string trace;
    for (const std::string& f : c.filters) trace += f + " ";
    SCOPED_TRACE(trace);
    std::vector<std::string> table = args, csv = args;
    ASSERT_EQ(Cli(table), kExitOk) << err.str();
    // With no match the table form prints a sentence instead of rows, and Serials would read words
    // from it as serial numbers.
    if (c.serials.empty()) {
      EXPECT_NE(out.str().find("No jobs in the live tables match"), std::string::npos) << out.str();
    } else {
      EXPECT_EQ(Serials(out.str()), c.serials) << out.str();
    }
    csv.insert(csv.end(), {"--format", "csv"});
    ASSERT_EQ(Cli(csv), kExitOk) << err.str();
    // CSV needs no special case for an empty result: the header line is dropped and the set stays
    // empty.
    EXPECT_EQ(Serials(out.str()), c.serials) << out.str();
  }
}

// Pins the exact text of the JSON and CSV listings, including field names, their order and
// quoting, because scripts depend on them. A renamed or reordered field must fail here.
TEST_F(NightlyTest, ListingsForScriptsHaveFixedNamesAndQuoting) {
  const std::string connection = JobSet();
  // These filters select 1001 and 2002, one job with a start date and one without, so both forms
  // of start_date appear in one listing.
  ASSERT_EQ(Cli({"jobs", "--connection", connection, "--format", "json", "--part", "PR-74", "--status", "R"}),
            kExitOk);
  const std::string json = out.str();
  EXPECT_EQ(json.front(), '[');
  EXPECT_NE(json.find("{\"job\": \"1001\", \"part_no\": \"PR-74\", \"part_name\": \"Piston ring 74 mm, compression\", "
                      "\"customer_code\": \"C-117\", \"customer_name\": \"Ardent Motor Works\", \"work_order_no\": "
                      "\"WO-2403-118\", \"start_date\": \"2024-03-04\", \"status\": \"R\", \"parameters\": 5, "
                      "\"readings\": 435}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"job\": \"2002\""), std::string::npos);
  // A missing date is a JSON null, not an empty string.
  EXPECT_NE(json.find("\"start_date\": null"), std::string::npos) << json;
  // No match is still a success for a listing, and the output remains valid JSON: an empty array.
  ASSERT_EQ(Cli({"jobs", "--connection", connection, "--format", "json", "--part", "none"}), kExitOk);
  EXPECT_EQ(out.str(), "[]\n");

  // The same day as both bounds selects that one day. Job 1001 alone started then, so the whole
  // output can be compared.
  ASSERT_EQ(Cli({"jobs", "--connection", connection, "--format", "csv", "--since", "2024-03-04", "--until",
                 "2024-03-04"}),
            kExitOk);
  // The part name contains a comma and is therefore quoted; the other fields are bare. Rows end in
  // CR LF.
  EXPECT_EQ(out.str(),
            "job,part_no,part_name,customer_code,customer_name,work_order_no,start_date,status,parameters,readings\r\n"
            "1001,PR-74,\"Piston ring 74 mm, compression\",C-117,Ardent Motor Works,WO-2403-118,2024-03-04,R,5,435\r\n");

  ASSERT_EQ(Cli({"jobs", "--connection", connection, "--parameters", "1001", "--format", "csv"}), kExitOk);
  EXPECT_EQ(out.str().substr(0, out.str().find("\r\n")), "parameter,description,type,sample_size,readings");
  // The 60 readings are THK's 12 samples of 5 readings each.
  EXPECT_NE(out.str().find("THK,Axial thickness,V,5,60\r\n"), std::string::npos) << out.str();
  ASSERT_EQ(Cli({"jobs", "--connection", connection, "--parameters", "1001", "--format", "json"}), kExitOk);
  EXPECT_NE(out.str().find("{\"parameter\": \"THK\", \"description\": \"Axial thickness\", \"type\": \"V\", "
                           "\"sample_size\": \"5\", \"readings\": 60}"),
            std::string::npos)
      << out.str();
}

// Checks that export picks jobs with the same filters as the listing, and that it tells an empty
// selection (kExitNothing) from a badly written filter (kExitUsage).
TEST_F(NightlyTest, ExportTakesTheFiltersInPlaceOfJobs) {
  const std::string connection = JobSet();
  const fs::path books = dir / "books";
  fs::create_directories(books);
  ASSERT_EQ(Cli({"export", "--connection", connection, "--since", "2024-03-01", "--status", "C,H", "--out-dir",
                 books.string(), "--summary", "none"}),
            kExitOk)
      << err.str();
  // Comparing the full set of names also catches a workbook written for a job the filters leave
  // out, such as 1001, which is in the date range but has status R.
  std::set<std::string> written;
  for (const fs::directory_entry& e : fs::directory_iterator(books)) written.insert(e.path().filename().string());
  EXPECT_EQ(written, (std::set<std::string>{"job2001-control-chart.xlsx", "job2004-control-chart.xlsx"}));

  // Nothing matching: status 3, the filters named, nothing written.
  EXPECT_EQ(Cli({"export", "--connection", connection, "--since", "2025-01-01", "--status", "R", "--out-dir",
                 books.string()}),
            kExitNothing);
  EXPECT_NE(err.str().find("no job in the live tables matches --since 2025-01-01 and --status R"), std::string::npos)
      << err.str();
  // The two workbooks of the first export are still the only files.
  EXPECT_EQ(std::distance(fs::directory_iterator(books), fs::directory_iterator()), 2);

  // Filters and listed jobs do not mix; a filter that is no filter is a usage error.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--job", "1001", "--since", "2024-03-01"},
        std::vector<std::string>{"--since", "2024-3-1"}, std::vector<std::string>{"--until", "2024-02-30"},
        std::vector<std::string>{"--since", "2024-03-05", "--until", "2024-03-01"},
        std::vector<std::string>{"--status", "R,,C"}}) {
    std::vector<std::string> full = {"export", "--connection", connection, "--out-dir", books.string()};
    full.insert(full.end(), args.begin(), args.end());
    SCOPED_TRACE(args.back());
    EXPECT_EQ(Cli(full), kExitUsage) << err.str();
  }
}

// Feeds job lists through standard input, which `--jobs-file -` selects, and checks both what the
// parser skips and how it reports a bad line.
TEST_F(NightlyTest, AJobsFileComesFromStandardInput) {
  const std::string connection = JobSet();
  const fs::path books = dir / "books";
  fs::create_directories(books);
  const fs::path program = fs::path(BRENLOW_BINARY_DIR) / "src" / "cli" / "brenlow";
  // The shell is there for the input redirection. Paths and the connection string go in as $0 to
  // $3, so the shell does not interpret characters such as semicolons in them, and exec makes the
  // exit code the program's own.
  auto run = [&](const std::string& input) {
    const fs::path file = WriteFile("jobs.txt", input);
    return test::RunWithStderrOnFile({"/bin/sh", "-c",
                                      "exec \"$0\" export --connection \"$1\" --jobs-file - --out-dir \"$2\" "
                                      "--summary none < \"$3\"",
                                      program.string(), connection, books.string(), file.string()},
                                     dir / "stderr.txt");
  };
  // One input holds everything to be tolerated: a byte order mark before a comment, an empty line,
  // leading spaces, a CR LF ending and a last plain line. Serials 2001 and 2003 remain.
  test::ProgramOutput ok = run("\xEF\xBB\xBF# tonight's jobs\n\n  2001\r\n# 2002 is not done\n2003\n");
  EXPECT_EQ(ok.exit_code, kExitOk) << ok.err;
  EXPECT_TRUE(fs::exists(books / "job2001-control-chart.xlsx"));
  EXPECT_TRUE(fs::exists(books / "job2003-control-chart.xlsx"));
  EXPECT_FALSE(fs::exists(books / "job2002-control-chart.xlsx"));

  test::ProgramOutput bad = run("2001\n\n20O4\n");
  EXPECT_EQ(bad.exit_code, kExitUsage);
  EXPECT_NE(bad.err.find("line 3 of the jobs file on standard input: 20O4 is no job serial number"), std::string::npos)
      << bad.err;
}

TEST_F(NightlyTest, MistakesGetPlainMessages) {
  const std::string connection = DemoDatabase();
  const std::string out_file = (dir / "x.xlsx").string();
  // `says` is a fragment of the expected message, not the whole text.
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"export", "--connection", connection, "--job", "1001", "--query-timeout", "0"},
       "--query-timeout: must be a positive whole number of seconds"},
      {{"jobs", "--connection", connection, "--connect-timeout", "99999999999999999999"},
       "--connect-timeout: must be a positive whole number of seconds"},
      {{"export", "--connection", connection, "--job", "1001", "-j", "0"}, "must be a number of jobs from 1 to 1024"},
      {{"export", "--connection", connection, "--job", "1001", "--from-date", "2024-02-30"},
       "--from-date 2024-02-30: no such date"},
      {{"export", "--connection", connection, "--job", "1001", "--to-date", "1.3.2024"},
       "a date is written yyyy-mm-dd"},
      {{"export", "--connection", connection, "--job", "1001", "--from-sample", "10", "--to-sample", "1", "--out",
        out_file},
       "--from-sample 10 is past --to-sample 1: the range selects no sample"},
      {{"exprot", "--job", "1001"}, "unknown command 'exprot'; the commands are export, jobs, demo"},
      {{"jobs", "--connection", connection, "--format", "xml"}, "--format takes table, json or csv"},
  };
  // All of these are usage errors. The twenty-digit timeout does not fit a 64-bit integer and must
  // get the same message as 0, not wrap round to some accepted value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    EXPECT_EQ(Cli(c.args), kExitUsage);
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    // Keeps the reply to a mistake short enough to read in a log.
    EXPECT_LT(err.str().size(), 400u) << err.str();
  }
  EXPECT_FALSE(fs::exists(out_file));
  // The usage, for a person who types the program's name alone or asks for help.
  EXPECT_EQ(Cli({}), kExitUsage);
  EXPECT_NE(err.str().find("Usage: brenlow"), std::string::npos);
  EXPECT_EQ(Cli({"help"}), kExitOk);
  EXPECT_NE(out.str().find("Usage: brenlow"), std::string::npos);
  EXPECT_NE(out.str().find("--version"), std::string::npos);
  EXPECT_EQ(Cli({"--version"}), kExitOk);
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(out.str().rfind("brenlow ", 0), 0u) << out.str();
  // Options in groups, their descriptions wrapped at the terminal's width.
  ScopedEnv columns("COLUMNS", "64");
  ASSERT_EQ(Cli({"export", "--help"}), kExitOk);
  const std::string help = out.str();
  // The newlines on both sides require the heading to stand alone on its line.
  for (const char* group : {"\nConnection:\n", "\nChoosing jobs:\n", "\nOutput:\n"}) {
    EXPECT_NE(help.find(group), std::string::npos) << group;
  }
  // The examples are cut off first, so their lines are not held to the width.
  std::istringstream lines(help.substr(0, help.find("Examples:")));
  for (std::string line; std::getline(lines, line);) {
    // A line may pass the width only with a name or a word too long to break.
    if (line.size() > 64) {
      // An overlong line passes only if no space occurs from position 34 on, which means there was
      // no place left to break it. A 70-character line with a space at position 40 fails.
      EXPECT_EQ(line.find(' ', 34), std::string::npos) << line;
    }
  }
}

// Follows a sample range that some parameters miss. A notice is due for a parameter that has
// samples but none in the range; the export still succeeds.
TEST_F(NightlyTest, ARangeThatMissesAParametersSamplesIsNoticed) {
  const std::string connection = DemoDatabase();
  const fs::path book = dir / "job.xlsx";
  // The demo's THK has samples 1..12, GAP 1..10, HARD none; OD78 and ID74 reach 25 and 40.
  ASSERT_EQ(Cli({"export", "--connection", connection, "--job", "1001", "--from-sample", "11", "--to-sample", "30",
                 "--out", book.string(), "--summary", "json"}),
            kExitOk)
      << err.str();
  const std::string notices = err.str();
  EXPECT_NE(notices.find("brenlow: notice: GAP: no samples in 11..30; the parameter has 1..10\n"), std::string::npos)
      << notices;
  // HARD has no sample at all: empty whatever the range.
  for (const char* code : {"THK", "OD78", "ID74", "HARD"}) {
    EXPECT_EQ(notices.find(std::string("notice: ") + code + ":"), std::string::npos) << code << "\n" << notices;
  }
  // The JSON summary repeats the notice on standard output, so a script need not parse standard
  // error.
  EXPECT_NE(out.str().find("{\"parameter\": \"GAP\", \"text\": \"no samples in 11..30; the parameter has 1..10\"}"),
            std::string::npos)
      << out.str();
  // Only the parameters asked for; no range given, no notice.
  ASSERT_EQ(Cli({"export", "--connection", connection, "--job", "1001", "--from-sample", "50", "--parameter", "THK",
                 "--out", book.string(), "--summary", "none"}),
            kExitOk);
  // An open upper end is shown as 2147483647, the largest 32-bit signed integer. Comparing the
  // whole text proves there is no second notice.
  EXPECT_EQ(err.str(), "brenlow: notice: THK: no samples in 50..2147483647; the parameter has 1..12\nWrote " +
                           book.string() + "\n");
  ASSERT_EQ(Cli({"export", "--connection", connection, "--job", "1001", "--out", book.string(), "--summary", "none"}),
            kExitOk);
  EXPECT_EQ(err.str().find("notice: "), std::string::npos) << err.str();
}

// Tries the same connection file with two modes. Group or world read permission is refused unless
// an option accepts it, and the refusal must not repeat the file's contents.
TEST_F(NightlyTest, AConnectionFileOthersMayReadIsRefused) {
  const std::string secret = "Pwd=s3cret";
  const std::string connection = DemoDatabase() + ";" + secret;
  const fs::path file = WriteFile("connection", "\xEF\xBB\xBF" + connection + "\n");
  // Sets the mode explicitly, so the result does not depend on the umask of whoever runs the
  // tests.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  EXPECT_EQ(Cli({"jobs", "--connection-file", file.string()}), kExitUsage);
  EXPECT_NE(err.str().find("has mode 644"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("chmod 600"), std::string::npos) << err.str();
  // The message may name the file and its mode, but not the password, which would otherwise end up
  // in cron mail or logs.
  EXPECT_EQ(err.str().find(secret), std::string::npos) << err.str();
  // Said to be meant, or made private: taken, its byte order mark ignored.
  EXPECT_EQ(Cli({"jobs", "--connection-file", file.string(), "--allow-readable-connection-file"}), kExitOk)
      << err.str();
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(Cli({"jobs", "--connection-file", file.string()}), kExitOk) << err.str();
  EXPECT_NE(out.str().find("1001"), std::string::npos);
}

// A full disk or a failed redirection must not look like success to a script. /dev/full refuses
// every write with "no space left", and the three commands cover a single line, a listing and a
// summary printed after an export.
TEST_F(NightlyTest, OutputThatCannotBeWrittenFailsTheCommand) {
  const std::string connection = DemoDatabase();
  const fs::path program = fs::path(BRENLOW_BINARY_DIR) / "src" / "cli" / "brenlow";
  const fs::path book = dir / "job.xlsx";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, std::vector<std::string>{"jobs", "--connection", connection},
        std::vector<std::string>{"export", "--connection", connection, "--job", "1001", "--out", book.string(),
                                 "--summary", "json"}}) {
    SCOPED_TRACE(args.front());
    // The second "sh" fills $0, so "$@" holds the program and its arguments, each kept whole. With
    // exec the exit code checked below is the program's.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" > /dev/full", "sh", program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const test::ProgramOutput run = test::RunWithStderrOnFile(argv, dir / "stderr.txt");
    EXPECT_EQ(run.exit_code, kExitFailed) << run.err;
    EXPECT_NE(run.err.find("cannot write to standard output"), std::string::npos) << run.err;
  }
  // A reader that goes away ends the program quietly, as SIGPIPE does.
  const test::ProgramOutput piped = test::RunWithStderrOnFile(
      {"/bin/sh", "-c", "\"$0\" jobs --connection \"$1\" --format json | true; echo \"status ${PIPESTATUS:-}\"",
       program.string(), connection},
      dir / "stderr.txt");
  EXPECT_EQ(piped.err.find("brenlow:"), std::string::npos) << piped.err;
}

TEST_F(NightlyTest, StandardOutputCarriesDataOnlyAndQuietLeavesOnlyErrors) {
  const std::string connection = DemoDatabase();
  const fs::path book = dir / "job.xlsx";
  const std::vector<std::string> export_args = {"export", "--connection", connection, "--job", "1001", "--out",
                                                book.string()};
  // Works on a copy of the base arguments, so options from one run do not carry over to the next.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = export_args;
    args.insert(args.end(), more.begin(), more.end());
    return Cli(args);
  };
  // By default the summary goes to standard output and the "Wrote" line to standard error, so
  // redirecting one does not mix in the other.
  ASSERT_EQ(with({}), kExitOk);
  EXPECT_EQ(out.str().rfind("Sheet ", 0), 0u) << out.str();
  EXPECT_EQ(err.str(), "Wrote " + book.string() + "\n");
  ASSERT_EQ(with({"--summary", "json"}), kExitOk);
  EXPECT_EQ(out.str().front(), '{');
  EXPECT_EQ(out.str().find("Wrote"), std::string::npos);
  ASSERT_EQ(with({"--quiet"}), kExitOk);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");
  // --quiet drops the default summary, but not one asked for by name.
  ASSERT_EQ(with({"--quiet", "--summary", "json"}), kExitOk);
  EXPECT_EQ(out.str().front(), '{');
  EXPECT_EQ(err.str(), "");
  // Errors stay.
  EXPECT_EQ(with({"--quiet", "--parameter", "NOPE"}), kExitFailed);
  EXPECT_NE(err.str().find("NOPE"), std::string::npos) << err.str();
}

// Exports once normally, then again over the same file under a size limit too small for the
// workbook. The failed save must leave the first file as it was and no temporary file beside it.
TEST_F(NightlyTest, AFileSizeLimitIsASaveFailureThatKeepsTheOldFile) {
  const std::string connection = DemoDatabase();
  const fs::path program = fs::path(BRENLOW_BINARY_DIR) / "src" / "cli" / "brenlow";
  const fs::path book = dir / "job.xlsx";
  ASSERT_EQ(Cli({"export", "--connection", connection, "--job", "1001", "--out", book.string(), "--summary", "none"}),
            kExitOk);
  const std::string before = FileText(book);
  // 20 blocks of 1 KiB: far below the workbook's size.
  const test::ProgramOutput run = test::RunWithStderrOnFile(
      {"/bin/sh", "-c", "ulimit -f 20 && exec \"$0\" export --connection \"$1\" --job 1001 --out \"$2\" --summary none",
       program.string(), connection, book.string()},
      dir / "stderr.txt");
  EXPECT_EQ(run.exit_code, kExitFailed) << run.err;
  // Passing the limit raises SIGXFSZ, which by default kills the process. Signal 0 shows that the
  // program outlived it and reported the failed write itself.
  EXPECT_EQ(run.signal, 0);
  EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
  EXPECT_EQ(FileText(book), before);
  // The book is saved in this directory, so a leftover from the interrupted save would show up
  // here.
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    EXPECT_EQ(e.path().filename().string().find(".brenlow-save"), std::string::npos) << e.path();
  }
}

}  // namespace
}  // namespace brenlow::cli

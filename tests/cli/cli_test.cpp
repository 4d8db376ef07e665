/*
 * Runs the command line in-process for most tests and judges it by what a caller can see: the exit
 * code, the text on the two streams, and the files left on disk. The fixture's Cli empties both
 * streams before a run, so a test that compares two runs copies the first text before starting the
 * second. Workbooks are opened again from the saved file, and their cells and sheet names are
 * compared with the printed summary. Some tests skip the fixture and call the host's formatting
 * and advice functions directly with hand-made values. One test starts the built program as a
 * process, because the progress line depends on what stderr is attached to.
 */
#include "cli/host.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "brenlow/spreadsheet.h"
#include "brenlow/spreadsheet_factory.h"
#include "cli/child_process.h"
#include "cli/cli_fixture.h"
#include "cli/long_job.h"
#include "demo/demo_database.h"
#include "db/quality_rows.h"
#include "db/quality_schema.h"
#include "value/convert.h"

namespace brenlow::cli {
namespace {

namespace fs = std::filesystem;

TEST_F(CliTest, UsageErrorsExitWithTwo) {
  // The bad cases cover a missing or unknown command, a missing connection, an unknown option, and
  // numbers that are words, zero or negative. The third case relies on SetUp having unset the
  // connection variable: with one in the environment, the export would have its connection.
  std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"export", "--job", "1", "--out", "x.xlsx"},  // no connection
      {"export", "--connection", "c", "--job", "1", "--out", "x.xlsx", "--from-sample", "abc"},
      {"export", "--connection", "c", "--job", "1", "--out", "x.xlsx", "--bogus"},
      {"export", "--connection", "c", "--job", "1", "--out", "x.xlsx", "--query-timeout", "0"},
      {"export", "--connection", "c", "--job", "1", "--out", "x.xlsx", "--connect-timeout", "soon"},
      {"jobs", "--connection", "c", "--query-timeout", "-5"},
  };
  for (const auto& args : cases) {
    // The first case is an empty list, so args[0] may be read for the label only after the check.
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(Cli(args), kExitUsage);
    // Text is present when find does not return npos; the usage message has to point to --help
    // whatever the mistake was.
    EXPECT_NE(err.str().find("--help"), std::string::npos);
  }
}

TEST_F(CliTest, AJobThatIsNoNumberIsAUsageError) {
  // "12a" shows that leading digits are not enough, and the two blank values that an empty job is
  // not taken for a default.
  for (const char* job : {"abc", "", " ", "12a"}) {
    SCOPED_TRACE(job);
    // The database named here does not exist. Opening it would end in kExitFailed, so kExitUsage
    // also shows that the job number is judged first.
    EXPECT_EQ(Cli({"export", "--connection", "Driver=SQLite3;Database=" + (dir / "none.db").string(), "--job", job,
                   "--out", (dir / "x.xlsx").string()}),
              kExitUsage);
    EXPECT_NE(err.str().find("a job serial number is a number"), std::string::npos) << err.str();
    // The user must get the sentence about job numbers and not the bare text of a failed
    // conversion.
    EXPECT_EQ(err.str().find("Type mismatch"), std::string::npos) << err.str();
  }
}

TEST_F(CliTest, HelpShowsExamples) {
  EXPECT_EQ(Cli({"--help"}), kExitOk);
  EXPECT_NE(out.str().find("Examples:"), std::string::npos);
  EXPECT_NE(out.str().find("brenlow export --connection"), std::string::npos);
}

// The value of "key": in the one line of `json` that holds `line_with`.
std::string JsonField(const std::string& json, const std::string& line_with, const std::string& key) {
  // The first occurrence of `line_with` decides the line, so callers pass text that stands in the
  // wanted line before any other, such as a quoted parameter code.
  size_t at = json.find(line_with);
  if (at == std::string::npos) return "(no line)";
  size_t end = json.find('\n', at);
  // On the first line rfind returns npos, and npos + 1 wraps to 0, so the line starts at the front
  // of the text. With no line break after it, the length comes out larger than the rest and substr
  // stops at the end.
  std::string line = json.substr(json.rfind('\n', at) + 1, end - json.rfind('\n', at) - 1);
  size_t k = line.find("\"" + key + "\": ");
  if (k == std::string::npos) return "(no key)";
  // The 4 counts the two quotes, the colon and the blank around the key: for cp, the six
  // characters of "cp": are skipped and v stands on the value.
  size_t v = k + key.size() + 4;
  // The value ends at the first comma or closing brace. Texts keep their quotes, so callers
  // compare with "\"1.460\"", and a text holding a comma would come back cut short.
  return line.substr(v, line.find_first_of(",}", v) - v);
}

// The names of a saved workbook's sheets, in order.
std::vector<std::string> SheetNames(const fs::path& book) {
  // A new application opens the file from disk, so the names are those that were saved and not
  // those an export held in memory.
  auto app = spreadsheet::CreateApplication(*spreadsheet::DefaultApplicationFactory(), "Excel.Application");
  app->GetWorkbooks().Open(book.string());
  std::vector<std::string> names;
  spreadsheet::Workbook& wb = *app->ActiveWorkbook();
  // Sheets are numbered from 1, hence the start at 1 and the inclusive end. Hidden sheets are
  // counted too: the template's shows up as the last name.
  for (int32_t i = 1; i <= wb.SheetCount(); ++i) names.push_back(wb.Sheets(i).Name());
  return names;
}

bool HasSheet(const fs::path& book, const std::string& name) {
  // The names are kept in a local because begin and end must come from the same vector; calling
  // SheetNames twice would give iterators of two different ones.
  const std::vector<std::string> names = SheetNames(book);
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(CliTest, KindIsControlChartOrHistogramInAnyLetterCase) {
  const std::string connection = DemoDatabase();
  // Histogram sheets put the parameter code before the description, control chart sheets use the
  // description alone. HasSheet compares whole names, so "Inside diameter" is not satisfied by
  // "ID74 - Inside diameter", and each case proves which kind was made.
  struct Case {
    const char* kind;
    const char* sheet;  // a sheet only that kind names so
  } cases[] = {{"histogram", "ID74 - Inside diameter"},
               {"HISTOGRAM", "ID74 - Inside diameter"},
               {"control-chart", "Inside diameter"},
               {"Control-Chart", "Inside diameter"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path book = dir / (std::string(c.kind) + ".xlsx");
    ASSERT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--kind", c.kind, "--from-sample", "1",
                   "--to-sample", "100", "--out", book.string()}),
              kExitOk)
        << err.str();
    // Equality, not a search: a successful export writes this one line to stderr, with no warning
    // and no progress text beside it.
    EXPECT_EQ(err.str(), "Wrote " + book.string() + "\n");
    EXPECT_TRUE(HasSheet(book, c.sheet));
  }
  // Near misses are refused, not guessed at: a doubled letter, a missing hyphen, half a name. An
  // empty kind is an error as well and does not fall back to the default.
  for (const char* kind : {"histogramm", "ControlChart", "chart", ""}) {
    SCOPED_TRACE(kind);
    const fs::path book = dir / "never.xlsx";
    EXPECT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--kind", kind, "--out", book.string()}),
              kExitUsage);
    EXPECT_NE(err.str().find("the kinds are control-chart and histogram"), std::string::npos) << err.str();
    EXPECT_FALSE(fs::exists(book));
  }
}

TEST_F(CliTest, ParameterChoosesTheRowsBothKindsExport) {
  const std::string connection = DemoDatabase();
  struct Case {
    const char* kind;
    std::vector<std::string> sheets;  // the workbook's, the hidden template's last
  } cases[] = {
      {"control-chart", {"Outside diameter", "Inside diameter", "Template"}},
      {"histogram", {"OD78 - Outside diameter", "ID74 - Inside diameter", "PCS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Both kinds write to the same path, so the second pass also needs the export to replace a
    // workbook that is already there.
    const fs::path book = dir / "chosen.xlsx";
    // Given in another order, and once twice: the rows keep their own order.
    ASSERT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--kind", c.kind, "--parameter", "OD78",
                   "--parameter", "ID74", "--parameter", "OD78", "--out", book.string(), "--summary", "json"}),
              kExitOk)
        << err.str();
    // Comparing the whole list checks three things at once: no unchosen parameter has a sheet,
    // OD78 has one sheet though it was given twice, and it comes before ID74 in both kinds.
    EXPECT_EQ(SheetNames(book), c.sheets);
    const std::string json = out.str();
    EXPECT_EQ(JsonField(json, "\"ID74\"", "readings"), "200") << json;
    EXPECT_EQ(json.find("\"THK\""), std::string::npos) << json;
  }
  const fs::path never = dir / "never.xlsx";
  // One known and one unknown parameter: the known one is not exported alone. The whole request
  // fails, and the message lists the codes the job does have so that the user can correct the
  // name.
  EXPECT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--parameter", "ID74", "--parameter", "ID75",
                 "--out", never.string()}),
            kExitFailed);
  EXPECT_NE(err.str().find("job " + DemoJob() + " has no parameter ID75; its parameters are GAP, HARD, ID74, OD78, THK"),
            std::string::npos)
      << err.str();
  EXPECT_FALSE(fs::exists(never));
}

TEST_F(CliTest, JobsParametersListsAJobsParameters) {
  const std::string connection = DemoDatabase();
  ASSERT_EQ(Cli({"jobs", "--connection", connection, "--parameters", DemoJob()}), kExitOk) << err.str();
  const std::string listing = out.str();
  // rfind with position 0 can match only at the front, which makes it a "starts with" test; the
  // same form is used throughout these tests.
  EXPECT_EQ(listing.rfind("Parameter  Description               Type  Sample size  Readings\n", 0), 0u) << listing;
  // The line breaks at both ends pin the complete row, column widths included, so a change in the
  // layout of the listing fails here.
  EXPECT_NE(listing.find("\nID74       Inside diameter           V               5       200\n"), std::string::npos)
      << listing;
  EXPECT_NE(listing.find("\nGAP        End gap out of tolerance  A               5        50\n"), std::string::npos)
      << listing;
  ASSERT_EQ(Cli({"jobs", "--connection", connection, "--parameters", DemoJob(), "--history"}), kExitOk) << err.str();
  EXPECT_NE(out.str(), listing) << "the history readings differ";

  // An unknown job and a malformed one end differently: 9999 is a valid number with nothing behind
  // it, kExitNothing, while "x" is refused as usage.
  EXPECT_EQ(Cli({"jobs", "--connection", connection, "--parameters", "9999"}), kExitNothing);
  EXPECT_NE(err.str().find("job 9999 is not in the live tables"), std::string::npos) << err.str();
  EXPECT_EQ(Cli({"jobs", "--connection", connection, "--parameters", "x"}), kExitUsage);
}

// The first sample date is only the default of a from-date not given: with
// one, the check before an export reads one statement fewer.
TEST_F(CliTest, TheCheckReadsTheFirstSampleDateOnlyWithoutAFromDate) {
  db::Connection db;
  db.Open(DemoDatabase());
  ExportRequest request;
  request.job = DemoJob();
  // The counter belongs to the connection and keeps running, so each cost is taken as a difference
  // from the value just before the call.
  int64_t before = db.StatementsExecuted();
  const JobFacts defaulted = ReadJobFacts(db, request);
  const int64_t with_date = db.StatementsExecuted() - before;
  ASSERT_TRUE(defaulted.first_sample_date.has_value());
  // Ten characters is the length of yyyy-mm-dd: the date comes without a time of day.
  EXPECT_EQ(defaulted.first_sample_date->size(), 10u) << *defaulted.first_sample_date;

  request.from_date = "2024-03-01";
  before = db.StatementsExecuted();
  const JobFacts given = ReadJobFacts(db, request);
  // Exactly one statement fewer, while the parameter count below stays the same: the date query is
  // the only one that a given from-date saves.
  EXPECT_EQ(db.StatementsExecuted() - before, with_date - 1);
  EXPECT_FALSE(given.first_sample_date.has_value());
  EXPECT_EQ(given.parameters.size(), defaulted.parameters.size());
}

TEST_F(CliTest, ErrorBoxGoesToStderrAndExitsWithOne) {
  // The password serves no purpose for opening the file. It is there to be searched for in both
  // streams, since an error message could repeat the connection string it was given.
  const std::string secret = "s3cret-Password";
  fs::path file = dir / "never.xlsx";
  // The scratch folder is emptied for each test, so missing.db cannot be left over from an earlier
  // one. A database that cannot be opened is a failure, kExitFailed, and not the "nothing to
  // export" of an unknown job.
  EXPECT_EQ(Cli({"export", "--connection",
                 "Driver=SQLite3;Database=" + (dir / "missing.db").string() + ";PWD=" + secret,
                 "--job", "1", "--out", file.string()}),
            kExitFailed);
  EXPECT_NE(err.str().find("Error: "), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find(secret), std::string::npos) << "connection string leaked";
  EXPECT_EQ(out.str().find(secret), std::string::npos);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(CliTest, AJobThatIsNotThereExitsWithThreeAndWritesNoFile) {
  const std::string connection = DemoDatabase();
  {
    // A job of its own with no parameter rows.
    db::Connection c;
    // The inner block ends the connection's life before the command opens the same database file.
    c.Open(connection);
    // This job exists but has no parameters, which separates "no such job" from "a job with
    // nothing to export"; both end in kExitNothing with different texts.
    db::Insert(c, db::Job{.job_serial_no = 4242, .part_no = "PR-74"});
  }
  struct Case {
    std::vector<std::string> more;
    const char* says;
  } cases[] = {
      {{"--job", "9999"},
       "brenlow: job 9999 is not in the live tables; `brenlow jobs` lists them, `--history` reads the history tables"},
      {{"--job", "9999", "--history"},
       "brenlow: job 9999 is not in the history tables; `brenlow jobs --history` lists them"},
      {{"--job", "4242"}, "brenlow: job 4242 has no parameter rows to export"},
      // The live job is not in the history tables.
      {{"--job", "4242", "--history"}, "brenlow: job 4242 is not in the history tables"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const fs::path book = dir / "none.xlsx";
    std::vector<std::string> args = {"export", "--connection", connection, "--out", book.string(), "--summary", "json"};
    // The case's own options go after the common ones, so --history and --job can differ while the
    // output path and the JSON summary stay the same.
    args.insert(args.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(Cli(args), kExitNothing);
    const std::string says = err.str();
    EXPECT_EQ(says.rfind(c.says, 0), 0u) << says;
    // Exactly one line break: the advice line stands alone, without the error box that failed
    // exports print first.
    EXPECT_EQ(std::count(says.begin(), says.end(), '\n'), 1) << says;
    EXPECT_NE(out.str().find("\"status\": 3"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\"workbook\": null"), std::string::npos) << out.str();
    // Scripts read the JSON even when nothing was exported, so it has to satisfy the schema here
    // as well. The check runs Python with its jsonschema module, which the test machine must have.
    EXPECT_TRUE(MatchesSummarySchema(out.str(), dir)) << out.str();
    EXPECT_FALSE(fs::exists(book));
  }
}

TEST_F(CliTest, AJobPastTheSheetsAWorkbookHoldsIsRefusedBeforeAnyWorkbookIsMade) {
  // One parameter more than a workbook holds sheets besides the template's.
  const std::string connection = db::CreateSqliteFile((dir / "wide.db").string());
  {
    db::Connection c;
    c.Open(connection);
    db::CreateQualityDatabase(c);
    // A workbook holds at most 65534 sheets and the template takes one, which leaves room for
    // 65533 parameters; this job has 65534, the smallest number that must be refused.
    test::WriteLongJob(c, 65534);
  }
  const fs::path book = dir / "wide.xlsx";
  EXPECT_EQ(Cli({"export", "--connection", connection, "--job", std::to_string(test::kLongJob), "--out",
                 book.string()}),
            kExitFailed);
  const std::string says = err.str();
  EXPECT_NE(says.find("has 65534 parameters to export"), std::string::npos) << says;
  EXPECT_NE(says.find("at most 65534 sheets"), std::string::npos) << says;
  EXPECT_FALSE(fs::exists(book));
  // The final path alone would not show whether an export had begun, so the path PartialPath gives
  // for the book is checked too.
  EXPECT_FALSE(fs::exists(PartialPath(book))) << says;
}

TEST_F(CliTest, RegisterAndUnregisterTheServer) {
  fs::path registry = dir / "registry";
  // Registration writes to the file this variable names, so the test works on its scratch folder
  // and has to set it before the first command.
  setenv("BRENLOW_REGISTRY", registry.c_str(), 1);
  EXPECT_EQ(Cli({"register"}), kExitOk) << err.str();
  std::ifstream in(registry);
  std::string line;
  std::getline(in, line);
  // An entry is one line: the class name, a tab, then text that includes the library's file name.
  // The tab in the expected text makes sure the name ends there.
  EXPECT_EQ(line.rfind("Brenlow.ClsMain\t", 0), 0u) << line;
  EXPECT_NE(line.find("libBrenlow.so"), std::string::npos);
  EXPECT_EQ(Cli({"unregister"}), kExitOk) << err.str();
  // Unregistering empties the file but leaves it in place; file_size would throw if it were gone.
  EXPECT_EQ(fs::file_size(registry), 0u);
  // The variable belongs to the whole test process, so it is taken away again before other tests
  // run.
  unsetenv("BRENLOW_REGISTRY");
}

TEST_F(CliTest, DemoBuildsItsDatabaseAndBothWorkbooks) {
  fs::path demo = dir / "demo";
  EXPECT_EQ(Cli({"demo", "--dir", demo.string()}), kExitOk) << err.str();
  for (const char* file : {"demo.db", "histogram.xlsx", "control-chart.xlsx"}) {
    EXPECT_TRUE(fs::exists(demo / file)) << file;
  }
  // A second run rebuilds the demo's own files.
  EXPECT_EQ(Cli({"demo", "--dir", demo.string()}), kExitOk) << err.str();
}

TEST_F(CliTest, JobsListsTheLiveAndTheHistoryJobs) {
  std::string connection = DemoDatabase();
  ASSERT_EQ(Cli({"jobs", "--connection", connection}), kExitOk) << err.str();
  std::string listing = out.str();
  EXPECT_EQ(listing.rfind("Job  ", 0), 0u) << listing;
  // The demo job: five parameters, 435 live readings (330 in history).
  EXPECT_NE(listing.find(DemoJob() + "  PR-74 Piston ring"), std::string::npos) << listing;
  EXPECT_NE(listing.find("C-117 Ardent Motor Works"), std::string::npos) << listing;
  // The line break ties the two figures to the end of a row: five parameters, then 435 readings.
  // The history listing below must show 330 for the same job, so it cannot have read the live
  // tables.
  EXPECT_NE(listing.find("5       435\n"), std::string::npos) << listing;

  ASSERT_EQ(Cli({"jobs", "--connection", connection, "--history"}), kExitOk) << err.str();
  EXPECT_NE(out.str().find("5       330\n"), std::string::npos) << out.str();
}

TEST_F(CliTest, AfterTheBoxOneLineSaysWhatFailedAndWhatToDo) {
  const std::string secret = "s3cret-Password";
  const std::string connection = DemoDatabase();
  const fs::path empty_templates = dir / "no templates";
  fs::create_directories(empty_templates);
  struct Case {
    // Each case breaks one thing: the database file, the driver, the string itself, the template
    // folder. The third passes a bare password as the connection, a likely slip, and the message
    // must not quote it back.
    std::string connection;
    std::vector<std::string> more;
    std::string says;  // the last line of stderr begins so
  } cases[] = {
      {"Driver=SQLite3;Database=" + (dir / "missing.db").string() + ";PWD=" + secret, {},
       "brenlow: could not open the database file " + (dir / "missing.db").string() + ": check that it exists"},
      {"Driver={No Such Driver};Server=db.example.com;Port=5433;Pwd=" + secret, {},
       "brenlow: the ODBC driver or data source of the connection string is not installed"},
      {secret, {}, "brenlow: the connection string is malformed"},  // a password given as the string
      {connection, {"--templates", empty_templates.string()},
       "brenlow: the template folder " + empty_templates.string() + " holds no usable template"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = {"export", "--connection", c.connection, "--job", DemoJob(), "--out",
                                     (dir / "never.xlsx").string()};
    args.insert(args.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(Cli(args), kExitFailed);
    const std::string says = err.str();
    // ASSERT is used because the steps below search behind the box; without it their failures
    // would only hide the first one.
    ASSERT_EQ(says.rfind("Error: ", 0), 0u) << "the box comes first: " << says;
    // The last "brenlow: " is searched for since the box comes before the advice. Only as many
    // characters as the case gives are compared, so the advice may go on after them.
    const size_t last = says.rfind("brenlow: ");
    ASSERT_NE(last, std::string::npos) << says;
    EXPECT_EQ(says.substr(last, c.says.size()), c.says) << says;
    EXPECT_EQ(says.find(secret), std::string::npos) << says;
    EXPECT_FALSE(fs::exists(dir / "never.xlsx"));
  }
  // A missing table: the line names the database and the schema.
  {
    db::Connection c;
    c.Open(connection);
    // Dropping the table comes after the loop because the template case exports from this same
    // database and would otherwise run into the missing table.
    c.ExecuteScript("DROP TABLE StatsConstants");
  }
  EXPECT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--out", (dir / "job.xlsx").string()}),
            kExitFailed);
  EXPECT_NE(err.str().find("brenlow: the database file " + (dir / "demo.db").string() +
                           " rejected a query of the export, for the reason above: where it names a table"),
            std::string::npos)
      << err.str();
}

// Each sheet is a copy of the template, so an engine refusal in a row names
// the template's file; only a failure that stopped the export before any row
// was written sends the user to the templates.
TEST(AdviceTest, OnlyAFailureOfTheTemplateItselfSendsTheUserToTheTemplates) {
  ExportRequest request;
  request.connection = "Driver=SQLite3;Database=/srv/quality.db";
  request.job = "4711";
  request.templates = "/opt/brenlow/templates";
  // The path appears in the descriptions of the first two errors, which need opposite advice. Its
  // presence in the text therefore cannot decide the case; stopped_export, set only in the first,
  // tells them apart.
  const std::string in_template = request.templates + "/Process Control Chart.xlt";
  struct Case {
    TrappedError error;
    std::string begins;
  } cases[] = {
      {{.number = errc::kSubscriptOutOfRange, .description = in_template + " has no sheet \"Template\"", .operation = "ExportToExcel",
        .stopped_export = true},
       "the template folder /opt/brenlow/templates holds no usable template"},
      {{.number = errc::kSpreadsheetRefused, .description = "Parameter B: " + in_template + ": sheet A was finished",
        .operation = "ExportRow"},
       "the export went on to its end; the sheet of the parameter named above is incomplete"},
      {{.number = 11, .description = "Parameter B: Division by zero", .operation = "ProcessCapability"},
       "the export went on to its end"},
  };
  for (const Case& c : cases) {
    // No database or template is touched: the advice is worked out from the error and the request
    // alone, so the paths in them need not exist.
    const std::string advice = AdviceAfter(c.error, request);
    EXPECT_EQ(advice.substr(0, c.begins.size()), c.begins) << c.error.description << "\n" << advice;
  }
}

TEST(PrintableLinesTest, KeepsLineBreaksAndFiltersTheRest) {
  // CR LF becomes one line break, not two, and a lone CR becomes a break as well. A tab turns into
  // a blank. Escape and bell turn into "?", so "\x1b[2J" arrives as the harmless text "?[2J" and
  // the terminal is not told to clear its screen.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"server closed the connection unexpectedly\n\tThis probably means", "server closed the connection unexpectedly\n This probably means"},
      {"one\r\ntwo\rthree\n", "one\ntwo\nthree\n"},
      {"\x1b]0;title\x07 \x1b[2J", "?]0;title? ?[2J"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintableLines(c.in), c.want) << c.in;
}

TEST_F(CliTest, JobsOnAnEmptyDatabaseSaysSo) {
  std::string connection = db::CreateSqliteFile((dir / "quality.db").string());
  {
    db::Connection conn;
    conn.Open(connection);
    db::CreateQualityDatabase(conn);
  }
  // An empty listing is a success here, kExitOk, unlike asking for one particular job that is
  // missing, which gives kExitNothing.
  EXPECT_EQ(Cli({"jobs", "--connection", connection}), kExitOk);
  EXPECT_EQ(out.str(), "No jobs in the live tables. Try --history.\n");
}

TEST_F(CliTest, JobsOnAnUnreachableDatabaseFailsWithoutShowingTheConnection) {
  const std::string secret = "s3cret-Password";
  EXPECT_EQ(Cli({"jobs", "--connection",
                 "Driver=SQLite3;Database=" + (dir / "missing.db").string() + ";PWD=" + secret}),
            kExitFailed);
  EXPECT_NE(err.str().find("cannot list the jobs"), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find(secret), std::string::npos) << err.str();
  // Stdout stays empty on failure, so a script that reads the listing gets no half table or
  // message in it.
  EXPECT_EQ(out.str(), "");
}

TEST_F(CliTest, ConnectionFromTheEnvironmentOrAFile) {
  const std::string connection = DemoDatabase();
  {
    // SetUp removed the variable, so it is set here for this block only. It is gone again before
    // the connection files are tried, and those runs can succeed only through the file.
    ScopedEnv env(kConnectionVariable, connection);
    EXPECT_EQ(Cli({"jobs"}), kExitOk) << err.str();
    EXPECT_NE(out.str().find(DemoJob()), std::string::npos);
    fs::path file = dir / "env.xlsx";
    EXPECT_EQ(Cli({"export", "--job", DemoJob(), "--out", file.string(), "--summary", "none"}), kExitOk)
        << err.str();
    EXPECT_TRUE(fs::exists(file));
    // The option wins over the environment.
    EXPECT_EQ(Cli({"jobs", "--connection", "Driver=SQLite3;Database=" + (dir / "none.db").string()}),
              kExitFailed);
  }
  // The file's first line, its line end trimmed (LF or CR LF); later lines ignored.
  for (const std::string& text : {connection, connection + "\n", connection + "\r\n",
                                  connection + "\nsecond line\n"}) {
    fs::path file = WriteFile("connection", text);
    // The mode is set outright, so the result does not depend on the umask the tests run under.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Cli({"jobs", "--connection-file", file.string()}), kExitOk) << err.str();
    EXPECT_NE(out.str().find(DemoJob()), std::string::npos);
  }
}

TEST_F(CliTest, ConnectionProblemsAreUsageErrorsThatSayWhatToDo) {
  const std::string secret = "Pwd=s3cret";
  // WriteFile is called while this table is being built, so the connection files exist before the
  // first case runs. The "empty" file holds a single line break: its first line is there but has
  // no text.
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"jobs"}, "BRENLOW_CONNECTION"},
      {{"export", "--job", "1", "--out", "x.xlsx"}, "--connection-file"},
      {{"jobs", "--connection-file", (dir / "absent").string()}, "cannot read the connection file"},
      {{"jobs", "--connection-file", WriteFile("empty", "\n").string()}, "is empty"},
      {{"jobs", "--connection", "DSN=x;" + secret, "--connection-file",
        WriteFile("c", "DSN=x;" + secret).string()},
       "excludes"},
  };
  for (const Case& c : cases) {
    // The last argument labels the case because the first is the command, which is "jobs" in most
    // of them.
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(Cli(c.args), kExitUsage);
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("--help"), std::string::npos) << err.str();
    // Only the last case carries the password, in the option and in the file; saying that the two
    // exclude each other must not quote either.
    EXPECT_EQ(err.str().find(secret), std::string::npos) << err.str();
  }
}

// The figure the sheet holds at (row, column) of the named sheet.
Value SheetValue(const fs::path& book, const std::string& sheet, int32_t row, int32_t column) {
  // The workbook is opened anew for every cell, which is slow but guarantees that the value read
  // is the one saved.
  auto app = spreadsheet::CreateApplication(*spreadsheet::DefaultApplicationFactory(), "Excel.Application");
  app->GetWorkbooks().Open(book.string());
  // Cells is called on the application and takes no sheet, so the wanted sheet has to be selected
  // first.
  app->Sheets(sheet).Select();
  return app->Cells(row, column).GetValue();
}

TEST_F(CliTest, SummaryTableShowsTheFiguresTheSheetsHold) {
  const std::string connection = DemoDatabase();
  fs::path book = dir / "chart.xlsx";
  ASSERT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--out", book.string()}), kExitOk)
      << err.str();
  std::string table = out.str();
  EXPECT_EQ(err.str(), "Wrote " + book.string() + "\n") << "what was written is told on stderr";
  ASSERT_EQ(table.rfind("Sheet ", 0), 0u) << table;
  for (const char* title : {"Readings", "X double bar", "R bar", "Sigma", "Cp", "Cpk", "UCL X bar", "LCL R"}) {
    EXPECT_NE(table.find(title), std::string::npos) << title;
  }
  // One line per parameter row: the title line, five rows; then the signals.
  const size_t signals = table.find("\nSignal: ");
  // The cut is made at signals + 1 to keep the line break in front of the first "Signal: ".
  // Without it the last parameter row would lose its end and the count below would be 5: one title
  // line and five rows make 6.
  const std::string rows = table.substr(0, signals == std::string::npos ? table.size() : signals + 1);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 6) << table;
  const Value mean = SheetValue(book, "Inside diameter", 50, 32);
  ASSERT_TRUE(mean.is_number());
  const std::string line = table.substr(table.find("Inside diameter"));
  // The figure is searched for with a blank on each side, so 74.01 would not be found inside
  // 74.012. It is formatted with the current regional settings, because the table writes the
  // decimal sign the same way.
  EXPECT_NE(line.substr(0, line.find('\n')).find(" " + OrdinaryText(mean.number(), LocaleRegional()->Current()) + " "),
            std::string::npos)
      << line;

  ASSERT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--kind", "Histogram", "--out",
                 (dir / "h.xlsx").string()}),
            kExitOk);
  EXPECT_EQ(out.str().find("X double bar"), std::string::npos) << "histograms compute no statistics";
  EXPECT_NE(out.str().find("ID74 - Inside diameter"), std::string::npos) << out.str();
}

// The default rules are the Western Electric ones; the summary lists each
// signal the sheet's Signals block lists, and --rules none marks nothing.
TEST_F(CliTest, RulesAndTheSChartAreChosenOnTheCommandLine) {
  const std::string connection = DemoDatabase();
  const fs::path book = dir / "chart.xlsx";
  // The S chart is chosen so that the test can tell its rows from the default chart's; the rules
  // are left at their default to have signals listed.
  ASSERT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--out", book.string(), "--summary",
                 "json", "--chart", "s"}),
            kExitOk)
      << err.str();
  const std::string json = out.str();
  // The key ends right before the number, so the sample number runs from there to the next comma.
  const std::string key = "{\"chart\": \"X-bar\", \"sample\": ";
  const size_t first = json.find(key);
  ASSERT_NE(first, std::string::npos) << json;
  const size_t at = first + key.size();
  const std::string sample = json.substr(at, json.find(',', at) - at);
  // The signal stands in its parameter's line, but which parameter that is depends on the data.
  // The first 40 characters of the line are used as the search text, which leads JsonField back to
  // the same line and its sheet name.
  const std::string sheet = JsonField(json, json.substr(json.rfind('\n', first) + 1, 40), "sheet");
  // JsonField leaves the quotes on a text; they are cut off to get a name the workbook knows.
  const std::string sheet_name = sheet.substr(1, sheet.size() - 2);
  EXPECT_EQ(SheetValue(book, sheet_name, 72, 1).text(), "Signals");  // under the S chart's rows
  // Two rows under the heading in row 72 comes the first listed signal, with its sample number in
  // column 2. It must be the sample that the JSON names first.
  EXPECT_EQ(SheetValue(book, sheet_name, 74, 2).number(), std::stod(sample));
  EXPECT_EQ(SheetValue(book, sheet_name, 67, 1).text(), "S");

  ASSERT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--out", book.string(), "--rules",
                 "none"}),
            kExitOk);
  EXPECT_EQ(out.str().find("Signal: "), std::string::npos) << out.str();
  // The same book is exported again without --chart, so the cell that held "S" is now empty: the S
  // chart is not the default, and the earlier workbook was replaced.
  EXPECT_TRUE(SheetValue(book, sheet_name, 67, 1).is_null());
  for (const char* bad : {"--rules=WE", "--rules=all", "--chart=x"}) {
    EXPECT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--out", book.string(), bad}),
              kExitUsage)
        << bad;
  }
}

// The blank-separated cells of a table line, the sheet name (which may hold
// blanks) taken off the front.
std::vector<std::string> CellsAfter(const std::string& line, const std::string& sheet) {
  // `line` must begin with `sheet`. The name is cut off first because reading by blanks would
  // split it: "Inside diameter  ID74  200" gives ID74 and 200.
  std::istringstream rest(line.substr(sheet.size()));
  std::vector<std::string> cells;
  for (std::string cell; rest >> cell;) cells.push_back(cell);
  return cells;
}

TEST_F(CliTest, SummaryRowsFollowTheSheetsAtTheWorkingPrecision) {
  const std::string connection = DemoDatabase();
  const fs::path book = dir / "chart.xlsx";
  ASSERT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--out", book.string()}), kExitOk)
      << err.str();
  std::istringstream table(out.str());
  std::string line;
  std::getline(table, line);  // the titles
  std::vector<std::string> listed;
  std::map<std::string, std::vector<std::string>> cells;
  const std::vector<std::string> sheets = SheetNames(book);
  // The parameter rows end at the first signal or notice line; without this stop those lines would
  // be taken for rows of unknown sheets.
  while (std::getline(table, line) && line.rfind("Signal: ", 0) != 0 && line.rfind("Notice: ", 0) != 0) {
    // Two blanks must follow the name. A sheet called "Outside" would then not match the row of
    // "Outside diameter", where only one blank follows.
    const auto sheet = std::find_if(sheets.begin(), sheets.end(),
                                    [&](const std::string& s) { return line.rfind(s + "  ", 0) == 0; });
    // The iterator is dereferenced right below, so an unknown row has to end the test here.
    ASSERT_NE(sheet, sheets.end()) << line;
    listed.push_back(*sheet);
    cells[*sheet] = CellsAfter(line, *sheet);
  }
  // The workbook's tabs, the hidden template sheet left out.
  std::vector<std::string> visible(sheets.begin(), sheets.end() - 1);
  EXPECT_EQ(listed, visible);
  // Parameter, readings, five statistics, five capability figures, four
  // limits; every figure of a precision-3 row with three decimals, as the
  // sheets round them.
  for (const char* sheet : {"Inside diameter", "Outside diameter", "Axial thickness"}) {
    SCOPED_TRACE(sheet);
    // A sheet missing from the map yields an empty list, so it fails on the count and the loop
    // never indexes past the end. 16 is one code, one reading count and the 5 + 5 + 4 figures.
    ASSERT_EQ(cells[sheet].size(), 16u);
    // Starts at 2 because the code and the reading count are not rounded figures.
    for (size_t i = 2; i < 16; ++i) {
      const std::string& figure = cells[sheet][i];
      ASSERT_NE(figure.find('.'), std::string::npos) << figure;
      // Counts the digits after the point: "1.460" has 5 characters with the point at index 1, and
      // 5 - 1 - 1 = 3.
      EXPECT_EQ(figure.size() - figure.find('.') - 1, 3u) << figure;
    }
  }
  EXPECT_EQ(cells["Inside diameter"][5], "1.460") << "Cp with its trailing zero";
  // No computed value: "-"; the stored limits of a parameter without readings stay.
  EXPECT_EQ(cells["Hardness"], (std::vector<std::string>{"HARD", "0", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "99.0",
                                                           "95.0", "7.2", "0.0"}));
  // This parameter has readings, so the count is 50, but no statistics and no limits. A dash
  // therefore means "not computed" and not "no readings".
  EXPECT_EQ(cells["End gap out of tolerance"],
            (std::vector<std::string>{"GAP", "50", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-",
                                      "-", "-"}));
}

TEST_F(CliTest, SummaryJsonCarriesTheExportsFiguresAndNothingElseOnStdout) {
  const std::string connection = DemoDatabase();
  // The quotes in the file name are deliberate: written out raw, they would end the JSON string
  // early.
  fs::path book = dir / "chart \"1\".xlsx";
  ASSERT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--out", book.string(), "--summary",
                 "json"}),
            kExitOk)
      << err.str();
  const std::string json = out.str();
  // Stdout has to be parseable as a whole, so the very first character must open the JSON object;
  // the "Wrote" notice goes to stderr.
  ASSERT_EQ(json.front(), '{') << json;
  EXPECT_NE(err.str().find("Wrote"), std::string::npos) << "notices go to stderr";
  EXPECT_NE(json.find("\"workbook\": " + JsonString(book.string())), std::string::npos) << json;
  EXPECT_NE(json.find("\\\"1\\\""), std::string::npos) << "quotes in the file name escaped";
  EXPECT_NE(json.find("\"errors\": []"), std::string::npos);

  const Value mean = SheetValue(book, "Inside diameter", 50, 32);
  const Value cp = SheetValue(book, "Inside diameter", 50, 42);
  ASSERT_TRUE(mean.is_number() && cp.is_number());
  // The JSON number has to match the cell to within the last few bits of a double, so it must be
  // printed with enough digits and not in the rounded form. That form is in the _text fields:
  // cp_text is "1.460", trailing zero included.
  EXPECT_DOUBLE_EQ(std::stod(JsonField(json, "\"ID74\"", "x_double_bar")), mean.number());
  EXPECT_DOUBLE_EQ(std::stod(JsonField(json, "\"ID74\"", "cp")), cp.number());
  EXPECT_EQ(JsonField(json, "\"ID74\"", "readings"), "200");
  // A parameter without readings: no statistics, but the limits it shows.
  EXPECT_EQ(JsonField(json, "\"HARD\"", "readings"), "0");
  // Without readings there is nothing to compute, which is null and not 0; a script could
  // otherwise take 0 for a real capability.
  EXPECT_EQ(JsonField(json, "\"HARD\"", "cp"), "null");
  EXPECT_EQ(JsonField(json, "\"HARD\"", "ucl_x_bar"), "99");
  // The texts the sheet shows beside the numbers.
  EXPECT_EQ(JsonField(json, "\"ID74\"", "cp_text"), "\"1.460\"");
  EXPECT_EQ(JsonField(json, "\"ID74\"", "precision"), "3");
  EXPECT_EQ(JsonField(json, "\"HARD\"", "ucl_x_bar_text"), "\"99\"");
  EXPECT_EQ(JsonField(json, "\"HARD\"", "cp_text"), "null");

  // A real parser reads the whole text here, since the searches above would also pass on broken
  // JSON. A failed assert makes Python exit with a nonzero status.
  if (fs::exists("/usr/bin/python3")) {
    fs::path file = WriteFile("summary.json", json);
    std::string check = "/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                        "assert d[\"schema_version\"] == 1 and len(d[\"jobs\"]) == 1 and "
                        "len(d[\"jobs\"][0][\"parameters\"]) == 5' '" + file.string() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << json;
  }
  EXPECT_TRUE(MatchesSummarySchema(json, dir)) << json;
}

// An index that was not computed is null in both forms, though its sheet
// cell shows 0; the S chart's figures come with an S sheet only.
TEST(SummaryJsonTest, UndefinedIndicesAreNullAndSFiguresComeWithTheSChart) {
  ExportSummary summary;
  summary.control_chart = true;
  ExportedRow row;
  row.has_statistics = true;
  row.precision = 3;
  row.cpk = 1.25;
  row.cpk_defined = true;
  row.part_para_code = "UPPER";
  // push_back copies the row, so the same object can be changed and added again below. The second
  // row keeps whatever is not reassigned, its cpk of 1.25 among it.
  summary.rows.push_back(row);
  row.part_para_code = "SCHART";
  row.cp = 1.5;
  row.cp_defined = true;
  row.s_chart = true;
  row.s_bar = 0.009;
  // The S limits are held as texts. In the JSON each appears twice: as the bare number 0.019 and,
  // under the _text key, in quotes.
  row.ucl_s = "0.019";
  row.lcl_s = "0.000";
  summary.rows.push_back(row);
  std::ostringstream out;
  // Fixed English settings keep the decimal point a point, whatever locale the tests run in.
  PrintSummaryJson(summary, RegionalSettings::English(), out);
  const std::string json = out.str();
  EXPECT_EQ(JsonField(json, "\"UPPER\"", "cp"), "null") << json;
  EXPECT_EQ(JsonField(json, "\"UPPER\"", "cp_text"), "null");
  EXPECT_EQ(JsonField(json, "\"UPPER\"", "cpk_text"), "\"1.250\"");
  // Without an S chart the keys are left out altogether, unlike an undefined index, whose key is
  // there with null.
  EXPECT_EQ(JsonField(json, "\"UPPER\"", "s_bar"), "(no key)");
  EXPECT_EQ(JsonField(json, "\"SCHART\"", "cp"), "1.5");
  EXPECT_EQ(JsonField(json, "\"SCHART\"", "s_bar_text"), "\"0.009\"");
  EXPECT_EQ(JsonField(json, "\"SCHART\"", "ucl_s"), "0.019");
  EXPECT_EQ(JsonField(json, "\"SCHART\"", "lcl_s_text"), "\"0.000\"");
  std::ostringstream table;
  PrintSummaryTable(summary, RegionalSettings::English(), table);
  // One row with an S chart is enough for the table to get these columns, though the other row has
  // no figures for them.
  EXPECT_NE(table.str().find("s bar  UCL s  LCL s"), std::string::npos) << table.str();
}

// The date a cell holds, as a serial number or a date.
std::string DateIn(const Value& v) {
  DateTime t;
  // A date cell may come back as a plain serial number, which ParseDate is not needed for;
  // anything else has to parse as a date, or the result says what was found instead.
  if (v.is_number()) {
    t = DateTime::FromSerial(v.number());
  } else if (!ParseDate(v, RegionalSettings::English(), &t)) {
    return "(no date: " + ToText(v, RegionalSettings::English()) + ")";
  }
  char text[16];
  // Zero padding gives the yyyy-mm-dd form that the expected headings use: ten characters and the
  // terminator fit into the 16.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
  return text;
}

TEST_F(CliTest, TheFromDateIsTheFirstExportedSamplesUnlessGiven) {
  const std::string connection = DemoDatabase();
  // A from-date not given comes from the first sample actually exported, so it moves with
  // --from-sample and --history. A given one is used as it stands: the last range ends before the
  // first live sample of 2024-03-04, and the export still succeeds.
  struct Case {
    std::vector<std::string> more;
    const char* heading;
  } cases[] = {
      {{}, "2024-03-04"},
      {{"--from-sample", "40"}, "2024-03-05"},  // the samples of the second day
      {{"--history"}, "2024-02-05"},
      {{"--from-date", "2023-12-31", "--to-date", "2024-01-31"}, "2023-12-31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    const fs::path book = dir / "dated.xlsx";
    std::vector<std::string> args = {"export", "--connection", connection, "--job", DemoJob(), "--out", book.string(),
                                     "--summary", "json"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    ASSERT_EQ(Cli(args), kExitOk) << err.str();
    EXPECT_NE(out.str().find("\"from_date\": \"" + std::string(c.heading) + "\""), std::string::npos) << out.str();
    // The summary and the sheet must show the same date, so a default worked out in only one of
    // the two places would be noticed.
    EXPECT_EQ(DateIn(SheetValue(book, "Inside diameter", 53, 41)), c.heading);
  }
}

TEST_F(CliTest, WithoutDatedSamplesTheFromDateIsToday) {
  const std::string connection = db::CreateSqliteFile((dir / "quality.db").string());
  {
    db::Connection c;
    c.Open(connection);
    db::CreateQualityDatabase(c);
    db::Insert(c, db::Job{.job_serial_no = 7, .part_no = "P"});
    db::Insert(c, db::PartParameter{"D1", "Diameter"});
    db::Insert(c, db::JobParameter{.job_serial_no = 7, .part_para_code = "D1", .sample_size = 3, .sub_group_size = 3,
                                   .lsl_value = 9.0, .usl_value = 11.0, .part_para_type = "V", .precision_ind = 2});
    // The sample is stored without a date, so there is none to take as the default. Everything
    // else about the job is complete: three readings for a sample size of 3, all between the
    // limits 9.0 and 11.0.
    db::Insert(c, db::JobSample{.job_serial_no = 7, .part_para_code = "D1", .sample_no = 1, .readings = {9.9, 10.0, 10.1}});
  }
  const fs::path book = dir / "undated.xlsx";
  ASSERT_EQ(Cli({"export", "--connection", connection, "--job", "7", "--out", book.string()}), kExitOk) << err.str();
  EXPECT_EQ(DateIn(SheetValue(book, "Diameter", 53, 41)), Today());
}

TEST_F(CliTest, DatesAreCalendarDatesOrAUsageError) {
  for (const char* option : {"--from-date", "--to-date"}) {
    // Two of these have the right form but name no day: February 2024 ends on the 29th and
    // February 2023 on the 28th. The others are refused for their form, including a valid date
    // followed by a time.
    for (const char* date : {"2024-3-1", "01.03.2024", "2024-02-30", "2023-02-29", "tomorrow", "2024-03-01 10:00"}) {
      SCOPED_TRACE(std::string(option) + " " + date);
      EXPECT_EQ(Cli({"export", "--connection", "c", "--job", "1", "--out", (dir / "x.xlsx").string(), option, date}),
                kExitUsage);
      // A day the calendar lacks is told apart from a date written otherwise.
      const bool impossible = std::string(date).ends_with("-02-30") || std::string(date).ends_with("-02-29");
      EXPECT_NE(err.str().find(impossible ? "no such date" : "a date is written yyyy-mm-dd"), std::string::npos)
          << err.str();
    }
  }
  // A leap day is a date.
  EXPECT_TRUE(IsCalendarDate("2024-02-29"));
}

TEST_F(CliTest, SummaryJsonOfAFailedExportListsItsErrors) {
  fs::path book = dir / "never.xlsx";
  EXPECT_EQ(Cli({"export", "--connection", "Driver=SQLite3;Database=" + (dir / "missing.db").string(), "--job",
                 "1", "--out", book.string(), "--summary", "json"}),
            kExitFailed);
  const std::string json = out.str();
  // The document is complete even after a failure: null for the workbook, an empty list of
  // parameters, and the error with the operation it happened in. A script can parse it without
  // looking at the exit code first.
  EXPECT_NE(json.find("\"workbook\": null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"parameters\": []"), std::string::npos) << json;
  EXPECT_NE(json.find("\"operation\": \"ExportToExcel\""), std::string::npos) << json;
  EXPECT_TRUE(MatchesSummarySchema(json, dir)) << json;
}

TEST_F(CliTest, UnknownSummaryFormIsAUsageError) {
  EXPECT_EQ(Cli({"export", "--connection", "c", "--job", "1", "--out", "x.xlsx", "--summary", "xml"}), kExitUsage);
  EXPECT_NE(err.str().find("table, json or none"), std::string::npos) << err.str();
}

TEST(JsonStringTest, EscapesWhatJsonRequires) {
  // Valid UTF-8 passes through unchanged, while broken input becomes one replacement character for
  // each bad byte: the three bytes ED A0 80 give three. Every result is thus valid text, even when
  // a database delivers bytes in another encoding.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\ttab\r", "\"line\\nnext\\ttab\\r\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {"Durchmesser \xC3\xA4 \xE2\x82\xAC", "\"Durchmesser \xC3\xA4 \xE2\x82\xAC\""},
      {"bad \xC3 \xFF end", "\"bad \\ufffd \\ufffd end\""},
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // a UTF-16 surrogate is no character
      {"\xC0\xAF", "\"\\ufffd\\ufffd\""},           // overlong form of '/'
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.in), c.want) << c.in;
}

TEST_F(ProgramTest, ProgressLineOnATerminalOnly) {
  const std::string connection = DemoDatabase();
  // The same arguments serve both runs, so the only difference between them is where stderr goes.
  // The summary is switched off to leave stdout empty.
  std::vector<std::string> args = {Program().string(), "export", "--connection", connection, "--job", DemoJob(),
                                   "--out", (dir / "p.xlsx").string(), "--summary", "none"};
  test::ProgramOutput on_tty = test::RunWithStderrOnTerminal(args);
  ASSERT_EQ(on_tty.exit_code, 0) << on_tty.err;
  for (int n = 1; n <= 5; ++n) {
    EXPECT_NE(on_tty.err.find("Exporting parameter " + std::to_string(n) + " of 5: "), std::string::npos)
        << on_tty.err;
  }
  EXPECT_NE(on_tty.err.find("of 5: ID74"), std::string::npos) << "names the current parameter";
  // The line is drawn over itself and erased before the last line; stdout keeps only results.
  const std::string wrote = "Wrote " + (dir / "p.xlsx").string() + "\n";
  // The carriage return goes back to the start of the line and the escape sequence erases it, so
  // the next text is drawn in its place.
  EXPECT_NE(on_tty.err.find("\r\x1b[2K"), std::string::npos);
  // The 5 is the length of the erase sequence: carriage return, escape, "[", "2" and "K". Checking
  // the size first keeps the unsigned subtraction below from wrapping on a short output.
  ASSERT_GT(on_tty.err.size(), wrote.size() + 5);
  EXPECT_EQ(on_tty.err.substr(on_tty.err.size() - wrote.size() - 5), "\r\x1b[2K" + wrote) << on_tty.err;
  EXPECT_EQ(on_tty.out, "");
  EXPECT_NE(on_tty.err.find("Wrote " + (dir / "p.xlsx").string() + "\n"), std::string::npos);

  test::ProgramOutput on_file = test::RunWithStderrOnFile(args, dir / "stderr.txt");
  ASSERT_EQ(on_file.exit_code, 0) << on_file.err;
  // Equality rules out escape sequences as well as progress text, so a log file holds just the
  // plain line.
  EXPECT_EQ(on_file.err, "Wrote " + (dir / "p.xlsx").string() + "\n") << "no progress line on a file";
}

TEST_F(CliTest, PdfWithoutLibreOfficeSaysWhatToInstall) {
  // The folder is never created, so a search along PATH finds no program at all, even on a machine
  // that has LibreOffice installed.
  ScopedEnv path("PATH", (dir / "empty-bin").string());
  fs::path book = dir / "chart.xlsx";
  EXPECT_EQ(Cli({"export", "--connection", DemoDatabase(), "--job", DemoJob(), "--out", book.string(), "--pdf",
                 (dir / "chart.pdf").string()}),
            kExitFailed);
  EXPECT_NE(err.str().find("LibreOffice (soffice) is not on PATH"), std::string::npos) << err.str();
  // The PDF is made from the finished workbook, so failing at that step costs the user the PDF but
  // not the export, though the exit code still reports it.
  EXPECT_TRUE(fs::exists(book)) << "the workbook is still written";
  EXPECT_FALSE(fs::exists(dir / "chart.pdf"));
}

TEST_F(CliTest, OpenHandsTheSavedWorkbookToTheDesktop) {
  fs::path bin = dir / "bin";
  fs::create_directories(bin);
  fs::path opened = dir / "opened.txt";
  fs::path opener = WriteFile("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened.string() + "'\n");
  // A file written through a stream is not executable, and without this the opener could not be
  // started.
  fs::permissions(opener, fs::perms::owner_all);
  const std::string connection = DemoDatabase();
  // The blank in the name is deliberate: were the path split on its way to the opener, the first
  // recorded line would end at "to".
  fs::path book = dir / "to open.xlsx";
  {
    ScopedEnv path("PATH", bin.string());
    ASSERT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--out", book.string(), "--open"}),
              kExitOk)
        << err.str();
  }
  std::ifstream in(opened);
  std::string line;
  std::getline(in, line);
  // The opener gets an absolute path, which holds whatever folder it runs in.
  EXPECT_EQ(line, fs::absolute(book).string());

  // No opener: the workbook is written and the user told to open it.
  ScopedEnv path("PATH", (dir / "empty-bin").string());
  // The same command with no opener to be found fails, but only after saving, so the message can
  // tell the user to open the workbook by hand.
  EXPECT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--out", book.string(), "--open"}),
            kExitFailed);
  EXPECT_NE(err.str().find("no desktop opener (xdg-open)"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace brenlow::cli

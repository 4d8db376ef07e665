// The brenlow command-line host.
#ifndef BRENLOW_CLI_HOST_H_
#define BRENLOW_CLI_HOST_H_

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "brenlow/cls_main.h"
#include "brenlow/db.h"
#include "brenlow/export_observer.h"
#include "brenlow/jobs.h"
#include "brenlow/message_box.h"
#include "brenlow/spreadsheet.h"
#include "brenlow/spreadsheet_factory.h"

namespace brenlow::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Nothing exported and no file written: the job is not in the tables read,
// or it has no parameter rows.
constexpr int kExitNothing = 3;

// The environment variable that may hold the connection string.
constexpr const char* kConnectionVariable = "BRENLOW_CONNECTION";

// Runs one command line (args[0] is the program name); returns the exit
// status. Boxes and diagnostics go to `err`, results to `out`. The progress
// line is drawn on `err` only when `err_is_terminal`.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool err_is_terminal = false);

// Where the connection string comes from: the option, a file, or else the
// environment.
struct ConnectionSource {
  std::string text;  // --connection
  std::filesystem::path file;  // --connection-file
  bool allow_readable_file = false;  // take a file that others may read
};
// The connection string, or nullopt with a message on `err` saying what to
// do. The message never holds the connection string. A file that users
// other than its owner may read or write is refused unless
// `allow_readable_file`.
std::optional<std::string> ResolveConnection(const ConnectionSource& source, std::ostream& err);

enum class SummaryForm { kTable, kJson, kNone };

// The limits of every wait on the database, in seconds: a server that does
// not answer, or an SQLite file that another program keeps locked, ends
// the command with an error instead of hanging it.
struct Timeouts {
  int32_t connect = 15;  // logging in
  int32_t query = 120;   // each statement
};

// The component's ExportTo text of a --kind: "ControlChart" for
// control-chart, "Histogram" for histogram, in any letter case; nullopt for
// anything else.
std::optional<std::string> KindOfOption(std::string_view text);
// True for a number the export reads as a job serial number.
bool IsJobSerialNumber(const std::string& job);
// True for a calendar date written yyyy-mm-dd.
bool IsCalendarDate(std::string_view text);
// The same, with the date in *date, or false with the reason in *problem:
// "no such date" for a day the calendar does not have (2024-02-30), else
// how a date is written.
bool ParseCalendarDate(std::string_view text, DateTime* date, std::string* problem);

// What one export needs.
struct ExportRequest {
  std::string connection;
  std::string job;
  std::filesystem::path out;
  std::string kind = "ControlChart";  // the component's ExportTo text
  std::string templates;
  std::string company;
  std::string from_date;  // empty: the date of the first sample exported
  std::string to_date;
  std::vector<std::string> parameters;  // empty: every parameter row
  double from_sample = 0;
  double to_sample = 2147483647;
  bool history = false;
  bool customer = false;
  std::string rules = "we";  // the control chart's run rules: we, nelson or none
  std::string chart = "r";   // its second chart: r (range) or s
  SummaryForm summary = SummaryForm::kTable;
  bool progress = false;          // draw the progress line on err
  bool quiet = false;             // errors only on err: no notices, no "Wrote" lines, no progress
  std::filesystem::path pdf;      // empty: no PDF
  bool open = false;              // hand the workbook to the desktop
  Timeouts timeouts;
};
int RunExport(const ExportRequest& request, std::ostream& out, std::ostream& err);
// The workbook's name when --out is left out: job<serial>-control-chart.xlsx
// or job<serial>-histogram.xlsx.
std::filesystem::path DefaultWorkbookName(std::string_view job, std::string_view kind);
// The folder of the template workbooks an export reads.
std::filesystem::path TemplateFolder(const ExportRequest& request);
// A kind of file the host writes: its extension, the bytes such a file
// begins with, and its name in messages.
struct WrittenKind {
  const char* extension;
  std::string_view magic;
  const char* name;
};
extern const WrittenKind kWorkbookFile;  // .xlsx
extern const WrittenKind kPdfFile;       // .pdf
// The file `path` names once its symbolic links are followed (a save
// replaces the link's target and keeps the link), or nullopt with the
// reason in `why`. A link is followed only to a file whose name ends in the
// kind's extension that is absent or a file of the kind, and only when it
// lies outside a world-writable sticky folder or belongs to us or to the
// folder's owner; a path that is no link is itself.
std::optional<std::filesystem::path> FollowLinks(const std::filesystem::path& path, const WrittenKind& kind,
                                                 std::string* why);
// Why the workbook cannot be written to `out`, or nullopt. Only a name
// ending in .xlsx, of a regular file or a new name, in an existing folder
// we may write in takes it, and never the database the export reads or a
// file of the template folder.
std::optional<std::string> OutputProblem(const std::filesystem::path& out, const std::string& connection,
                                         const std::filesystem::path& templates);
// What a save that wrote its file has to tell: a notice (an owner that
// could not be kept) and a failure after the file was placed (its folder
// not flushed to disk); each empty when there is none.
struct SavedFile {
  std::string notice;
  std::string failure;
};
// Saves `book` to `path` (its links followed as FollowLinks allows, or
// refused with brenlow::Error); a file that is replaced keeps its
// permissions and, where it may be given, its owner. `on_placed` runs once
// the file has its name. Raises brenlow::Error when nothing was written.
SavedFile SaveReplacing(spreadsheet::Workbook& book, const std::filesystem::path& path,
                        std::function<void()> on_placed = {});
// For its lifetime, SIGINT, SIGTERM and SIGHUP end the program with status
// 128 + the signal after removing the temporary files of saves under way in
// `folders`: an interrupted export leaves no half-written file. A save that
// has put its file in place by then is done: the message names each file
// told of through NoteFileWritten. Before that it erases the progress
// line (when `progress` draws one) and says "interrupted", with the jobs a
// batch had finished (NoteJobsFinished).
class InterruptCleanup {
 public:
  explicit InterruptCleanup(std::vector<std::filesystem::path> folders, bool progress = false);
  ~InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

 private:
  struct Waiter;
  std::unique_ptr<Waiter> waiter_;
};
// Tells the InterruptCleanup in effect that `file` now holds what was saved.
void NoteFileWritten(const std::filesystem::path& file);
// Tells it how many of a batch's `total` jobs have finished.
void NoteJobsFinished(int finished, int total);
// Held while the progress line is drawn or erased, and by the signal
// thread from its message to the end.
std::timed_mutex& ProgressLineLock();
// Where an export that stopped before its end leaves the sheets it made:
// NAME.partial.xlsx beside FILE (NAME is FILE's name without ".xlsx").
std::filesystem::path PartialPath(const std::filesystem::path& out);
// brenlow serve: the web pages of the jobs until a signal ends it, or with
// `add_user` a user added to the `users` file.
struct ServeRequest {
  std::string listen = "127.0.0.1:8080";
  std::string templates;
  std::string users;
  bool no_auth = false;
  std::string add_user;
  int32_t max_exports = 0;  // 0: the number of cores
};
// The summary document of `brenlow export --summary json` for an export
// run of the server's: the same figures, without a workbook file.
std::string SummaryJsonOf(const std::string& job, const JobExportResult& run);
int RunServe(const ServeRequest& request, const std::string& connection, std::ostream& out, std::ostream& err);
int RunDemo(const std::filesystem::path& dir, std::ostream& out, std::ostream& err);
int RunRegister(bool unregister, std::ostream& out, std::ostream& err);

// How a listing is printed: a table for people, JSON (an array of objects
// with fixed names) or CSV (RFC 4180, a header row) for scripts.
enum class ListFormat { kTable, kJson, kCsv };
std::optional<ListFormat> ListFormatOf(std::string_view text);
// Which jobs a script picks, as given on the command line: the start date
// within --since and --until (yyyy-mm-dd, inclusive), a status of
// --status (R,C,...), the part number and the customer code. Empty fields
// match every job.
struct JobFilterOptions {
  std::string since, until;
  std::string statuses;
  std::string part_no;
  std::string customer_code;
  bool given() const {
    return !since.empty() || !until.empty() || !statuses.empty() || !part_no.empty() || !customer_code.empty();
  }
};
// What is wrong with the options (a date that is none, an empty status),
// or nullopt.
std::optional<std::string> JobFilterProblem(const JobFilterOptions& options);
// The serial numbers of the jobs that match, in serial order, or nullopt
// with the reason on `err`. With none matching, `*nothing` says which
// filters matched nothing.
std::optional<std::vector<std::string>> MatchingJobs(const std::string& connection, bool history,
                                                     const JobFilterOptions& options, const Timeouts& timeouts,
                                                     std::string* nothing, std::ostream& err);
int RunJobs(const std::string& connection, bool history, const JobFilterOptions& filter, ListFormat format,
            const Timeouts& timeouts, std::ostream& out, std::ostream& err);

// One parameter row of a job, as `brenlow jobs --parameters` lists it.
using brenlow::ParameterListing;
// What the host reads before an export: whether the job is there at all,
// its parameter rows and the date of its first sample.
struct JobFacts {
  bool listed = false;  // a row in the job table read; looked up only without parameter rows
  std::vector<ParameterListing> parameters;
  std::optional<std::string> first_sample_date;  // yyyy-mm-dd; read only for a request without a from-date
  // Before an export with a sample range: the parameters exported that
  // have no sample in it, by code, with the notice that says so.
  std::vector<std::pair<std::string, std::string>> empty_ranges;
};
// Reads them from `db` for the check before an export, the codes only (the
// listing of a job's parameters is the public API's ListParameters);
// raises brenlow::Error.
JobFacts ReadJobFacts(db::Connection& db, const ExportRequest& request);
// The message of a job that is not in the tables read: which tables, and
// how to look in the others.
std::string NotInTablesMessage(const std::string& job, bool history);
int RunJobParameters(const std::string& connection, const std::string& job, bool history, ListFormat format,
                     const Timeouts& timeouts, std::ostream& out, std::ostream& err);

struct ExportNotice {
  std::string part_para_code;
  std::string text;
};

// Follows an export through the component's observer: draws the progress
// line (when asked), prints each notice on err as it comes and keeps the
// notices and the figures of every finished row.
class ExportReport final : public ExportObserver {
 public:
  ExportReport(std::ostream& err, bool progress) : err_(err), progress_(progress) {}
  void OnExportKind(ExportKind kind) override { kind_ = kind; }
  void OnStart(int32_t row_count) override;
  void OnRowStart(int32_t index, const std::string& part_para_code) override;
  void OnRowDone(const ExportedRow& row) override;
  void OnNotice(const std::string& part_para_code, const std::string& text) override;
  // Erases the progress line, so that a message or the summary starts on a
  // clean line.
  void ClearLine();

  const std::vector<ExportedRow>& rows() const { return rows_; }
  ExportKind kind() const { return kind_; }
  const std::vector<ExportNotice>& notices() const { return notices_; }

 private:
  std::ostream& err_;
  bool progress_;
  bool line_drawn_ = false;
  int32_t row_count_ = 0;
  ExportKind kind_ = ExportKind::kControlChart;
  std::vector<ExportedRow> rows_;
  std::vector<ExportNotice> notices_;
};

// A message box that erases the progress line before the box shows.
class LineClearingMessageBox final : public MessageBox {
 public:
  LineClearingMessageBox(std::shared_ptr<MessageBox> inner, ExportReport& report)
      : inner_(std::move(inner)), report_(report) {}
  int32_t Show(std::string_view text, std::string_view title, int32_t style) override;

 private:
  std::shared_ptr<MessageBox> inner_;
  ExportReport& report_;
};

// What the summary tells about one export.
struct ExportSummary {
  std::string job;
  std::string kind;
  int status = kExitOk;  // the exit status of the export
  std::string message;   // why nothing was exported; empty otherwise
  std::string from_date;  // the date the sheets are headed with
  std::string workbook;  // empty: none written
  std::string partial_workbook;  // the sheets of a stopped export; empty: none
  bool control_chart = false;
  std::vector<ExportedRow> rows;
  std::vector<TrappedError> errors;
  std::vector<ExportNotice> notices;
};
// Installs the host's texts of the component's numbered messages; once,
// before any export runs.
void InstallHostMessages();
// Exports one job and saves its workbook, as a single export and every job
// of a batch do: checks the job first, then runs the component on an
// instance and connection of its own. Messages go to `err`, "Wrote" lines
// to `notices`. Returns the summary with its exit status.
ExportSummary ExportJob(const ExportRequest& request, std::ostream& notices, std::ostream& err);
// The line after an export's foremost error: what failed and what to do,
// naming the database, the template folder or the parameter.
std::string AdviceAfter(const TrappedError& e, const ExportRequest& request);
// Many jobs at once: one workbook per job in `out_dir` under its default
// name, `parallel` jobs at a time on threads, each on its own ClsMain
// instance and connection. A failing job never stops the others.
struct BatchRequest {
  ExportRequest common;  // everything but the job and the file
  std::vector<std::string> jobs;
  std::filesystem::path out_dir;
  int parallel = 1;
  bool progress = false;  // a line per finished job on err
};
int RunBatch(const BatchRequest& batch, std::ostream& out, std::ostream& err);
// The serial numbers of a jobs file ("-": standard input), one a line
// (blank lines and '#' comments skipped, a byte order mark ignored), or
// nullopt with the reason, naming the file and the line, on `err`.
std::optional<std::vector<std::string>> ReadJobsFile(const std::filesystem::path& file, std::ostream& err);
// The status of a batch from two of its jobs': a failure (1) before nothing
// exported (3) before success (0).
int WorseStatus(int a, int b);

void PrintSummaryTable(const ExportSummary& summary, const RegionalSettings& r, std::ostream& out);
void PrintSummaryJson(const ExportSummary& summary, const RegionalSettings& r, std::ostream& out);
// The JSON summary of a command, one shape for one job, many or none:
// {"schema_version": 1, "status": S, "error": null or a message, "jobs":
// [each job's object]}, as share/brenlow/summary.schema.json describes it.
// Numbers are read from the sheets' texts under `r`; the texts are written
// with a decimal point and no grouping whatever `r` is.
void PrintSummaryDocument(const std::vector<ExportSummary>& summaries, int status, const std::string& error,
                          const RegionalSettings& r, std::ostream& out);
// A plain text table: a title line, then one line per row; the columns as
// wide as their widest cell.
struct TableColumn {
  std::string title;
  std::vector<std::string> cells;
  bool right = false;  // numbers line up on the right
};
void PrintTable(const std::vector<TableColumn>& columns, std::ostream& out);

// `text` safe for a terminal with its line breaks kept: CR LF and a lone CR
// read as LF, a tab as a blank, each line through Printable.
std::string PrintableLines(std::string_view text);

// A JSON string literal of `text`; invalid UTF-8 becomes U+FFFD.
std::string JsonString(std::string_view text);

// Running outside programs.
struct ProgramRun {
  bool started = false;
  bool timed_out = false;
  int exit_code = -1;
  std::string output;  // what it wrote, stdout and stderr together (the tail)
};
// The full path of an executable `name` on PATH, or empty.
std::filesystem::path FindOnPath(const std::string& name);
// Runs argv[0] (a path) with stdin from /dev/null and its output kept in
// `log`; killed with its whole process group after `timeout`.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& log,
                      std::chrono::seconds timeout);
// Renders a saved workbook to `pdf` through LibreOffice; false with the
// reason on `err`.
bool RenderPdf(const std::filesystem::path& workbook, const std::filesystem::path& pdf,
               std::ostream& err);
// Hands a saved workbook to the desktop's spreadsheet program.
bool OpenOnDesktop(const std::filesystem::path& workbook, std::ostream& err);

// The host's message texts.
class HostMessages final : public MessageProvider {
 public:
  std::string GetResString(int16_t number) override;
};

// The templates folder: the source tree's when running from a build tree,
// else the one installed beside this program, else the configured one.
std::filesystem::path DefaultTemplatesDir();
// The server library, found likewise.
std::filesystem::path ServerLibraryPath();
// Today as yyyy-mm-dd in local time.
std::string Today();

}  // namespace brenlow::cli

#endif  // BRENLOW_CLI_HOST_H_

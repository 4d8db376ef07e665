/*
 * Turns the command line into calls of the commands: export, jobs, serve, demo, register and
 * unregister. Run is the entry; it hands over to RunCommand, which declares the options, parses
 * and dispatches, and wraps the streams first when a JSON summary is asked for. An export goes on
 * to ExportCommand, which checks the options against each other before it resolves the connection,
 * picks the jobs and starts one export or a batch. Options are bound by reference to local
 * structures, so these must outlive the parse. Results travel as exit statuses, with messages on
 * `err`.
 */
#include "cli/host.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <cctype>
#include <ostream>

#include "brenlow/cls_main.h"
#include "brenlow/error.h"
#include "brenlow/value.h"
#include "brenlow/spreadsheet.h"
#include "cpus/usable_cpus.h"
#include "msgbox/printable.h"
#include "value/convert.h"

namespace brenlow::cli {

namespace fs = std::filesystem;

namespace {

constexpr int16_t kNoSpreadsheetMessage = 478;

constexpr const char* kExamples = R"(Examples:
  brenlow demo --dir out/demo
  brenlow jobs --connection "Driver=SQLite3;Database=out/demo/demo.db"
  brenlow export --connection "Driver=SQLite3;Database=quality.db" --job 1042 --out job1042.xlsx
  brenlow export --connection-file ~/.brenlow-connection --job 1042 --kind histogram \
                 --from-sample 1 --to-sample 50 --history --out job1042-histogram.xlsx
  brenlow export --connection-file ~/.brenlow-connection --job 1042 --parameter ID74 --from-date 2024-03-01
  brenlow export --connection-file ~/.brenlow-connection --jobs-file jobs.txt --out-dir books -j 8
  brenlow export --connection-file ~/.brenlow-connection --since 2024-03-01 --status C --out-dir books
  brenlow jobs --connection-file ~/.brenlow-connection --since 2024-03-01 --format csv
  brenlow jobs --connection-file ~/.brenlow-connection --parameters 1042
  brenlow export --connection-file ~/.brenlow-connection --job 1042 --out job1042.xlsx \
                 --summary json --pdf job1042.pdf
  brenlow register

Exit status: 0 done, 1 an error (on stderr), 2 a mistake on the command line,
3 nothing exported (the job is not in the tables read, has no parameter rows,
or no job matches the filters); many jobs: the worst of theirs.
)";

constexpr const char* kConnectionHelp = R"(
The connection string comes from --connection, from the first line of the
--connection-file FILE, or else from the environment variable
BRENLOW_CONNECTION. It is never printed. A password on the command line can
be read by other users of the machine; keep it in a file only you can read.
  SQLite:      Driver=SQLite3;Database=/path/quality.db
  PostgreSQL:  Driver={PostgreSQL Unicode};Server=HOST;Port=5432;Database=DB;Uid=USER;Pwd=PASSWORD
  SQL Server:  Driver={FreeTDS};Server=HOST;Port=1433;Database=DB;Uid=USER;Pwd=PASSWORD;TDS_Version=7.4
)";

}  // namespace

// Maps the spelling of the command line to the kind name the export works with, so "HISTOGRAM"
// gives "Histogram". Only the given text is lower-cased, hence the names compared against must be
// written in lower case here.
std::optional<std::string> KindOfOption(std::string_view text) {
  auto is = [&](std::string_view name) {
    return text.size() == name.size() &&
           std::equal(text.begin(), text.end(), name.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  };
  if (is("control-chart")) return "ControlChart";
  if (is("histogram")) return "Histogram";
  return std::nullopt;
}

bool ParseCalendarDate(std::string_view text, DateTime* date, std::string* problem) {
  // The shape test fixes the length at 10 and so keeps out a time part that an ISO date and time
  // could carry. It also selects the message: "2024-3-1" is told how a date is written, while a
  // text of the right shape that ParseIsoDateTime refuses is told there is no such date.
  const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-' &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c == '-' || std::isdigit(static_cast<unsigned char>(c)); });
  if (shaped && ParseIsoDateTime(text, date)) return true;
  *problem = shaped ? "no such date" : "a date is written yyyy-mm-dd, e.g. 2024-03-01";
  return false;
}

// Read as the export reads it, so that what passes here is what the
// export takes; any other text would only fail there as a type mismatch.
bool IsJobSerialNumber(const std::string& job) {
  try {
    // The parsed value is dropped; what counts is whether ParseNumber throws. The current locale
    // takes part, so the same text may pass under one regional setting and fail under another.
    ParseNumber(job, LocaleRegional()->Current());
    return true;
  } catch (const Error&) {
    return false;
  }
}

bool IsCalendarDate(std::string_view text) {
  DateTime date;
  std::string problem;
  return ParseCalendarDate(text, &date, &problem);
}

fs::path DefaultWorkbookName(std::string_view job, std::string_view kind) {
  // Expects the kind as KindOfOption returns it, not as typed. Job 1042 gives
  // "job1042-histogram.xlsx" for "Histogram" and "job1042-control-chart.xlsx" for any other value.
  return "job" + std::string(TrimBlanks(job)) + (kind == "Histogram" ? "-histogram.xlsx" : "-control-chart.xlsx");
}

fs::path TemplateFolder(const ExportRequest& request) {
  return request.templates.empty() ? DefaultTemplatesDir() : fs::path(request.templates);
}

// Names a sibling of `out` in the same folder, still ending in .xlsx. "books/job1042.xlsx" gives
// "books/job1042.partial.xlsx", and so does "books/job1042.XLSX". Another ending is kept as part
// of the name: "report.v2" gives "report.v2.partial.xlsx".
fs::path PartialPath(const fs::path& out) {
  std::string name = out.filename().string();
  const fs::path extension = out.extension();
  std::string lower = extension.string();
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == ".xlsx") name.resize(name.size() - lower.size());
  return out.parent_path() / (name + ".partial.xlsx");
}

std::string HostMessages::GetResString(int16_t number) {
  if (number == kNoSpreadsheetMessage) return "The spreadsheet application could not be started.";
  // The message number becomes the low 16 bits of the error code: number 100 (0x64) gives
  // 0x80040064. The cast to uint16_t keeps a negative number from spreading its sign over the
  // upper half.
  throw Error(static_cast<int32_t>(0x80040000u | static_cast<uint16_t>(number)),
              "Message " + std::to_string(number) + " is not available.");
}

namespace {

// The options write into `source` when the line is parsed, not here, so the caller's object must
// live until the parse is done. Giving both the string and the file is refused by the parser,
// which leaves no question of which one wins.
void AddConnectionOptions(CLI::App* cmd, ConnectionSource& source) {
  CLI::Option* text = cmd->add_option(
      "--connection", source.text,
      "Connection string of the quality database: a SQLite file (Driver=SQLite3;Database=FILE) or "
      "an ODBC string. Other users can see a command line: pass a password through "
      "--connection-file or BRENLOW_CONNECTION instead");
  CLI::Option* file = cmd->add_option(
      "--connection-file", source.file,
      "Read the connection string from the first line of FILE; keep the file readable only by "
      "you (chmod 600 FILE)")
      ->type_name("FILE");
  text->excludes(file);
  file->excludes(text);
  text->group("Connection");
  file->group("Connection");
  cmd->add_flag("--allow-readable-connection-file", source.allow_readable_file,
                "Take a connection file that other users may read (refused otherwise)")
      ->group("Connection");
}

// A whole number from `low` to `high`, or `what` ("must be ...") as the
// message: a range of CLI11's own would print the limits of the type.
CLI::Validator WholeNumberFrom(int64_t low, int64_t high, const std::string& what) {
  // The limits and the message are captured by value because the validator is kept by the option
  // long after this call returns. An empty string returned from it means the text is accepted.
  return CLI::Validator(
      [low, high, what](std::string& text) -> std::string {
        const std::string_view trimmed = TrimBlanks(text);
        int64_t n = 0;
        const char* end = trimmed.data() + trimmed.size();
        const auto [at, ec] = std::from_chars(trimmed.data(), end, n);
        // `at != end` refuses trailing text, so "8x" fails although from_chars reads an 8. A
        // number too large for int64_t fails through `ec`. With limits 1 and 1024, " 8 " passes
        // and "2000" gets the message.
        if (trimmed.empty() || ec != std::errc() || at != end || n < low || n > high) return what;
        return std::string();
      },
      "");
}

void AddTimeoutOptions(CLI::App* cmd, Timeouts& timeouts) {
  // The upper limit is that of a 32-bit signed integer, so a larger number is refused with the
  // message here and not at the conversion.
  const CLI::Validator seconds =
      WholeNumberFrom(1, std::numeric_limits<int32_t>::max(), "must be a positive whole number of seconds");
  cmd->add_option("--connect-timeout", timeouts.connect,
                  "Seconds to wait for the database server to let us log in")
      ->type_name("SECONDS")
      ->check(seconds)
      ->capture_default_str()
      ->group("Connection");
  cmd->add_option("--query-timeout", timeouts.query,
                  "Seconds to wait for each query, an SQLite file locked by another program included")
      ->type_name("SECONDS")
      ->check(seconds)
      ->capture_default_str()
      ->group("Connection");
}

// The options that choose jobs by their facts; `customer` names the
// customer filter (export has a --customer flag of its own).
void AddJobFilterOptions(CLI::App* cmd, JobFilterOptions& filter, const std::string& customer) {
  const char* group = "Choosing jobs";
  cmd->add_option("--since", filter.since, "Jobs that started on DATE (yyyy-mm-dd) or later")
      ->type_name("DATE")
      ->group(group);
  cmd->add_option("--until", filter.until, "Jobs that started on DATE (yyyy-mm-dd) or earlier")
      ->type_name("DATE")
      ->group(group);
  cmd->add_option("--status", filter.statuses, "Jobs of these statuses, e.g. R (running) or R,C")
      ->type_name("LIST")
      ->group(group);
  cmd->add_option("--part", filter.part_no, "Jobs of this part number")->type_name("PART")->group(group);
  // `customer` is passed on as an option name of CLI11, so it may hold several spellings separated
  // by commas, as the jobs command uses it.
  cmd->add_option(customer, filter.customer_code, "Jobs of this customer code")->type_name("CODE")->group(group);
}

// `text` broken at blanks into lines of at most `width` columns (a word
// longer than that keeps its own line).
std::string WrapWords(const std::string& text, size_t width) {
  std::string wrapped, line;
  size_t from = 0;
  while (from < text.size()) {
    const size_t blank = text.find(' ', from);
    const std::string word = text.substr(from, blank == std::string::npos ? std::string::npos : blank - from);
    from = blank == std::string::npos ? text.size() : blank + 1;
    // Two blanks in a row yield an empty word; skipping it avoids a doubled blank in the line.
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      wrapped += line + '\n';
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return wrapped + line;
}

// The help's option descriptions wrapped at the terminal's width (CLI11
// indents each line it breaks them into under the first).
class WrappingFormatter final : public CLI::Formatter {
 public:
  explicit WrappingFormatter(size_t width) : width_(width) {}
  std::string make_option_desc(const CLI::Option* option) const override {
    // The room is what the column of option names leaves over, but not less than 20. With a column
    // of 30, a width of 80 gives 50 and a width of 45 gives 20. Comparing before subtracting also
    // keeps the unsigned difference from wrapping around.
    const size_t room = width_ > get_column_width() + 20 ? width_ - get_column_width() : 20;
    return WrapWords(CLI::Formatter::make_option_desc(option), room);
  }

 private:
  size_t width_;
};

// The width to wrap the help at: COLUMNS when set, else the terminal's on
// standard output; 0 (no wrapping) for a pipe or a file, which a program
// may read line by line.
size_t HelpWidth() {
  if (const char* columns = std::getenv("COLUMNS")) {
    const long n = std::strtol(columns, nullptr, 10);
    // Text that is no number reads as 0 and fails the range, so a useless COLUMNS falls through to
    // the terminal's own width instead of breaking the layout.
    if (n >= 40 && n <= 1000) return static_cast<size_t>(n);
  }
  winsize size{};
  if (::isatty(STDOUT_FILENO) == 1 && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) {
    return size.ws_col;
  }
  return 0;
}

// Puts the named options of `cmd` under their group's heading in --help.
void GroupOptions(CLI::App* cmd,
                  const std::vector<std::pair<std::string, std::vector<std::string>>>& groups) {
  for (const auto& [group, names] : groups) {
    for (const std::string& name : names) cmd->get_option(name)->group(group);
  }
}

// Matches the exact lower-case words, unlike the kind, which takes any letter case.
std::optional<SummaryForm> SummaryFormOf(const std::string& text) {
  if (text == "table") return SummaryForm::kTable;
  if (text == "json") return SummaryForm::kJson;
  if (text == "none") return SummaryForm::kNone;
  return std::nullopt;
}

// Returns the usage status so that a caller can report and leave in one statement. It is used
// without UsageError where the function that failed was itself handed `err`.
int HelpHint(const std::string& program, std::ostream& err) {
  err << "Run '" << program << " --help' for the commands and examples.\n";
  return kExitUsage;
}

int UsageError(const std::string& program, const std::string& what, std::ostream& err) {
  err << program << ": " << what << '\n';
  return HelpHint(program, err);
}

// What the export command was given.
struct ExportOptions {
  ExportRequest request;
  ConnectionSource connection;
  std::vector<std::string> jobs;
  std::filesystem::path jobs_file;
  std::filesystem::path out_dir;
  // Evaluated for each new ExportOptions, so the default follows the processors usable at that
  // moment.
  int parallel = cpus::UsableCpus();
  // Holds the command line's spelling; ExportCommand translates it into request.kind, and nothing
  // after that should read this field.
  std::string kind = "control-chart";
  std::string summary_form = "table";
  // Filled in after the parse, because a summary_form of "table" does not tell whether the user
  // typed it or it is the default. Quiet depends on that difference.
  bool summary_given = false;
  bool quiet = false;
  JobFilterOptions filter;
};

// Returns the first problem found, or nothing when the list can be exported. What was typed goes
// through Printable before it is put into the message.
std::optional<std::string> JobsProblem(const std::vector<std::string>& jobs) {
  if (jobs.empty()) return "no job: give --job SERIAL or --jobs-file FILE";
  for (const std::string& job : jobs) {
    if (!IsJobSerialNumber(job)) {
      return "--job " + (job.empty() ? std::string("is empty") : Printable(job) + " is no number") +
             ": a job serial number is a number (see 'brenlow jobs')";
    }
  }
  return std::nullopt;
}

// The jobs in the order given, each once: a job listed twice would write
// one file twice at the same time.
std::vector<std::string> EachOnce(const std::vector<std::string>& jobs) {
  std::vector<std::string> once;
  for (const std::string& job : jobs) {
    // The first occurrence keeps its place: 5, 7, 5 becomes 5, 7. The search is linear, so the
    // cost grows with the square of the list's length.
    if (std::find(once.begin(), once.end(), job) == once.end()) once.push_back(job);
  }
  return once;
}

// The order of the steps matters. Mistakes that can be seen from the options alone are reported
// first, then the connection is resolved, then the database is asked for matching jobs, and only
// after the output paths pass does an export start. `request` refers into `o`, so the assignments
// below change the caller's options.
int ExportCommand(const std::string& program, ExportOptions& o, bool err_is_terminal, std::ostream& out,
                  std::ostream& err) {
  ExportRequest& request = o.request;
  std::optional<SummaryForm> form = SummaryFormOf(o.summary_form);
  if (!form) return UsageError(program, "--summary takes table, json or none", err);
  // Quiet leaves only errors, unless a summary is asked for by name.
  request.summary = o.quiet && !o.summary_given ? SummaryForm::kNone : *form;
  request.quiet = o.quiet;
  const std::optional<std::string> component_kind = KindOfOption(o.kind);
  if (!component_kind) {
    return UsageError(program, "--kind " + Printable(o.kind) + ": the kinds are control-chart and histogram", err);
  }
  request.kind = *component_kind;
  // An empty date means the option was not given and is left alone. The parsed day is thrown away:
  // this is a check, and the request goes on carrying the text.
  for (const auto& [option, date] : {std::pair{"--from-date", request.from_date}, {"--to-date", request.to_date}}) {
    DateTime day;
    std::string problem;
    if (!date.empty() && !ParseCalendarDate(date, &day, &problem)) {
      return UsageError(program, std::string(option) + " " + Printable(date) + ": " + problem, err);
    }
  }
  // Equal numbers are fine and select a single sample; only a range that runs backwards is
  // refused.
  if (request.from_sample > request.to_sample) {
    return UsageError(program,
                      "--from-sample " + OrdinaryText(request.from_sample, LocaleRegional()->Current()) +
                          " is past --to-sample " + OrdinaryText(request.to_sample, LocaleRegional()->Current()) +
                          ": the range selects no sample",
                      err);
  }
  if (const std::optional<std::string> problem = JobFilterProblem(o.filter)) return UsageError(program, *problem, err);
  const bool by_filter = o.filter.given();
  // A filter and a list of jobs are two complete ways of choosing, so they are not combined. Past
  // this point a filter implies that `o.jobs` and `o.jobs_file` are empty.
  if (by_filter && (!o.jobs.empty() || !o.jobs_file.empty())) {
    return UsageError(program, "choose jobs either by --job and --jobs-file or by --since, --until, --status, --part and "
                               "--customer-code, not both",
                      err);
  }
  std::vector<std::string> jobs = o.jobs;
  if (!o.jobs_file.empty()) {
    const std::optional<std::vector<std::string>> listed = ReadJobsFile(o.jobs_file, err);
    if (!listed) return HelpHint(program, err);
    // Jobs from the file follow those given with --job, and both pass through the same checks
    // below.
    jobs.insert(jobs.end(), listed->begin(), listed->end());
  }
  // With a filter the list is still empty here and JobsProblem would refuse it; the database fills
  // it further down.
  if (!by_filter) {
    if (const std::optional<std::string> problem = JobsProblem(jobs)) return UsageError(program, *problem, err);
  }
  jobs = EachOnce(jobs);
  // Jobs chosen by their facts are a batch however many match: the files
  // a script finds are named alike whatever the day brought.
  const bool batch = by_filter || jobs.size() > 1 || !o.out_dir.empty();
  if (batch && !request.out.empty()) {
    return UsageError(program, "--out names the workbook of one job; many jobs go to --out-dir DIR", err);
  }
  if (batch && (!request.pdf.empty() || request.open)) {
    return UsageError(program, "--pdf and --open take one job, not many", err);
  }
  // Resolved after the option checks, so a plain mistake on the line is reported without a
  // connection file being read.
  std::optional<std::string> connection = ResolveConnection(o.connection, err);
  if (!connection) return HelpHint(program, err);
  request.connection = *connection;
  // A progress line redraws itself with control sequences: only on a
  // terminal that takes them, and never when asked to be quiet.
  const char* term = std::getenv("TERM");
  const bool progress = err_is_terminal && !o.quiet && !(term != nullptr && std::string_view(term) == "dumb");
  request.progress = progress;
  if (by_filter) {
    std::string nothing;
    const std::optional<std::vector<std::string>> matching =
        MatchingJobs(request.connection, request.history, o.filter, request.timeouts, &nothing, err);
    // No value means the query failed, while an empty list means it worked and matched nothing.
    // The two get different exit statuses, so a script can tell a broken database from a quiet
    // day.
    if (!matching) return kExitFailed;
    if (matching->empty()) {
      err << "brenlow: " << nothing << "; nothing exported ('brenlow jobs' with the same filters lists the jobs)\n";
      return kExitNothing;
    }
    jobs = *matching;
  }

  const fs::path out_dir = o.out_dir.empty() ? fs::path(".") : o.out_dir;
  std::vector<fs::path> outs;
  for (const std::string& job : jobs) {
    // Job 1042 with --out-dir books gives "books/job1042-control-chart.xlsx". Without a folder the
    // name stays bare and does not start with "./". A given --out is used as it is, and the batch
    // check has made sure that there is then just one job.
    outs.push_back(request.out.empty() ? (o.out_dir.empty() ? fs::path() : out_dir) / DefaultWorkbookName(job, request.kind)
                                       : request.out);
  }
  // All paths are checked before the first export begins, so a bad one among many jobs stops the
  // command before any workbook is written.
  for (const fs::path& file : outs) {
    if (std::optional<std::string> problem = OutputProblem(file, request.connection, TemplateFolder(request))) {
      return UsageError(program, (batch ? "--out-dir: " : "--out: ") + *problem, err);
    }
  }
  std::string why;
  // The resolved path is dropped on purpose: this call serves to refuse a bad target early, and
  // RenderPdf follows the links again right before it moves the file.
  if (!request.pdf.empty() && !FollowLinks(request.pdf, kPdfFile, &why)) {
    return UsageError(program, "--pdf: " + why, err);
  }
  if (!batch) {
    // `jobs` cannot be empty here: without a filter JobsProblem refused an empty list, and with
    // one `batch` is true.
    request.job = jobs.front();
    request.out = outs.front();
    return RunExport(request, out, err);
  }
  // The request carries no single output into a batch: request.out and request.pdf are empty and
  // request.open is false, as the checks above refused anything else.
  BatchRequest many{request, jobs, out_dir, o.parallel, progress};
  return RunBatch(many, out, err);
}

}  // namespace

namespace {

// Passes what is written on to `inner` and keeps a copy; counts what
// passed, so that the caller knows whether anything was written.
class TeeBuffer final : public std::streambuf {
 public:
  explicit TeeBuffer(std::streambuf* inner) : inner_(inner) {}
  // What the command wrote so far. Run tests it for emptiness and takes the error message from it.
  const std::string& text() const { return text_; }

 protected:
  int_type overflow(int_type c) override {
    // An end-of-file argument carries no character to store; not_eof reports success, since
    // returning end-of-file would mean failure.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    text_.push_back(traits_type::to_char_type(c));
    return inner_->sputc(traits_type::to_char_type(c));
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // The copy is taken before the write is passed on, so text() keeps the characters even when
    // the inner buffer takes fewer of them.
    text_.append(s, static_cast<size_t>(n));
    return inner_->sputn(s, n);
  }
  // Passes a flush on to the real stream; without it, output flushed by a command could stay in
  // the inner buffer.
  int sync() override { return inner_->pubsync(); }

 private:
  // Not owned. The stream it belongs to has to outlive this object.
  std::streambuf* inner_;
  std::string text_;
};

// An export asked for a JSON summary: a script that reads standard output
// gets a JSON object even when the command ends before the export.
bool AsksForJsonSummary(const std::vector<std::string>& args) {
  if (args.size() < 2 || args[1] != "export") return false;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--summary=json" || (args[i] == "--summary" && i + 1 < args.size() && args[i + 1] == "json")) {
      return true;
    }
  }
  return false;
}

// The first line of what the command said, without the program's name.
std::string FirstMessage(const std::string& said, const std::string& program) {
  // Text without a line end is taken whole, as find then returns npos.
  std::string line = said.substr(0, said.find('\n'));
  // The 2 stands for the colon and the blank: "brenlow: no such date" becomes "no such date". A
  // line that does not start with the program's name stays as it is.
  if (line.rfind(program + ": ", 0) == 0) line.erase(0, program.size() + 2);
  return line;
}

// Declared ahead because Run below calls it before its definition further down.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool err_is_terminal);

}  // namespace

// Without a JSON summary the streams go straight through. With one, both are copied while the
// command runs, and if nothing reached standard output a summary document with no jobs is written,
// carrying the status and the first line of the errors. Output that did appear, such as the help
// text, suppresses that document.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool err_is_terminal) {
  if (!AsksForJsonSummary(args)) return RunCommand(args, out, err, err_is_terminal);
  // The buffers are declared before the streams that point to them, so they are destroyed after
  // them.
  TeeBuffer out_copy(out.rdbuf()), err_copy(err.rdbuf());
  std::ostream tee_out(&out_copy), tee_err(&err_copy);
  const int status = RunCommand(args, tee_out, tee_err, err_is_terminal);
  tee_out.flush();
  tee_err.flush();
  if (out_copy.text().empty()) {
    const std::string program = args.empty() ? "brenlow" : fs::path(args[0]).filename().string();
    // Goes to `out` itself and not through the copying stream. A command that succeeded silently
    // gets an empty message, since whatever it said on `err` was no error.
    PrintSummaryDocument({}, status, status == kExitOk ? std::string() : FirstMessage(err_copy.text(), program),
                         LocaleRegional()->Current(), out);
  }
  return status;
}

namespace {

// Declares the commands with their options, answers the cases that need no parse, then parses and
// dispatches on the command that was found. The locals bound to options here are what the later
// branches read, so they share this function's scope.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool err_is_terminal) {
  CLI::App app{"Brenlow exports the SPC data of one production job into a spreadsheet workbook."};
  // The last part of the path is used, so "/usr/bin/brenlow" reports as "brenlow", and a renamed
  // program names itself correctly in its messages.
  app.name(args.empty() ? "brenlow" : fs::path(args[0]).filename().string());
  app.footer(std::string(kExamples) + kConnectionHelp);
  // With exactly one command required, a line that holds only options ends in a parse error
  // instead of reaching the dispatch.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string(), "Print the version and exit");
  // Set before the commands are added, because CLI11 hands the formatter on to a subcommand when
  // it is created. A width of 0 leaves CLI11's own formatter in place.
  if (const size_t width = HelpWidth(); width > 0) app.formatter(std::make_shared<WrappingFormatter>(width));

  ExportOptions export_options;
  // Short names for fields of export_options. The options below write through them, so
  // ExportCommand sees the values without any copying.
  ExportRequest& request = export_options.request;
  std::string& summary_form = export_options.summary_form;
  std::string& kind = export_options.kind;
  CLI::App* export_cmd = app.add_subcommand("export", "Export one job into a workbook file.");
  export_cmd->footer(std::string(kExamples) + kConnectionHelp);
  AddConnectionOptions(export_cmd, export_options.connection);
  AddTimeoutOptions(export_cmd, request.timeouts);
  // take_all gathers the values of a repeated option, so "--job 5 --job 7" leaves both serial
  // numbers in the list, in that order.
  export_cmd->add_option("--job", export_options.jobs,
                         "Serial number of the job (see 'brenlow jobs'); repeat for many jobs at once")
      ->type_name("SERIAL")
      ->take_all();
  export_cmd->add_option("--jobs-file", export_options.jobs_file, "Export the jobs of FILE too: one serial number a line, # for comments; - reads standard input")
      ->type_name("FILE");
  export_cmd->add_option("--out-dir", export_options.out_dir,
                         "Folder of the workbooks of many jobs, each under its default name (default: the current "
                         "folder)")
      ->type_name("DIR");
  export_cmd->add_option("-j,--parallel", export_options.parallel,
                         "Jobs exported at once (default: the cores this process may run on)")
      ->type_name("N")
      ->check(WholeNumberFrom(1, 1024, "must be a number of jobs from 1 to 1024"));
  export_cmd->add_option("--out", request.out,
                         "Workbook file to write (.xlsx; default: job<serial>-control-chart.xlsx or "
                         "job<serial>-histogram.xlsx in the current folder)")
      ->type_name("FILE");
  // The choices in the value's name, so that the completion offers them.
  export_cmd->add_option("--kind", kind, "Export kind: control-chart or histogram (any letter case)")
      ->type_name("KIND:{control-chart,histogram}")
      ->capture_default_str();
  export_cmd->add_option("--templates", request.templates,
                         "Folder of the template workbooks (default: the installed templates)")
      ->type_name("DIR");
  export_cmd->add_option("--company", request.company, "Company name for the chart header");
  export_cmd->add_option("--from-date", request.from_date,
                         "Date the sheets are headed with, yyyy-mm-dd; no filter (default: the date of the first "
                         "sample exported, else today)")
      ->type_name("DATE");
  export_cmd->add_option("--to-date", request.to_date, "To-date passed with the request, yyyy-mm-dd; no filter")
      ->type_name("DATE");
  // default_str sets the text the help shows and assigns nothing; without the option the request
  // keeps the number it was created with. The two have to be kept in step by hand, here and for
  // --to-sample.
  export_cmd->add_option("--from-sample", request.from_sample, "First sample number")
      ->type_name("N")
      ->default_str("0");
  export_cmd->add_option("--to-sample", request.to_sample, "Last sample number")
      ->type_name("N")
      ->default_str("2147483647");
  // IsMember compares exactly, so "WE" is refused, whereas --kind accepts any letter case.
  export_cmd->add_option("--rules", request.rules,
                         "Run rules the control chart marks its points by: we (Western Electric), nelson or none")
      ->check(CLI::IsMember({"we", "nelson", "none"}))
      ->capture_default_str();
  export_cmd->add_option("--chart", request.chart, "Second chart of the control chart: r (range) or s")
      ->check(CLI::IsMember({"r", "s"}))
      ->capture_default_str();
  export_cmd->add_option("--parameter", request.parameters,
                         "Export only this parameter (its code); repeat for more. 'brenlow jobs --parameters "
                         "SERIAL' lists a job's parameters")
      ->type_name("CODE")
      ->take_all();
  export_cmd->add_flag("--history", request.history, "Read the history tables");
  // --customer already shows the customer in the header of an export.
  AddJobFilterOptions(export_cmd, export_options.filter, "--customer-code");
  export_cmd->add_flag("--customer", request.customer,
                      "Show the customer in the header (a histogram gets its header only with this)");
  export_cmd->add_option("--summary", summary_form,
                         "What to print after the export: table (for people), json (for scripts) or none")
      ->type_name("FORM:{table,json,none}")
      ->capture_default_str();
  export_cmd->add_flag("--quiet", export_options.quiet,
                       "Print errors only: no notices, no 'Wrote' lines, no progress, and no summary unless "
                       "--summary asks for one");
  export_cmd->add_option("--pdf", request.pdf,
                         "Also render the saved workbook to this PDF file (needs LibreOffice)")
      ->type_name("FILE");
  export_cmd->add_flag("--open", request.open,
                       "Open the saved workbook in the desktop's spreadsheet program (xdg-open)");

  // Runs after all the options above exist, as GroupOptions looks each one up by name. The job
  // filters already carry the heading "Choosing jobs", so --job and --jobs-file join them there.
  GroupOptions(export_cmd, {{"Choosing jobs", {"--job", "--jobs-file"}},
                           {"Output", {"--out", "--out-dir", "--parallel", "--summary", "--quiet", "--pdf", "--open"}},
                           {"What the sheets show",
                            {"--kind", "--templates", "--company", "--from-date", "--to-date", "--from-sample",
                             "--to-sample", "--rules", "--chart", "--parameter", "--history", "--customer"}}});

  ConnectionSource jobs_connection;
  bool jobs_history = false;
  Timeouts jobs_timeouts;
  CLI::App* jobs_cmd =
      app.add_subcommand("jobs", "List the jobs of the database, to find the serial number to export.");
  jobs_cmd->footer(std::string(kExamples) + kConnectionHelp);
  AddConnectionOptions(jobs_cmd, jobs_connection);
  AddTimeoutOptions(jobs_cmd, jobs_timeouts);
  jobs_cmd->add_flag("--history", jobs_history, "List the jobs of the history tables");
  // Whether the option was given is asked of the parser later and not read from this string, so an
  // empty value typed by the user still counts as given.
  std::string parameters_of;
  jobs_cmd->add_option("--parameters", parameters_of,
                       "List the parameters of job SERIAL instead: code, description, type, sample size, readings")
      ->type_name("SERIAL");
  JobFilterOptions jobs_filter;
  // Both names lead to the same filter here. The export command keeps --customer for its header
  // flag and offers the filter as --customer-code alone.
  AddJobFilterOptions(jobs_cmd, jobs_filter, "--customer,--customer-code");
  std::string jobs_format = "table";
  jobs_cmd->add_option("--format", jobs_format, "How to print the list: table (for people), json or csv (for scripts)")
      ->type_name("FORM:{table,json,csv}")
      ->capture_default_str();

  fs::path demo_dir = "brenlow-demo";
  CLI::App* demo_cmd =
      app.add_subcommand("demo", "Build the demo database and run both exports on it.");
  demo_cmd->add_option("--dir", demo_dir, "Folder for demo.db and the workbooks")
      ->capture_default_str();

  // This command and unregister take no options of their own; the dispatch tells them apart by the
  // flag it passes to RunRegister.
  CLI::App* register_cmd = app.add_subcommand("register", "Register the in-process server.");
  CLI::App* unregister_cmd =
      app.add_subcommand("unregister", "Remove the in-process server's registration.");

  ConnectionSource serve_connection;
  ServeRequest serve;
  CLI::App* serve_cmd = app.add_subcommand(
      "serve", "Serve web pages where the jobs are found, their charts seen and their workbooks taken.");
  AddConnectionOptions(serve_cmd, serve_connection);
  serve_cmd->add_option("--listen", serve.listen, "HOST:PORT to listen on; other than loopback needs --users or --no-auth")
      ->capture_default_str();
  serve_cmd->add_option("--templates", serve.templates, "Folder of the template workbooks")->type_name("DIR");
  serve_cmd->add_option("--users", serve.users, "File of the users allowed in (basic authentication)")->type_name("FILE");
  serve_cmd->add_flag("--no-auth", serve.no_auth, "Let anyone who reaches the address in");
  serve_cmd->add_option("--add-user", serve.add_user, "Add NAME to the --users file, its password read from standard input")
      ->type_name("NAME");
  serve_cmd->add_option("--max-exports", serve.max_exports, "Export runs at once (0: the number of cores); more are refused with 503")
      ->capture_default_str();


  // These tests stand after the declarations because app.help() lists the commands and options
  // added so far. A bare call is a usage mistake, so its help goes to `err`; asking for "help" is
  // a success and prints to `out`.
  if (args.size() < 2) {
    err << app.help();
    return kExitUsage;
  }
  if (args.size() == 2 && args[1] == "help") {
    out << app.help();
    return kExitOk;
  }
  // An unknown command is caught before the parse to give a message that lists the valid ones.
  // Words starting with a dash are left to the parser, which knows the options.
  if (const std::string& first = args[1]; !first.empty() && first.front() != '-') {
    std::string names;
    bool known = false;
    // An empty filter makes CLI11 return all the declared commands; the overload without an
    // argument would return those already parsed, and there are none yet.
    for (const CLI::App* command : app.get_subcommands({})) {
      names += (names.empty() ? "" : ", ") + command->get_name();
      known = known || command->get_name() == first;
    }
    if (!known) {
      return UsageError(app.get_name(), "unknown command '" + Printable(first) + "'; the commands are " + names, err);
    }
  }
  std::vector<const char*> argv;
  // The pointers lead into the strings of `args`, which therefore must not change until the parse
  // is over.
  for (const std::string& a : args) argv.push_back(a.c_str());
  // CLI11 reports requests for help and the version by throwing as well. Their types derive from
  // ParseError, so their handlers have to come before the general one, or --help would end as a
  // usage error.
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForVersion&) {
    // Prints the version built into the program instead of letting app.exit show the text given to
    // set_version_flag.
    out << "brenlow " BRENLOW_VERSION "\n";
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    return UsageError(app.get_name(), e.what(), err);
  }

  if (export_cmd->parsed()) {
    // Has to be set before ExportCommand runs, since that is where quiet and the summary are
    // weighed against each other.
    export_options.summary_given = export_cmd->count("--summary") > 0;
    return ExportCommand(app.get_name(), export_options, err_is_terminal, out, err);
  }
  if (jobs_cmd->parsed()) {
    std::optional<std::string> connection = ResolveConnection(jobs_connection, err);
    if (!connection) return HelpHint(app.get_name(), err);
    const std::optional<ListFormat> format = ListFormatOf(jobs_format);
    if (!format) return UsageError(app.get_name(), "--format takes table, json or csv", err);
    // count tells whether the option was typed. With it the command lists one job's parameters and
    // not the jobs, so the filters are refused instead of being silently ignored.
    if (jobs_cmd->count("--parameters") > 0) {
      if (!IsJobSerialNumber(parameters_of)) {
        return UsageError(app.get_name(), "--parameters takes a job serial number (see 'brenlow jobs')", err);
      }
      if (jobs_filter.given()) {
        return UsageError(app.get_name(), "--parameters lists one job: the job filters do not apply to it", err);
      }
      return RunJobParameters(*connection, parameters_of, jobs_history, *format, jobs_timeouts, out, err);
    }
    if (const std::optional<std::string> problem = JobFilterProblem(jobs_filter)) {
      return UsageError(app.get_name(), *problem, err);
    }
    // Reached when no single job was named; the filters have passed JobFilterProblem and may well
    // be empty, which lists without narrowing.
    return RunJobs(*connection, jobs_history, jobs_filter, *format, jobs_timeouts, out, err);
  }
  if (serve_cmd->parsed()) {
    // Adding a user works on the users file and needs no database, so this branch comes before the
    // connection is resolved and passes an empty one.
    if (!serve.add_user.empty()) return RunServe(serve, std::string(), out, err);
    std::optional<std::string> connection = ResolveConnection(serve_connection, err);
    if (!connection) return HelpHint(app.get_name(), err);
    return RunServe(serve, *connection, out, err);
  }
  if (demo_cmd->parsed()) return RunDemo(demo_dir, out, err);
  // The flag says whether to remove the registration: false registers, true below unregisters.
  if (register_cmd->parsed()) return RunRegister(false, out, err);
  if (unregister_cmd->parsed()) return RunRegister(true, out, err);
  // The parser insists on one command and each of the six has its branch above, so this is the
  // answer for a command that is added without one.
  return kExitUsage;
}

}  // namespace

}  // namespace brenlow::cli

#include "cli/host.h"

#include <CLI/CLI.hpp>

#include <algorithm>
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
  brenlow jobs --connection-file ~/.brenlow-connection --parameters 1042
  brenlow export --connection-file ~/.brenlow-connection --job 1042 --out job1042.xlsx \
                 --summary json --pdf job1042.pdf
  brenlow register

Exit status: 0 done, 1 an error (on stderr), 2 a mistake on the command line,
3 nothing exported (the job is not in the tables read, or has no parameter
rows); many jobs: the worst of theirs.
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

bool IsCalendarDate(std::string_view text) {
  DateTime date;
  return text.size() == 10 && text[4] == '-' && text[7] == '-' && ParseIsoDateTime(text, &date);
}

fs::path DefaultWorkbookName(std::string_view job, std::string_view kind) {
  return "job" + std::string(TrimBlanks(job)) + (kind == "Histogram" ? "-histogram.xlsx" : "-control-chart.xlsx");
}

fs::path TemplateFolder(const ExportRequest& request) {
  return request.templates.empty() ? DefaultTemplatesDir() : fs::path(request.templates);
}

fs::path PartialPath(const fs::path& out) {
  std::string name = out.filename().string();
  const fs::path extension = out.extension();
  std::string lower = extension.string();
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == ".xlsx") name.resize(name.size() - lower.size());
  return out.parent_path() / (name + ".partial.xlsx");
}

std::shared_ptr<spreadsheet::Application> KeepingApplicationFactory::Create(std::string_view prog_id) {
  last_ = inner_->Create(prog_id);
  return last_;
}

std::string HostMessages::GetResString(int16_t number) {
  if (number == kNoSpreadsheetMessage) return "The spreadsheet application could not be started.";
  throw Error(static_cast<int32_t>(0x80040000u | static_cast<uint16_t>(number)),
              "Message " + std::to_string(number) + " is not available.");
}

namespace {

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
}

void AddTimeoutOptions(CLI::App* cmd, Timeouts& timeouts) {
  cmd->add_option("--connect-timeout", timeouts.connect,
                  "Seconds to wait for the database server to let us log in")
      ->type_name("SECONDS")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  cmd->add_option("--query-timeout", timeouts.query,
                  "Seconds to wait for each query, an SQLite file locked by another program included")
      ->type_name("SECONDS")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
}

std::optional<SummaryForm> SummaryFormOf(const std::string& text) {
  if (text == "table") return SummaryForm::kTable;
  if (text == "json") return SummaryForm::kJson;
  if (text == "none") return SummaryForm::kNone;
  return std::nullopt;
}

// Read as the export reads it, so that what passes here is what the
// export takes; any other text would only fail there as a type mismatch.
bool IsJobSerialNumber(const std::string& job) {
  try {
    ParseNumber(job, LocaleRegional()->Current());
    return true;
  } catch (const Error&) {
    return false;
  }
}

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
  int parallel = cpus::UsableCpus();
  std::string kind = "control-chart";
  std::string summary_form = "table";
};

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
    if (std::find(once.begin(), once.end(), job) == once.end()) once.push_back(job);
  }
  return once;
}

int ExportCommand(const std::string& program, ExportOptions& o, bool err_is_terminal, std::ostream& out,
                  std::ostream& err) {
  ExportRequest& request = o.request;
  std::optional<SummaryForm> form = SummaryFormOf(o.summary_form);
  if (!form) return UsageError(program, "--summary takes table, json or none", err);
  request.summary = *form;
  const std::optional<std::string> component_kind = KindOfOption(o.kind);
  if (!component_kind) {
    return UsageError(program, "--kind " + Printable(o.kind) + ": the kinds are control-chart and histogram", err);
  }
  request.kind = *component_kind;
  for (const auto& [option, date] : {std::pair{"--from-date", request.from_date}, {"--to-date", request.to_date}}) {
    if (!date.empty() && !IsCalendarDate(date)) {
      return UsageError(program, std::string(option) + " " + Printable(date) + ": a date is written yyyy-mm-dd, e.g. 2024-03-01",
                        err);
    }
  }
  std::vector<std::string> jobs = o.jobs;
  if (!o.jobs_file.empty()) {
    const std::optional<std::vector<std::string>> listed = ReadJobsFile(o.jobs_file, err);
    if (!listed) return HelpHint(program, err);
    jobs.insert(jobs.end(), listed->begin(), listed->end());
  }
  if (const std::optional<std::string> problem = JobsProblem(jobs)) return UsageError(program, *problem, err);
  jobs = EachOnce(jobs);
  const bool batch = jobs.size() > 1 || !o.out_dir.empty();
  if (batch && !request.out.empty()) {
    return UsageError(program, "--out names the workbook of one job; many jobs go to --out-dir DIR", err);
  }
  if (batch && (!request.pdf.empty() || request.open)) {
    return UsageError(program, "--pdf and --open take one job, not many", err);
  }
  std::optional<std::string> connection = ResolveConnection(o.connection, err);
  if (!connection) return HelpHint(program, err);
  request.connection = *connection;
  request.progress = err_is_terminal;

  const fs::path out_dir = o.out_dir.empty() ? fs::path(".") : o.out_dir;
  std::vector<fs::path> outs;
  for (const std::string& job : jobs) {
    outs.push_back(request.out.empty() ? (o.out_dir.empty() ? fs::path() : out_dir) / DefaultWorkbookName(job, request.kind)
                                       : request.out);
  }
  for (const fs::path& file : outs) {
    if (std::optional<std::string> problem = OutputProblem(file, request.connection, TemplateFolder(request))) {
      return UsageError(program, (batch ? "--out-dir: " : "--out: ") + *problem, err);
    }
  }
  if (!batch) {
    request.job = jobs.front();
    request.out = outs.front();
    return RunExport(request, out, err);
  }
  BatchRequest many{request, jobs, out_dir, o.parallel, err_is_terminal};
  return RunBatch(many, out, err);
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool err_is_terminal) {
  CLI::App app{"Brenlow exports the SPC data of one production job into a spreadsheet workbook."};
  app.name(args.empty() ? "brenlow" : fs::path(args[0]).filename().string());
  app.footer(std::string(kExamples) + kConnectionHelp);
  app.require_subcommand(1);

  ExportOptions export_options;
  ExportRequest& request = export_options.request;
  std::string& summary_form = export_options.summary_form;
  std::string& kind = export_options.kind;
  CLI::App* export_cmd = app.add_subcommand("export", "Export one job into a workbook file.");
  export_cmd->footer(std::string(kExamples) + kConnectionHelp);
  AddConnectionOptions(export_cmd, export_options.connection);
  AddTimeoutOptions(export_cmd, request.timeouts);
  export_cmd->add_option("--job", export_options.jobs,
                         "Serial number of the job (see 'brenlow jobs'); repeat for many jobs at once")
      ->type_name("SERIAL")
      ->take_all();
  export_cmd->add_option("--jobs-file", export_options.jobs_file, "Export the jobs of FILE too: one serial number a line")
      ->type_name("FILE");
  export_cmd->add_option("--out-dir", export_options.out_dir,
                         "Folder of the workbooks of many jobs, each under its default name (default: the current "
                         "folder)")
      ->type_name("DIR");
  export_cmd->add_option("-j,--parallel", export_options.parallel,
                         "Jobs exported at once (default: the cores this process may run on)")
      ->type_name("N")
      ->check(CLI::Range(1, 1024));
  export_cmd->add_option("--out", request.out,
                         "Workbook file to write (.xlsx; default: job<serial>-control-chart.xlsx or "
                         "job<serial>-histogram.xlsx in the current folder)")
      ->type_name("FILE");
  export_cmd->add_option("--kind", kind, "Export kind: control-chart or histogram (any letter case)")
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
  export_cmd->add_option("--from-sample", request.from_sample, "First sample number")
      ->type_name("N")
      ->default_str("0");
  export_cmd->add_option("--to-sample", request.to_sample, "Last sample number")
      ->type_name("N")
      ->default_str("2147483647");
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
  export_cmd->add_flag("--customer", request.customer,
                      "Show the customer in the header (a histogram gets its header only with this)");
  export_cmd->add_option("--summary", summary_form,
                         "What to print after the export: table (for people), json (for scripts) or none")
      ->capture_default_str();
  export_cmd->add_option("--pdf", request.pdf,
                         "Also render the saved workbook to this PDF file (needs LibreOffice)")
      ->type_name("FILE");
  export_cmd->add_flag("--open", request.open,
                       "Open the saved workbook in the desktop's spreadsheet program (xdg-open)");

  ConnectionSource jobs_connection;
  bool jobs_history = false;
  Timeouts jobs_timeouts;
  CLI::App* jobs_cmd =
      app.add_subcommand("jobs", "List the jobs of the database, to find the serial number to export.");
  jobs_cmd->footer(std::string(kExamples) + kConnectionHelp);
  AddConnectionOptions(jobs_cmd, jobs_connection);
  AddTimeoutOptions(jobs_cmd, jobs_timeouts);
  jobs_cmd->add_flag("--history", jobs_history, "List the jobs of the history tables");
  std::string parameters_of;
  jobs_cmd->add_option("--parameters", parameters_of,
                       "List the parameters of job SERIAL instead: code, description, type, sample size, readings")
      ->type_name("SERIAL");

  fs::path demo_dir = "brenlow-demo";
  CLI::App* demo_cmd =
      app.add_subcommand("demo", "Build the demo database and run both exports on it.");
  demo_cmd->add_option("--dir", demo_dir, "Folder for demo.db and the workbooks")
      ->capture_default_str();

  CLI::App* register_cmd = app.add_subcommand("register", "Register the in-process server.");
  CLI::App* unregister_cmd =
      app.add_subcommand("unregister", "Remove the in-process server's registration.");

  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  if (argv.empty()) argv.push_back("brenlow");
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    return UsageError(app.get_name(), e.what(), err);
  }

  if (export_cmd->parsed()) {
    return ExportCommand(app.get_name(), export_options, err_is_terminal, out, err);
  }
  if (jobs_cmd->parsed()) {
    std::optional<std::string> connection = ResolveConnection(jobs_connection, err);
    if (!connection) return HelpHint(app.get_name(), err);
    if (jobs_cmd->count("--parameters") > 0) {
      if (!IsJobSerialNumber(parameters_of)) {
        return UsageError(app.get_name(), "--parameters takes a job serial number (see 'brenlow jobs')", err);
      }
      return RunJobParameters(*connection, parameters_of, jobs_history, jobs_timeouts, out, err);
    }
    return RunJobs(*connection, jobs_history, jobs_timeouts, out, err);
  }
  if (demo_cmd->parsed()) return RunDemo(demo_dir, out, err);
  if (register_cmd->parsed()) return RunRegister(false, out, err);
  if (unregister_cmd->parsed()) return RunRegister(true, out, err);
  return kExitUsage;
}

}  // namespace brenlow::cli

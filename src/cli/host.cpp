#include "cli/host.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <ostream>

#include "brenlow/cls_main.h"
#include "brenlow/error.h"
#include "brenlow/spreadsheet.h"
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
  brenlow export --connection-file ~/.brenlow-connection --job 1042 --kind Histogram \
                 --from-sample 1 --to-sample 50 --history --out job1042-histogram.xlsx
  brenlow export --connection-file ~/.brenlow-connection --job 1042 --out job1042.xlsx \
                 --summary json --pdf job1042.pdf
  brenlow register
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

void ReportQuietErrors(const std::vector<TrappedError>& errors, std::ostream& err) {
  // Errors whose box is suppressed still failed the export: say so.
  for (const TrappedError& e : errors) {
    if (e.shown) continue;
    err << "brenlow: " << e.operation << " stopped with error " << e.number;
    if (!e.description.empty()) err << ": " << Printable(e.description);
    err << '\n';
  }
}

// Saves what the export left in the application. Without a workbook there
// is nothing to save, which is no failure of its own; false when the file
// cannot be written.
bool SaveWorkbook(const std::shared_ptr<spreadsheet::Application>& app, const fs::path& path,
                  const ExportRequest& request, bool export_failed, std::ostream& out, std::ostream& err,
                  bool* saved) {
  spreadsheet::Workbook* book = app ? app->ActiveWorkbook() : nullptr;
  if (book == nullptr) {
    if (export_failed) {
      err << "brenlow: no workbook was made; nothing written to " << path.string() << '\n';
    } else {
      err << "brenlow: job " << request.job
          << " has no parameter rows to export; nothing written to " << path.string() << '\n';
    }
    return true;
  }
  // FILE was checked before the export; the name beside it only now.
  if (const std::optional<std::string> problem = OutputProblem(path, request.connection, TemplateFolder(request))) {
    err << "brenlow: nothing written: " << *problem << '\n';
    return false;
  }
  try {
    SaveReplacing(*book, path);
  } catch (const Error& e) {
    err << "brenlow: cannot write " << path.string() << ": " << e.description()
        << " (check that the folder exists and is writable)\n";
    return false;
  }
  out << "Wrote " << path.string() << '\n';
  *saved = true;
  return true;
}

}  // namespace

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

int RunExport(const ExportRequest& request, std::ostream& out, std::ostream& err) {
  // Until the workbook is saved: the folders a save may write in.
  auto folder_of = [](const fs::path& file) {
    const fs::path folder = FollowLinks(file).parent_path();
    return folder.empty() ? fs::path(".") : folder;
  };
  std::optional<InterruptCleanup> interrupts(std::in_place,
                                             std::vector{folder_of(request.out), folder_of(PartialPath(request.out))});
  SetMessageProvider(std::make_shared<HostMessages>());
  auto factory = std::make_shared<KeepingApplicationFactory>(spreadsheet::DefaultApplicationFactory());
  std::shared_ptr<RegionalSource> regional = LocaleRegional();
  ExportReport report(err, request.progress);
  ClsMain main;
  main.SetMessageBox(std::make_shared<LineClearingMessageBox>(ConsoleMessageBox(err), report));
  main.SetRegionalSource(regional);
  main.SetSpreadsheetFactory(factory);
  main.SetObserver(&report);
  main.SetConnectionTimeouts(request.timeouts.connect, request.timeouts.query);

  main.ConnectionString(request.connection);
  main.CompanyName(request.company);
  main.JobSerialNo(request.job);
  main.FromDate(request.from_date.empty() ? Today() : request.from_date);
  main.ToDate(request.to_date);
  main.FromSampleNo(request.from_sample);
  main.ToSampleNo(request.to_sample);
  main.Applicationpath(TemplateFolder(request).string());
  main.History(request.history ? -1 : 0);
  main.Ostrel(request.customer ? -1 : 0);
  main.ExportTo(request.kind);
  main.Rules(request.rules);
  main.ChartKind(request.chart);
  main.ExportToExcel();
  main.SetObserver(nullptr);
  report.ClearLine();

  std::vector<TrappedError> errors = main.LastErrors();
  ReportQuietErrors(errors, err);
  // With a JSON summary stdout is the script's: notices go to stderr.
  std::ostream& notices = request.summary == SummaryForm::kJson ? err : out;
  // A workbook is saved even after a trapped error: an export that carries
  // on past one and reaches its end writes FILE, with exit status 1. One that
  // a failure stopped never replaces FILE, which may hold a good workbook of
  // an earlier run: its sheets go beside it.
  const bool stopped = std::any_of(errors.begin(), errors.end(),
                                   [](const TrappedError& e) { return e.stopped_export; });
  const fs::path target = stopped ? PartialPath(request.out) : request.out;
  bool saved = false;
  bool written = SaveWorkbook(factory->last(), target, request, !errors.empty(), notices, err, &saved);
  interrupts.reset();
  if (stopped && saved) {
    err << "brenlow: the export stopped before its end; the sheets it made are in " << target.string()
        << ", and " << request.out.string() << " was not changed\n";
  }
  const bool complete = saved && !stopped;

  ExportSummary summary;
  summary.job = request.job;
  summary.kind = request.kind;
  summary.workbook = complete ? request.out.string() : std::string();
  summary.partial_workbook = saved && stopped ? target.string() : std::string();
  summary.control_chart = report.kind() == ExportKind::kControlChart;
  summary.rows = report.rows();
  summary.errors = errors;
  summary.notices = report.notices();
  const RegionalSettings r = regional->Current();
  if (request.summary == SummaryForm::kTable) PrintSummaryTable(summary, r, out);
  if (request.summary == SummaryForm::kJson) PrintSummaryJson(summary, r, out);

  bool extras_ok = true;
  if (!request.pdf.empty()) {
    if (!complete) {
      err << "brenlow: no PDF made: there is no complete workbook to render\n";
      extras_ok = false;
    } else if (RenderPdf(request.out, request.pdf, err)) {
      notices << "Wrote " << request.pdf.string() << '\n';
    } else {
      extras_ok = false;
    }
  }
  if (request.open && complete && !OpenOnDesktop(request.out, err)) extras_ok = false;
  return errors.empty() && written && extras_ok ? kExitOk : kExitFailed;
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

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool err_is_terminal) {
  CLI::App app{"Brenlow exports the SPC data of one production job into a spreadsheet workbook."};
  app.name(args.empty() ? "brenlow" : fs::path(args[0]).filename().string());
  app.footer(std::string(kExamples) + kConnectionHelp);
  app.require_subcommand(1);

  ExportRequest request;
  ConnectionSource export_connection;
  std::string summary_form = "table";
  CLI::App* export_cmd = app.add_subcommand("export", "Export one job into a workbook file.");
  export_cmd->footer(std::string(kExamples) + kConnectionHelp);
  AddConnectionOptions(export_cmd, export_connection);
  AddTimeoutOptions(export_cmd, request.timeouts);
  export_cmd->add_option("--job", request.job, "Serial number of the job (see 'brenlow jobs')")->required();
  export_cmd->add_option("--out", request.out, "Workbook file to write (.xlsx)")->required()->type_name("FILE");
  export_cmd->add_option("--kind", request.kind,
                         "Export kind: Histogram, anything else gives the control chart")
      ->capture_default_str();
  export_cmd->add_option("--templates", request.templates,
                         "Folder of the template workbooks (default: the installed templates)")
      ->type_name("DIR");
  export_cmd->add_option("--company", request.company, "Company name for the chart header");
  export_cmd->add_option("--from-date", request.from_date, "From-date of the request (default: today)");
  export_cmd->add_option("--to-date", request.to_date, "To-date of the request");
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
    std::optional<SummaryForm> form = SummaryFormOf(summary_form);
    if (!form) return UsageError(app.get_name(), "--summary takes table, json or none", err);
    if (!IsJobSerialNumber(request.job)) {
      return UsageError(app.get_name(),
                        "--job " + (request.job.empty() ? std::string("is empty") : Printable(request.job) + " is no number") +
                            ": a job serial number is a number (see 'brenlow jobs')",
                        err);
    }
    std::optional<std::string> connection = ResolveConnection(export_connection, err);
    if (!connection) return HelpHint(app.get_name(), err);
    request.connection = *connection;
    if (std::optional<std::string> problem = OutputProblem(request.out, request.connection, TemplateFolder(request))) {
      return UsageError(app.get_name(), "--out: " + *problem, err);
    }
    request.summary = *form;
    request.progress = err_is_terminal;
    return RunExport(request, out, err);
  }
  if (jobs_cmd->parsed()) {
    std::optional<std::string> connection = ResolveConnection(jobs_connection, err);
    if (!connection) return HelpHint(app.get_name(), err);
    return RunJobs(*connection, jobs_history, jobs_timeouts, out, err);
  }
  if (demo_cmd->parsed()) return RunDemo(demo_dir, out, err);
  if (register_cmd->parsed()) return RunRegister(false, out, err);
  if (unregister_cmd->parsed()) return RunRegister(true, out, err);
  return kExitUsage;
}

}  // namespace brenlow::cli

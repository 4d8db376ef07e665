// One export as the host runs it: the job checked, the component run, the
// workbook saved, and a line of advice after a failure.
#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "brenlow/cls_main.h"
#include "brenlow/db.h"
#include "brenlow/error.h"
#include "brenlow/spreadsheet.h"
#include "cli/host.h"
#include "msgbox/printable.h"
#include "value/convert.h"

namespace brenlow::cli {

namespace fs = std::filesystem;

namespace {

void ReportQuietErrors(const std::vector<TrappedError>& errors, std::ostream& err) {
  // Errors whose box is suppressed still failed the export: say so.
  for (const TrappedError& e : errors) {
    if (e.shown) continue;
    err << "brenlow: " << e.operation << " stopped with error " << e.number;
    if (!e.description.empty()) err << ": " << PrintableLines(e.description);
    err << '\n';
  }
}

// A wait past its limit: which limit, and what to raise. The timeout's own
// description names the limit it ran past.
std::string TimeoutAdvice(const TrappedError& e, const std::string& database) {
  if (e.description.find("login timeout") != std::string::npos) {
    return database + " did not let us log in within --connect-timeout: check that it is running and can be "
           "reached, or raise --connect-timeout";
  }
  if (e.description.find("stayed locked") != std::string::npos) {
    return database + " stayed locked by another program past --query-timeout: try again once it is done, or "
           "raise --query-timeout";
  }
  return database + " did not answer a query within --query-timeout: try again, or raise --query-timeout";
}

}  // namespace

// What failed and what to do, naming the database, the template folder or
// the parameter: the line after the component's box.
std::string AdviceAfter(const TrappedError& e, const ExportRequest& request) {
  const std::string database = db::DatabaseNameOf(request.connection);
  switch (e.number) {
    case db::errc::kConnectionLost:
      if (!db::SqliteFileOf(request.connection).empty()) {
        return database + " could no longer be read during the export: check the disk or share it is on, then "
               "export again";
      }
      return "the connection to " + database + " was lost during the export: check that the server is running "
             "and can be reached, then export again";
    case db::errc::kCannotOpen:
      return "could not open " + database + ": check that it exists and can be reached, and that the "
             "connection string names it";
    case db::errc::kBadConnectionString:
      return "the connection string is malformed: 'brenlow export --help' shows its forms";
    case db::errc::kUnknownDriver:
      return "the ODBC driver or data source of the connection string is not installed: see "
             "/etc/odbcinst.ini and /etc/odbc.ini";
    case db::errc::kLoginRefused:
      return database + " refused the login: check the user name and password of the connection string";
    case db::errc::kTimeout:
      return TimeoutAdvice(e, database);
    case db::errc::kQueryRejected:
      // Most often a schema that differs, but a driver may report a server
      // gone between two statements so too: the driver's text tells which.
      return database + " rejected a query of the export, for the reason above: where it names a table or "
             "column, compare the database with the schema (share/brenlow/schema.sql)";
    case db::errc::kFieldNotFound:
      return database + " lacks a column the export reads: compare it with the schema "
             "(share/brenlow/schema.sql)";
    default:
      break;
  }
  // Every sheet is a copy of the template, so the engine's refusals name the
  // template's file whatever their cause; the template itself is at fault
  // only where it fails every row alike, which stops the export.
  const std::string templates = TemplateFolder(request).string();
  if (e.stopped_export && e.description.find(templates) != std::string::npos) {
    return "the template folder " + templates + " holds no usable template: check --templates, or make the "
           "templates again with make_templates.py";
  }
  if (!e.stopped_export) {
    return "the export went on to its end; the sheet of the parameter named above is incomplete: check its "
           "data in " + database;
  }
  return "the export of job " + Printable(request.job) + " stopped: the error above tells why";
}

namespace {

// The error a user should act on first: the one that stopped the export,
// else the first.
const TrappedError& Foremost(const std::vector<TrappedError>& errors) {
  const auto stop = std::find_if(errors.begin(), errors.end(), [](const TrappedError& e) { return e.stopped_export; });
  return stop != errors.end() ? *stop : errors.front();
}

// The connection the check opened, for the export to run on; or the
// failure the export would only meet again, after as long a wait.
struct CheckedConnection {
  std::shared_ptr<db::Connection> open;
  std::optional<Error> failure;
};

// Looks at the job before the export: a job that is not there writes no
// file and is told apart from an export that failed. nullopt: go on, on
// the connection the check opened. When the job cannot be read on it for a
// reason of its own, the export tries on it and reports what it meets in
// its own form. A login that failed, or a connection failure (lost, or a
// wait past its limit), is handed to the export as it is: meeting it again
// would double every wait the timeouts bound.
std::optional<int> CheckJob(ExportRequest& request, ExportSummary& summary, std::ostream& err,
                            CheckedConnection& checked) {
  std::optional<JobFacts> facts;
  auto db = std::make_shared<db::Connection>();
  db->ConnectionTimeout = request.timeouts.connect;
  db->CommandTimeout = request.timeouts.query;
  try {
    db->Open(request.connection);
    facts = ReadJobFacts(*db, request);
  } catch (const Error& e) {
    if (!db->IsOpen() || db::errc::IsConnectionFailure(e.number())) checked.failure = e;
  }
  if (!checked.failure) checked.open = std::move(db);
  if (request.from_date.empty()) {
    request.from_date = facts && facts->first_sample_date ? *facts->first_sample_date : Today();
  }
  if (!facts) return std::nullopt;
  for (const auto& [code, text] : facts->empty_ranges) {
    if (!request.quiet) err << "brenlow: notice: " << Printable(code) << ": " << text << '\n';
    summary.notices.push_back({code, text});
  }
  const std::string job = Printable(request.job);
  if (facts->parameters.empty()) {
    summary.message = facts->listed ? "job " + job + " has no parameter rows to export"
                                    : NotInTablesMessage(job, request.history);
    err << "brenlow: " << summary.message << "; nothing written to " << request.out.string() << '\n';
    return kExitNothing;
  }
  for (const std::string& wanted : request.parameters) {
    const std::string_view code = TrimBlanks(wanted);
    const auto has = [&](const ParameterListing& p) { return p.code == code; };
    if (std::any_of(facts->parameters.begin(), facts->parameters.end(), has)) continue;
    std::string codes;
    for (const ParameterListing& p : facts->parameters) codes += (codes.empty() ? "" : ", ") + Printable(p.code);
    summary.message = "job " + job + " has no parameter " + Printable(wanted) + "; its parameters are " + codes;
    err << "brenlow: " << summary.message << "; nothing written to " << request.out.string() << '\n';
    return kExitFailed;
  }
  return std::nullopt;
}

// Saves what the export left in the application into `path`. False when
// the file cannot be written; `saved` tells whether it was.
bool SaveWorkbook(spreadsheet::Workbook& book, const fs::path& path, const ExportRequest& request,
                  std::ostream& notices, std::ostream& err, bool* saved) {
  // FILE was checked before the export; the name beside it only now.
  if (const std::optional<std::string> problem = OutputProblem(path, request.connection, TemplateFolder(request))) {
    err << "brenlow: nothing written: " << *problem << '\n';
    return false;
  }
  SavedFile written;
  try {
    written = SaveReplacing(book, path, [&path] { NoteFileWritten(path); });
  } catch (const Error& e) {
    // The description carries the system's own reason (no room, too large,
    // no permission).
    err << "brenlow: cannot write " << path.string() << ": " << PrintableLines(e.description()) << '\n';
    return false;
  }
  notices << "Wrote " << path.string() << '\n';
  if (!written.notice.empty()) err << "brenlow: notice: " << PrintableLines(written.notice) << '\n';
  if (!written.failure.empty()) err << "brenlow: " << PrintableLines(written.failure) << '\n';
  *saved = true;
  return written.failure.empty();
}

// The summary lists the rows as the workbook's tabs read, which is not the
// order they were written in.
std::vector<ExportedRow> InSheetOrder(std::vector<ExportedRow> rows, spreadsheet::Workbook& book) {
  // Sheet names are unique in a workbook; a row whose sheet is gone sorts last.
  std::unordered_map<std::string, int32_t> position;
  for (int32_t i = 1; i <= book.SheetCount(); ++i) position.emplace(book.Sheets(i).Name(), i);
  auto place = [&](const ExportedRow& row) {
    const auto it = position.find(row.sheet_name);
    return it == position.end() ? book.SheetCount() + 1 : it->second;
  };
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const ExportedRow& a, const ExportedRow& b) { return place(a) < place(b); });
  return rows;
}

}  // namespace

void InstallHostMessages() { SetMessageProvider(std::make_shared<HostMessages>()); }

ExportSummary ExportJob(const ExportRequest& asked, std::ostream& notices, std::ostream& err) {
  ExportRequest request = asked;
  ExportSummary summary;
  summary.job = request.job;
  summary.kind = request.kind;
  summary.control_chart = request.kind != "Histogram";
  CheckedConnection checked;
  if (const std::optional<int> refused = CheckJob(request, summary, err, checked)) {
    summary.status = *refused;
    summary.from_date = request.from_date;
    return summary;
  }
  summary.from_date = request.from_date;

  // Quiet: notices and progress dropped, errors still shown.
  std::ostream no_notices(nullptr);
  ExportReport report(request.quiet ? no_notices : err, request.progress && !request.quiet);
  JobExportRequest run_request;
  run_request.connection_string = request.connection;
  if (checked.failure) {
    run_request.connection_failure = *checked.failure;
  } else {
    run_request.connection = std::move(checked.open);
  }
  run_request.job = request.job;
  run_request.kind = request.kind;
  run_request.templates = TemplateFolder(request).string();
  run_request.parameters = request.parameters;
  run_request.rules = request.rules;
  run_request.chart = request.chart;
  run_request.history = request.history;
  run_request.customer = request.customer;
  run_request.company = request.company;
  run_request.from_date = request.from_date;
  run_request.to_date = request.to_date;
  run_request.from_sample = request.from_sample;
  run_request.to_sample = request.to_sample;
  run_request.connect_timeout = request.timeouts.connect;
  run_request.query_timeout = request.timeouts.query;
  run_request.observer = &report;
  run_request.message_box = std::make_shared<LineClearingMessageBox>(ConsoleMessageBox(err), report);
  const JobExportResult run = RunJobExport(run_request);
  report.ClearLine();

  const std::vector<TrappedError>& errors = run.errors;
  ReportQuietErrors(errors, err);
  if (!errors.empty()) err << "brenlow: " << AdviceAfter(Foremost(errors), request) << '\n';
  // A workbook is saved even after a trapped error: an export that carries
  // on past one and reaches its end writes FILE, with exit status 1. One that
  // a failure stopped never replaces FILE, which may hold a good workbook of
  // an earlier run: its sheets go beside it.
  const bool stopped = std::any_of(errors.begin(), errors.end(),
                                   [](const TrappedError& e) { return e.stopped_export; });
  const fs::path target = stopped ? PartialPath(request.out) : request.out;
  spreadsheet::Workbook* book = run.workbook();
  bool saved = false;
  bool written = true;
  if (book == nullptr) {
    // After a failure the advice above has said what happened.
    if (errors.empty()) {
      summary.message = "job " + Printable(request.job) + " has no parameter rows to export";
      err << "brenlow: " << summary.message << "; nothing written to " << request.out.string() << '\n';
    }
  } else {
    summary.rows = InSheetOrder(report.rows(), *book);
    written = SaveWorkbook(*book, target, request, notices, err, &saved);
  }
  if (stopped && saved) {
    err << "brenlow: the export stopped before its end; the sheets it made are in " << target.string()
        << ", and " << request.out.string() << " was not changed\n";
  }
  const bool complete = saved && !stopped;
  summary.workbook = complete ? request.out.string() : std::string();
  summary.partial_workbook = saved && stopped ? target.string() : std::string();
  summary.control_chart = report.kind() == ExportKind::kControlChart;
  if (book == nullptr) summary.rows = report.rows();
  summary.errors = errors;
  summary.notices.insert(summary.notices.end(), report.notices().begin(), report.notices().end());
  if (!errors.empty() || !written) {
    summary.status = kExitFailed;
  } else if (book == nullptr) {
    summary.status = kExitNothing;
  }
  return summary;
}

int RunExport(const ExportRequest& request, std::ostream& out, std::ostream& err) {
  InstallHostMessages();
  // Until the workbook is saved: the folders a save may write in.
  auto folder_of = [](const fs::path& file) {
    std::string why;
    const fs::path folder = FollowLinks(file, kWorkbookFile, &why).value_or(file).parent_path();
    return folder.empty() ? fs::path(".") : folder;
  };
  // To the end: a signal after the save says that FILE was written.
  InterruptCleanup interrupts(std::vector{folder_of(request.out), folder_of(PartialPath(request.out))},
                              request.progress);
  // Standard output carries the summary alone; what was written is told on
  // standard error, and not at all when quiet.
  std::ostream no_notices(nullptr);
  std::ostream& notices = request.quiet ? no_notices : err;
  const ExportSummary summary = ExportJob(request, notices, err);

  const RegionalSettings r = LocaleRegional()->Current();
  if (request.summary == SummaryForm::kTable) PrintSummaryTable(summary, r, out);
  if (request.summary == SummaryForm::kJson) PrintSummaryDocument({summary}, summary.status, std::string(), r, out);

  const bool complete = !summary.workbook.empty();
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
  if (summary.status != kExitOk) return summary.status;
  return extras_ok ? kExitOk : kExitFailed;
}

}  // namespace brenlow::cli

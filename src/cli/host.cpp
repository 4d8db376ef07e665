#include "cli/host.h"

#include <CLI/CLI.hpp>

#include <ostream>

#include "brenlow/cls_main.h"
#include "brenlow/error.h"
#include "brenlow/spreadsheet.h"

namespace brenlow::cli {

namespace fs = std::filesystem;

namespace {

constexpr int16_t kNoSpreadsheetMessage = 478;

constexpr const char* kExamples = R"(Examples:
  brenlow export --connection "Driver=SQLite3;Database=quality.db" --job 1042 --out job1042.xlsx
  brenlow export --connection "DSN=quality;UID=spc;PWD=..." --job 1042 --kind Histogram \
                 --from-sample 1 --to-sample 50 --history --out job1042-histogram.xlsx
  brenlow demo --dir out/demo
  brenlow register
)";

void ReportQuietErrors(const std::vector<TrappedError>& errors, std::ostream& err) {
  // Errors whose box is suppressed still failed the export: say so.
  for (const TrappedError& e : errors) {
    if (e.shown) continue;
    err << "brenlow: " << e.operation << " stopped with error " << e.number;
    if (!e.description.empty()) err << ": " << e.description;
    err << '\n';
  }
}

// Saves what the export left in the application. Without a workbook there
// is nothing to save, which is no failure of its own; false when the file
// cannot be written.
bool SaveWorkbook(const std::shared_ptr<spreadsheet::Application>& app, const fs::path& path,
                  bool export_failed, const std::string& job, std::ostream& out,
                  std::ostream& err) {
  spreadsheet::Workbook* book = app ? app->ActiveWorkbook() : nullptr;
  if (book == nullptr) {
    if (export_failed) {
      err << "brenlow: no workbook was made; nothing written to " << path.string() << '\n';
    } else {
      err << "brenlow: job " << job
          << " has no parameter rows to export; nothing written to " << path.string() << '\n';
    }
    return true;
  }
  try {
    book->SaveAs(path.string());
  } catch (const Error& e) {
    err << "brenlow: cannot write " << path.string() << ": " << e.description()
        << " (check that the folder exists and is writable)\n";
    return false;
  }
  out << "Wrote " << path.string() << '\n';
  return true;
}

}  // namespace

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
  SetMessageProvider(std::make_shared<HostMessages>());
  auto factory = std::make_shared<KeepingApplicationFactory>(spreadsheet::DefaultApplicationFactory());
  ClsMain main;
  main.SetMessageBox(ConsoleMessageBox(err));
  main.SetSpreadsheetFactory(factory);

  main.ConnectionString(request.connection);
  main.CompanyName(request.company);
  main.JobSerialNo(request.job);
  main.FromDate(request.from_date.empty() ? Today() : request.from_date);
  main.ToDate(request.to_date);
  main.FromSampleNo(request.from_sample);
  main.ToSampleNo(request.to_sample);
  main.Applicationpath(request.templates.empty() ? DefaultTemplatesDir().string() : request.templates);
  main.History(request.history ? -1 : 0);
  main.Ostrel(request.customer ? -1 : 0);
  main.ExportTo(request.kind);
  main.ExportToExcel();

  std::vector<TrappedError> errors = main.LastErrors();
  ReportQuietErrors(errors, err);
  // A workbook is saved even after a trapped error: the export carries on
  // past them, and the user gets the sheets it made along with exit status 1.
  bool written = SaveWorkbook(factory->last(), request.out, !errors.empty(), request.job, out, err);
  return errors.empty() && written ? kExitOk : kExitFailed;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app{"Brenlow exports the SPC data of one production job into a spreadsheet workbook."};
  app.name(args.empty() ? "brenlow" : fs::path(args[0]).filename().string());
  app.footer(kExamples);
  app.require_subcommand(1);

  ExportRequest request;
  CLI::App* export_cmd = app.add_subcommand("export", "Export one job into a workbook file.");
  export_cmd->footer(kExamples);
  export_cmd->add_option("--connection", request.connection,
                         "Connection string of the quality database (SQLite file or ODBC)")
      ->required();
  export_cmd->add_option("--job", request.job, "Serial number of the job")->required();
  export_cmd->add_option("--out", request.out, "Workbook file to write (.xlsx)")->required();
  export_cmd->add_option("--kind", request.kind,
                         "Export kind: Histogram, anything else gives the control chart")
      ->capture_default_str();
  export_cmd->add_option("--templates", request.templates,
                         "Folder of the template workbooks (default: the installed templates)");
  export_cmd->add_option("--company", request.company, "Company name for the chart header");
  export_cmd->add_option("--from-date", request.from_date, "From-date of the request (default: today)");
  export_cmd->add_option("--to-date", request.to_date, "To-date of the request");
  export_cmd->add_option("--from-sample", request.from_sample, "First sample number")
      ->capture_default_str();
  export_cmd->add_option("--to-sample", request.to_sample, "Last sample number")
      ->capture_default_str();
  export_cmd->add_flag("--history", request.history, "Read the history tables");
  export_cmd->add_flag("--customer", request.customer, "Include the customer columns");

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
    err << app.get_name() << ": " << e.what() << "\nRun '" << app.get_name()
        << " --help' for the commands and examples.\n";
    return kExitUsage;
  }

  if (export_cmd->parsed()) return RunExport(request, out, err);
  if (demo_cmd->parsed()) return RunDemo(demo_dir, out, err);
  if (register_cmd->parsed()) return RunRegister(false, out, err);
  if (unregister_cmd->parsed()) return RunRegister(true, out, err);
  return kExitUsage;
}

}  // namespace brenlow::cli

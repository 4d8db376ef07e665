// brenlow serve: the command's options handed to the web server.
#include "web/serve.h"

#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "brenlow/error.h"
#include "cli/host.h"
#include "msgbox/printable.h"

namespace brenlow::cli {

// Fills one ExportSummary from a finished run and prints it as a document holding that single job.
// RunServe gives this function to the site as its summary_json.
std::string SummaryJsonOf(const std::string& job, const JobExportResult& run) {
  ExportSummary summary;
  summary.job = job;
  summary.kind = run.kind == ExportKind::kHistogram ? "Histogram" : "ControlChart";
  summary.control_chart = run.kind == ExportKind::kControlChart;
  summary.rows = run.rows;
  summary.errors = run.errors;
  for (const auto& [code, text] : run.notices) summary.notices.push_back({code, text});
  // Errors are tested before the workbook, so a run with both errors and no workbook ends as
  // kExitFailed, not kExitNothing.
  if (!run.errors.empty()) {
    summary.status = kExitFailed;
  } else if (run.workbook() == nullptr) {
    summary.status = kExitNothing;
    summary.message = "job " + Printable(job) + " has no parameter rows to export";
  }
  std::ostringstream out;
  PrintSummaryDocument({summary}, summary.status, std::string(), LocaleRegional()->Current(), out);
  return out.str();
}

// With add_user set, this stores one user and returns without starting the server; otherwise it
// fills the options and returns what web::Serve returns.
int RunServe(const ServeRequest& request, const std::string& connection, std::ostream& out, std::ostream& err) {
  if (!request.add_user.empty()) {
    if (request.users.empty()) {
      err << "brenlow: --add-user needs --users FILE, the file to add the user to\n";
      return kExitUsage;
    }
    // The password is one line of standard input, without its newline.
    std::string password;
    std::getline(std::cin, password);
    try {
      web::AddUser(request.users, request.add_user, password);
    } catch (const Error& e) {
      err << "brenlow: " << PrintableLines(e.description()) << '\n';
      return kExitFailed;
    }
    out << "Added " << Printable(request.add_user) << " to " << request.users << '\n';
    return kExitOk;
  }
  InstallHostMessages();
  web::ServeOptions options;
  options.listen = request.listen;
  options.users_file = request.users;
  options.no_auth = request.no_auth;
  options.site.connection = connection;
  options.site.summary_json = SummaryJsonOf;
  // The PDF where LibreOffice is installed; its messages name the request's
  // private folder and stay off the pages.
  if (!FindOnPath("soffice").empty()) {
    options.site.render_pdf = [](const std::string& workbook, const std::string& pdf) {
      std::ostringstream ignored;
      return RenderPdf(workbook, pdf, ignored);
    };
  }
  // Only the templates field is filled: the request serves just to let TemplateFolder work out the
  // folder.
  ExportRequest templates;
  templates.templates = request.templates;
  options.site.templates = TemplateFolder(templates).string();
  // hardware_concurrency may return 0 when the count is unknown, and 2 then stands in. With
  // max_exports 0, eight cores give 8; a request for 3 stays 3.
  const unsigned cores = std::thread::hardware_concurrency();
  options.site.max_exports =
      request.max_exports > 0 ? request.max_exports : static_cast<int32_t>(cores > 0 ? cores : 2);
  // Without this line -1 would pass for unset and become the core count.
  if (request.max_exports < 0) options.site.max_exports = 0;  // refused as a problem below
  return web::Serve(options, err);
}

}  // namespace brenlow::cli

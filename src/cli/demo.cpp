/*
 * Builds a sample database in the given folder, then exports its demo job twice through RunExport,
 * once for each chart kind, into separate workbooks. A folder or database that cannot be made ends
 * the run at once, since the exports read from that database.
 */
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>

#include "brenlow/error.h"
#include "cli/host.h"
#include "db/quality_schema.h"
#include "demo/demo_database.h"

namespace brenlow::cli {

namespace fs = std::filesystem;

int RunDemo(const fs::path& dir, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  // A folder that already exists is no error here, so the demo can be repeated in place.
  fs::create_directories(dir, ec);
  if (ec) {
    err << "brenlow: cannot create the folder " << dir.string() << ": " << ec.message() << '\n';
    return kExitFailed;
  }
  fs::path database = dir / "demo.db";
  try {
    // The demo owns its database file: a second run rebuilds it.
    out << demo::BuildDemoDatabase(database.string(), /*replace_existing=*/true);
  } catch (const Error& e) {
    err << "brenlow: cannot build the demo database " << database.string() << ": "
        << e.description() << '\n';
    return kExitFailed;
  }

  struct Run {
    const char* kind;
    const char* file;
  } runs[] = {{"Histogram", "histogram.xlsx"}, {"ControlChart", "control-chart.xlsx"}};
  int status = kExitOk;
  for (const Run& run : runs) {
    ExportRequest request;
    request.connection = db::SqliteConnectionString(database.string());
    request.job = std::to_string(demo::kDemoJobSerialNo);
    request.kind = run.kind;
    request.out = dir / run.file;
    // A failed export does not stop the next one. Any result but success, even nothing to export,
    // turns the whole run into a failure.
    if (RunExport(request, out, err) != kExitOk) status = kExitFailed;
  }
  return status;
}

}  // namespace brenlow::cli

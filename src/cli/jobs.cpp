#include <ostream>
#include <string>
#include <vector>

#include "brenlow/db.h"
#include "brenlow/error.h"
#include "cli/host.h"
#include "msgbox/printable.h"
#include "queries/queries.h"

namespace brenlow::cli {

namespace {

std::string Named(const std::string& code, const std::string& name) {
  if (name.empty()) return Printable(code);
  if (code.empty()) return Printable(name);
  return Printable(code + " " + name);
}

}  // namespace

int RunJobs(const std::string& connection, bool history, const Timeouts& timeouts, std::ostream& out,
            std::ostream& err) {
  std::vector<queries::JobListing> jobs;
  try {
    db::Connection db;
    db.ConnectionTimeout = timeouts.connect;
    db.CommandTimeout = timeouts.query;
    db.Open(connection);
    jobs = queries::ListJobs(db, history, LocaleRegional()->Current());
  } catch (const Error& e) {
    // The description is the provider's and never holds the connection string.
    err << "brenlow: cannot list the jobs: " << Printable(e.description())
        << " (check the connection string and that the database holds the quality tables)\n";
    return kExitFailed;
  }
  const char* tables = history ? "history" : "live";
  if (jobs.empty()) {
    out << "No jobs in the " << tables << " tables." << (history ? "" : " Try --history.") << '\n';
    return kExitOk;
  }
  TableColumn serial{"Job", {}}, part{"Part", {}}, customer{"Customer", {}};
  TableColumn parameters{"Parameters", {}, true}, readings{"Readings", {}, true};
  for (const queries::JobListing& job : jobs) {
    serial.cells.push_back(Printable(job.serial_no));
    part.cells.push_back(Named(job.part_no, job.part_name));
    customer.cells.push_back(Named(job.customer_code, job.customer_name));
    parameters.cells.push_back(std::to_string(job.parameter_count));
    readings.cells.push_back(std::to_string(job.reading_count));
  }
  PrintTable({serial, part, customer, parameters, readings}, out);
  return kExitOk;
}

}  // namespace brenlow::cli

/*
 * Prints two listings on the terminal: the parameters of one job, and the jobs of the live or the
 * history tables. Each command opens its own connection under the caller's time limits, reads
 * everything into memory, and only then fills the columns for PrintTable. A brenlow::Error on the
 * way becomes a message on err and kExitFailed. Texts from the database go through Printable
 * before they are shown.
 */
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

// Joins a code and its name into one cell without a stray blank when either is missing: "P7" and
// "Shaft" give "P7 Shaft", "P7" and no name give "P7".
std::string Named(const std::string& code, const std::string& name) {
  if (name.empty()) return Printable(code);
  if (code.empty()) return Printable(name);
  return Printable(code + " " + name);
}

}  // namespace

namespace {

// The connection of a listing, with the command's limits; raises brenlow::Error.
void OpenForListing(db::Connection& db, const std::string& connection, const Timeouts& timeouts) {
  // Both limits are set first, so that they are in place when Open runs.
  db.ConnectionTimeout = timeouts.connect;
  db.CommandTimeout = timeouts.query;
  db.Open(connection);
}

void SayCannotList(const std::string& what, const std::string& connection, const Error& e, std::ostream& err) {
  // The description is the provider's and never holds the connection string.
  err << "brenlow: cannot list " << what << ": " << PrintableLines(e.description()) << '\n'
      << "brenlow: check that " << db::DatabaseNameOf(connection)
      << " can be reached with the connection string and holds the quality tables\n";
}

}  // namespace

// Returns kExitNothing when there are no parameter rows, so a script can tell that from a failed
// read.
int RunJobParameters(const std::string& connection, const std::string& job, bool history,
                     const Timeouts& timeouts, std::ostream& out, std::ostream& err) {
  ExportRequest request;
  request.job = job;
  request.history = history;
  JobFacts facts;
  try {
    // The connection lives only inside the try block; facts is declared outside it and outlasts it
    // for the printing.
    db::Connection db;
    OpenForListing(db, connection, timeouts);
    facts = ReadJobFacts(db, request, /*count_readings=*/true);
  } catch (const Error& e) {
    SayCannotList("the parameters of job " + Printable(job), connection, e, err);
    return kExitFailed;
  }
  // ReadJobFacts looks for the job in the job list only when it found no parameters, so listed
  // means something only here.
  if (facts.parameters.empty()) {
    err << "brenlow: "
        << (facts.listed ? "job " + Printable(job) + " has no parameter rows" : NotInTablesMessage(Printable(job), history))
        << '\n';
    return kExitNothing;
  }
  TableColumn code{"Parameter", {}}, description{"Description", {}}, type{"Type", {}};
  TableColumn size{"Sample size", {}, true}, readings{"Readings", {}, true};
  for (const ParameterListing& p : facts.parameters) {
    code.cells.push_back(Printable(p.code));
    description.cells.push_back(Printable(p.description));
    type.cells.push_back(Printable(p.type));
    size.cells.push_back(Printable(p.sample_size));
    readings.cells.push_back(std::to_string(p.readings));
  }
  PrintTable({code, description, type, size, readings}, out);
  return kExitOk;
}

int RunJobs(const std::string& connection, bool history, const Timeouts& timeouts, std::ostream& out,
            std::ostream& err) {
  std::vector<queries::JobListing> jobs;
  try {
    db::Connection db;
    OpenForListing(db, connection, timeouts);
    jobs = queries::ListJobs(db, history, LocaleRegional()->Current());
  } catch (const Error& e) {
    SayCannotList("the jobs", connection, e, err);
    return kExitFailed;
  }
  const char* tables = history ? "history" : "live";
  // Unlike a job without parameters, an empty job list counts as success and is reported on out.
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

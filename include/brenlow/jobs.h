// The quality database as a host sees it: the jobs, a job's parameters and
// one export run without a file, so that a host that shows a job (a web
// page, a report) reads the figures the workbook shows from the export
// itself, never from a computation of its own.
//
// Every function reads only; every value is bound. Database failures raise
// brenlow::Error (the description never holds the connection string), except
// RunJobExport, which records them as the export does (JobExportResult::errors).
#ifndef BRENLOW_JOBS_H_
#define BRENLOW_JOBS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brenlow/cls_main.h"
#include "brenlow/db.h"
#include "brenlow/error.h"
#include "brenlow/export.h"
#include "brenlow/export_observer.h"
#include "brenlow/message_box.h"
#include "brenlow/regional.h"
#include "brenlow/spreadsheet.h"
#include "brenlow/value.h"

namespace brenlow {

// One job of the live or history tables, for a person choosing what to
// export: texts in their ordinary form, empty where a column is null or the
// part or customer is unknown.
struct JobListing {
  std::string serial_no;
  std::string part_no, part_name;
  std::string customer_code, customer_name;
  std::string work_order_no;
  std::optional<DateTime> start_date;  // JobStartDate; nullopt when null or no date
  std::string status;                  // JobStatus as stored (R running, C complete, ...)
  int64_t parameter_count = 0;         // parameter rows of the job
  int64_t reading_count = 0;           // readings of all its parameters
};

// Which jobs to list. Every field left empty matches every job; the fields
// given must all match. Dates compare the start date's day, both bounds
// inclusive; a job without a start date matches no date bound. Statuses,
// part and customer codes compare exactly, as the tables store them (their
// blanks trimmed). `search` is found, in any letter case, in the serial
// number, the part number or name, the customer code or name or the work
// order number.
struct JobFilter {
  std::optional<DateTime> since, until;
  std::vector<std::string> statuses;
  std::string part_no;
  std::string customer_code;
  std::string search;

  bool empty() const {
    return !since && !until && statuses.empty() && part_no.empty() && customer_code.empty() && search.empty();
  }
};

// The jobs of the live tables (or the history tables) that match, by serial
// number.
BRENLOW_API std::vector<JobListing> ListJobs(db::Connection& db, bool history, const JobFilter& filter = {});

// One parameter row of a job, as its histogram export reads it.
struct ParameterListing {
  std::string code;  // trimmed, as the export reads it
  std::string description;
  std::string type;  // V variable, A attribute
  std::string sample_size;
  int32_t readings = 0;  // the readings the export takes
};
// A job's parameter rows; `listed` (looked up only when it has none) tells
// a job that is there without parameter rows from one that is not there. A
// serial number that is no number raises.
struct JobParameters {
  bool listed = false;
  std::vector<ParameterListing> parameters;
};
BRENLOW_API JobParameters ListParameters(db::Connection& db, const std::string& job, bool history);

// One export of a job as ClsMain runs it, without a file.
struct JobExportRequest {
  std::string connection_string;
  // When set, the export reads on this connection instead of logging in.
  std::shared_ptr<db::Connection> connection;
  // When set, the host already met this failure logging in (or a lost
  // connection, or a wait past its limit): the export reports it as its
  // own without waiting for the database again.
  std::optional<Error> connection_failure;
  std::string job;
  std::string kind = "ControlChart";    // ClsMain's ExportTo: ControlChart or Histogram
  std::string templates;                // the folder of the template workbooks
  std::vector<std::string> parameters;  // empty: every parameter row
  std::string rules = "we";             // none, we or nelson
  std::string chart = "r";              // r (range) or s
  bool history = false;
  bool customer = false;
  std::string company;
  std::string from_date;  // yyyy-mm-dd; empty: the job's first sample date
  std::string to_date;
  double from_sample = 0;
  double to_sample = 2147483647;
  int32_t connect_timeout = 15, query_timeout = 120;  // seconds
  // A host's own observer, told everything as the export goes (not owned;
  // may be null), and its message box (null: the boxes are recorded only).
  ExportObserver* observer = nullptr;
  std::shared_ptr<MessageBox> message_box;
};
struct JobExportResult {
  std::vector<ExportedRow> rows;  // in the order written
  std::vector<TrappedError> errors;
  std::vector<std::pair<std::string, std::string>> notices;  // parameter code, text
  ExportKind kind = ExportKind::kControlChart;
  // The application that holds the workbook made; null when none was made.
  std::shared_ptr<spreadsheet::Application> application;

  bool stopped() const;  // an error stopped the export before its end
  spreadsheet::Workbook* workbook() const;
};
// Runs the export; never raises for what the export traps.
BRENLOW_API JobExportResult RunJobExport(const JobExportRequest& request);

// The control chart export of one parameter, for a host that shows it:
// `row` holds its samples, limits, capability and signals; nullopt when the
// export wrote no row for it (an unknown code, or an error: see `errors`).
struct ParameterAnalysis {
  std::optional<ExportedRow> row;
  std::vector<TrappedError> errors;
  std::vector<std::string> notices;
};
BRENLOW_API ParameterAnalysis AnalyseParameter(JobExportRequest request, const std::string& code);

}  // namespace brenlow

#endif  // BRENLOW_JOBS_H_

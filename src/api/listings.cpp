// The job listings of the public API: the queries' listings, read the way
// every host reads them.
#include <string>
#include <vector>

#include "brenlow/jobs.h"
#include "queries/queries.h"
#include "value/convert.h"

namespace brenlow {

namespace {

bool SameSerial(const std::string& listed, const std::string& asked, const RegionalSettings& r) {
  try {
    return ParseNumber(listed, r) == ParseNumber(asked, r);
  } catch (const Error&) {
    return false;
  }
}

}  // namespace

std::vector<JobListing> ListJobs(db::Connection& db, bool history, const JobFilter& filter) {
  const RegionalSettings r = LocaleRegional()->Current();
  return queries::FilterJobs(queries::ListJobs(db, history, r), filter);
}

JobParameters ListParameters(db::Connection& db, const std::string& job, bool history) {
  const RegionalSettings r = LocaleRegional()->Current();
  core::ExportRequest request;
  request.job_serial_no = job;
  request.history = history;
  request.to_sample_no = 2147483647;  // every sample: both bounds always apply
  JobParameters listed;
  // The histogram's column set holds every member the listing shows.
  db::Recordset rows = queries::RunJobParameterQuery(db, request, ExportKind::kHistogram, r);
  if (rows.RecordCount() > 0) {
    rows.MoveFirst();
    const queries::ParameterRowReader reader(rows);
    for (; !rows.EOF(); rows.MoveNext()) {
      const core::ParameterRow row = reader.Read(rows);
      ParameterListing p;
      p.code = std::string(TrimBlanks(ToText(row.part_para_code, r)));
      p.description = ToText(row.part_para_description, r);
      p.type = ToText(row.part_para_type, r);
      p.sample_size = ToText(row.sample_size, r);
      db::Recordset count = queries::RunReadingCountQuery(db, request, row, r);
      if (count.RecordCount() > 0) p.readings = ToInt32(count.Fields(0).GetValue(), r);
      listed.parameters.push_back(std::move(p));
    }
  }
  // The job listing counts the readings of every job: read only to tell a
  // job that is not there from one without parameter rows.
  if (listed.parameters.empty()) {
    for (const JobListing& j : queries::ListJobs(db, history, r)) {
      if (SameSerial(j.serial_no, job, r)) listed.listed = true;
    }
  }
  return listed;
}

}  // namespace brenlow

/*
 * Lists the jobs of the live or the history tables for display, with part and customer names and
 * two counts. The flag picks one of two fixed statements, which select the same seven columns in
 * the same order, so one loop reads either result by position. A change to the columns has to be
 * made in both statements and in the indexes of the loop.
 */
#include "value/convert.h"
#include "queries/queries.h"

namespace brenlow::queries {

namespace {

// Counts are correlated subqueries rather than joins: a join of parameters
// with readings would multiply one count by the other.
constexpr const char* kLiveJobs =
    "SELECT j.JobSerialNo, j.PartNo, p.PartName, j.OstrelCustomerCode, c.CustomerName,"
    " (SELECT COUNT(*) FROM JobParameter jp WHERE jp.JobSerialNo = j.JobSerialNo) AS ParameterCount,"
    " (SELECT COUNT(*) FROM JobReading jr WHERE jr.JobSerialNo = j.JobSerialNo) AS ReadingCount"
    " FROM Job j"
    " LEFT JOIN Part p ON p.PartNo = j.PartNo"
    " LEFT JOIN Customer c ON c.CustomerCode = j.OstrelCustomerCode"
    " ORDER BY j.JobSerialNo";

constexpr const char* kHistoryJobs =
    "SELECT j.JobSerialNo, j.PartNo, p.PartName, j.OstrelCustomerCode, c.CustomerName,"
    " (SELECT COUNT(*) FROM HistoryJobParameter jp WHERE jp.JobSerialNo = j.JobSerialNo) AS ParameterCount,"
    " (SELECT COUNT(*) FROM HistoryJobReading jr WHERE jr.JobSerialNo = j.JobSerialNo) AS ReadingCount"
    " FROM HistoryJob j"
    " LEFT JOIN Part p ON p.PartNo = j.PartNo"
    " LEFT JOIN Customer c ON c.CustomerCode = j.OstrelCustomerCode"
    " ORDER BY j.JobSerialNo";

// Takes an integer or a double, cutting off a fraction; a null or a text counts as 0 instead of
// raising.
int64_t CountOf(const Value& v) {
  if (v.is_integer()) return v.integer();
  if (v.is_double()) return static_cast<int64_t>(v.dbl());
  return 0;
}

}  // namespace

std::vector<JobListing> ListJobs(db::Connection& db, bool history, const RegionalSettings& r) {
  db::Recordset rs = db.Execute(history ? kHistoryJobs : kLiveJobs);
  std::vector<JobListing> jobs;
  jobs.reserve(static_cast<size_t>(rs.RecordCount()));
  for (; !rs.EOF(); rs.MoveNext()) {
    JobListing job;
    job.serial_no = ToText(rs.Fields(0).GetValue(), r);
    job.part_no = ToText(rs.Fields(1).GetValue(), r);
    // The left joins keep a job whose part or customer has no row; its names then arrive as nulls.
    job.part_name = ToText(rs.Fields(2).GetValue(), r);
    job.customer_code = ToText(rs.Fields(3).GetValue(), r);
    job.customer_name = ToText(rs.Fields(4).GetValue(), r);
    job.parameter_count = CountOf(rs.Fields(5).GetValue());
    job.reading_count = CountOf(rs.Fields(6).GetValue());
    jobs.push_back(std::move(job));
  }
  return jobs;
}

}  // namespace brenlow::queries

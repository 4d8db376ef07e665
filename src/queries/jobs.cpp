/*
 * Lists the jobs of the live or history tables with their parameter and reading counts, and
 * narrows such a list in memory. ListJobs runs one of two fixed texts and copies each row into a
 * JobListing by column position. FilterJobs then keeps the listings that pass Matches, so changing
 * a filter needs no new query.
 */
#include <algorithm>

#include "value/convert.h"
#include "queries/queries.h"

namespace brenlow::queries {

namespace {

// Counts are correlated subqueries rather than joins: a join of parameters
// with readings would multiply one count by the other.
constexpr const char* kLiveJobs =
    "SELECT j.JobSerialNo, j.PartNo, p.PartName, j.OstrelCustomerCode, c.CustomerName,"
    " j.WorkOrderNo, j.JobStartDate, j.JobStatus,"
    " (SELECT COUNT(*) FROM JobParameter jp WHERE jp.JobSerialNo = j.JobSerialNo) AS ParameterCount,"
    " (SELECT COUNT(*) FROM JobReading jr WHERE jr.JobSerialNo = j.JobSerialNo) AS ReadingCount"
    " FROM Job j"
    " LEFT JOIN Part p ON p.PartNo = j.PartNo"
    " LEFT JOIN Customer c ON c.CustomerCode = j.OstrelCustomerCode"
    " ORDER BY j.JobSerialNo";

// Must select the same columns in the same order as kLiveJobs, since ListJobs reads both by
// position. Part and Customer have no history variant here and serve both texts.
constexpr const char* kHistoryJobs =
    "SELECT j.JobSerialNo, j.PartNo, p.PartName, j.OstrelCustomerCode, c.CustomerName,"
    " j.WorkOrderNo, j.JobStartDate, j.JobStatus,"
    " (SELECT COUNT(*) FROM HistoryJobParameter jp WHERE jp.JobSerialNo = j.JobSerialNo) AS ParameterCount,"
    " (SELECT COUNT(*) FROM HistoryJobReading jr WHERE jr.JobSerialNo = j.JobSerialNo) AS ReadingCount"
    " FROM HistoryJob j"
    " LEFT JOIN Part p ON p.PartNo = j.PartNo"
    " LEFT JOIN Customer c ON c.CustomerCode = j.OstrelCustomerCode"
    " ORDER BY j.JobSerialNo";

// Days as one number, so that a date bound compares the day alone.
int64_t DayNumber(const DateTime& t) { return (int64_t{t.year} * 12 + (t.month - 1)) * 31 + (t.day - 1); }

// Accepts a count delivered as an integer or a floating value, dropping any fraction; null or any
// other type counts as 0.
int64_t CountOf(const Value& v) {
  if (v.is_integer()) return v.integer();
  if (v.is_double()) return static_cast<int64_t>(v.dbl());
  return 0;
}

// ASCII letters only: the codes and names are compared as a person types
// them, and no locale may change what a search finds.
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Contains(std::string_view text, std::string_view wanted) {
  return std::search(text.begin(), text.end(), wanted.begin(), wanted.end(),
                     [](char a, char b) { return FoldCase(a) == FoldCase(b); }) != text.end();
}

bool MatchesSearch(const JobListing& job, std::string_view search) {
  // Needed because Contains finds an empty text in any field except an empty one, so a job with
  // all these fields empty would otherwise drop out.
  if (search.empty()) return true;
  for (const std::string* field : {&job.serial_no, &job.part_no, &job.part_name, &job.customer_code,
                                   &job.customer_name, &job.work_order_no}) {
    if (Contains(*field, search)) return true;
  }
  return false;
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
    job.part_name = ToText(rs.Fields(2).GetValue(), r);
    job.customer_code = ToText(rs.Fields(3).GetValue(), r);
    job.customer_name = ToText(rs.Fields(4).GetValue(), r);
    job.work_order_no = ToText(rs.Fields(5).GetValue(), r);
    DateTime start;
    // A start date that does not parse stays unset, and Matches then rejects the job as soon as
    // either date bound is given.
    if (ParseDate(rs.Fields(6).GetValue(), r, &start)) job.start_date = start;
    // Trimmed here because Matches compares the status as it stands, while part and customer codes
    // are trimmed at the comparison.
    job.status = std::string(TrimBlanks(ToText(rs.Fields(7).GetValue(), r)));
    job.parameter_count = CountOf(rs.Fields(8).GetValue());
    job.reading_count = CountOf(rs.Fields(9).GetValue());
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// Every criterion that is set must hold, and an unset one is skipped. Both date bounds are
// inclusive.
bool Matches(const JobListing& job, const JobFilter& filter) {
  if (filter.since || filter.until) {
    if (!job.start_date) return false;
    // Day numbers keep calendar order but are no count of days: 2024-01-31 gives 752958 and
    // 2024-02-01 gives 752959, while shorter months leave gaps. Use them for comparison only.
    const int64_t day = DayNumber(*job.start_date);
    if (filter.since && day < DayNumber(*filter.since)) return false;
    if (filter.until && day > DayNumber(*filter.until)) return false;
  }
  if (!filter.statuses.empty() &&
      std::find(filter.statuses.begin(), filter.statuses.end(), job.status) == filter.statuses.end()) {
    return false;
  }
  // Exact and case-sensitive apart from the blanks, unlike the search below.
  if (!filter.part_no.empty() && TrimBlanks(job.part_no) != TrimBlanks(filter.part_no)) return false;
  if (!filter.customer_code.empty() && TrimBlanks(job.customer_code) != TrimBlanks(filter.customer_code)) {
    return false;
  }
  // A search of blanks alone becomes empty here and so matches every job that got this far.
  return MatchesSearch(job, TrimBlanks(filter.search));
}

std::vector<JobListing> FilterJobs(std::vector<JobListing> jobs, const JobFilter& filter) {
  std::erase_if(jobs, [&](const JobListing& job) { return !Matches(job, filter); });
  return jobs;
}

}  // namespace brenlow::queries

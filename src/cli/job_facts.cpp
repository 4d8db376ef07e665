// What the host looks up before it hands a job to the component.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "brenlow/db.h"
#include "brenlow/error.h"
#include "cli/host.h"
#include "queries/queries.h"
#include "value/convert.h"

namespace brenlow::cli {

namespace {

core::ExportRequest CoreRequest(const ExportRequest& request) {
  core::ExportRequest r;
  r.job_serial_no = request.job;
  r.from_sample_no = request.from_sample;
  r.to_sample_no = request.to_sample;
  r.history = request.history;
  return r;
}

bool SameSerial(const std::string& listed, const std::string& asked, const RegionalSettings& r) {
  try {
    return ParseNumber(listed, r) == ParseNumber(asked, r);
  } catch (const Error&) {
    return false;
  }
}

bool HasSampleRange(const ExportRequest& request) {
  const ExportRequest all;
  return request.from_sample != all.from_sample || request.to_sample != all.to_sample;
}

// "no samples in 10..20; the parameter has 1..8" for each parameter to
// export that has samples, all outside the range, so that a range that
// misses the data is never a silent sheet of empty grids.
std::vector<std::pair<std::string, std::string>> EmptyRanges(db::Connection& db, const ExportRequest& request,
                                                             const core::ExportRequest& core_request,
                                                             const std::vector<ParameterListing>& parameters,
                                                             const RegionalSettings& r) {
  const std::vector<queries::SampleSpan> spans = queries::ReadSampleSpans(db, core_request, r);
  const std::string range = OrdinaryText(request.from_sample, r) + ".." + OrdinaryText(request.to_sample, r);
  std::vector<std::pair<std::string, std::string>> empty;
  for (const ParameterListing& p : parameters) {
    const bool exported = request.parameters.empty() ||
                          std::any_of(request.parameters.begin(), request.parameters.end(),
                                      [&](const std::string& code) { return TrimBlanks(code) == p.code; });
    if (!exported) continue;
    const auto span = std::find_if(spans.begin(), spans.end(),
                                   [&](const queries::SampleSpan& s) { return s.part_para_code == p.code; });
    // A parameter without any sample is empty whatever the range.
    if (span == spans.end() || span->in_range > 0) continue;
    empty.emplace_back(p.code, "no samples in " + range + "; the parameter has " + std::to_string(span->first) +
                                   ".." + std::to_string(span->last));
  }
  return empty;
}

}  // namespace

JobFacts ReadJobFacts(db::Connection& db, const ExportRequest& request) {
  const RegionalSettings r = LocaleRegional()->Current();
  JobFacts facts;
  const core::ExportRequest core_request = CoreRequest(request);
  db::Recordset rows = queries::RunJobParameterCodeQuery(db, core_request, r);
  if (rows.RecordCount() > 0) {
    rows.MoveFirst();
    const queries::ParameterRowReader reader(rows);
    for (; !rows.EOF(); rows.MoveNext()) {
      ParameterListing p;
      p.code = std::string(TrimBlanks(ToText(reader.Read(rows).part_para_code, r)));
      facts.parameters.push_back(std::move(p));
    }
  }
  // The listing counts the readings of every job: read only to tell a job
  // that is not there from one without parameter rows.
  if (facts.parameters.empty()) {
    for (const queries::JobListing& job : queries::ListJobs(db, request.history, r)) {
      if (SameSerial(job.serial_no, request.job, r)) facts.listed = true;
    }
  } else {
    if (HasSampleRange(request)) {
      facts.empty_ranges = EmptyRanges(db, request, core_request, facts.parameters, r);
    }
    // The date is only the default of a from-date not given.
    if (request.from_date.empty()) {
      if (const std::optional<DateTime> first = queries::FirstSampleDate(db, core_request, r)) {
        facts.first_sample_date = first->IsoDay();
      }
    }
  }
  return facts;
}

std::string NotInTablesMessage(const std::string& job, bool history) {
  if (history) {
    return "job " + job + " is not in the history tables; `brenlow jobs --history` lists them, without "
           "`--history` the live tables are read";
  }
  return "job " + job + " is not in the live tables; `brenlow jobs` lists them, `--history` reads the history tables";
}

}  // namespace brenlow::cli

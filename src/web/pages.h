// The site's pages as HTML, from what the public API read: no database
// access here, every database text escaped.
#ifndef BRENLOW_WEB_PAGES_H_
#define BRENLOW_WEB_PAGES_H_

#include <string>
#include <string_view>
#include <vector>

#include "brenlow/jobs.h"

namespace brenlow::web {

// What the jobs list was asked for, as its form shows it again.
struct JobsQuery {
  std::string search, since, until, status;
  bool history = false;
  int page = 1;
};
std::string JobsPage(const std::vector<JobListing>& jobs, const JobsQuery& query, int page_size);

// How a job's pages were asked for: the tables and the control chart's
// choices, carried on in every link.
struct ChartQuery {
  bool history = false;
  std::string rules = "we", chart = "r";
  std::string from_sample, to_sample;  // digits or empty
  std::string Links() const;           // "?history=1&rules=..." (escaped for an attribute)
};
// `pdf`: the server renders the control chart workbook as a PDF too.
std::string JobPage(const JobListing& job, const std::vector<ParameterListing>& parameters,
                    const std::vector<ExportedRow>& rows, const ChartQuery& query, bool pdf);
std::string ParameterPage(const JobListing& job, const ExportedRow& row, const ChartQuery& query);

// An error that says what happened, with the search box to go on from.
std::string ProblemPage(std::string_view title, std::string_view text);

// Whether any reading of the row lies outside its tolerance limits (LSL, USL).
bool HasReadingOutOfTolerance(const ExportedRow& row);

}  // namespace brenlow::web

#endif  // BRENLOW_WEB_PAGES_H_

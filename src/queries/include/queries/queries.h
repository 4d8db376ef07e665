// The quality database queries of an export and their loaders. Query texts
// are fixed constants (live and history variants chosen from the request);
// every value is bound. Each text is prepared once per connection.
//
// Values taken from the parameter row are trimmed of blanks; its
// JobSerialNo is bound as a number (a text that is no number raises 13) and
// its PartParaCode as text. Both sample-number bounds of the request always
// apply. Every function raises brenlow::Error; the export traps it where a
// failure must not end the export.
#ifndef BRENLOW_QUERIES_QUERIES_H_
#define BRENLOW_QUERIES_QUERIES_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brenlow/db.h"
#include "brenlow/jobs.h"
#include "brenlow/regional.h"
#include "core/carry_over.h"
#include "core/parameter_row.h"
#include "core/request.h"

namespace brenlow::queries {

using core::ExportKind;

// The job's parameter rows, in the column set of the kind and the customer
// switch. An empty or non-numeric job serial number raises 13 before any
// SQL runs.
db::Recordset RunJobParameterQuery(db::Connection& db, const core::ExportRequest& request,
                                   ExportKind kind, const RegionalSettings& r);
// The job's parameter rows with their PartParaCode only, for a look at the
// job before an export: the codes of RunJobParameterQuery (whose joins may
// repeat a row, never drop one); the serial number is checked as there.
db::Recordset RunJobParameterCodeQuery(db::Connection& db, const core::ExportRequest& request,
                                       const RegionalSettings& r);

// Reads parameter rows into ParameterRow; the columns are looked up once,
// from the first result, since every result of one query text has the same
// layout.
class ParameterRowReader {
 public:
  explicit ParameterRowReader(const db::Recordset& rows);
  // The row the recordset stands on.
  core::ParameterRow Read(const db::Recordset& rows) const;

 private:
  static constexpr size_t kColumnCount = 20;
  std::array<int32_t, kColumnCount> index_{};
};

// Reading count of the parameter: one row, count then mean.
db::Recordset RunReadingCountQuery(db::Connection& db, const core::ExportRequest& request,
                                   const core::ParameterRow& row, const RegionalSettings& r);
// Reading list of the parameter, by sample number then reading serial number;
// `deviations` adds the sample's StdDeviation to the control chart's.
db::Recordset RunReadingListQuery(db::Connection& db, const core::ExportRequest& request,
                                  const core::ParameterRow& row, ExportKind kind,
                                  const RegionalSettings& r, bool deviations = false);

// Sample counts of the parameter: all samples in the range, then those marked
// "Y". The total is stored before the second query runs; a count without a
// record keeps its value, an absent one becomes 0.
void CountSamples(db::Connection& db, const core::ExportRequest& request, const core::ParameterRow& row,
                  const RegionalSettings& r, core::SampleCounts& counts);

// The detail row of the parameter (job parameter joined with its part
// parameter).
db::Recordset RunControlParameterQuery(db::Connection& db, const core::ExportRequest& request,
                                       const core::ParameterRow& row, const RegionalSettings& r);

// What the limit calculation needs besides the loaded members.
struct ControlParameterLoad {
  bool ended_early = false;   // attribute parameter: nothing loaded, no calculation
  int32_t sample_size = 0;    // 0 when there is no detail row
  int32_t job_serial_no = 0;  // the parameter row's; 0 when there is no detail row
};
// Copies the present columns of the detail row in turn; a member keeps its
// value when its column is absent, except the current limits: LCLs and UCLs
// become "0", the X-bar and range limits empty, so that no sheet shows
// another parameter's limit. The precision is the stored one plus one. A
// conversion failure leaves the members loaded before it.
ControlParameterLoad LoadControlParameters(const db::Recordset& detail, const core::ParameterRow& row,
                                           const RegionalSettings& r, core::ParameterSettings& settings,
                                           core::ControlLimits& current, core::ToleranceLimits& tolerance);

// Sums of XBAR, SampleRange and StdDeviation over the samples that the
// readings take (HomogenizationInd null or "N") of one parameter code
// (trimmed); nullopt when the result has no row.
struct SampleSumsRow {
  Value xbar, range, std_dev;
};
std::optional<SampleSumsRow> ReadSampleSums(db::Connection& db, const core::ExportRequest& request,
                                            int32_t job_serial_no, std::string_view part_para_code);

// The factors of one sample size, `found` set once all are read; without a
// row the factors keep their values, an absent factor becomes 0.
void LoadFactors(db::Connection& db, int32_t sample_size, const RegionalSettings& r, core::Factors& factors);

// The earliest SampleDate of the job's readings that an export takes (their
// sample not marked homogenized) within the request's sample range, in the
// live or history tables; nullopt when none has a date.
std::optional<DateTime> FirstSampleDate(db::Connection& db, const core::ExportRequest& request,
                                        const RegionalSettings& r);

// Per parameter of the job (by code), the first and last number of the
// samples an export takes (those with a reading, not marked homogenized)
// and how many of them lie in the request's sample range; a parameter
// without such samples is not listed.
struct SampleSpan {
  std::string part_para_code;
  int64_t first = 0, last = 0;
  int64_t in_range = 0;
};
std::vector<SampleSpan> ReadSampleSpans(db::Connection& db, const core::ExportRequest& request,
                                        const RegionalSettings& r);

// The public listing types: one type for every layer.
using brenlow::JobListing;
using brenlow::JobFilter;
// Every job of the live tables (or the history tables), by serial number.
std::vector<JobListing> ListJobs(db::Connection& db, bool history, const RegionalSettings& r);

bool Matches(const JobListing& job, const JobFilter& filter);
// The jobs of `jobs` that match, in their order.
std::vector<JobListing> FilterJobs(std::vector<JobListing> jobs, const JobFilter& filter);

}  // namespace brenlow::queries

#endif  // BRENLOW_QUERIES_QUERIES_H_

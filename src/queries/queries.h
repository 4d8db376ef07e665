// The quality database queries of an export and their loaders. Query texts
// are fixed constants (live and history variants chosen by the code); every
// value is bound. Each text is prepared once per connection.
//
// Values taken from the current parameter row are trimmed of blanks; its
// JobSerialNo is bound as a number (a text that is no number raises 13) and
// its PartParaCode as text. Both sample-number bounds always apply. Every
// function raises brenlow::Error; the instance's operations trap it.
#ifndef BRENLOW_QUERIES_QUERIES_H_
#define BRENLOW_QUERIES_QUERIES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "brenlow/db.h"
#include "brenlow/regional.h"
#include "component/working_state.h"

namespace brenlow::queries {

enum class ExportKind { kHistogram, kControlChart };

// The job's parameter rows into ws.rsParameter (an earlier one is released).
// An empty or non-numeric s_lclJobSerialNo raises 13 before any SQL runs.
void RunJobParameterQuery(component::WorkingState& ws, ExportKind kind, const RegionalSettings& r);

// Reading count of the current parameter row: one row, count then mean.
db::Recordset RunReadingCountQuery(const component::WorkingState& ws, const RegionalSettings& r);
// Reading list of the current parameter row, by sample number then reading
// serial number.
db::Recordset RunReadingListQuery(const component::WorkingState& ws, ExportKind kind,
                                  const RegionalSettings& r);

// Sample counts of the current parameter row into l_lclSampleCount (all
// samples in the range) and i_lclHomogenizedCount (those marked "Y"), both
// 32-bit. The total is stored before the second query runs.
void CountSamples(component::WorkingState& ws, const RegionalSettings& r);

// First phase of the control limit load: the detail row into
// rsControlParameter and the members (a member keeps its value when its
// column is absent; LCLs and UCLs then become "0"; the working precision is
// the stored PrecisionInd plus one). A conversion failure leaves the members
// loaded before it. What the second phase receives:
struct ControlParameterLoad {
  bool ended_early = false;  // attribute parameter: nothing loaded, no second phase
  int32_t sample_size = 0;    // 0 when there is no detail row
  int32_t job_serial_no = 0;  // the parameter row's; 0 when there is no detail row
};
ControlParameterLoad LoadControlParameters(component::WorkingState& ws, const RegionalSettings& r);

// Sums of XBAR, SampleRange and StdDeviation over the samples that the
// readings take (HomogenizationInd null or "N") of s_lclPartParaCode.
db::Recordset RunSampleSumsQuery(const component::WorkingState& ws, int32_t job_serial_no);
// The factors of one sample size.
db::Recordset RunStatsConstantsQuery(const component::WorkingState& ws, int32_t sample_size);

// One job of the live or history tables, for a person choosing what to
// export: texts in their ordinary form, empty where a column is null or the
// part or customer is unknown.
struct JobListing {
  std::string serial_no;
  std::string part_no, part_name;
  std::string customer_code, customer_name;
  int64_t parameter_count = 0;  // parameter rows of the job
  int64_t reading_count = 0;    // readings of all its parameters
};
// Every job of the live tables (or the history tables), by serial number.
std::vector<JobListing> ListJobs(db::Connection& db, bool history, const RegionalSettings& r);

}  // namespace brenlow::queries

#endif  // BRENLOW_QUERIES_QUERIES_H_

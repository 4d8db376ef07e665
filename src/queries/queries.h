// The quality database queries of an export and their loaders. Query texts
// are fixed constants (live and history variants chosen by the code); every
// value is bound. Each text is prepared once per connection.
#ifndef BRENLOW_QUERIES_QUERIES_H_
#define BRENLOW_QUERIES_QUERIES_H_

#include <cstdint>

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

// Sample counts of the current parameter row into l_lclSampleCount and
// i_lclHomogenizedCount.
void CountSamples(component::WorkingState& ws, const RegionalSettings& r);

// First phase of the control limit load: the detail row into
// rsControlParameter and the members. What the second phase receives:
struct ControlParameterLoad {
  bool ended_early = false;  // attribute parameter: nothing loaded, no second phase
  int32_t sample_size = 0;
  int32_t job_serial_no = 0;
};
ControlParameterLoad LoadControlParameters(component::WorkingState& ws, const RegionalSettings& r);

// Sums of XBAR, SampleRange and StdDeviation over the samples that the
// readings take (HomogenizationInd null or "N") of s_lclPartParaCode.
db::Recordset RunSampleSumsQuery(const component::WorkingState& ws, int32_t job_serial_no);
// The factors of one sample size.
db::Recordset RunStatsConstantsQuery(const component::WorkingState& ws, int32_t sample_size);

}  // namespace brenlow::queries

#endif  // BRENLOW_QUERIES_QUERIES_H_

#include <cmath>
#include <cstdint>

#include "queries/queries.h"
#include "row_values.h"
#include "value/convert.h"

namespace brenlow::queries {
namespace {

// Every placeholder meets an integer column and is bound as an integer, so
// no server has to be told its type: the sample bounds are rounded inwards,
// which selects the same whole sample numbers. A sample counts when it has a
// reading; asking that of each sample, not joining every reading to its
// sample, visits a sample once instead of once per reading. The range is
// written as a test of each sample, as in the job-wide texts of query_texts.cpp: no
// key ranges on the sample number with the code free, and spelled as a range
// it has SQLite skip-scan the key over every job instead of matching the job.
constexpr const char* kLiveFirstDate =
    "SELECT MIN(JS.SampleDate) FROM JobSample JS"
    " WHERE JS.JobSerialNo = ? AND (JS.HomogenizationInd IS NULL OR JS.HomogenizationInd = 'N')"
    " AND NOT (JS.SampleNo < ? OR JS.SampleNo > ?)"
    " AND EXISTS (SELECT 1 FROM JobReading JR WHERE JR.JobSerialNo = JS.JobSerialNo"
    " AND JR.PartParaCode = JS.PartParaCode AND JR.SampleNo = JS.SampleNo)";

constexpr const char* kHistoryFirstDate =
    "SELECT MIN(JS.SampleDate) FROM HistoryJobSample JS"
    " WHERE JS.JobSerialNo = ? AND (JS.HomogenizationInd IS NULL OR JS.HomogenizationInd = 'N')"
    " AND NOT (JS.SampleNo < ? OR JS.SampleNo > ?)"
    " AND EXISTS (SELECT 1 FROM HistoryJobReading JR WHERE JR.JobSerialNo = JS.JobSerialNo"
    " AND JR.PartParaCode = JS.PartParaCode AND JR.SampleNo = JS.SampleNo)";

}  // namespace

std::optional<DateTime> FirstSampleDate(db::Connection& db, const core::ExportRequest& request,
                                        const RegionalSettings& r) {
  const Value serial = SerialNumberTextParam(request.job_serial_no, r);
  // A serial number with a fraction names no job of an integer column.
  if (!serial.is_integer()) return std::nullopt;
  const std::optional<std::array<Value, 2>> bounds = WholeSampleBounds(request);
  if (!bounds) return std::nullopt;
  const Value params[] = {serial, (*bounds)[0], (*bounds)[1]};
  db::Recordset rs = db.Execute(request.history ? kHistoryFirstDate : kLiveFirstDate, params, nullptr, -1);
  DateTime first;
  if (rs.RecordCount() < 1 || !ParseDate(rs.Fields(0).GetValue(), r, &first)) return std::nullopt;
  return first;
}

}  // namespace brenlow::queries

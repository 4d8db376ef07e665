#include <cstdint>

#include "queries/queries.h"
#include "row_values.h"
#include "value/convert.h"

namespace brenlow::queries {
namespace {

// The samples an export takes are those with a reading and not marked
// homogenized, as in the first-date query; the span is over all of them,
// the count over those in the range. The bounds meet an integer column as
// whole numbers (rounded inwards), bound twice.
constexpr const char* kLiveSpans =
    "SELECT JS.PartParaCode, MIN(JS.SampleNo), MAX(JS.SampleNo),"
    " SUM(CASE WHEN JS.SampleNo < ? OR JS.SampleNo > ? THEN 0 ELSE 1 END)"
    " FROM JobSample JS"
    " WHERE JS.JobSerialNo = ? AND (JS.HomogenizationInd IS NULL OR JS.HomogenizationInd = 'N')"
    " AND EXISTS (SELECT 1 FROM JobReading JR WHERE JR.JobSerialNo = JS.JobSerialNo"
    " AND JR.PartParaCode = JS.PartParaCode AND JR.SampleNo = JS.SampleNo)"
    " GROUP BY JS.PartParaCode ORDER BY JS.PartParaCode";

constexpr const char* kHistorySpans =
    "SELECT JS.PartParaCode, MIN(JS.SampleNo), MAX(JS.SampleNo),"
    " SUM(CASE WHEN JS.SampleNo < ? OR JS.SampleNo > ? THEN 0 ELSE 1 END)"
    " FROM HistoryJobSample JS"
    " WHERE JS.JobSerialNo = ? AND (JS.HomogenizationInd IS NULL OR JS.HomogenizationInd = 'N')"
    " AND EXISTS (SELECT 1 FROM HistoryJobReading JR WHERE JR.JobSerialNo = JS.JobSerialNo"
    " AND JR.PartParaCode = JS.PartParaCode AND JR.SampleNo = JS.SampleNo)"
    " GROUP BY JS.PartParaCode ORDER BY JS.PartParaCode";

int64_t WholeOf(const Value& v, const RegionalSettings& r) {
  return v.is_integer() ? v.integer() : static_cast<int64_t>(ToDouble(v, r));
}

}  // namespace

std::vector<SampleSpan> ReadSampleSpans(db::Connection& db, const core::ExportRequest& request,
                                        const RegionalSettings& r) {
  std::vector<SampleSpan> spans;
  const Value serial = SerialNumberTextParam(request.job_serial_no, r);
  if (!serial.is_integer()) return spans;
  // Bounds between which no whole sample number lies: every sample is outside.
  const std::optional<std::array<Value, 2>> bounds = WholeSampleBounds(request);
  const Value none[] = {Value(int64_t{1}), Value(int64_t{0})};
  const Value params[] = {bounds ? (*bounds)[0] : none[0], bounds ? (*bounds)[1] : none[1], serial};
  db::Recordset rs = db.Execute(request.history ? kHistorySpans : kLiveSpans, params, nullptr, -1);
  for (; !rs.EOF(); rs.MoveNext()) {
    SampleSpan span;
    span.part_para_code = std::string(TrimBlanks(ToText(rs.Fields(0).GetValue(), r)));
    span.first = WholeOf(rs.Fields(1).GetValue(), r);
    span.last = WholeOf(rs.Fields(2).GetValue(), r);
    span.in_range = WholeOf(rs.Fields(3).GetValue(), r);
    spans.push_back(std::move(span));
  }
  return spans;
}

}  // namespace brenlow::queries

#include <array>
#include <string>

#include "platform/value/convert.h"
#include "queries/queries.h"
#include "queries/row_values.h"
#include "queries/sql.h"

namespace brenlow::queries {

db::Recordset RunSampleSumsQuery(const component::WorkingState& ws, int32_t job_serial_no) {
  const std::array<Value, 4> params = {Value(static_cast<int64_t>(job_serial_no)),
                                       Value(std::string(TrimBlanks(ws.s_lclPartParaCode))),
                                       Value(ws.d_lclFromSampleNo), Value(ws.d_lclToSampleNo)};
  return ConnectionOf(ws).Execute(sql::SampleSums(ws.b_lclHistory != component::kFalse), params,
                                  nullptr, -1);
}

db::Recordset RunStatsConstantsQuery(const component::WorkingState& ws, int32_t sample_size) {
  const Value size(static_cast<int64_t>(sample_size));
  return ConnectionOf(ws).Execute(sql::StatsConstants(), {&size, 1}, nullptr, -1);
}

}  // namespace brenlow::queries

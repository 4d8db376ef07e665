#include "platform/value/convert.h"
#include "queries/queries.h"
#include "queries/row_values.h"
#include "queries/sql.h"

namespace brenlow::queries {
namespace {

// No record: the member keeps its value; an absent count is 0.
void StoreCount(const db::Recordset& rs, int32_t& member, const RegionalSettings& r) {
  if (rs.RecordCount() < 1) return;
  const Value& v = rs.Fields(0).GetValue();
  member = IsPresent(v, r) ? ToInt32(v, r) : 0;
}

}  // namespace

void CountSamples(component::WorkingState& ws, const RegionalSettings& r) {
  const auto params = RowRangeParams(ws, r);
  const bool history = ws.b_lclHistory != component::kFalse;
  const sql::Serial serial = sql::SerialOf(params[0]);
  db::Connection& db = ConnectionOf(ws);
  StoreCount(db.Execute(sql::SampleCount(history, serial), params, nullptr, -1), ws.l_lclSampleCount, r);
  StoreCount(db.Execute(sql::HomogenizedSampleCount(history, serial), params, nullptr, -1),
             ws.i_lclHomogenizedCount, r);
}

}  // namespace brenlow::queries

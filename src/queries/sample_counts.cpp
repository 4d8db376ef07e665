/*
 * Counts one parameter row's samples in the requested range, first all of them, then those marked
 * homogenized, with two queries that share the same bound values.
 */
#include "loaders.h"
#include "queries/queries.h"
#include "row_values.h"
#include "query_texts.h"
#include "value/convert.h"

namespace brenlow::queries {

// A result without rows leaves `member` as it was, while a row whose value is not present sets it
// to 0.
void StoreCount(const db::Recordset& rs, int32_t column, int32_t& member, const RegionalSettings& r) {
  if (rs.RecordCount() < 1) return;
  const Value& v = rs.Fields(column).GetValue();
  member = IsPresent(v, r) ? ToInt32(v, r) : 0;
}

void CountSamples(db::Connection& db, const core::ExportRequest& request, const core::ParameterRow& row,
                  const RegionalSettings& r, core::SampleCounts& counts) {
  const auto params = RowRangeParams(request, row, r);
  const sql::Serial serial = sql::SerialOf(params[0]);
  StoreCount(db.Execute(sql::SampleCount(request.history, serial), params, nullptr, -1), 0, counts.samples, r);
  StoreCount(db.Execute(sql::HomogenizedSampleCount(request.history, serial), params, nullptr, -1), 0,
             counts.homogenized, r);
}

}  // namespace brenlow::queries

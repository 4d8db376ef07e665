#include "queries/queries.h"
#include "queries/row_values.h"
#include "queries/sql.h"

namespace brenlow::queries {

db::Recordset RunReadingCountQuery(const component::WorkingState& ws, const RegionalSettings& r) {
  const auto params = RowRangeParams(ws, r);
  return ConnectionOf(ws).Execute(sql::ReadingCount(ws.b_lclHistory != component::kFalse, sql::SerialOf(params[0])), params,
                                  nullptr, -1);
}

db::Recordset RunReadingListQuery(const component::WorkingState& ws, ExportKind kind,
                                  const RegionalSettings& r) {
  const auto params = RowRangeParams(ws, r);
  return ConnectionOf(ws).Execute(sql::ReadingList(kind, ws.b_lclHistory != component::kFalse, sql::SerialOf(params[0])),
                                  params, nullptr, -1);
}

}  // namespace brenlow::queries

/*
 * Runs the count-and-average query and the reading list for one parameter row, both bound to the
 * same job, code and sample range.
 */
#include "queries/queries.h"
#include "row_values.h"
#include "query_texts.h"

namespace brenlow::queries {

db::Recordset RunReadingCountQuery(db::Connection& db, const core::ExportRequest& request,
                                   const core::ParameterRow& row, const RegionalSettings& r) {
  // The bound serial number also picks the text: 12 is compared through a plain "?", 12.5 through
  // "(? + 0e0)".
  const auto params = RowRangeParams(request, row, r);
  return db.Execute(sql::ReadingCount(request.history, sql::SerialOf(params[0])), params, nullptr, -1);
}

db::Recordset RunReadingListQuery(db::Connection& db, const core::ExportRequest& request,
                                  const core::ParameterRow& row, ExportKind kind,
                                  const RegionalSettings& r, bool deviations) {
  const auto params = RowRangeParams(request, row, r);
  return db.Execute(sql::ReadingList(kind, request.history, sql::SerialOf(params[0]), deviations), params, nullptr,
                    -1);
}

}  // namespace brenlow::queries

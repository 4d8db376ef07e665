#include <memory>

#include "queries/queries.h"
#include "queries/row_values.h"
#include "queries/sql.h"

namespace brenlow::queries {

void RunJobParameterQuery(component::WorkingState& ws, ExportKind kind, const RegionalSettings& r) {
  // The serial number is checked before anything runs: a text that is no
  // number never reaches the database.
  const Value serial = SerialNumberTextParam(ws.s_lclJobSerialNo, r);
  db::Connection& db = ConnectionOf(ws);
  const std::string& text = sql::JobParameter(kind, ws.b_lclHistory != component::kFalse,
                                              ws.b_lclOstrel != component::kFalse, sql::SerialOf(serial));
  ws.rsParameter = std::make_shared<db::Recordset>(db.Execute(text, {&serial, 1}, nullptr, -1));
}

}  // namespace brenlow::queries

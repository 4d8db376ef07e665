/*
 * Fetches the parameter rows of one job, or only their codes, and turns result rows into
 * ParameterRow values. Both queries convert the requested serial number first, then let the form
 * of that value choose the SQL text. A ParameterRowReader looks up the column positions once, when
 * it is built, and each Read uses them on the row the result stands on.
 */
#include "queries/queries.h"
#include "row_values.h"
#include "query_texts.h"

namespace brenlow::queries {

db::Recordset RunJobParameterQuery(db::Connection& db, const core::ExportRequest& request,
                                   ExportKind kind, const RegionalSettings& r) {
  // The serial number is checked before anything runs: a text that is no
  // number never reaches the database.
  const Value serial = SerialNumberTextParam(request.job_serial_no, r);
  // An integer serial takes the text with a bare ? and any other value the one that adds 0e0 to
  // the placeholder, so the text must be chosen from the same value that is bound.
  const std::string& text = sql::JobParameter(kind, request.history, request.customer, sql::SerialOf(serial));
  return db.Execute(text, {&serial, 1}, nullptr, -1);
}

db::Recordset RunJobParameterCodeQuery(db::Connection& db, const core::ExportRequest& request,
                                       const RegionalSettings& r) {
  const Value serial = SerialNumberTextParam(request.job_serial_no, r);
  return db.Execute(sql::JobParameterCodes(request.history, sql::SerialOf(serial)), {&serial, 1}, nullptr, -1);
}

namespace {

// ParameterRow's members with their column names, in one order for the
// lookup and the read.
constexpr std::pair<const char*, Value core::ParameterRow::*> kColumns[] = {
    {"JobSerialNo", &core::ParameterRow::job_serial_no},
    {"PartParaCode", &core::ParameterRow::part_para_code},
    {"PartParaDescription", &core::ParameterRow::part_para_description},
    {"PartParaType", &core::ParameterRow::part_para_type},
    {"PrecisionInd", &core::ParameterRow::precision_ind},
    {"PartNo", &core::ParameterRow::part_no},
    {"PartName", &core::ParameterRow::part_name},
    {"CustomerName", &core::ParameterRow::customer_name},
    {"InstrumentNo", &core::ParameterRow::instrument_no},
    {"ProcessDescription", &core::ParameterRow::process_description},
    {"MachineNo", &core::ParameterRow::machine_no},
    {"LSLValue", &core::ParameterRow::lsl_value},
    {"USLValue", &core::ParameterRow::usl_value},
    {"SampleSize", &core::ParameterRow::sample_size},
    {"SampleFrequency", &core::ParameterRow::sample_frequency},
    {"SampleUnit", &core::ParameterRow::sample_unit},
    {"UCLInitXbar", &core::ParameterRow::ucl_init_xbar},
    {"LCLInitXbar", &core::ParameterRow::lcl_init_xbar},
    {"UCLRInitValue", &core::ParameterRow::ucl_init_r},
    {"LCLRInitValue", &core::ParameterRow::lcl_init_r},
};

}  // namespace

// The positions hold only for results with the same column layout as `rows`; another query's
// result needs a reader of its own.
ParameterRowReader::ParameterRowReader(const db::Recordset& rows) {
  static_assert(std::size(kColumns) == kColumnCount);
  for (size_t i = 0; i < kColumnCount; ++i) index_[i] = rows.FindField(kColumns[i].first);
}

core::ParameterRow ParameterRowReader::Read(const db::Recordset& rows) const {
  core::ParameterRow row;
  for (size_t i = 0; i < kColumnCount; ++i) {
    // A negative position marks a column the query did not select, and its member keeps its
    // default: histogram rows carry no PartName or SampleUnit.
    if (index_[i] >= 0) row.*kColumns[i].second = rows.Fields(index_[i]).GetValue();
  }
  return row;
}

}  // namespace brenlow::queries

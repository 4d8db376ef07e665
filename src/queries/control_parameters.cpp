/*
 * Fetches the detail row of one parameter and copies its limits, settings and precision into the
 * export's members. RunControlParameterQuery binds the keys and returns the recordset, which the
 * caller passes to LoadControlParameters. There DetailRow reads column by column, treating a value
 * that IsPresent rejects as absent. What the limit calculation needs besides those members comes
 * back in the returned struct.
 */
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "queries/queries.h"
#include "row_values.h"
#include "query_texts.h"
#include "value/convert.h"

namespace brenlow::queries {
namespace {

// Loads one column of the detail row in turn; a conversion that fails stops
// the load with every earlier member already written.
class DetailRow {
 public:
  DetailRow(const db::Recordset& rs, const RegionalSettings& r) : rs_(rs), r_(r) {}

  const Value* Present(std::string_view column) const {
    const Value& v = rs_.Fields(column).GetValue();
    return IsPresent(v, r_) ? &v : nullptr;
  }

  void Text(std::string_view column, std::string& member) const {
    if (const Value* v = Present(column)) member = ToText(*v, r_);
  }

  // Unlike Text, this always overwrites the member, so a value left from an earlier parameter
  // cannot survive an absent column.
  void TextOr(std::string_view column, std::string& member, const char* absent) const {
    const Value* v = Present(column);
    member = v ? ToText(*v, r_) : absent;
  }

  // The stored precision counts the decimals shown; the working precision
  // is one more.
  void Precision(std::string& member) const {
    // A stored 2 becomes 3; an absent column leaves the member as it was.
    if (const Value* v = Present("PrecisionInd")) member = OrdinaryText(ToDouble(*v, r_) + 1, r_);
  }

 private:
  const db::Recordset& rs_;
  const RegionalSettings& r_;
};

bool IsAttributeParameter(const db::Recordset& rs) {
  const Value& type = rs.Fields("PartParaType").GetValue();
  // Compared exactly, without trimming or folding case; a value that is not text is no attribute
  // parameter.
  return type.is_text() && type.text() == "A";
}

Value Trimmed(const Value& v) {
  return v.is_text() ? Value(TrimBlanks(v.text())) : v;
}

}  // namespace

db::Recordset RunControlParameterQuery(db::Connection& db, const core::ExportRequest& request,
                                       const core::ParameterRow& row, const RegionalSettings& r) {
  const Value code = CodeParam(row.part_para_code, r);
  const std::array<Value, 3> params = {SerialNumberParam(row.job_serial_no, r), code, code};
  // The serial number is converted once, and the same value both selects the query text and is
  // bound to it. The code fills the second and third placeholders.
  return db.Execute(sql::ControlParameterDetail(request.history, sql::SerialOf(params[0])), params, nullptr, -1);
}

ControlParameterLoad LoadControlParameters(const db::Recordset& detail, const core::ParameterRow& row,
                                           const RegionalSettings& r, core::ParameterSettings& settings,
                                           core::ControlLimits& current, core::ToleranceLimits& tolerance) {
  ControlParameterLoad load;
  // Without a row nothing is written, so even the current limits keep their values; the resets
  // below apply only to a row with absent columns.
  if (detail.RecordCount() < 1) return load;
  if (IsAttributeParameter(detail)) {
    load.ended_early = true;
    return load;
  }

  const DetailRow d(detail, r);
  // The order of these loads shows after a failed conversion: the members above it are already
  // changed, those below are not, and `load` is never returned.
  d.Text("LSLValue", tolerance.lsl);
  d.Text("USLValue", tolerance.usl);
  d.Text("OneSidedInd", settings.one_sided);
  d.TextOr("LCLXBar", current.lcl_xbar, "");
  d.TextOr("UCLXBar", current.ucl_xbar, "");
  d.Text("PartParaCode", settings.part_para_code);
  d.Text("CentPercentInspInd", settings.cent_percent);
  d.Text("RepetativeReCalc", settings.repetitive_recalc);
  if (const Value* v = d.Present("RecalcLimitAfterSamples")) settings.recalc_period = ToInt32(*v, r);
  if (const Value* v = d.Present("SampleSize")) load.sample_size = ToInt16(*v, r);
  d.TextOr("UCLr", current.ucl_r, "");
  d.TextOr("LCLr", current.lcl_r, "");
  d.TextOr("LCLs", current.lcl_s, "0");
  d.TextOr("UCLs", current.ucl_s, "0");
  d.Precision(settings.precision_ind);
  // The detail row belongs to the same job, but the number handed on is the
  // parameter row's own.
  if (d.Present("JobSerialNo")) load.job_serial_no = ToInt32(Trimmed(row.job_serial_no), r);
  return load;
}

}  // namespace brenlow::queries

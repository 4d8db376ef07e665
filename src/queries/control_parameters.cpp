#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/value/convert.h"
#include "queries/queries.h"
#include "queries/row_values.h"
#include "queries/sql.h"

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

  void TextOr(std::string_view column, std::string& member, const char* absent) const {
    const Value* v = Present(column);
    member = v ? ToText(*v, r_) : absent;
  }

  // The stored precision counts the decimals shown; the working precision
  // is one more.
  void Precision(std::string& member) const {
    if (const Value* v = Present("PrecisionInd")) member = OrdinaryText(ToDouble(*v, r_) + 1, r_);
  }

 private:
  const db::Recordset& rs_;
  const RegionalSettings& r_;
};

bool IsAttributeParameter(const db::Recordset& rs) {
  const Value& type = rs.Fields("PartParaType").GetValue();
  return type.is_text() && type.text() == "A";
}

Value Trimmed(const Value& v) {
  return v.is_text() ? Value(TrimBlanks(v.text())) : v;
}

}  // namespace

ControlParameterLoad LoadControlParameters(component::WorkingState& ws, const RegionalSettings& r) {
  const db::Recordset& row = ParameterRow(ws);
  const Value& row_serial = row.Fields("JobSerialNo").GetValue();
  const Value code = CodeParam(row.Fields("PartParaCode").GetValue(), r);
  const std::array<Value, 3> params = {SerialNumberParam(row_serial, r), code, code};
  ws.rsControlParameter = std::make_shared<db::Recordset>(ConnectionOf(ws).Execute(
      sql::ControlParameterDetail(ws.b_lclHistory != component::kFalse, sql::SerialOf(params[0])),
      params, nullptr, -1));

  ControlParameterLoad load;
  const db::Recordset& rs = *ws.rsControlParameter;
  if (rs.RecordCount() < 1) return load;
  if (IsAttributeParameter(rs)) {
    load.ended_early = true;
    return load;
  }

  const DetailRow d(rs, r);
  d.Text("LSLValue", ws.s_lclLSLValue);
  d.Text("USLValue", ws.s_lclUSLValue);
  d.Text("OneSidedInd", ws.s_lclOneSidedInd);
  d.Text("LCLXBar", ws.s_lclLCLXBar);
  d.Text("UCLXBar", ws.s_lclUCLXBar);
  d.Text("PartParaCode", ws.s_lclPartParaCode);
  d.Text("CentPercentInspInd", ws.s_lclCentPercentInspInd);
  d.Text("RepetativeReCalc", ws.s_lclRepetativeReCalc);
  if (const Value* v = d.Present("RecalcLimitAfterSamples")) ws.i_lclRecalcLimitAfterSamples = ToInt32(*v, r);
  if (const Value* v = d.Present("SampleSize")) load.sample_size = ToInt16(*v, r);
  d.Text("UCLr", ws.s_lclUCLr);
  d.Text("LCLr", ws.s_lclLCLr);
  d.TextOr("LCLs", ws.s_lclLCLs, "0");
  d.TextOr("UCLs", ws.s_lclUCLs, "0");
  d.Precision(ws.s_lclPrecisionInd);
  // The detail row belongs to the same job, but the number handed on is the
  // parameter row's own.
  if (d.Present("JobSerialNo")) load.job_serial_no = ToInt32(Trimmed(row_serial), r);
  return load;
}

}  // namespace brenlow::queries

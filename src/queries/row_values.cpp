#include "queries/row_values.h"

#include <cmath>

#include "brenlow/error.h"
#include "platform/value/convert.h"

namespace brenlow::queries {
namespace {

Value WholeOrFraction(double d) {
  if (!std::isfinite(d)) throw Error::TypeMismatch();
  // Whole numbers inside the 64-bit range compare as integers on every
  // backend; anything else stays a double.
  if (std::trunc(d) == d && std::fabs(d) < 9.2e18) return Value(static_cast<int64_t>(d));
  return Value(d);
}

}  // namespace

Value SerialNumberTextParam(std::string_view text, const RegionalSettings& r) {
  return WholeOrFraction(ParseNumber(TrimBlanks(text), r));
}

Value SerialNumberParam(const Value& v, const RegionalSettings& r) {
  if (v.is_integer()) return v;
  if (v.is_double()) return WholeOrFraction(v.dbl());
  if (v.is_text()) return SerialNumberTextParam(v.text(), r);
  throw Error::TypeMismatch();
}

Value CodeParam(const Value& v, const RegionalSettings& r) {
  return Value(std::string(TrimBlanks(ToText(v, r))));
}

db::Connection& ConnectionOf(const component::WorkingState& ws) {
  if (!ws.db) throw Error::ObjectNotSet();
  return *ws.db;
}

const db::Recordset& ParameterRow(const component::WorkingState& ws) {
  if (!ws.rsParameter) throw Error::ObjectNotSet();
  return *ws.rsParameter;
}

std::array<Value, 4> RowRangeParams(const component::WorkingState& ws, const RegionalSettings& r) {
  const db::Recordset& row = ParameterRow(ws);
  return {SerialNumberParam(row.Fields("JobSerialNo").GetValue(), r),
          CodeParam(row.Fields("PartParaCode").GetValue(), r), Value(ws.d_lclFromSampleNo),
          Value(ws.d_lclToSampleNo)};
}

}  // namespace brenlow::queries

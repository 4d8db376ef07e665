#include "row_values.h"

#include <cmath>

#include "brenlow/error.h"
#include "value/convert.h"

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

std::array<Value, 4> RowRangeParams(const core::ExportRequest& request, const core::ParameterRow& row,
                                    const RegionalSettings& r) {
  return {SerialNumberParam(row.job_serial_no, r), CodeParam(row.part_para_code, r),
          Value(request.from_sample_no), Value(request.to_sample_no)};
}

}  // namespace brenlow::queries

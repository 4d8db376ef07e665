/*
 * Turns request and row values into the parameters that the queries bind. Integer serial numbers
 * pass unchanged and other numbers go through WholeOrFraction, so 12, 12.0 and a text "12" all
 * bind as the same integer. RowRangeParams converts the serial number before the code and returns
 * the values in placeholder order.
 */
#include "row_values.h"

#include <cmath>
#include <cstdint>
#include <limits>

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

std::optional<std::array<Value, 2>> WholeSampleBounds(const core::ExportRequest& request) {
  // NaN fails both comparisons of the range test below, so it has to be turned away first.
  if (std::isnan(request.from_sample_no) || std::isnan(request.to_sample_no)) return std::nullopt;
  constexpr double kLowest = std::numeric_limits<int32_t>::min(), kHighest = std::numeric_limits<int32_t>::max();
  // 2.5 to 7.9 becomes 3 to 7; 2.2 to 2.8 becomes 3 to 2, which selects nothing.
  const double from = std::ceil(request.from_sample_no), to = std::floor(request.to_sample_no);
  // Clamping alone would turn a from-bound of 3e9 into 2147483647 and could match that sample.
  if (from > kHighest || to < kLowest) return std::array<Value, 2>{Value(int64_t{1}), Value(int64_t{0})};
  auto bound = [&](double v) { return Value(static_cast<int64_t>(std::fmax(kLowest, std::fmin(kHighest, v)))); };
  return std::array<Value, 2>{bound(from), bound(to)};
}

}  // namespace brenlow::queries

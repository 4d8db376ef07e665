#include "state.h"
#include "value/convert.h"

namespace brenlow::spreadsheet {

bool ReadNumericText(std::string_view text, const RegionalSettings& r, double& out) {
  // Only a digit or a decimal separator makes a number possible; looking
  // first spares the exception for ordinary texts.
  bool digit = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
      break;
    }
  }
  if (!digit) return false;
  try {
    out = ParseNumber(text, r);
    return true;
  } catch (const Error&) {
    // Too large to be a number, or not one: the spreadsheet keeps it as text.
    return false;
  }
}

bool NumberFromValue(const Value& v, const RegionalSettings& r, double& out) {
  switch (v.type()) {
    case Value::Type::kInteger:
    case Value::Type::kDouble: out = v.number(); return true;
    case Value::Type::kDateTime: out = v.datetime().ToSerial(); return true;
    case Value::Type::kText: return ReadNumericText(v.text(), r, out);
    case Value::Type::kNull: break;
  }
  return false;
}

}  // namespace brenlow::spreadsheet

// Any text as a number and as a date under English and decimal-comma
// settings. A number read must read back from its ordinary text: a second
// round through the text changes nothing, the first rounds to 15 digits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brenlow/error.h"
#include "value/convert.h"

namespace {

void ConvertUnder(std::string_view text, const brenlow::RegionalSettings& r) {
  brenlow::DateTime date;
  brenlow::ParseDate(text, r, &date);
  try {
    brenlow::ToDouble(brenlow::Value(std::string(text)), r);
  } catch (const brenlow::Error&) {
  }
  double number;
  try {
    number = brenlow::ParseNumber(text, r);
  } catch (const brenlow::Error&) {
    return;
  }
  std::string once = brenlow::OrdinaryText(number, r);
  std::string twice = brenlow::OrdinaryText(brenlow::ParseNumber(once, r), r);
  if (once != twice) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ConvertUnder(text, brenlow::RegionalSettings::English());
  ConvertUnder(text, brenlow::RegionalSettings::DecimalComma());
  return 0;
}

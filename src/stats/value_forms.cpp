#include "stats/value_forms.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "brenlow/error.h"
#include "value/convert.h"

namespace brenlow::stats {
namespace {

enum class Ties { kAwayFromZero, kToEven };

// A decimal cut to P places: the magnitude times 10^P as a digit string.
struct Scaled {
  bool negative = false;
  std::string digits;  // at least P + 1 digits, so the integer part is never empty
};

bool IsZero(std::string_view digits) {
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0'; });
}

void Increment(std::string& digits) {
  size_t i = digits.size();
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i == 0) {
    digits.insert(digits.begin(), '1');
  } else {
    ++digits[i - 1];
  }
}

Scaled CutToPlaces(double v, int p, Ties ties) {
  const Decimal15 d = ToDecimal15(v);
  // Digits of the 15-digit form that lie at or above the 10^-P place.
  const int keep = d.exponent + 1 + p;
  Scaled s;
  s.negative = d.negative;
  const int n = static_cast<int>(d.digits.size());
  if (keep >= n) {
    s.digits = d.digits + std::string(static_cast<size_t>(keep - n), '0');
  } else {
    s.digits = keep > 0 ? d.digits.substr(0, static_cast<size_t>(keep)) : "0";
    // The first dropped digit; none when the value lies below 10^-(P+1).
    const char next = keep >= 0 ? d.digits[static_cast<size_t>(keep)] : '0';
    // Trailing zeros are stripped, so a 5 as the last digit is an exact half.
    const bool half = next == '5' && keep == n - 1;
    bool up = next >= '5';
    if (half && ties == Ties::kToEven) up = (s.digits.back() - '0') % 2 == 1;
    if (up) Increment(s.digits);
  }
  if (s.digits.size() < static_cast<size_t>(p) + 1) {
    s.digits.insert(0, static_cast<size_t>(p) + 1 - s.digits.size(), '0');
  }
  if (IsZero(s.digits)) s.negative = false;
  return s;
}

std::string WriteScaled(const Scaled& s, int p, bool grouped, const RegionalSettings& r) {
  const size_t split = s.digits.size() - static_cast<size_t>(p);
  std::string_view all(s.digits);
  return WriteDecimal(s.negative, all.substr(0, split), all.substr(split), grouped, r);
}

}  // namespace

int WorkingPrecision(std::string_view precision_ind, const RegionalSettings& r) {
  const int32_t p = RoundToInt32(ParseNumber(precision_ind, r));
  if (p > kMaxPrecision) throw Error::Overflow();
  return std::max(p, 0);
}

std::string PrecisionText(double v, int p, const RegionalSettings& r) {
  return WriteScaled(CutToPlaces(v, p, Ties::kAwayFromZero), p, false, r);
}

std::string PrecisionText(std::string_view text, int p, const RegionalSettings& r) {
  return PrecisionText(ParseNumber(text, r), p, r);
}

std::string GroupedPrecisionText(std::string_view text, int p, const RegionalSettings& r) {
  return WriteScaled(CutToPlaces(ParseNumber(text, r), p, Ties::kAwayFromZero), p, true, r);
}

double PrecisionRound(double v, int p, const RegionalSettings& r) {
  return ParseNumber(PrecisionText(v, p, r), r);
}

double EvenRound(double v, int p) {
  const Scaled s = CutToPlaces(v, p, Ties::kToEven);
  const std::string text = s.digits + "e-" + std::to_string(p);
  double out = 0;
  // The text is always a well-formed number, and P is small enough that no
  // non-zero result lies below the double range: the one failure left is a
  // value rounded beyond the largest double.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) throw Error::Overflow();
  return s.negative ? -out : out;
}

}  // namespace brenlow::stats

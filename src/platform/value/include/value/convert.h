// The one set of value conversions: a Value or a text read as a number or as
// an integer, a number written as text, under the regional settings.
// Failures raise the run-time errors 13 (type mismatch) and 6 (overflow).
#ifndef BRENLOW_PLATFORM_VALUE_CONVERT_H_
#define BRENLOW_PLATFORM_VALUE_CONVERT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "brenlow/regional.h"
#include "brenlow/value.h"

namespace brenlow {

// Leading and trailing blanks (space, tab, carriage return, line feed)
// removed.
std::string_view TrimBlanks(std::string_view s);

// Not null and its text form not empty.
bool IsPresent(const Value& v, const RegionalSettings& r);

// Ordinary text form of a double: 15 significant digits, regional decimal
// separator, no grouping, no trailing zeros, exponent form for very large and
// very small magnitudes.
std::string OrdinaryText(double v, const RegionalSettings& r);

// Text form of a value: texts as they are, numbers in the ordinary text form,
// dates as yyyy-mm-dd (with " hh:mm:ss" when the time is not midnight; the
// form ParseDate reads back under every setting), null as the empty text.
std::string ToText(const Value& v, const RegionalSettings& r);

// A text read as a number under the regional settings; leading and trailing
// blanks allowed, grouping separators accepted. Empty or not a number: 13.
double ParseNumber(std::string_view text, const RegionalSettings& r);

// A value as a double: numbers as they are, texts parsed, dates as serials;
// null: 13.
double ToDouble(const Value& v, const RegionalSettings& r);

// A value as a single-precision number: the double rounded to the nearest
// float; beyond the float range: 6.
float ToSingle(const Value& v, const RegionalSettings& r);

// A value as an integer, a fraction rounded to the nearest, a half to the even
// neighbour; outside the type's range: 6; not a number: 13.
int16_t ToInt16(const Value& v, const RegionalSettings& r);
int32_t ToInt32(const Value& v, const RegionalSettings& r);

// A double rounded half to even to an integer of the given range (6 outside).
int16_t RoundToInt16(double v);
int32_t RoundToInt32(double v);

// A text read as a date: ISO yyyy-mm-dd, or day-month-year with "/", "." or
// "-" between the parts (four-digit year), each optionally followed by a
// blank or "T" and hh:mm[:ss]. Leading and trailing blanks allowed. False
// (and *out untouched) when the text is no valid calendar date.
bool ParseDate(std::string_view text, const RegionalSettings& r, DateTime* out);
// A date value as it is, a text through ParseDate; anything else is no date.
bool ParseDate(const Value& v, const RegionalSettings& r, DateTime* out);

// The form a database without a date type stores dates in: the text form of
// ToText, then ".ffffff" when there are microseconds.
std::string FormatIsoDateTime(const DateTime& t);
// Reads that form strictly: "YYYY-MM-DD[( |T)HH:MM[:SS[.f...]]]", two digits
// for every part but the year, no blanks around; fraction digits beyond the
// sixth are dropped. False (and *out untouched) when the text is not such a
// date or names an impossible day or time.
bool ParseIsoDateTime(std::string_view text, DateTime* out);

// "Mar-2024": the regional abbreviated month name, a hyphen, the year in
// four digits.
std::string FormatMonthYear(const DateTime& t, const RegionalSettings& r);

// The decimal form of a finite double rounded half away from zero to 15
// significant digits: the digits without leading or trailing zeros ("0" for
// zero, which is never negative) and the power of ten of the first digit:
// the value is (negative ? -1 : 1) * d1.d2d3... * 10^exponent. The rounding
// is made on the exact binary value, so 2.675 (just below in binary) gives
// the digits 2675. Infinity or NaN: 6.
struct Decimal15 {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};
Decimal15 ToDecimal15(double v);

// A decimal number written under the regional settings: the integer digits
// (at least one), the fraction digits as given, the regional decimal
// separator, the regional leading-zero choice and negative form, and the
// regional digit grouping when `grouped`.
std::string WriteDecimal(bool negative, std::string_view int_digits, std::string_view frac_digits,
                         bool grouped, const RegionalSettings& r);

}  // namespace brenlow

#endif  // BRENLOW_PLATFORM_VALUE_CONVERT_H_

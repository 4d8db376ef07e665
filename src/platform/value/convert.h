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

// Not null and its text form not empty.
bool IsPresent(const Value& v, const RegionalSettings& r);

// Ordinary text form of a double: 15 significant digits, regional decimal
// separator, no grouping, no trailing zeros, exponent form for very large and
// very small magnitudes.
std::string OrdinaryText(double v, const RegionalSettings& r);

// Text form of a value: texts as they are, numbers in the ordinary text form,
// dates as the regional short date, null as the empty text.
std::string ToText(const Value& v, const RegionalSettings& r);

// A text read as a number under the regional settings; leading and trailing
// blanks allowed, grouping separators accepted. Empty or not a number: 13.
double ParseNumber(std::string_view text, const RegionalSettings& r);

// A value as a double: numbers as they are, texts parsed, dates as serials;
// null: 13.
double ToDouble(const Value& v, const RegionalSettings& r);

// A value as an integer, a fraction rounded to the nearest, a half to the even
// neighbour; outside the type's range: 6; not a number: 13.
int16_t ToInt16(const Value& v, const RegionalSettings& r);
int32_t ToInt32(const Value& v, const RegionalSettings& r);

// A double rounded half to even to an integer of the given range (6 outside).
int16_t RoundToInt16(double v);
int32_t RoundToInt32(double v);

}  // namespace brenlow

#endif  // BRENLOW_PLATFORM_VALUE_CONVERT_H_

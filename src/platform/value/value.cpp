/*
 * Turns calendar dates with a time of day into serials and back; a serial counts days from
 * 1899-12-30 and holds the time as the fraction of a day. Both directions pass through a day count
 * relative to 1970-01-01, shifted by kSerialEpochDays, and reckon the time in whole microseconds.
 * FromSerial checks the range before it casts, so the calendar arithmetic stays within its integer
 * types. The rest writes a date's day as text and names the value types.
 */
#include "brenlow/value.h"

#include <cstdio>

#include <cmath>
#include <cstdint>
#include <limits>

#include "brenlow/error.h"

namespace brenlow {
namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as months 10 and 11 of the year before, so a leap day comes last in
  // the counted year and needs no special case.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, 146097 days. For 1970-01-01 the era is 4 and doe is 135080, so 584388 +
  // 135080 - 719468 gives 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int32_t& y, int32_t& m, int32_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int32_t>(yoe + era * 400 + (m <= 2));
}

constexpr int64_t kSerialEpochDays = -25569;  // 1899-12-30 relative to 1970-01-01
constexpr double kMicrosPerDay = 86400e6;

// The serials whose dates have a year an int32_t holds; one day short of
// either end, so the rounding of the time into the next day stays inside.
const double kLowestSerial =
    static_cast<double>(DaysFromCivil(std::numeric_limits<int32_t>::min() + 1, 1, 1) - kSerialEpochDays);
const double kPastHighestSerial =
    static_cast<double>(DaysFromCivil(std::numeric_limits<int32_t>::max(), 1, 1) - kSerialEpochDays);

}  // namespace

std::string DateTime::IsoDay() const {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

double DateTime::ToSerial() const {
  const int64_t days = DaysFromCivil(year, month, day) - kSerialEpochDays;
  const int64_t micros =
      ((static_cast<int64_t>(hour) * 60 + minute) * 60 + second) * 1000000 + microsecond;
  return static_cast<double>(days) + static_cast<double>(micros) / kMicrosPerDay;
}

DateTime DateTime::FromSerial(double serial) {
  // The casts below are undefined for a NaN or a serial past int64_t.
  if (!std::isfinite(serial) || serial < kLowestSerial || serial >= kPastHighestSerial) throw Error::Overflow();
  // floor, not truncation, keeps the time of day positive before the epoch: -0.25 becomes day -1
  // and 0.75, which is 1899-12-29 18:00.
  const double whole = std::floor(serial);
  int64_t days = static_cast<int64_t>(whole);
  int64_t micros = std::llround((serial - whole) * kMicrosPerDay);
  // Rounding can fill up the day: a fraction of 0.999999999999 gives 86400000000 microseconds,
  // which must become midnight of the next day rather than hour 24.
  if (micros >= static_cast<int64_t>(kMicrosPerDay)) {
    micros -= static_cast<int64_t>(kMicrosPerDay);
    ++days;
  }
  DateTime t;
  CivilFromDays(days + kSerialEpochDays, t.year, t.month, t.day);
  t.microsecond = static_cast<int32_t>(micros % 1000000);
  int64_t secs = micros / 1000000;
  t.second = static_cast<int32_t>(secs % 60);
  t.minute = static_cast<int32_t>((secs / 60) % 60);
  t.hour = static_cast<int32_t>(secs / 3600);
  return t;
}

const char* TypeName(Value::Type t) {
  switch (t) {
    case Value::Type::kNull: return "null";
    case Value::Type::kInteger: return "integer";
    case Value::Type::kDouble: return "double";
    case Value::Type::kText: return "text";
    case Value::Type::kDateTime: return "date";
  }
  return "?";
}

}  // namespace brenlow

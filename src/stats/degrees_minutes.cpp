#include <cmath>

#include "value/convert.h"
#include "stats/stats.h"

namespace brenlow::stats {

// The degrees are rounded down, so minutes and seconds stay positive for a
// negative angle; seconds that round to 60 are not carried.
std::string FormatDegreesMinutes(double value, const RegionalSettings& r) {
  const double degrees = std::floor(value);
  const double minutes = (value - degrees) * 60;
  const double whole_minutes = std::floor(minutes);
  const double seconds = std::round((minutes - whole_minutes) * 60);
  return " " + OrdinaryText(degrees, r) + "\u00b0 " + OrdinaryText(whole_minutes, r) + "' " +
         OrdinaryText(seconds, r) + "\"";
}

}  // namespace brenlow::stats

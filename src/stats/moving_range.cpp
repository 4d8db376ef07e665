/*
 * Averages individual readings and their moving ranges in one pass over the series.
 */
#include <cmath>

#include "brenlow/error.h"
#include "stats/stats.h"

namespace brenlow::stats {

MovingRangeMeans MovingRange(std::span<const double> values, int32_t count) {
  if (count < 0 || static_cast<size_t>(count) > values.size()) throw Error::SubscriptOutOfRange();
  if (count == 0) throw Error::Overflow();  // 0 / 0
  double range_sum = 0;
  double reading_sum = 0;
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    // The first reading has no predecessor and adds no range, yet n counts it: 2, 5, 4 has ranges
    // 3 and 1, so mr_bar is 4 / 3.
    if (i > 0) range_sum += std::fabs(values[i - 1] - values[i]);
    reading_sum += values[i];
  }
  const double n = static_cast<double>(count);
  return {range_sum / n, reading_sum / n};
}

}  // namespace brenlow::stats

#include <cmath>

#include "brenlow/error.h"
#include "stats/stats.h"

namespace brenlow::stats {

// Two passes (mean, then squared deviations from it) rather than the sum of
// squares less the squared sum: readings that are large against their spread
// would otherwise cancel to nothing.
double StandardDeviation(std::span<const double> values, int32_t count) {
  if (count == 0) throw Error::Overflow();  // the mean is 0 / 0
  if (count > 0 && static_cast<size_t>(count) > values.size()) throw Error::SubscriptOutOfRange();
  if (count <= 1) return 0;
  const auto used = values.first(static_cast<size_t>(count));
  double sum = 0;
  for (double v : used) sum += v;
  if (!std::isfinite(sum)) throw Error::Overflow();
  const double mean = sum / static_cast<double>(count);
  double squares = 0;
  for (double v : used) squares += (v - mean) * (v - mean);
  if (!std::isfinite(squares)) throw Error::Overflow();
  const double variance = squares / static_cast<double>(count - 1);
  return variance > 0 ? std::sqrt(variance) : 0;
}

}  // namespace brenlow::stats

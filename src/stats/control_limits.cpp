/*
 * Turns averages and chart factors into upper and lower limits, and tells when a sample-count
 * difference falls on a recalculation boundary.
 */
#include "brenlow/error.h"
#include "stats/stats.h"

namespace brenlow::stats {

Band XBarLimits(double centre, double a2, double r_bar) {
  const double spread = a2 * r_bar;
  return {centre + spread, centre - spread};
}

Band RangeLimits(float d3, float d4, double r_bar) {
  return {static_cast<double>(d4) * r_bar, static_cast<double>(d3) * r_bar};
}

Band SLimits(float b3, float b4, double s_bar) {
  return {static_cast<double>(b4) * s_bar, static_cast<double>(b3) * s_bar};
}

Band IndividualsLimits(double x_bar, float e2, double mr_bar) {
  const double spread = static_cast<double>(e2) * mr_bar;
  return {x_bar + spread, x_bar - spread};
}

bool AtRecalculationBoundary(int32_t k, int32_t period) {
  if (period == 0) throw Error::DivisionByZero();
  // The 64-bit operands keep the lowest int32_t with a period of -1 from overflowing. A negative k
  // works as well: -10 with a period of 5 leaves 0.
  return static_cast<int64_t>(k) % static_cast<int64_t>(period) == 0;
}

}  // namespace brenlow::stats

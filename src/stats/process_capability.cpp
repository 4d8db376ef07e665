/*
 * Turns tolerance limits, a mean and a sigma into capability indices, and forms the inputs of the
 * short-term sigma. SidesOf picks the limits that count, and IndicesOf computes just the indices
 * those sides allow.
 */
#include "stats/process_capability.h"

#include <algorithm>
#include <cmath>

#include "stats/stats.h"

namespace brenlow::stats {
namespace {

std::optional<double> Finite(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

ToleranceSides SidesOf(std::string_view one_sided, std::optional<double> lsl, std::optional<double> usl) {
  if (one_sided == "B") return {lsl, usl};
  if (one_sided == "L") return {lsl, std::nullopt};
  if (one_sided == "U") return {std::nullopt, usl};
  return {};
}

std::optional<double> WithinSigma(double r_bar, double d2) {
  if (!(d2 > 0) || !(r_bar >= 0)) return std::nullopt;
  return Finite(r_bar / d2);
}

std::optional<double> AverageMovingRange(std::span<const double> values) {
  if (values.size() < 2) return std::nullopt;
  double sum = 0;
  // Starts at 1 because the first value has no predecessor: 5, 7, 4 gives (2 + 3) / 2 = 2.5.
  for (size_t i = 1; i < values.size(); ++i) sum += std::fabs(values[i] - values[i - 1]);
  return Finite(sum / static_cast<double>(values.size() - 1));
}

CapabilityIndices IndicesOf(const ToleranceSides& sides, double mean, std::optional<double> sigma) {
  // Checked before the divisions by sigma below; NaN fails the comparison as well.
  if (!sigma || !(*sigma > 0) || !std::isfinite(*sigma)) return {};
  CapabilityIndices out;
  if (sides.lsl && sides.usl) out.potential = Finite(Cp(*sides.usl, *sides.lsl, *sigma));
  std::optional<double> lower, upper;
  if (sides.lsl) lower = Finite(Cpl(mean, *sides.lsl, *sigma));
  if (sides.usl) upper = Finite(Cpu(mean, *sides.usl, *sigma));
  if (lower && upper) {
    out.actual = std::min(*lower, *upper);
  } else {
    // With one index the result is that one, with neither it stays nullopt.
    out.actual = lower ? lower : upper;
  }
  return out;
}

}  // namespace brenlow::stats

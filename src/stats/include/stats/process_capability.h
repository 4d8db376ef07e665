// Capability of the two kinds SPC users read side by side: within subgroups
// (Cp, Cpk from the short-term sigma R bar / d2, or under 100 % inspection
// the average moving range over the d2 of two) and overall (Pp, Ppk from
// the standard deviation and the mean of all readings). Both use the one formula of
// stats.h, differing only in the sigma they are given. Pure functions: an
// index that cannot be computed (a side without a limit, a sigma that is
// not positive, a result that is no finite number) is nullopt, never a 0
// that a reader would take for a figure. Nothing here raises.
#ifndef BRENLOW_STATS_PROCESS_CAPABILITY_H_
#define BRENLOW_STATS_PROCESS_CAPABILITY_H_

#include <optional>
#include <span>
#include <string_view>

namespace brenlow::stats {

// The specification limits an index may use; an absent side is nullopt.
struct ToleranceSides {
  std::optional<double> lsl, usl;
};

// The sides the one-sided indicator keeps: "B" both, "L" the lower, "U" the
// upper, anything else neither.
ToleranceSides SidesOf(std::string_view one_sided, std::optional<double> lsl, std::optional<double> usl);

// Sigma within subgroups, R bar / d2; nullopt for a d2 that is not positive
// (a sample size the factors table has no d2 for) or an R bar below 0.
std::optional<double> WithinSigma(double r_bar, double d2);

// The average of the moving ranges of consecutive values: the n - 1 ranges
// that exist, so the individuals' sigma within is this over the d2 of
// samples of two. Nullopt for fewer than two values.
std::optional<double> AverageMovingRange(std::span<const double> values);

// The potential index (Cp or Pp) needs both sides; the actual one (Cpk or
// Ppk) is the nearer side's, or the one side's.
struct CapabilityIndices {
  std::optional<double> potential, actual;
};
CapabilityIndices IndicesOf(const ToleranceSides& sides, double mean, std::optional<double> sigma);

}  // namespace brenlow::stats

#endif  // BRENLOW_STATS_PROCESS_CAPABILITY_H_

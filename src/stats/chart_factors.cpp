/*
 * Forms control chart factors and standard errors from a sample size or a tabulated factor. C4 is
 * the base of A3 and SSigma, which pass its nullopt on, while RangeSigma needs only D4 and the
 * mean range.
 */
#include "stats/chart_factors.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace brenlow::stats {
namespace {

std::optional<double> Positive(double v) {
  if (!std::isfinite(v) || !(v > 0)) return std::nullopt;
  return v;
}

}  // namespace

double AsPublished(float factor) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, factor);
  double out = static_cast<double>(factor);
  if (written.ec == std::errc()) std::from_chars(text, written.ptr, out);
  return out;
}

// Through the logarithm of Gamma: Gamma itself overflows from n = 343 on.
std::optional<double> C4(int32_t sample_size) {
  if (sample_size < 2) return std::nullopt;
  const double n = sample_size;
  // For n = 2 this is sqrt(2) * Gamma(1) / Gamma(0.5), about 0.798.
  return Positive(std::sqrt(2 / (n - 1)) * std::exp(std::lgamma(n / 2) - std::lgamma((n - 1) / 2)));
}

std::optional<double> A3(int32_t sample_size) {
  const std::optional<double> c4 = C4(sample_size);
  if (!c4) return std::nullopt;
  return Positive(3 / (*c4 * std::sqrt(static_cast<double>(sample_size))));
}

std::optional<double> RangeSigma(double r_bar, double d4) {
  // The negated comparisons also turn NaN away. With D4 = 2.5 and a mean range of 4 the result is
  // 4 * 0.5 = 2.
  if (!(d4 > 1) || !std::isfinite(d4) || !(r_bar >= 0) || !std::isfinite(r_bar)) return std::nullopt;
  return r_bar * ((d4 - 1) / 3);
}

std::optional<double> SSigma(double s_bar, int32_t sample_size) {
  const std::optional<double> c4 = C4(sample_size);
  if (!c4 || !(s_bar >= 0) || !std::isfinite(s_bar)) return std::nullopt;
  return s_bar * (std::sqrt(1 - *c4 * *c4) / *c4);
}

}  // namespace brenlow::stats

// The factors a control chart needs beyond the ones the factors table
// publishes, and the standard errors its zones are drawn with. Pure
// functions; nullopt where a factor cannot be formed (a sample size below
// 2, a factor that is not positive), never a 0 that would draw a line.
//
// c4, the expected sample deviation of a normal sample in units of sigma,
// has a closed form and is computed from it. d3, the standard deviation of
// the range in the same units, has none; the table is made from it
// (D4 = 1 + 3 d3 / d2), so d3 / d2 is read back from the row's D4. The
// range chart's 3-sigma line then lies on its drawn UCL.
#ifndef BRENLOW_STATS_CHART_FACTORS_H_
#define BRENLOW_STATS_CHART_FACTORS_H_

#include <cstdint>
#include <optional>

namespace brenlow::stats {

// A factor held in single precision as the table publishes it: the double
// of the shortest decimal that reads back as `factor` (2.114f gives 2.114,
// not 2.11400008...), so that figures made from it carry no digits the
// table never had.
double AsPublished(float factor);

// c4 = sqrt(2 / (n - 1)) Gamma(n / 2) / Gamma((n - 1) / 2).
std::optional<double> C4(int32_t sample_size);
// A3 = 3 / (c4 sqrt(n)): the X-bar limits of an X-bar and S chart are
// X double bar +- A3 s bar.
std::optional<double> A3(int32_t sample_size);
// One sigma of the plotted range: d3 R bar / d2, with d3 / d2 = (D4 - 1) / 3.
std::optional<double> RangeSigma(double r_bar, double d4);
// One sigma of the plotted sample deviation: s bar sqrt(1 - c4^2) / c4.
std::optional<double> SSigma(double s_bar, int32_t sample_size);

}  // namespace brenlow::stats

#endif  // BRENLOW_STATS_CHART_FACTORS_H_

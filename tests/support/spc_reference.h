// A second, independent implementation of the SPC figures, written from
// the textbook definitions for the tests to check the exports against:
// plain functions over series of readings and samples, sharing no code with
// the product. Where the product keeps running counts, this looks at each
// window afresh; where it reads factors through the database, this reads the
// published table file itself.
//
// Conventions: a sample's X-bar, range and s are of its own readings; the
// zones are centre +- 1 and 2 sigma of the plotted statistic on both sides,
// the control limits centre +- 3 sigma, a range's or deviation's lower limit
// cut at 0; a point on a line is inside the zone that line closes. For test
// targets, which define BRENLOW_SOURCE_DIR.
#ifndef BRENLOW_TESTS_SUPPORT_SPC_REFERENCE_H_
#define BRENLOW_TESTS_SUPPORT_SPC_REFERENCE_H_

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brenlow::ref {

// ---- factors

// A row of the published factors table (db/stats_constants.csv).
struct Published {
  double a2, d3_lower, d4, d2, b3, b4, e2;
};

inline Published PublishedFactors(int n) {
  std::ifstream in(std::string(BRENLOW_SOURCE_DIR) + "/db/stats_constants.csv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<double> v;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) v.push_back(std::stod(cell));
    if (static_cast<int>(v.at(0)) == n) return {v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
  }
  throw std::runtime_error("no published factors for n = " + std::to_string(n));
}

// c4 from its definition, with Gamma itself (n small enough for it).
inline double C4(int n) {
  const double m = n;
  return std::sqrt(2 / (m - 1)) * std::tgamma(m / 2) / std::tgamma((m - 1) / 2);
}
inline double A3(int n) { return 3 / (C4(n) * std::sqrt(static_cast<double>(n))); }
// d3, the standard deviation of the relative range, as the published D4
// carries it: D4 = 1 + 3 d3 / d2.
inline double D3OfRange(int n) {
  const Published f = PublishedFactors(n);
  return (f.d4 - 1) * f.d2 / 3;
}

// ---- samples

struct SampleFigures {
  double xbar, range, s;
};

inline double Mean(const std::vector<double>& x) {
  double sum = 0;
  for (double v : x) sum += v;
  return sum / static_cast<double>(x.size());
}

inline double SampleSd(const std::vector<double>& x) {
  if (x.size() < 2) return 0;
  const double m = Mean(x);
  double squares = 0;
  for (double v : x) squares += (v - m) * (v - m);
  return std::sqrt(squares / static_cast<double>(x.size() - 1));
}

inline SampleFigures FiguresOf(const std::vector<double>& sample) {
  const auto [lo, hi] = std::minmax_element(sample.begin(), sample.end());
  return {Mean(sample), *hi - *lo, SampleSd(sample)};
}

// ---- chart lines

struct Lines {
  double centre, ucl, lcl, sigma;
};

inline Lines XBarRLines(double x_double_bar, double r_bar, int n) {
  const double a2 = PublishedFactors(n).a2;
  return {x_double_bar, x_double_bar + a2 * r_bar, x_double_bar - a2 * r_bar, a2 * r_bar / 3};
}
inline Lines RLines(double r_bar, int n) {
  const Published f = PublishedFactors(n);
  return {r_bar, f.d4 * r_bar, f.d3_lower * r_bar, D3OfRange(n) * r_bar / f.d2};
}
inline Lines XBarSLines(double x_double_bar, double s_bar, int n) {
  const double spread = A3(n) * s_bar;
  return {x_double_bar, x_double_bar + spread, x_double_bar - spread, spread / 3};
}
inline Lines SLines(double s_bar, int n) {
  const Published f = PublishedFactors(n);
  const double c4 = C4(n);
  return {s_bar, f.b4 * s_bar, f.b3 * s_bar, s_bar * std::sqrt(1 - c4 * c4) / c4};
}

// ---- capability

struct Capability {
  std::optional<double> sigma, potential, actual;  // Cp and Cpk, or Pp and Ppk
};

// Two limits give both indices; one limit (the other nullopt) its own
// one-sided index only.
inline Capability IndicesOf(std::optional<double> lsl, std::optional<double> usl, double mean, double sigma) {
  Capability c{sigma, std::nullopt, std::nullopt};
  if (!(sigma > 0)) return c;
  std::optional<double> cpl, cpu;
  if (lsl) cpl = (mean - *lsl) / (3 * sigma);
  if (usl) cpu = (*usl - mean) / (3 * sigma);
  if (lsl && usl) c.potential = (*usl - *lsl) / (6 * sigma);
  if (cpl && cpu) {
    c.actual = std::min(*cpl, *cpu);
  } else {
    c.actual = cpl ? cpl : cpu;
  }
  return c;
}

// Within subgroups of size n: sigma = R bar / d2. Subgroups of one have no
// spread within them, and so no sigma.
inline Capability WithinOfSubgroups(double x_double_bar, double r_bar, int n, std::optional<double> lsl,
                                    std::optional<double> usl) {
  if (n < 2) return {};
  return IndicesOf(lsl, usl, x_double_bar, r_bar / PublishedFactors(n).d2);
}

inline Capability WithinOfSamples(const std::vector<std::vector<double>>& samples, std::optional<double> lsl,
                                  std::optional<double> usl) {
  double xbars = 0, ranges = 0;
  for (const auto& s : samples) {
    const SampleFigures f = FiguresOf(s);
    xbars += f.xbar;
    ranges += f.range;
  }
  const double k = static_cast<double>(samples.size());
  const int n = static_cast<int>(samples.front().size());
  return WithinOfSubgroups(xbars / k, ranges / k, n, lsl, usl);
}

// Individuals: sigma = the average of the n - 1 moving ranges over d2(2);
// one reading has no moving range, and so no sigma.
inline Capability WithinOfIndividuals(const std::vector<double>& x, std::optional<double> lsl,
                                      std::optional<double> usl) {
  if (x.size() < 2) return {};
  double sum = 0;
  for (size_t i = 1; i < x.size(); ++i) sum += std::fabs(x[i] - x[i - 1]);
  return IndicesOf(lsl, usl, Mean(x), sum / static_cast<double>(x.size() - 1) / PublishedFactors(2).d2);
}

// The sample standard deviation of all readings: none of fewer than two.
inline Capability Overall(const std::vector<double>& x, std::optional<double> lsl, std::optional<double> usl) {
  if (x.size() < 2) return {};
  return IndicesOf(lsl, usl, Mean(x), SampleSd(x));
}

// ---- run rules

// The rules by the names the exports give them.
inline const char* kBeyond = "beyond a control limit";
inline const char* kTwoOfThree = "2 of 3 in a row beyond 2 sigma on one side";
inline const char* kFourOfFive = "4 of 5 in a row beyond 1 sigma on one side";
inline const char* kEightSide = "8 in a row on one side of the centre line";
inline const char* kNineSide = "9 in a row on one side of the centre line";
inline const char* kSixTrend = "6 in a row steadily rising or falling";
inline const char* kFourteenAlt = "14 in a row alternating up and down";
inline const char* kFifteenWithin = "15 in a row within 1 sigma";
inline const char* kEightOutside = "8 in a row with none within 1 sigma";

// (point, rule) pairs: a pattern signals at the point that completes it, and
// a "k of m beyond" pattern only at a point itself beyond.
using Signals = std::set<std::pair<int, std::string>>;

inline Signals RunRules(const std::vector<double>& x, const Lines& l, bool nelson) {
  const int n = static_cast<int>(x.size());
  auto side = [&](int i) { return x[i] > l.centre ? 1 : (x[i] < l.centre ? -1 : 0); };
  // Beyond k sigma on side s.
  auto beyond = [&](int i, int k, int s) {
    return s > 0 ? x[i] > l.centre + k * l.sigma : (s < 0 && x[i] < l.centre - k * l.sigma);
  };
  auto within_one = [&](int i) { return !beyond(i, 1, 1) && !beyond(i, 1, -1); };
  // Every point of [i - len + 1, i] passes `test`.
  auto all = [&](int i, int len, auto test) {
    if (i + 1 < len) return false;
    for (int j = i - len + 1; j <= i; ++j) {
      if (!test(j)) return false;
    }
    return true;
  };
  auto k_of_m = [&](int i, int k, int m, int zone) {
    const int s = side(i);
    if (s == 0 || !beyond(i, zone, s)) return false;
    int count = 0;
    for (int j = std::max(0, i - m + 1); j <= i; ++j) count += beyond(j, zone, s) ? 1 : 0;
    return count >= k;
  };
  auto same_side = [&](int i, int len) {
    const int s = side(i);
    return s != 0 && all(i, len, [&](int j) { return side(j) == s; });
  };
  Signals out;
  for (int i = 0; i < n; ++i) {
    if (x[i] > l.ucl || x[i] < l.lcl) out.insert({i, kBeyond});
    if (k_of_m(i, 2, 3, 2)) out.insert({i, kTwoOfThree});
    if (k_of_m(i, 4, 5, 1)) out.insert({i, kFourOfFive});
    if (!nelson) {
      if (same_side(i, 8)) out.insert({i, kEightSide});
      continue;
    }
    if (same_side(i, 9)) out.insert({i, kNineSide});
    const bool rising = all(i, 6, [&](int j) { return j == i - 5 || x[j] > x[j - 1]; });
    const bool falling = all(i, 6, [&](int j) { return j == i - 5 || x[j] < x[j - 1]; });
    if (rising || falling) out.insert({i, kSixTrend});
    const bool alternating = all(i, 14, [&](int j) {
      if (j < i - 11) return true;  // the first two steps have no step before them to alternate with
      const double step = x[j] - x[j - 1], before = x[j - 1] - x[j - 2];
      return step != 0 && before != 0 && (step > 0) != (before > 0);
    });
    if (alternating) out.insert({i, kFourteenAlt});
    if (all(i, 15, within_one)) out.insert({i, kFifteenWithin});
    if (all(i, 8, [&](int j) { return !within_one(j); })) out.insert({i, kEightOutside});
  }
  return out;
}

}  // namespace brenlow::ref

#endif  // BRENLOW_TESTS_SUPPORT_SPC_REFERENCE_H_

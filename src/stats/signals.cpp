/*
 * Tests a plotted series against its chart limits and lists the run rules that points complete.
 * FindSignals turns unusable limits away, then walks the series once: StepRuns brings the run
 * lengths up to the current point, and TestPoint reads them and appends the signals. The k of m
 * rules keep no running state; KOfMBeyond looks back into the series instead.
 */
#include "stats/signals.h"

#include <cmath>
#include <string>

namespace brenlow::stats {
namespace {

// Where a point stands against the zones of one chart.
class Zones {
 public:
  explicit Zones(const ChartLimits& l)
      : c_(l.centre), upper_(l.upper), lower_(l.lower), sigma_up_(l.sigma_above), sigma_down_(l.sigma_below) {}

  // +1 above the centre line, -1 below it, 0 on it.
  static int Side(double x, double c) { return x > c ? 1 : (x < c ? -1 : 0); }
  int Side(double x) const { return Side(x, c_); }
  bool BeyondLimit(double x) const { return x > upper_ || x < lower_; }
  // Beyond `k` sigma on the side `side`.
  bool Beyond(double x, int k, int side) const {
    if (side > 0) return x > c_ + k * sigma_up_;
    if (side < 0) return x < c_ - k * sigma_down_;
    // Side 0 is a point on the centre line, which is beyond no zone even when sigma is 0.
    return false;
  }
  bool WithinOneSigma(double x) const { return !Beyond(x, 1, 1) && !Beyond(x, 1, -1); }

 private:
  double c_, upper_, lower_, sigma_up_, sigma_down_;
};

// `needed` of the last `window` points up to `i` (fewer at the start of the
// series) beyond `k` sigma on the side of point i, point i among them.
bool KOfMBeyond(std::span<const double> x, size_t i, const Zones& z, size_t needed, size_t window, int k) {
  const int side = z.Side(x[i]);
  if (!z.Beyond(x[i], k, side)) return false;
  size_t count = 0;
  // The comparison comes before the subtraction because size_t would wrap below 0. With a window
  // of 3, i = 1 starts at 0 and i = 5 starts at 3.
  for (size_t j = i + 1 > window ? i + 1 - window : 0; j <= i; ++j) {
    if (z.Beyond(x[j], k, side)) ++count;
  }
  return count >= needed;
}

// Lengths, in points, of the runs that end at each point.
struct Runs {
  size_t same_side = 0;
  size_t rising = 0, falling = 0;
  // Counts points, not steps, so a single move up or down already makes 2.
  size_t alternating = 0;
  size_t within_one_sigma = 0;
  size_t outside_one_sigma = 0;
};

// Derives each run length from its value at the point before, so it must be called once per point,
// in ascending order, with the same Runs object.
void StepRuns(std::span<const double> x, size_t i, const Zones& z, Runs& r) {
  const int side = z.Side(x[i]);
  const bool same_side = i > 0 && side != 0 && side == z.Side(x[i - 1]);
  // A point on the centre line ends the run at 0; a point that changes sides starts a new run at
  // 1.
  r.same_side = side == 0 ? 0 : (same_side ? r.same_side + 1 : 1);
  const int step = i > 0 ? Zones::Side(x[i], x[i - 1]) : 0;
  // The point a run starts from counts, hence the reset to 1: 4, 5, 7 gives a rising length of 3.
  // Two equal neighbours reset both directions.
  r.rising = step > 0 ? r.rising + 1 : 1;
  r.falling = step < 0 ? r.falling + 1 : 1;
  const int previous_step = i > 1 ? Zones::Side(x[i - 1], x[i - 2]) : 0;
  if (step == 0) {
    r.alternating = 1;
  } else {
    // A step that reverses the one before extends the run; otherwise this point and its
    // predecessor form a new run of 2. The series 1, 3, 2, 4 gives 1, 2, 3, 4, whereas 1, 3, 4
    // gives 1, 2, 2.
    r.alternating = step == -previous_step ? r.alternating + 1 : 2;
  }
  r.within_one_sigma = z.WithinOneSigma(x[i]) ? r.within_one_sigma + 1 : 0;
  r.outside_one_sigma = z.WithinOneSigma(x[i]) ? 0 : r.outside_one_sigma + 1;
}

void TestPoint(std::span<const double> x, size_t i, const Zones& z, const Runs& r, RuleSet rules,
               std::vector<Signal>& out) {
  const bool nelson = rules == RuleSet::kNelson;
  auto signal = [&](bool when, Rule rule) {
    if (when) out.push_back({static_cast<int32_t>(i), rule});
  };
  // The calls follow the order of the Rule enumerators, which keeps the signals of one point
  // sorted by rule. A new rule has to be placed accordingly in both.
  signal(z.BeyondLimit(x[i]), Rule::kBeyondLimit);
  // The numbers are the points needed, the window and the sigma multiple.
  signal(KOfMBeyond(x, i, z, 2, 3, 2), Rule::kTwoOfThreeBeyondTwoSigma);
  signal(KOfMBeyond(x, i, z, 4, 5, 1), Rule::kFourOfFiveBeyondOneSigma);
  signal(!nelson && r.same_side >= 8, Rule::kEightOnOneSide);
  if (!nelson) return;
  signal(r.same_side >= 9, Rule::kNineOnOneSide);
  signal(r.rising >= 6 || r.falling >= 6, Rule::kSixTrending);
  signal(r.alternating >= 14, Rule::kFourteenAlternating);
  signal(r.within_one_sigma >= 15, Rule::kFifteenWithinOneSigma);
  signal(r.outside_one_sigma >= 8, Rule::kEightOutsideOneSigma);
}

}  // namespace

ChartLimits ZonesOfLimits(double centre, double upper, double lower) {
  // With centre 10, upper 16 and lower 7, one sigma is 2 above and 1 below. A limit on the wrong
  // side of the centre gives a negative sigma, which FindSignals rejects.
  return {centre, upper, lower, (upper - centre) / 3, (centre - lower) / 3};
}

std::optional<RuleSet> RuleSetOf(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "none") return RuleSet::kNone;
  if (lower == "we") return RuleSet::kWesternElectric;
  if (lower == "nelson") return RuleSet::kNelson;
  return std::nullopt;
}

std::string_view RuleText(Rule rule) {
  switch (rule) {
    case Rule::kBeyondLimit: return "beyond a control limit";
    case Rule::kTwoOfThreeBeyondTwoSigma: return "2 of 3 in a row beyond 2 sigma on one side";
    case Rule::kFourOfFiveBeyondOneSigma: return "4 of 5 in a row beyond 1 sigma on one side";
    case Rule::kEightOnOneSide: return "8 in a row on one side of the centre line";
    case Rule::kNineOnOneSide: return "9 in a row on one side of the centre line";
    case Rule::kSixTrending: return "6 in a row steadily rising or falling";
    case Rule::kFourteenAlternating: return "14 in a row alternating up and down";
    case Rule::kFifteenWithinOneSigma: return "15 in a row within 1 sigma";
    case Rule::kEightOutsideOneSigma: return "8 in a row with none within 1 sigma";
  }
  return "";
}

std::vector<Signal> FindSignals(std::span<const double> points, const ChartLimits& limits, RuleSet rules) {
  std::vector<Signal> out;
  if (rules == RuleSet::kNone) return out;
  const ChartLimits& l = limits;
  const bool finite = std::isfinite(l.centre) && std::isfinite(l.upper) && std::isfinite(l.lower) &&
                      std::isfinite(l.sigma_above) && std::isfinite(l.sigma_below);
  if (!finite || !(l.lower <= l.centre && l.centre <= l.upper)) return out;
  // A sigma of 0 passes; any point off the centre line on that side is then beyond its one and two
  // sigma zones.
  if (!(l.sigma_above >= 0 && l.sigma_below >= 0)) return out;
  const Zones zones(limits);
  Runs runs;
  for (size_t i = 0; i < points.size(); ++i) {
    StepRuns(points, i, zones, runs);
    TestPoint(points, i, zones, runs, rules, out);
  }
  return out;
}

}  // namespace brenlow::stats

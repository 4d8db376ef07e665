/*
 * Feeds short hand-made series to FindSignals and checks exactly which points it reports. The main
 * test is a table: for each rule some rows just complete the pattern and others miss it by one
 * point, by a tie or by a point on a zone line. Small builders make the series, and the reported
 * signals are filtered down to the rule under test before they are compared. Points are numbered
 * from 0, and a signal belongs to the point that completes the pattern. The remaining tests cover
 * the order of signals, limits that give no zones, and the rule set names.
 */
#include "stats/signals.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace brenlow::stats {
namespace {

// Centre 10 and limits 13 and 7: one sigma is 1 on both sides, so every
// zone boundary (11, 12, 13 and 9, 8, 7) is an exact double.
const ChartLimits kLimits = ZonesOfLimits(10, 13, 7);
// Stored limits of another shape: three sigma above, but only 6 below the
// centre, zoned as they are drawn.
const ChartLimits kLowSigmaTwo = ZonesOfLimits(10, 13, 4);
// A range chart's: sigma 1 on both sides, the lower limit cut at 0 from 7.
const ChartLimits kCutAtZero{4, 7, 0, 1, 1};

// The parentheses choose the constructor taking a count and a value; braces would ask for a list
// of two numbers. `n` must not be negative, since the cast would turn it into a huge size.
std::vector<double> Repeat(double v, int n) { return std::vector<double>(static_cast<size_t>(n), v); }

// `n` points swinging between a above and b below, starting with a.
std::vector<double> Alternating(double a, double b, int n) {
  // Even indexes hold a, so 14 points end on b at index 13.
  std::vector<double> x;
  for (int i = 0; i < n; ++i) x.push_back(i % 2 == 0 ? a : b);
  return x;
}

// Takes its series by value, so `rising` and `calm` stay intact for the rows that follow. `at`
// counts from 0 and is not checked against the size: With(Repeat(10.5, 8), 3, 10) puts the fourth
// point on the centre line.
std::vector<double> With(std::vector<double> x, size_t at, double v) {
  x[at] = v;
  return x;
}

// One series can trip several rules, so a row looks only at its own. The order of the signals is
// kept, and an empty result means the rule stayed silent.
std::vector<int32_t> PointsOf(const std::vector<Signal>& signals, Rule rule) {
  std::vector<int32_t> points;
  for (const Signal& s : signals) {
    if (s.rule == rule) points.push_back(s.point);
  }
  return points;
}

// `rules` is the set that is run, `rule` the one whose points are compared with `signalling`.
// `limits` comes last because most rows leave it out and take the default.
struct Case {
  std::string name;
  RuleSet rules;
  Rule rule;
  std::vector<double> points;
  std::vector<int32_t> signalling;
  ChartLimits limits = kLimits;
};

TEST(SignalsTest, EachRuleJustTriggersAndJustDoesNot) {
  constexpr RuleSet kWe = RuleSet::kWesternElectric;
  constexpr RuleSet kNelson = RuleSet::kNelson;
  // Five steps up make six rising points; the tie row sets index 3 to 10.2, equal to index 2,
  // which breaks the run.
  const std::vector<double> rising = {10, 10.1, 10.2, 10.3, 10.4, 10.5};
  // Within one sigma without alternating or staying on one side for long.
  const std::vector<double> calm = {10.2, 10.2, 9.8, 9.8, 10.2, 10.2, 9.8, 9.8,
                                    10.2, 10.2, 9.8, 9.8, 10.2, 10.2, 9.8};
  // A point on a zone line is not beyond it: {12, 12.5, 12} has one point above 2 sigma, while a 9
  // still counts as within 1 sigma. A window need not be full: with a lower sigma of (10 - 4) / 3
  // = 2 the line is at 8, so four points of 7.9 already signal at index 3, and the fifth signals
  // again at 4. For the limit cut at 0 the line is 4 - 1 = 3; a third of the drawn distance would
  // put it near 2.67, and 2.9 would no longer be beyond it.
  const Case cases[] = {
      {"beyond the upper limit", kWe, Rule::kBeyondLimit, {10, 13.01}, {1}},
      {"beyond the lower limit", kNelson, Rule::kBeyondLimit, {6.99, 10}, {0}},
      {"on both limits", kWe, Rule::kBeyondLimit, {13, 7}, {}},

      {"2 of 3 above 2 sigma", kWe, Rule::kTwoOfThreeBeyondTwoSigma, {12.5, 10, 12.5}, {2}},
      {"2 of 3 below 2 sigma", kNelson, Rule::kTwoOfThreeBeyondTwoSigma, {7.5, 7.5}, {1}},
      {"2 beyond 2 sigma, 4 apart", kWe, Rule::kTwoOfThreeBeyondTwoSigma, {12.5, 10, 10, 12.5}, {}},
      {"2 beyond 2 sigma on opposite sides", kWe, Rule::kTwoOfThreeBeyondTwoSigma, {12.5, 7.5}, {}},
      {"on the 2 sigma line", kWe, Rule::kTwoOfThreeBeyondTwoSigma, {12, 12.5, 12}, {}},
      {"1 point beyond 2 sigma", kWe, Rule::kTwoOfThreeBeyondTwoSigma, {12.5}, {}},

      {"4 of 5 above 1 sigma", kWe, Rule::kFourOfFiveBeyondOneSigma, {11.5, 11.5, 10, 11.5, 11.5}, {4}},
      {"4 of 5 below 1 sigma", kNelson, Rule::kFourOfFiveBeyondOneSigma, {8.5, 8.5, 10, 8.5, 8.5}, {4}},
      {"the fourth on the 1 sigma line", kWe, Rule::kFourOfFiveBeyondOneSigma, {11.5, 11.5, 10, 11.5, 11}, {}},
      {"3 points beyond 1 sigma", kWe, Rule::kFourOfFiveBeyondOneSigma, {11.5, 11.5, 11.5}, {}},
      {"4 of 5 below a lower sigma of 2", kWe, Rule::kFourOfFiveBeyondOneSigma, Repeat(7.9, 5), {3, 4},
       kLowSigmaTwo},
      {"on a lower sigma line of 2", kWe, Rule::kFourOfFiveBeyondOneSigma, Repeat(8, 5), {}, kLowSigmaTwo},
      // The zones of a limit cut at 0 stay one sigma wide below the centre.
      {"4 of 5 below 1 sigma, limit cut at 0", kWe, Rule::kFourOfFiveBeyondOneSigma, Repeat(2.9, 5), {3, 4},
       kCutAtZero},
      {"4 of 5 on the 1 sigma line, limit cut at 0", kWe, Rule::kFourOfFiveBeyondOneSigma, Repeat(3, 5), {},
       kCutAtZero},
      {"2 of 3 below 2 sigma, limit cut at 0", kWe, Rule::kTwoOfThreeBeyondTwoSigma, {1.9, 4, 1.9}, {2},
       kCutAtZero},
      {"2 of 3 on the 2 sigma line, limit cut at 0", kWe, Rule::kTwoOfThreeBeyondTwoSigma, {2, 4, 2}, {},
       kCutAtZero},
      {"0 is on the cut limit", kWe, Rule::kBeyondLimit, {0, 7, 7.01}, {2}, kCutAtZero},

      {"8 above the centre", kWe, Rule::kEightOnOneSide, Repeat(10.5, 9), {7, 8}},
      {"8 below the centre", kWe, Rule::kEightOnOneSide, Repeat(9.5, 8), {7}},
      {"7 above the centre", kWe, Rule::kEightOnOneSide, Repeat(10.5, 7), {}},
      {"8 with one on the centre line", kWe, Rule::kEightOnOneSide, With(Repeat(10.5, 8), 3, 10), {}},
      {"8 on one side is no Nelson rule", kNelson, Rule::kEightOnOneSide, Repeat(10.5, 8), {}},

      {"9 above the centre", kNelson, Rule::kNineOnOneSide, Repeat(10.5, 9), {8}},
      {"9 below the centre", kNelson, Rule::kNineOnOneSide, Repeat(9.5, 9), {8}},
      {"8 on one side, then the other", kNelson, Rule::kNineOnOneSide, With(Repeat(10.5, 9), 8, 9.5), {}},
      {"9 on one side is no Western Electric rule", kWe, Rule::kNineOnOneSide, Repeat(10.5, 9), {}},

      {"6 rising", kNelson, Rule::kSixTrending, rising, {5}},
      {"6 falling", kNelson, Rule::kSixTrending, {10.5, 10.4, 10.3, 10.2, 10.1, 10}, {5}},
      {"6 rising with a tie", kNelson, Rule::kSixTrending, With(rising, 3, 10.2), {}},
      {"5 rising", kNelson, Rule::kSixTrending, {10, 10.1, 10.2, 10.3, 10.4}, {}},

      {"14 alternating", kNelson, Rule::kFourteenAlternating, Alternating(10.5, 9.5, 14), {13}},
      {"13 alternating", kNelson, Rule::kFourteenAlternating, Alternating(10.5, 9.5, 13), {}},
      {"14 alternating with a repeat", kNelson, Rule::kFourteenAlternating,
       With(Alternating(10.5, 9.5, 14), 7, 10.5), {}},

      {"15 within 1 sigma", kNelson, Rule::kFifteenWithinOneSigma, calm, {14}},
      {"15 within 1 sigma, one on its line", kNelson, Rule::kFifteenWithinOneSigma, With(calm, 7, 9), {14}},
      {"15 with one beyond 1 sigma", kNelson, Rule::kFifteenWithinOneSigma, With(calm, 7, 8.99), {}},
      {"14 within 1 sigma", kNelson, Rule::kFifteenWithinOneSigma, {calm.begin(), calm.end() - 1}, {}},

      {"8 outside 1 sigma, both sides", kNelson, Rule::kEightOutsideOneSigma, Alternating(11.5, 8.5, 8), {7}},
      {"8 outside 1 sigma, one on its line", kNelson, Rule::kEightOutsideOneSigma,
       With(Alternating(11.5, 8.5, 8), 4, 11), {}},
      {"7 outside 1 sigma", kNelson, Rule::kEightOutsideOneSigma, Alternating(11.5, 8.5, 7), {}},
  };
  for (const Case& c : cases) {
    // Whole lists are compared, so an extra signal of the rule fails the row as a missing one
    // does.
    EXPECT_EQ(PointsOf(FindSignals(c.points, c.limits, c.rules), c.rule), c.signalling) << c.name;
  }
}

TEST(SignalsTest, SignalsComeInPointOrderAndNotAtAllWithoutRulesOrZones) {
  const std::vector<double> x = {13.5, 10, 12.5};  // the first point counts for the third
  const std::vector<Signal> s = FindSignals(x, kLimits, RuleSet::kWesternElectric);
  // Stops the test on another count, because the lines below index both elements.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].point, 0);
  EXPECT_EQ(s[0].rule, Rule::kBeyondLimit);
  EXPECT_EQ(s[1].point, 2);
  EXPECT_EQ(s[1].rule, Rule::kTwoOfThreeBeyondTwoSigma);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The centre lies above or below both limits, a value is not a number, or a sigma is negative.
  // NaN needs rows of its own because every ordered comparison with it is false, so a plain range
  // test can let it through.
  const ChartLimits no_zones[] = {ZonesOfLimits(14, 13, 7), ZonesOfLimits(6, 13, 7), ZonesOfLimits(10, nan, 7),
                                  ZonesOfLimits(nan, 13, 7), ChartLimits{10, 13, 7, -1, 1},
                                  ChartLimits{10, 13, 7, 1, nan}};
  for (const ChartLimits& l : no_zones) {
    // The series is not empty and its 13.5 lies beyond a limit of 13, so silence here comes from
    // the limits and not from the points.
    EXPECT_TRUE(FindSignals(x, l, RuleSet::kNelson).empty()) << l.centre << " " << l.upper;
  }
  EXPECT_TRUE(FindSignals(x, kLimits, RuleSet::kNone).empty());
  EXPECT_TRUE(FindSignals({}, kLimits, RuleSet::kNelson).empty());
}

// An unknown name gives an empty result, distinct from kNone, which "none" asks for. The whole
// text must match: a trailing blank or an extra letter is refused.
TEST(SignalsTest, RuleSetNames) {
  EXPECT_EQ(RuleSetOf("none"), RuleSet::kNone);
  EXPECT_EQ(RuleSetOf("WE"), RuleSet::kWesternElectric);
  EXPECT_EQ(RuleSetOf("Nelson"), RuleSet::kNelson);
  for (const char* bad : {"", "we ", "western", "nelsons"}) EXPECT_FALSE(RuleSetOf(bad)) << bad;
}

}  // namespace
}  // namespace brenlow::stats

// The chart factors, sigmas and run rules against the reference
// implementation of the definitions (tests/support/spc_reference.h): the
// published tables, crafted series at every zone line and seeded random
// series.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "stats/chart_factors.h"
#include "stats/process_capability.h"
#include "stats/signals.h"
#include "support/spc_reference.h"

namespace brenlow::stats {
namespace {

ref::Signals ProductSignals(const std::vector<double>& x, const ref::Lines& l, bool nelson) {
  const ChartLimits limits{l.centre, l.ucl, l.lcl, l.sigma, l.sigma};
  ref::Signals out;
  for (const Signal& s : FindSignals(x, limits, nelson ? RuleSet::kNelson : RuleSet::kWesternElectric)) {
    out.insert({s.point, std::string(RuleText(s.rule))});
  }
  return out;
}

TEST(ReferenceTest, FactorsMatchTheDefinitionsAndThePublishedTables) {
  // c4, A3 and d3 as the standard tables print them, n = 2 to 10.
  const double c4[] = {0.7979, 0.8862, 0.9213, 0.9400, 0.9515, 0.9594, 0.9650, 0.9693, 0.9727};
  const double a3[] = {2.659, 1.954, 1.628, 1.427, 1.287, 1.182, 1.099, 1.032, 0.975};
  const double d3[] = {0.853, 0.888, 0.880, 0.864, 0.848, 0.833, 0.820, 0.808, 0.797};
  for (int n = 2; n <= 10; ++n) {
    const size_t i = static_cast<size_t>(n - 2);
    EXPECT_NEAR(*C4(n), ref::C4(n), 1e-13) << n;
    EXPECT_NEAR(*C4(n), c4[i], 5e-5) << n;
    EXPECT_NEAR(*A3(n), a3[i], 5e-4) << n;
    EXPECT_NEAR(ref::D3OfRange(n), d3[i], 1.5e-3) << n;
    const ref::Published f = ref::PublishedFactors(n);
    EXPECT_NEAR(*RangeSigma(0.02, AsPublished(static_cast<float>(f.d4))), ref::RLines(0.02, n).sigma, 1e-15) << n;
    EXPECT_NEAR(*SSigma(0.01, n), ref::SLines(0.01, n).sigma, 1e-15) << n;
    // A factor held in single precision comes back as the table prints it.
    EXPECT_EQ(AsPublished(static_cast<float>(f.d2)), f.d2) << n;
  }
  EXPECT_FALSE(C4(1));
  EXPECT_FALSE(A3(0));
  EXPECT_FALSE(RangeSigma(0.02, 1));
  EXPECT_FALSE(SSigma(-1, 5));
  // Moving ranges: the n - 1 that exist.
  EXPECT_DOUBLE_EQ(*AverageMovingRange(std::vector<double>{1, 9, 1, 9}), 8);
  EXPECT_FALSE(AverageMovingRange(std::vector<double>{1}));
}

// Centre 10, sigma 1: every zone line is an exact double, so points on them
// are ties, and runs cross the centre line through points on it.
TEST(ReferenceTest, CraftedSeriesAtEveryLineSignalAsTheDefinitionsSay) {
  const ref::Lines l{10, 13, 7, 1};
  const ref::Lines cut{4, 7, 0, 1};  // a range chart's: the lower limit cut at 0
  std::vector<std::vector<double>> series = {
      {13, 13.01, 7, 6.99},                                   // on and beyond both limits
      {12, 12.5, 12}, {12.01, 10, 12.01}, {7.99, 8, 7.99},    // 2 of 3 ties and trips, both sides
      {11, 11.5, 11.5, 10, 11.5}, {11.5, 11.5, 11.5, 9, 11.5}, {8.5, 8.5, 8.5, 10, 8.5},
      {10.5, 10.5, 10.5, 10, 10.5, 10.5, 10.5, 10.5, 10.5, 10.5, 10.5, 10.5, 10.5},  // a run broken on the centre
      {9.5, 9.5, 9.5, 9.5, 9.5, 9.5, 9.5, 9.5, 9.5, 10.5},     // nine below, then across
      {9, 9.2, 9.4, 10, 10.2, 10.4, 10.4, 10.6},              // rising across the centre, with a tie
      {11, 9, 11, 9, 11, 9, 11, 9, 11, 9, 11, 9, 11, 9, 11},  // alternating on the 1 sigma lines
      {11.01, 8.99, 11.01, 8.99, 11.01, 8.99, 11.01, 8.99},
  };
  std::vector<double> calm;
  for (int i = 0; i < 16; ++i) calm.push_back(i % 3 == 0 ? 11 : 9.5 + 0.1 * (i % 2));
  series.push_back(calm);
  for (const auto& x : series) {
    for (bool nelson : {false, true}) {
      EXPECT_EQ(ProductSignals(x, l, nelson), ref::RunRules(x, l, nelson)) << x.size() << " " << nelson;
    }
  }
  const std::vector<double> low = {2.9, 3, 2.9, 2.9, 2.9, 1.9, 4, 1.9, 2, 0, 7.5};
  for (bool nelson : {false, true}) EXPECT_EQ(ProductSignals(low, cut, nelson), ref::RunRules(low, cut, nelson));
  EXPECT_TRUE(ref::RunRules(low, cut, false).count({4, ref::kFourOfFive}));
}

// Points on a grid of a quarter sigma, so that ties are common.
TEST(ReferenceTest, RandomSeriesSignalAsTheDefinitionsSay) {
  std::mt19937 random(20240301);
  std::uniform_int_distribution<int> quarter(-14, 14);
  const ref::Lines l{10, 13, 7, 1};
  for (int run = 0; run < 400; ++run) {
    std::vector<double> x;
    const int shift = run % 5 - 2;
    for (int i = 0; i < 40; ++i) x.push_back(10 + (quarter(random) + shift) / 4.0);
    for (bool nelson : {false, true}) ASSERT_EQ(ProductSignals(x, l, nelson), ref::RunRules(x, l, nelson)) << run;
  }
}

}  // namespace
}  // namespace brenlow::stats

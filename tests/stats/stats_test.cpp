/*
 * Checks the sample deviation, the recalculation boundary and the degrees-minutes text, mostly
 * with tables whose rows hold inputs beside the expected result. Failing calls go through ErrorOf,
 * which turns a raised Error into its number and gives 0 when none is raised, so a call that
 * wrongly succeeds fails the comparison as well. The tests share only the constant settings and
 * can run in any order.
 */
#include "stats/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "brenlow/error.h"
#include "support/error_of.h"

namespace brenlow::stats {
namespace {

const RegionalSettings kEnglish = RegionalSettings::English();
const RegionalSettings kComma = RegionalSettings::DecimalComma();

using test::ErrorOf;

// ---- standard deviation

TEST(StandardDeviationTest, SampleDeviationOfTheFirstCountValues) {
  // The divisor is count - 1: 2, 4 and 9 have mean 5 and squared distances 9 + 1 + 16 = 26, so 26
  // / 2 leaves 13 under the root. A negative count gives 0, unlike a count of 0, which raises.
  struct Case { std::vector<double> values; int32_t count; double sd; };
  const Case cases[] = {
      {{1, 3}, 2, std::sqrt(2.0)},
      {{2, 4, 9}, 3, std::sqrt(13.0)},
      {{42.5}, 1, 0},
      {{7, 7, 7, 7}, 4, 0},
      {{1, 3, 1000, -5}, 2, std::sqrt(2.0)},  // elements from Count on are ignored
      {{1, 2}, -1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(StandardDeviation(c.values, c.count), c.sd, 1e-12) << c.count;
  }
}

// Fails if raw squares are summed: near 1e12 doubles lie about 1.2e-4 apart, while the squared
// distances of the first set add up to only 2e-6.
TEST(StandardDeviationTest, LargeReadingsWithSmallSpreadKeepTheirDigits) {
  const std::vector<double> values = {1000000.001, 1000000.002, 1000000.003};
  EXPECT_NEAR(StandardDeviation(values, 3), 0.001, 1e-9);
  const std::vector<double> offset = {1e9 + 1, 1e9 + 3};
  EXPECT_NEAR(StandardDeviation(offset, 2), std::sqrt(2.0), 1e-6);
}

TEST(StandardDeviationTest, AgreesWithTheSumOfSquaresFormOnOrdinaryData) {
  const std::vector<double> values = {74.030, 74.002, 74.019, 73.992, 74.008, 73.995, 73.992,
                                      74.001, 74.011, 74.004, 73.988, 74.024, 74.021, 74.005};
  double sum = 0, squares = 0;
  for (double v : values) {
    sum += v;
    squares += v * v;
  }
  const double n = static_cast<double>(values.size());
  const double one_pass = std::sqrt((squares - sum / n * (sum / n) * n) / (n - 1));
  EXPECT_NEAR(StandardDeviation(values, static_cast<int32_t>(values.size())), one_pass, 1e-6);
}

TEST(StandardDeviationTest, Failures) {
  const std::vector<double> three = {1, 2, 3};
  const std::vector<double> huge = {1e308, 1e308};
  // Here the sum is 0 and fits, but the square of 1e200 does not; in `huge` the sum itself is
  // already too large.
  const std::vector<double> spread = {-1e200, 1e200};
  EXPECT_EQ(ErrorOf([&] { StandardDeviation(three, 0); }), errc::kOverflow);
  EXPECT_EQ(ErrorOf([&] { StandardDeviation({}, 0); }), errc::kOverflow);
  EXPECT_EQ(ErrorOf([&] { StandardDeviation(three, 4); }), errc::kSubscriptOutOfRange);
  EXPECT_EQ(ErrorOf([&] { StandardDeviation(huge, 2); }), errc::kOverflow);
  EXPECT_EQ(ErrorOf([&] { StandardDeviation(spread, 2); }), errc::kOverflow);
}

TEST(RecalculationBoundaryTest, RemainderOfKByThePeriod) {
  // The minimum with period -1 needs its own row, since a plain % is undefined there: the quotient
  // 2^31 does not fit int32_t.
  struct Case { int32_t k; int32_t period; int32_t expected; };  // 1 true, 0 false, else error
  const Case cases[] = {
      {10, 5, 1}, {12, 5, 0}, {0, 5, 1}, {-10, 5, 1}, {-3, 5, 0}, {7, -7, 1},
      {std::numeric_limits<int32_t>::min(), -1, 1}, {5, 0, errc::kDivisionByZero},
  };
  for (const auto& c : cases) {
    int32_t got = 0;
    const int32_t err = ErrorOf([&] { got = AtRecalculationBoundary(c.k, c.period) ? 1 : 0; });
    EXPECT_EQ(err != 0 ? err : got, c.expected) << c.k << " % " << c.period;
  }
}

// ---- angle text

TEST(DegreesMinutesTest, AngleText) {
  // Degrees round down, so -12.25 is -13 degrees plus 45 minutes. Seconds are rounded last without
  // a carry: 10.9999 leaves 59.64 seconds, shown as 60.
  struct Case { double v; const RegionalSettings* r; const char* text; };
  const Case cases[] = {
      {12.5083333, &kEnglish, " 12\u00b0 30' 30\""},
      {-12.25, &kEnglish, " -13\u00b0 45' 0\""},
      {10.9999, &kEnglish, " 10\u00b0 59' 60\""},
      {0, &kComma, " 0\u00b0 0' 0\""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDegreesMinutes(c.v, *c.r), c.text) << c.v;
  EXPECT_EQ(ErrorOf([] { FormatDegreesMinutes(INFINITY, kEnglish); }), errc::kOverflow);
}

}  // namespace
}  // namespace brenlow::stats

// The statistics steps of a control chart row that need no database: the
// moving range, the X-bar limits and capability, on a row's carry-over.
#include "statistics.h"

#include <gtest/gtest.h>

#include <vector>

#include "brenlow/error.h"
#include "core/carry_over.h"
#include "support/error_of.h"

namespace brenlow::exports {
namespace {

const RegionalSettings kEnglish = RegionalSettings::English();
const RegionalSettings kComma = RegionalSettings::DecimalComma();

using test::ErrorOf;

// ---- moving range

core::CarryOver MovingRangeState(const char* precision) {
  core::CarryOver carry;
  carry.settings.precision_ind = precision;
  // A mean of absolute differences cannot be negative, so a -1 still there after a call shows that
  // no range was stored.
  carry.stats.range_mean = -1;
  carry.stats.process_mean = -1;
  // The limits start as letters no formatted number could equal, so a test can tell a limit left
  // alone from one rewritten.
  carry.current.ucl_xbar = "u";
  carry.current.lcl_xbar = "l";
  carry.current.ucl_r = "ur";
  carry.current.lcl_r = "lr";
  return carry;
}

// The ranges are absolute differences of neighbours, but their sum is divided by the number of
// readings, not of differences. For 5, 7, 4 they are 2 and 3, so 5 / 3 = 1.67, and the mean is 16
// / 3 = 5.33. The two averages also round differently: the range mean takes halves away from zero,
// while the reading mean takes them to the even digit, so 2.5 becomes 2 at precision 0.
TEST(MovingRangeTest, AveragesOverTheNumberOfReadings) {
  struct Case { std::vector<double> values; const char* p; double mr_bar; double x_bar; };
  const Case cases[] = {
      {{5, 7, 4}, "2", 1.67, 5.33},
      {{10, 10.5}, "1", 0.3, 10.2},  // 0.25 half away from zero, 10.25 half to even
      {{1, 9, 1, 9}, "2", 6, 5},     // 24 / 4, not 24 / 3
      {{3.14159}, "2", 0, 3.14},
      {{2.5, 2.5, 2.5}, "0", 0, 2},
      {{-1, -2}, "1", 0.5, -1.5},
  };
  for (const auto& c : cases) {
    core::CarryOver carry = MovingRangeState(c.p);
    ComputeMovingRange(c.values, static_cast<int32_t>(c.values.size()), kEnglish, carry);
    EXPECT_DOUBLE_EQ(carry.stats.range_mean, c.mr_bar) << c.values.size();
    EXPECT_DOUBLE_EQ(carry.stats.process_mean, c.x_bar) << c.values.size();
    EXPECT_EQ(carry.current.ucl_xbar, "u");  // no recalculation switch: no limit changes
  }
}

TEST(MovingRangeTest, PrecisionIsReadAnewAtEveryCall) {
  core::CarryOver carry = MovingRangeState("3");
  const std::vector<double> readings = {5, 7, 4};
  ComputeMovingRange(readings, 3, kEnglish, carry);
  EXPECT_DOUBLE_EQ(carry.stats.range_mean, 1.667);
  EXPECT_DOUBLE_EQ(carry.stats.process_mean, 5.333);
  // Changing the precision on the same carry-over is enough: 1.667 becomes 1.7 and 5.333 becomes
  // 5.3, so nothing may cache the earlier value.
  carry.settings.precision_ind = "1";
  ComputeMovingRange(readings, 3, kEnglish, carry);
  EXPECT_DOUBLE_EQ(carry.stats.range_mean, 1.7);
  EXPECT_DOUBLE_EQ(carry.stats.process_mean, 5.3);
}

// Count and vector are passed apart, so they can disagree. A count of 0 is reported as overflow,
// while 4 or -1 against three readings is a subscript error. The precision must be converted
// before the first average is stored, or a bad text would leave one new average beside one old.
TEST(MovingRangeTest, FailuresLeaveBothAveragesUnchanged) {
  const std::vector<double> three = {5, 7, 4};
  struct Case { int32_t count; const char* p; int32_t error; };
  const Case cases[] = {
      {0, "2", errc::kOverflow},
      {4, "2", errc::kSubscriptOutOfRange},
      {-1, "2", errc::kSubscriptOutOfRange},
      {3, "", errc::kTypeMismatch},
      {3, "two", errc::kTypeMismatch},
  };
  for (const auto& c : cases) {
    core::CarryOver carry = MovingRangeState(c.p);
    EXPECT_EQ(ErrorOf([&] { ComputeMovingRange(three, c.count, kEnglish, carry); }), c.error);
    EXPECT_EQ(carry.stats.range_mean, -1);
    EXPECT_EQ(carry.stats.process_mean, -1);
  }
}

// Limits are stored when k, the samples less the homogenized ones, is a multiple of the period. 12
// - 2 = 10 passes for period 5, while 12 - 0 leaves a remainder of 2 and keeps the old texts. The
// 40000 row needs counts wider than 16 signed bits.
TEST(MovingRangeTest, IndividualsLimitsAtARecalculationBoundary) {
  struct Case { int32_t samples; int32_t homogenized; int32_t period; bool stored; };
  const Case cases[] = {
      {10, 0, 5, true},
      {12, 2, 5, true},
      {0, 0, 5, true},  // k = 0 is a multiple of every period
      {12, 0, 5, false},
      {40000, 0, 40000, true},
  };
  for (const auto& c : cases) {
    core::CarryOver carry = MovingRangeState("2");
    carry.settings.repetitive_recalc = "Y";
    carry.counts.samples = c.samples;
    carry.counts.homogenized = c.homogenized;
    carry.settings.recalc_period = c.period;
    carry.factors.e2 = 2.66f;
    carry.factors.d4 = 3.267f;
    carry.factors.d3 = 0.0f;
    carry.factors.found = true;
    const std::vector<double> readings = {5, 7, 4};  // MR bar 1.67, X bar 5.33
    ComputeMovingRange(readings, 3, kComma, carry);
    if (c.stored) {
      // The limits are built from the averages already rounded. The lower one tells: 5.33 - 2.66 x
      // 1.67 = 0.8878 gives 0,89, whereas the unrounded averages would give 0,90.
      EXPECT_EQ(carry.current.ucl_xbar, "9,77");  // 5.33 + 2.66 x 1.67
      EXPECT_EQ(carry.current.lcl_xbar, "0,89");
      EXPECT_EQ(carry.current.ucl_r, "5,46");  // 3.267 x 1.67
      EXPECT_EQ(carry.current.lcl_r, "0,00");
    } else {
      EXPECT_EQ(carry.current.ucl_xbar, "u");
      EXPECT_EQ(carry.current.lcl_r, "lr");
    }
  }
}

// The averages are stored before the period is looked at, so they survive the division error,
// while the four limits, which come after it, stay as they were.
TEST(MovingRangeTest, ZeroPeriodUnderRecalculationRaises11AfterTheAverages) {
  core::CarryOver carry = MovingRangeState("2");
  carry.settings.repetitive_recalc = "Y";
  carry.counts.samples = 10;
  carry.settings.recalc_period = 0;
  const std::vector<double> readings = {5, 7, 4};
  EXPECT_EQ(ErrorOf([&] { ComputeMovingRange(readings, 3, kEnglish, carry); }),
            errc::kDivisionByZero);
  EXPECT_DOUBLE_EQ(carry.stats.range_mean, 1.67);
  EXPECT_DOUBLE_EQ(carry.stats.process_mean, 5.33);
  EXPECT_EQ(carry.current.ucl_xbar, "u");
  EXPECT_EQ(carry.current.ucl_r, "ur");
  carry.settings.repetitive_recalc = "y";  // the switch is compared exactly
  // With the switch off the zero period is not divided by, so the same carry-over now passes.
  EXPECT_NO_THROW(ComputeMovingRange(readings, 3, kEnglish, carry));
}

// ---- X-bar limits

TEST(XBarLimitsTest, CentreLinePlusAndMinusA2TimesRBar) {
  // The half width is a2 times r_bar: 0.577 x 0.02276 = 0.01313252, so the limits are 74.01431252
  // and 73.98804748 before formatting. A zero r_bar puts both on the centre line. Trailing zeros
  // are kept, as in "-1499.750".
  struct Case { double mean; double a2; double r_bar; const char* p; const RegionalSettings* r;
                const char* ucl; const char* lcl; };
  const Case cases[] = {
      {74.00118, 0.577, 0.02276, "3", &kEnglish, "74.014", "73.988"},
      {74.00118, 0.577, 0.02276, "5", &kComma, "74,01431", "73,98805"},
      {-1500.25, 0.5, 1, "3", &kEnglish, "-1499.750", "-1500.750"},
      {10, 0, 0, "2", &kEnglish, "10.00", "10.00"},
  };
  for (const auto& c : cases) {
    core::CarryOver carry;
    carry.counts.samples = 25;
    carry.stats.process_mean = c.mean;
    carry.factors.a2 = c.a2;
    carry.factors.found = true;
    carry.stats.range_mean = c.r_bar;
    carry.settings.precision_ind = c.p;
    ComputeXBarLimits(*c.r, carry);
    EXPECT_EQ(carry.current.ucl_xbar, c.ucl);
    EXPECT_EQ(carry.current.lcl_xbar, c.lcl);
  }
}

TEST(XBarLimitsTest, NoSamplesLeaveTheLimitsAndABadPrecisionLeavesTheOrdinaryText) {
  core::CarryOver carry;
  carry.current.ucl_xbar = "loaded";
  carry.current.lcl_xbar = "loaded";
  carry.settings.precision_ind = "3";
  // 4 - 4 leaves no samples in use, so the call returns without an error and keeps the loaded
  // texts, even though the precision is readable.
  carry.counts.samples = 4;
  carry.counts.homogenized = 4;
  ComputeXBarLimits(kEnglish, carry);
  EXPECT_EQ(carry.current.ucl_xbar, "loaded");

  carry.counts.homogenized = 0;
  carry.stats.process_mean = 74.00118;
  carry.factors.a2 = 0.577;
  carry.factors.found = true;
  carry.stats.range_mean = 0.02276;
  // All four samples count now, so the upper limit is calculated and stored with its full digits
  // before the precision text is converted. That conversion fails, which leaves the upper limit
  // unrounded and the lower one not yet reached. Reordering these steps would change what a failed
  // row shows.
  carry.settings.precision_ind = "";
  EXPECT_EQ(ErrorOf([&] { ComputeXBarLimits(kEnglish, carry); }), errc::kTypeMismatch);
  EXPECT_EQ(carry.current.ucl_xbar, "74.01431252");
  EXPECT_EQ(carry.current.lcl_xbar, "loaded");
}

// ---- capability

struct CapabilityCase {
  // Selects the indices: "B" gives Cp and the smaller one-sided index, "L" the lower side alone
  // and "U" the upper side alone. Other texts, lower case included, give zeros.
  const char* one_sided;
  const char* usl;
  const char* lsl;
  double mean;
  double sigma;
  double cp;
  double cpk;
  // The tolerance texts expected after the call, since the calculation also rewrites them at the
  // working precision.
  const char* usl_after;
  const char* lsl_after;
};

// The inputs of the capability indices, at working precision 3.
core::CarryOver CapabilityState(const char* one_sided, const char* usl, const char* lsl, double mean,
                             double sigma) {
  core::CarryOver carry;
  carry.settings.precision_ind = "3";
  carry.settings.one_sided = one_sided;
  carry.tolerance.usl = usl;
  carry.tolerance.lsl = lsl;
  carry.stats.process_mean = mean;
  carry.stats.standard_deviation = sigma;
  return carry;
}

TEST(CapabilityTest, IndicesByTheOneSidedIndicator) {
  // For limits 9.5 and 10.5, mean 10.1 and sigma 0.1, Cp is 1 / 0.6 = 1.667, the upper index 0.4 /
  // 0.3 = 1.333 and the lower 0.6 / 0.3 = 2. A zero sigma yields zeros instead of a division
  // error. In the last row Cp uses 10.0004: 0.5004 / 0.6 = 0.834, where the rounded limit would
  // give 0.833. The upper index uses 10.000: -0.1 / 0.3 = -0.333.
  const CapabilityCase cases[] = {
      {"B", "10.5", "9.5", 10.1, 0.1, 1.667, 1.333, "10.500", "9.500"},
      {"L", "10.5", "9.5", 10.1, 0.1, 0, 2, "10.500", "9.500"},
      {"U", "10.5", "9.5", 10.1, 0.1, 0, 1.333, "10.500", "9.500"},
      {"b", "10.5", "9.5", 10.1, 0.1, 0, 0, "10.500", "9.500"},
      {"", "10.5", "9.5", 10.1, 0.1, 0, 0, "10.500", "9.500"},
      {"X", "10.5", "9.5", 10.1, 0.1, 0, 0, "10.500", "9.500"},
      {"B", "10.5", "9.5", 10.1, 0, 0, 0, "10.500", "9.500"},
      {"L", "10.5", "9.5", 10.1, 0, 0, 0, "10.500", "9.500"},
      {"B", "10.5", "9.5", 10.0, 0.1, 1.667, 1.667, "10.500", "9.500"},   // CPL = CPU
      {"U", "10.5", "9.5", 10.8, 0.1, 0, -1, "10.500", "9.500"},         // mean above USL
      // Cp from the limits as stored, CPU from the limit at the precision.
      {"B", "10.0004", "9.5", 10.1, 0.1, 0.834, -0.333, "10.000", "9.500"},
  };
  for (const auto& c : cases) {
    core::CarryOver carry = CapabilityState(c.one_sided, c.usl, c.lsl, c.mean, c.sigma);
    carry.stats.cp = 99;  // an earlier parameter's indices never show through
    carry.stats.cpk = 99;
    ComputeCapability(kEnglish, carry);
    EXPECT_DOUBLE_EQ(carry.stats.cp, c.cp) << c.one_sided << " " << c.usl << " " << c.mean;
    EXPECT_DOUBLE_EQ(carry.stats.cpk, c.cpk) << c.one_sided << " " << c.usl << " " << c.mean;
    EXPECT_EQ(carry.tolerance.usl, c.usl_after);
    EXPECT_EQ(carry.tolerance.lsl, c.lsl_after);
  }
}

TEST(CapabilityTest, DecimalCommaLimits) {
  // The limit texts must follow the settings passed to the call, which both read "10,5" and write
  // "10,500" with a comma.
  core::CarryOver carry = CapabilityState("B", "10,5", "9,5", 10.1, 0.1);
  ComputeCapability(kComma, carry);
  EXPECT_DOUBLE_EQ(carry.stats.cp, 1.667);
  EXPECT_DOUBLE_EQ(carry.stats.cpk, 1.333);
  EXPECT_EQ(carry.tolerance.usl, "10,500");
}

TEST(CapabilityTest, AnUnreadableLimitRaises13WithTheEarlierStepsKept) {
  struct Case { const char* one_sided; double sigma; const char* usl; const char* lsl;
                const char* usl_after; const char* lsl_after; };
  // How far the texts are rewritten depends on where the first read happens. "B" with a positive
  // sigma reads both limits for Cp before rewriting either. "L" skips Cp, so the upper limit
  // already reads 10.500 when the lower one fails. A zero sigma skips the indices but not the
  // rewriting.
  const Case cases[] = {
      {"B", 0.1, "abc", "9.5", "abc", "9.5"},     // at Cp, nothing replaced
      {"B", 0.1, "10.5", "", "10.5", ""},
      {"L", 0.1, "10.5", "", "10.500", ""},       // at the precision texts, USL first
      {"U", 0, "", "9.5", "", "9.5"},
  };
  for (const auto& c : cases) {
    core::CarryOver carry = CapabilityState(c.one_sided, c.usl, c.lsl, 10.1, c.sigma);
    // The old indices are not zero, so the zeros below prove they are cleared before a limit is
    // read.
    carry.stats.cp = 5;
    carry.stats.cpk = 5;
    EXPECT_EQ(ErrorOf([&] { ComputeCapability(kEnglish, carry); }), errc::kTypeMismatch);
    EXPECT_EQ(carry.stats.cp, 0);
    EXPECT_EQ(carry.stats.cpk, 0);
    EXPECT_EQ(carry.tolerance.usl, c.usl_after);
    EXPECT_EQ(carry.tolerance.lsl, c.lsl_after);
  }
}

}  // namespace
}  // namespace brenlow::exports

#include "stats/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "brenlow/error.h"
#include "support/error_of.h"

namespace brenlow::stats {
namespace {

using component::WorkingState;

const RegionalSettings kEnglish = RegionalSettings::English();
const RegionalSettings kComma = RegionalSettings::DecimalComma();

using test::ErrorOf;

// ---- standard deviation

TEST(StandardDeviationTest, SampleDeviationOfTheFirstCountValues) {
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
  const std::vector<double> spread = {-1e200, 1e200};
  EXPECT_EQ(ErrorOf([&] { StandardDeviation(three, 0); }), errc::kOverflow);
  EXPECT_EQ(ErrorOf([&] { StandardDeviation({}, 0); }), errc::kOverflow);
  EXPECT_EQ(ErrorOf([&] { StandardDeviation(three, 4); }), errc::kSubscriptOutOfRange);
  EXPECT_EQ(ErrorOf([&] { StandardDeviation(huge, 2); }), errc::kOverflow);
  EXPECT_EQ(ErrorOf([&] { StandardDeviation(spread, 2); }), errc::kOverflow);
}

// ---- moving range

WorkingState MovingRangeState(const char* precision) {
  WorkingState ws;
  ws.s_lclPrecisionInd = precision;
  ws.d_lclRangeMean = -1;
  ws.d_lclProcessMean = -1;
  ws.s_lclUCLXBar = "u";
  ws.s_lclLCLXBar = "l";
  ws.s_lclUCLr = "ur";
  ws.s_lclLCLr = "lr";
  return ws;
}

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
    WorkingState ws = MovingRangeState(c.p);
    ComputeMovingRange(ws, c.values, static_cast<int32_t>(c.values.size()), kEnglish);
    EXPECT_DOUBLE_EQ(ws.d_lclRangeMean, c.mr_bar) << c.values.size();
    EXPECT_DOUBLE_EQ(ws.d_lclProcessMean, c.x_bar) << c.values.size();
    EXPECT_EQ(ws.s_lclUCLXBar, "u");  // no recalculation switch: no limit changes
  }
}

TEST(MovingRangeTest, PrecisionIsReadAnewAtEveryCall) {
  WorkingState ws = MovingRangeState("3");
  const std::vector<double> readings = {5, 7, 4};
  ComputeMovingRange(ws, readings, 3, kEnglish);
  EXPECT_DOUBLE_EQ(ws.d_lclRangeMean, 1.667);
  EXPECT_DOUBLE_EQ(ws.d_lclProcessMean, 5.333);
  ws.s_lclPrecisionInd = "1";
  ComputeMovingRange(ws, readings, 3, kEnglish);
  EXPECT_DOUBLE_EQ(ws.d_lclRangeMean, 1.7);
  EXPECT_DOUBLE_EQ(ws.d_lclProcessMean, 5.3);
}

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
    WorkingState ws = MovingRangeState(c.p);
    EXPECT_EQ(ErrorOf([&] { ComputeMovingRange(ws, three, c.count, kEnglish); }), c.error);
    EXPECT_EQ(ws.d_lclRangeMean, -1);
    EXPECT_EQ(ws.d_lclProcessMean, -1);
  }
}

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
    WorkingState ws = MovingRangeState("2");
    ws.s_lclRepetativeReCalc = "Y";
    ws.l_lclSampleCount = c.samples;
    ws.i_lclHomogenizedCount = c.homogenized;
    ws.i_lclRecalcLimitAfterSamples = c.period;
    ws.f_lclE2 = 2.66f;
    ws.f_lclD4 = 3.267f;
    ws.f_lclD3 = 0.0f;
    const std::vector<double> readings = {5, 7, 4};  // MR bar 1.67, X bar 5.33
    ComputeMovingRange(ws, readings, 3, kComma);
    if (c.stored) {
      EXPECT_EQ(ws.s_lclUCLXBar, "9,77");  // 5.33 + 2.66 x 1.67
      EXPECT_EQ(ws.s_lclLCLXBar, "0,89");
      EXPECT_EQ(ws.s_lclUCLr, "5,46");  // 3.267 x 1.67
      EXPECT_EQ(ws.s_lclLCLr, "0,00");
    } else {
      EXPECT_EQ(ws.s_lclUCLXBar, "u");
      EXPECT_EQ(ws.s_lclLCLr, "lr");
    }
  }
}

TEST(MovingRangeTest, ZeroPeriodUnderRecalculationRaises11AfterTheAverages) {
  WorkingState ws = MovingRangeState("2");
  ws.s_lclRepetativeReCalc = "Y";
  ws.l_lclSampleCount = 10;
  ws.i_lclRecalcLimitAfterSamples = 0;
  const std::vector<double> readings = {5, 7, 4};
  EXPECT_EQ(ErrorOf([&] { ComputeMovingRange(ws, readings, 3, kEnglish); }),
            errc::kDivisionByZero);
  EXPECT_DOUBLE_EQ(ws.d_lclRangeMean, 1.67);
  EXPECT_DOUBLE_EQ(ws.d_lclProcessMean, 5.33);
  EXPECT_EQ(ws.s_lclUCLXBar, "u");
  EXPECT_EQ(ws.s_lclUCLr, "ur");
  ws.s_lclRepetativeReCalc = "y";  // the switch is compared exactly
  EXPECT_NO_THROW(ComputeMovingRange(ws, readings, 3, kEnglish));
}

TEST(RecalculationBoundaryTest, RemainderOfKByThePeriod) {
  struct Case { int32_t k; int32_t period; int32_t expected; };  // 1 true, 0 false, else error
  const Case cases[] = {
      {10, 5, 1}, {12, 5, 0}, {0, 5, 1}, {-10, 5, 1}, {-3, 5, 0}, {7, -7, 1},
      {std::numeric_limits<int32_t>::min(), -1, 1}, {5, 0, errc::kDivisionByZero},
  };
  for (const auto& c : cases) {
    WorkingState ws;
    ws.l_lclSampleCount = c.k;
    ws.i_lclRecalcLimitAfterSamples = c.period;
    int32_t got = 0;
    const int32_t err = ErrorOf([&] { got = AtRecalculationBoundary(ws) ? 1 : 0; });
    EXPECT_EQ(err != 0 ? err : got, c.expected) << c.k << " % " << c.period;
  }
}

// ---- X-bar limits

TEST(XBarLimitsTest, CentreLinePlusAndMinusA2TimesRBar) {
  struct Case { double mean; double a2; double r_bar; const char* p; const RegionalSettings* r;
                const char* ucl; const char* lcl; };
  const Case cases[] = {
      {74.00118, 0.577, 0.02276, "3", &kEnglish, "74.014", "73.988"},
      {74.00118, 0.577, 0.02276, "5", &kComma, "74,01431", "73,98805"},
      {-1500.25, 0.5, 1, "3", &kEnglish, "-1499.750", "-1500.750"},
      {10, 0, 0, "2", &kEnglish, "10.00", "10.00"},
  };
  for (const auto& c : cases) {
    WorkingState ws;
    ws.l_lclSampleCount = 25;
    ws.d_lclProcessMean = c.mean;
    ws.d_lclA2 = c.a2;
    ws.d_lclRangeMean = c.r_bar;
    ws.s_lclPrecisionInd = c.p;
    ComputeXBarLimits(ws, *c.r);
    EXPECT_EQ(ws.s_lclUCLXBar, c.ucl);
    EXPECT_EQ(ws.s_lclLCLXBar, c.lcl);
  }
}

TEST(XBarLimitsTest, NoSamplesLeaveTheLimitsAndABadPrecisionLeavesTheOrdinaryText) {
  WorkingState ws;
  ws.s_lclUCLXBar = "loaded";
  ws.s_lclLCLXBar = "loaded";
  ws.s_lclPrecisionInd = "3";
  ws.l_lclSampleCount = 4;
  ws.i_lclHomogenizedCount = 4;
  ComputeXBarLimits(ws, kEnglish);
  EXPECT_EQ(ws.s_lclUCLXBar, "loaded");

  ws.i_lclHomogenizedCount = 0;
  ws.d_lclProcessMean = 74.00118;
  ws.d_lclA2 = 0.577;
  ws.d_lclRangeMean = 0.02276;
  ws.s_lclPrecisionInd = "";
  EXPECT_EQ(ErrorOf([&] { ComputeXBarLimits(ws, kEnglish); }), errc::kTypeMismatch);
  EXPECT_EQ(ws.s_lclUCLXBar, "74.01431252");
  EXPECT_EQ(ws.s_lclLCLXBar, "loaded");
}

// ---- capability

struct CapabilityCase {
  const char* one_sided;
  const char* usl;
  const char* lsl;
  double mean;
  double sigma;
  double cp;
  double cpk;
  const char* usl_after;
  const char* lsl_after;
};

// The inputs of the capability indices, at working precision 3.
WorkingState CapabilityState(const char* one_sided, const char* usl, const char* lsl, double mean,
                             double sigma) {
  WorkingState ws;
  ws.s_lclPrecisionInd = "3";
  ws.s_lclOneSidedInd = one_sided;
  ws.s_lclUSLValue = usl;
  ws.s_lclLSLValue = lsl;
  ws.d_lclProcessMean = mean;
  ws.d_lclStandardDeviation = sigma;
  return ws;
}

TEST(CapabilityTest, IndicesByTheOneSidedIndicator) {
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
    WorkingState ws = CapabilityState(c.one_sided, c.usl, c.lsl, c.mean, c.sigma);
    ws.d_lclCp = 99;  // an earlier parameter's indices never show through
    ws.d_lclCpk = 99;
    ComputeCapability(ws, kEnglish);
    EXPECT_DOUBLE_EQ(ws.d_lclCp, c.cp) << c.one_sided << " " << c.usl << " " << c.mean;
    EXPECT_DOUBLE_EQ(ws.d_lclCpk, c.cpk) << c.one_sided << " " << c.usl << " " << c.mean;
    EXPECT_EQ(ws.s_lclUSLValue, c.usl_after);
    EXPECT_EQ(ws.s_lclLSLValue, c.lsl_after);
  }
}

TEST(CapabilityTest, DecimalCommaLimits) {
  WorkingState ws = CapabilityState("B", "10,5", "9,5", 10.1, 0.1);
  ComputeCapability(ws, kComma);
  EXPECT_DOUBLE_EQ(ws.d_lclCp, 1.667);
  EXPECT_DOUBLE_EQ(ws.d_lclCpk, 1.333);
  EXPECT_EQ(ws.s_lclUSLValue, "10,500");
}

TEST(CapabilityTest, AnUnreadableLimitRaises13WithTheEarlierStepsKept) {
  struct Case { const char* one_sided; double sigma; const char* usl; const char* lsl;
                const char* usl_after; const char* lsl_after; };
  const Case cases[] = {
      {"B", 0.1, "abc", "9.5", "abc", "9.5"},     // at Cp, nothing replaced
      {"B", 0.1, "10.5", "", "10.5", ""},
      {"L", 0.1, "10.5", "", "10.500", ""},       // at the precision texts, USL first
      {"U", 0, "", "9.5", "", "9.5"},
  };
  for (const auto& c : cases) {
    WorkingState ws = CapabilityState(c.one_sided, c.usl, c.lsl, 10.1, c.sigma);
    ws.d_lclCp = 5;
    ws.d_lclCpk = 5;
    EXPECT_EQ(ErrorOf([&] { ComputeCapability(ws, kEnglish); }), errc::kTypeMismatch);
    EXPECT_EQ(ws.d_lclCp, 0);
    EXPECT_EQ(ws.d_lclCpk, 0);
    EXPECT_EQ(ws.s_lclUSLValue, c.usl_after);
    EXPECT_EQ(ws.s_lclLSLValue, c.lsl_after);
  }
}

// ---- angle text

TEST(DegreesMinutesTest, AngleText) {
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

// The second phase of the control limit load, through the real sums and
// factors queries on a fresh database of each backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brenlow/error.h"
#include "exports/recording_trap.h"
#include "statistics.h"
#include "stats/stats.h"
#include "support/backends.h"
#include "support/piston_rings.h"
#include "value/convert.h"

namespace brenlow::exports {
namespace {

using exports_test::RecordingTrap;

const RegionalSettings kEnglish = RegionalSettings::English();
const RegionalSettings kComma = RegionalSettings::DecimalComma();
constexpr int32_t kJob = 1001;

struct Sample {
  int32_t no;
  double xbar;
  double range;
  double sd;
  std::optional<std::string> mark;  // HomogenizationInd; nullopt is null
};

class ControlLimitsTest : public ::testing::TestWithParam<test::Backend> {
 protected:
  void SetUp() override { Fresh(); }

  // A new database and carry-over; the loops over cases start each case
  // with one. False when the backend is not available (the test is skipped).
  bool Fresh() {
    carry_ = core::CarryOver{};
    request_ = core::ExportRequest{};
    trap_.caught.clear();
    database_ = test::DatabaseOrSkip(GetParam());
    if (!database_) return false;
    db_ = std::make_shared<db::Connection>();
    db_->Open(database_->connection_string());
    carry_.settings.part_para_code = " P1 ";  // trimmed by the sums query
    carry_.settings.precision_ind = "5";
    request_.job_serial_no = std::to_string(kJob);
    request_.from_sample_no = 1;
    request_.to_sample_no = 1000;
    carry_.settings.cent_percent = "N";
    carry_.settings.repetitive_recalc = "Y";
    carry_.settings.recalc_period = 5;
    carry_.current.ucl_xbar = "ux";
    carry_.current.lcl_xbar = "lx";
    carry_.current.ucl_r = "ur";
    carry_.current.lcl_r = "lr";
    carry_.current.ucl_s = "us";
    carry_.current.lcl_s = "ls";
    return true;
  }

  void Insert(const std::vector<Sample>& samples, const char* part = "P1") {
    for (const auto& s : samples) {
      const std::array<Value, 7> row = {Value(int64_t{kJob}), Value(part), Value(int64_t{s.no}),
                                        Value(s.xbar), Value(s.range), Value(s.sd),
                                        s.mark ? Value(*s.mark) : Value()};
      db_->Execute(
          "INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, XBAR, SampleRange,"
          " StdDeviation, HomogenizationInd) VALUES (?, ?, ?, ?, ?, ?, ?)",
          row);
    }
  }

  // Runs the phase as a row does, with ComputeXBarLimits behind its own
  // trap: an error there is recorded and the phase goes on.
  int32_t Run(int32_t sample_size = 5, const RegionalSettings& r = kEnglish) {
    queries::ControlParameterLoad load;
    load.job_serial_no = kJob;
    load.sample_size = sample_size;
    trap_.caught.clear();
    try {
      queries::JobReads reads(*db_, request_, ExportKind::kControlChart, r);
      ComputeControlLimits(StatisticsContext{request_, reads, trap_, r}, load, carry_);
    } catch (const Error& e) {
      return e.number();
    }
    return 0;
  }

  // The X-bar limits were recalculated: they no longer hold what the test
  // loaded.
  bool XBarRecalculated() const { return carry_.current.ucl_xbar != "ux"; }
  int32_t XBarError() const {
    for (const auto& c : trap_.caught) {
      if (c.operation == "ComputeXBarLimits") return c.number;
    }
    return 0;
  }

  void ExpectLimits(const char* ux, const char* lx, const char* ur, const char* lr, const char* us,
                    const char* ls) {
    EXPECT_EQ(carry_.current.ucl_xbar, ux);
    EXPECT_EQ(carry_.current.lcl_xbar, lx);
    EXPECT_EQ(carry_.current.ucl_r, ur);
    EXPECT_EQ(carry_.current.lcl_r, lr);
    EXPECT_EQ(carry_.current.ucl_s, us);
    EXPECT_EQ(carry_.current.lcl_s, ls);
  }

  std::unique_ptr<test::TestDatabase> database_;
  std::shared_ptr<db::Connection> db_;
  core::ExportRequest request_;
  core::CarryOver carry_;
  RecordingTrap trap_;
};

// Each sample's mean, range and standard deviation from its readings.
std::vector<Sample> PistonRingTrialSamples() {
  std::vector<Sample> out;
  for (const auto& [no, values] : test::PistonRingTrialReadings()) {
    double sum = 0;
    for (double v : values) sum += v;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    out.push_back({no, sum / static_cast<double>(values.size()), *hi - *lo,
                   stats::StandardDeviation(values, static_cast<int32_t>(values.size())), "N"});
  }
  return out;
}

TEST_P(ControlLimitsTest, PistonRingTrialSamples) {
  const std::vector<Sample> samples = PistonRingTrialSamples();
  ASSERT_EQ(samples.size(), 25u);
  Insert(samples);
  carry_.counts.samples = 25;
  carry_.settings.precision_ind = "6";  // finer than the data: the sums are not cut
  ASSERT_EQ(Run(), 0);
  // The published figures are given to five decimals (the readings' own
  // X double bar is 74.001176).
  EXPECT_NEAR(carry_.stats.process_mean, 74.00118, 5e-6);
  EXPECT_NEAR(carry_.stats.range_mean, 0.02276, 1e-12);
  EXPECT_DOUBLE_EQ(carry_.factors.a2, 0.577);
  EXPECT_EQ(carry_.factors.d4, 2.114f);
  EXPECT_EQ(carry_.factors.d3, 0.0f);
  EXPECT_EQ(carry_.factors.b4, 2.089f);
  EXPECT_EQ(carry_.factors.e2, 1.290f);
  EXPECT_EQ(carry_.factors.d2, 2.326f);
  EXPECT_TRUE(XBarRecalculated());
  EXPECT_EQ(carry_.current.ucl_xbar, "74.014309");
  EXPECT_EQ(carry_.current.lcl_xbar, "73.988043");
  EXPECT_EQ(carry_.current.ucl_r, "0.048115");
  EXPECT_EQ(carry_.current.lcl_r, "0.000000");
  EXPECT_NEAR(ParseNumber(carry_.current.ucl_xbar, kEnglish), 74.01431, 1e-5);
  EXPECT_NEAR(ParseNumber(carry_.current.lcl_xbar, kEnglish), 73.98805, 1e-5);
  EXPECT_NEAR(ParseNumber(carry_.current.ucl_r, kEnglish), 0.04811, 1e-5);
  EXPECT_NEAR(carry_.sums.std_dev, 0.0094, 0.0002);
  EXPECT_NEAR(ParseNumber(carry_.current.ucl_s, kEnglish), 2.089 * carry_.sums.std_dev, 1e-6);
  EXPECT_EQ(carry_.current.lcl_s, "0.000000");
}

TEST_P(ControlLimitsTest, SumsTakeSamplesMarkedNOrNullInTheRange) {
  Insert({{1, 10, 1, 0.5, "N"},
          {2, 20, 2, 0.5, std::nullopt},
          {3, 1000, 100, 50, "Y"},
          {4, 1000, 100, 50, "X"},
          {5, 1000, 100, 50, "n"},
          {6, 1000, 100, 50, "N"}});
  Insert({{1, 5000, 500, 50, "N"}}, "P2");
  request_.to_sample_no = 5;
  carry_.counts.samples = 3;  // k: the X sample counts but adds nothing
  carry_.settings.cent_percent = "Y";
  ASSERT_EQ(Run(), 0);
  if (GetParam() == test::Backend::kMariaDb) {
    // MariaDB compares texts under its default collation, without regard
    // to case: there the "n" mark is an "N" and its sample is taken.
    EXPECT_DOUBLE_EQ(carry_.sums.xbar, 1030);
    EXPECT_DOUBLE_EQ(carry_.sums.range, 103);
    EXPECT_DOUBLE_EQ(carry_.sums.std_dev, 17);
    return;
  }
  EXPECT_DOUBLE_EQ(carry_.sums.xbar, 30);
  EXPECT_DOUBLE_EQ(carry_.sums.range, 3);
  EXPECT_DOUBLE_EQ(carry_.stats.process_mean, 10);
  EXPECT_DOUBLE_EQ(carry_.stats.range_mean, 1);
  EXPECT_DOUBLE_EQ(carry_.sums.std_dev, 0.33333);
}

TEST_P(ControlLimitsTest, OnlyUnderSamplingInspectionDoTheLimitsChange) {
  for (const char* inspection : {"Y", "n", ""}) {
    if (!Fresh()) return;
    Insert({{1, 10, 1, 0.5, "N"}, {2, 12, 3, 0.7, "N"}});
    carry_.counts.samples = 2;
    carry_.settings.recalc_period = 1;
    carry_.settings.cent_percent = inspection;
    ASSERT_EQ(Run(), 0);
    EXPECT_DOUBLE_EQ(carry_.stats.process_mean, 11) << inspection;
    EXPECT_DOUBLE_EQ(carry_.factors.a2, 0.577);
    EXPECT_FALSE(XBarRecalculated());
    ExpectLimits("ux", "lx", "ur", "lr", "us", "ls");
  }
}

TEST_P(ControlLimitsTest, PeriodicRecalculationAtWholeMultiplesOfThePeriod) {
  struct Case { int32_t k; const char* switch_value; bool recalculated; };
  const Case cases[] = {
      {10, "Y", true}, {12, "Y", false}, {10, "y", false}, {10, "N", false},
  };
  for (const auto& c : cases) {
    if (!Fresh()) return;
    std::vector<Sample> samples;
    for (int32_t i = 1; i <= c.k; ++i) samples.push_back({i, 2, 0.5, 0.25, "N"});
    Insert(samples);
    carry_.counts.samples = c.k;
    carry_.settings.repetitive_recalc = c.switch_value;
    carry_.settings.precision_ind = "3";
    ASSERT_EQ(Run(), 0);
    // R bar 0.5, s bar 0.25, X double bar 2; n = 5 factors.
    if (c.recalculated) {
      ExpectLimits("2.289", "1.712", "1.057", "0.000", "0.522", "0.000");
    } else {
      ExpectLimits("ux", "lx", "ur", "lr", "0.522", "0.000");
    }
    EXPECT_EQ(XBarRecalculated(), c.recalculated) << c.k << c.switch_value;
  }
}

TEST_P(ControlLimitsTest, ZeroPeriodRaises11AndLeavesEveryLimit) {
  Insert({{1, 10, 1, 0.5, "N"}, {2, 12, 3, 0.7, "N"}});
  carry_.counts.samples = 2;
  carry_.settings.recalc_period = 0;
  EXPECT_EQ(Run(), errc::kDivisionByZero);
  ExpectLimits("ux", "lx", "ur", "lr", "us", "ls");
  EXPECT_DOUBLE_EQ(carry_.stats.process_mean, 11);  // the averages are already stored
  EXPECT_DOUBLE_EQ(carry_.stats.range_mean, 2);
}

TEST_P(ControlLimitsTest, NoFactorRowLeavesTheComputedLimitsEmpty) {
  Insert({{1, 10, 1, 0.5, "N"}, {2, 12, 3, 0.7, "N"}});
  carry_.counts.samples = 2;
  carry_.settings.recalc_period = 2;
  carry_.settings.precision_ind = "2";
  carry_.factors = {.a2 = 0.5, .d4 = 2.0f, .found = true};  // an earlier row's
  ASSERT_EQ(Run(99), 0);
  EXPECT_FALSE(carry_.factors.found);
  EXPECT_EQ(carry_.factors.a2, 0);
  EXPECT_EQ(carry_.factors.d4, 0);
  ExpectLimits("", "", "", "", "", "");

  ASSERT_EQ(Run(5), 0);
  EXPECT_TRUE(carry_.factors.found);
  EXPECT_EQ(carry_.current.ucl_r, "4.23");
}

TEST_P(ControlLimitsTest, NoTakenSamplesGiveZeroSumsAndKeepTheAverages) {
  Insert({{1, 10, 1, 0.5, "Y"}});
  carry_.counts.samples = 1;
  carry_.counts.homogenized = 1;
  carry_.stats.range_mean = 0.5;
  carry_.stats.process_mean = 7;
  carry_.factors.d4 = 9;  // replaced by the n = 5 row
  carry_.settings.precision_ind = "3";
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(carry_.sums.xbar, 0);
  EXPECT_EQ(carry_.sums.range, 0);
  EXPECT_EQ(carry_.sums.std_dev, 0);
  EXPECT_EQ(carry_.stats.process_mean, 7);
  EXPECT_EQ(carry_.stats.range_mean, 0.5);
  // k = 0 is a whole multiple: the range limits from the kept R bar; the
  // X-bar limits stay as loaded.
  ExpectLimits("ux", "lx", "1.057", "0.000", "0.000", "0.000");
}

TEST_P(ControlLimitsTest, AFailureInTheXBarLimitsStillGivesTheSLimits) {
  Insert({{1, 10, 10, 0.5, "N"}});
  carry_.counts.samples = 1;
  carry_.settings.recalc_period = 1;
  // A2 x R bar beyond the double range: only the X-bar limits overflow.
  db_->Execute("UPDATE StatsConstants SET A2 = 1e308 WHERE SampleSize = 5");
  carry_.settings.precision_ind = "2";
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(XBarError(), errc::kOverflow);
  EXPECT_EQ(carry_.current.ucl_r, "21.14");
  EXPECT_EQ(carry_.current.ucl_s, "1.04");
  EXPECT_EQ(carry_.current.lcl_xbar, "lx");
}

TEST_P(ControlLimitsTest, NegativeAndLargeLimitsUnderADecimalComma) {
  Insert({{1, -1500, 1, 0.5, "N"}, {2, -1500, 1, 0.5, "N"}});
  carry_.counts.samples = 2;
  carry_.settings.recalc_period = 2;
  carry_.settings.precision_ind = "3";
  ASSERT_EQ(Run(5, kComma), 0);
  EXPECT_EQ(carry_.current.ucl_xbar, "-1499,423");
  EXPECT_EQ(carry_.current.lcl_xbar, "-1500,577");
  EXPECT_EQ(carry_.current.ucl_r, "2,114");
}

TEST_P(ControlLimitsTest, AnUnreadablePrecisionEndsThePhaseAtTheFirstRounding) {
  Insert({{1, 10, 1, 0.5, "N"}});
  carry_.counts.samples = 1;
  carry_.sums.xbar = 42;
  carry_.settings.precision_ind = "";
  EXPECT_EQ(Run(), errc::kTypeMismatch);
  EXPECT_EQ(carry_.sums.xbar, 42);
  EXPECT_EQ(carry_.factors.a2, 0);
}

BRENLOW_INSTANTIATE_BACKEND_TEST(ControlLimitsTest);

}  // namespace
}  // namespace brenlow::exports

// The second phase of the control limit load, through the real sums and
// factors queries on a fresh embedded database.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "brenlow/error.h"
#include "platform/value/convert.h"
#include "stats/stats.h"
#include "support/backends.h"

namespace brenlow::stats {
namespace {

using component::WorkingState;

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

  // A new database and working state; the loops over cases start each case
  // with one. False when the backend is not available (the test is skipped).
  bool Fresh() {
    // Drops the connection to the previous database before that database is replaced.
    ws_ = WorkingState{};
    database_ = test::DatabaseOrSkip(GetParam());
    if (!database_) return false;
    ws_.db = std::make_shared<db::Connection>();
    ws_.db->Open(database_->connection_string());
    ws_.s_lclPartParaCode = " P1 ";  // trimmed by the sums query
    ws_.s_lclPrecisionInd = "5";
    ws_.d_lclFromSampleNo = 1;
    ws_.d_lclToSampleNo = 1000;
    // "N" stands for sampling inspection here, and with the "Y" below and a period of 5 the limits
    // are recalculated when the sample count is a multiple of 5. Tests change one of these to
    // switch the recalculation off.
    ws_.s_lclCentPercentInspInd = "N";
    ws_.s_lclRepetativeReCalc = "Y";
    ws_.i_lclRecalcLimitAfterSamples = 5;
    // Texts that no calculation can give, so a limit that was left alone is told from one that was
    // written.
    ws_.s_lclUCLXBar = "ux";
    ws_.s_lclLCLXBar = "lx";
    ws_.s_lclUCLr = "ur";
    ws_.s_lclLCLr = "lr";
    ws_.s_lclUCLs = "us";
    ws_.s_lclLCLs = "ls";
    return true;
  }

  void Insert(const std::vector<Sample>& samples, const char* part = "P1") {
    for (const auto& s : samples) {
      // The values follow the column list of the INSERT below; a sample without a mark is bound as
      // null, which the sums treat differently from marks such as "Y".
      const std::array<Value, 7> row = {Value(int64_t{kJob}), Value(part), Value(int64_t{s.no}),
                                        Value(s.xbar), Value(s.range), Value(s.sd),
                                        s.mark ? Value(*s.mark) : Value()};
      ws_.db->Execute(
          "INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, XBAR, SampleRange,"
          " StdDeviation, HomogenizationInd) VALUES (?, ?, ?, ?, ?, ?, ?)",
          row);
    }
  }

  // Runs the phase as the instance does, with ComputeXBarLimits behind its
  // own trap: an error there is recorded and the phase goes on.
  int32_t Run(int32_t sample_size = 5) {
    queries::ControlParameterLoad load;
    load.job_serial_no = kJob;
    load.sample_size = sample_size;
    // Reset for each run, so a test that runs the phase twice sees the figures of the last run
    // only.
    xbar_calls_ = 0;
    xbar_error_ = 0;
    try {
      ComputeControlLimits(ws_, load, kEnglish, [&] {
        ++xbar_calls_;
        try {
          ComputeXBarLimits(ws_, kEnglish);
        } catch (const Error& e) {
          xbar_error_ = e.number();
        }
      });
    } catch (const Error& e) {
      // An error that gets here has ended the phase. One from the X-bar limits does not: it is
      // caught in the callback and kept in xbar_error_.
      return e.number();
    }
    return 0;
  }

  void ExpectLimits(const char* ux, const char* lx, const char* ur, const char* lr, const char* us,
                    const char* ls) {
    EXPECT_EQ(ws_.s_lclUCLXBar, ux);
    EXPECT_EQ(ws_.s_lclLCLXBar, lx);
    EXPECT_EQ(ws_.s_lclUCLr, ur);
    EXPECT_EQ(ws_.s_lclLCLr, lr);
    EXPECT_EQ(ws_.s_lclUCLs, us);
    EXPECT_EQ(ws_.s_lclLCLs, ls);
  }

  // Declared before ws_ and so destroyed after it: the working state lets go of its connection
  // while the database still exists.
  std::unique_ptr<test::TestDatabase> database_;
  WorkingState ws_;
  int xbar_calls_ = 0;
  int32_t xbar_error_ = 0;
};

// Each sample's mean, range and standard deviation from its readings.
std::vector<Sample> PistonRingTrialSamples() {
  std::ifstream in(std::string(BRENLOW_SOURCE_DIR) + "/db/pistonrings.csv");
  std::string line;
  std::getline(in, line);  // header
  std::map<int32_t, std::vector<double>> readings;
  while (std::getline(in, line)) {
    std::stringstream row(line);
    std::string sample, diameter, trial;
    std::getline(row, sample, ',');
    std::getline(row, diameter, ',');
    std::getline(row, trial, ',');
    // Rows outside the trial are left out. Comparing just the start of the cell accepts a carriage
    // return at the end of the line.
    if (trial.rfind("TRUE", 0) == 0) readings[std::stoi(sample)].push_back(std::stod(diameter));
  }
  std::vector<Sample> out;
  // The map is ordered by sample number, so the samples come out ascending whatever the order of
  // the file.
  for (const auto& [no, values] : readings) {
    double sum = 0;
    for (double v : values) sum += v;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    out.push_back({no, sum / static_cast<double>(values.size()), *hi - *lo,
                   StandardDeviation(values, static_cast<int32_t>(values.size())), "N"});
  }
  return out;
}

TEST_P(ControlLimitsTest, PistonRingTrialSamples) {
  const std::vector<Sample> samples = PistonRingTrialSamples();
  // A file that could not be opened would give no samples, so stop before anything is calculated
  // from them.
  ASSERT_EQ(samples.size(), 25u);
  Insert(samples);
  // The count is given, not taken from the rows. 25 is a multiple of the period 5, so the limits
  // are due for recalculation.
  ws_.l_lclSampleCount = 25;
  ws_.s_lclPrecisionInd = "6";  // finer than the data: the sums are not cut
  ASSERT_EQ(Run(), 0);
  // The published figures are given to five decimals (the readings' own
  // X double bar is 74.001176).
  EXPECT_NEAR(ws_.d_lclProcessMean, 74.00118, 5e-6);
  EXPECT_NEAR(ws_.d_lclRangeMean, 0.02276, 1e-12);
  EXPECT_DOUBLE_EQ(ws_.d_lclA2, 0.577);
  EXPECT_EQ(ws_.f_lclD4, 2.114f);
  EXPECT_EQ(ws_.f_lclD3, 0.0f);
  EXPECT_EQ(ws_.f_lclB4, 2.089f);
  EXPECT_EQ(ws_.f_lclE2, 1.290f);
  EXPECT_EQ(ws_.f_lclD2, 2.326f);
  EXPECT_EQ(xbar_calls_, 1);
  // Mean plus and minus A2 x R bar: 0.577 x 0.02276 = 0.013133, which gives 74.001176 + 0.013133 =
  // 74.014309 and 73.988043 below. The upper range limit is 2.114 x 0.02276 = 0.048115, and the
  // lower one is 0 because D3 is 0.
  EXPECT_EQ(ws_.s_lclUCLXBar, "74.014309");
  EXPECT_EQ(ws_.s_lclLCLXBar, "73.988043");
  EXPECT_EQ(ws_.s_lclUCLr, "0.048115");
  EXPECT_EQ(ws_.s_lclLCLr, "0.000000");
  EXPECT_NEAR(ParseNumber(ws_.s_lclUCLXBar, kEnglish), 74.01431, 1e-5);
  // The published figure, itself rounded, is 0.000007 away from the calculated one, so the
  // tolerance cannot be half of the fifth decimal.
  EXPECT_NEAR(ParseNumber(ws_.s_lclLCLXBar, kEnglish), 73.98805, 1e-5);
  EXPECT_NEAR(ParseNumber(ws_.s_lclUCLr, kEnglish), 0.04811, 1e-5);
  EXPECT_NEAR(ws_.d_lclStdDevMean, 0.0094, 0.0002);
  EXPECT_NEAR(ParseNumber(ws_.s_lclUCLs, kEnglish), 2.089 * ws_.d_lclStdDevMean, 1e-6);
  EXPECT_EQ(ws_.s_lclLCLs, "0.000000");
}

TEST_P(ControlLimitsTest, SumsTakeSamplesMarkedNOrNullInTheRange) {
  Insert({{1, 10, 1, 0.5, "N"},
          {2, 20, 2, 0.5, std::nullopt},
          {3, 1000, 100, 50, "Y"},
          {4, 1000, 100, 50, "X"},
          {5, 1000, 100, 50, "n"},
          {6, 1000, 100, 50, "N"}});
  Insert({{1, 5000, 500, 50, "N"}}, "P2");
  ws_.d_lclToSampleNo = 5;
  ws_.l_lclSampleCount = 3;  // k: the X sample counts but adds nothing
  ws_.s_lclCentPercentInspInd = "Y";
  // Samples 1 and 2 alone are summed: "Y", "X" and the lower-case "n" do not qualify, sample 6 is
  // past the upper bound 5, and the P2 row is another part. That gives 10 + 20 = 30 and 1 + 2 = 3,
  // each divided by k = 3.
  ASSERT_EQ(Run(), 0);
  EXPECT_DOUBLE_EQ(ws_.d_lclSumXBar, 30);
  EXPECT_DOUBLE_EQ(ws_.d_lclSumRange, 3);
  EXPECT_DOUBLE_EQ(ws_.d_lclProcessMean, 10);
  EXPECT_DOUBLE_EQ(ws_.d_lclRangeMean, 1);
  // (0.5 + 0.5) / 3, kept to the five decimals of the precision set in Fresh.
  EXPECT_DOUBLE_EQ(ws_.d_lclStdDevMean, 0.33333);
}

TEST_P(ControlLimitsTest, OnlyUnderSamplingInspectionDoTheLimitsChange) {
  for (const char* inspection : {"Y", "n", ""}) {
    // The skip is already recorded when there is no database; go no further, since ws_ has no
    // connection.
    if (!Fresh()) return;
    Insert({{1, 10, 1, 0.5, "N"}, {2, 12, 3, 0.7, "N"}});
    ws_.l_lclSampleCount = 2;
    // With a period of 1 every count is due, so the inspection value is the one thing holding the
    // limits back.
    ws_.i_lclRecalcLimitAfterSamples = 1;
    ws_.s_lclCentPercentInspInd = inspection;
    ASSERT_EQ(Run(), 0);
    EXPECT_DOUBLE_EQ(ws_.d_lclProcessMean, 11) << inspection;
    EXPECT_DOUBLE_EQ(ws_.d_lclA2, 0.577);
    EXPECT_EQ(xbar_calls_, 0);
    ExpectLimits("ux", "lx", "ur", "lr", "us", "ls");
  }
}

TEST_P(ControlLimitsTest, PeriodicRecalculationAtWholeMultiplesOfThePeriod) {
  struct Case { int32_t k; const char* switch_value; bool recalculated; };
  // The period is 5: 10 is a whole multiple and 12 is not. The switch has to be exactly "Y"; a
  // lower-case "y" works like "N".
  const Case cases[] = {
      {10, "Y", true}, {12, "Y", false}, {10, "y", false}, {10, "N", false},
  };
  for (const auto& c : cases) {
    if (!Fresh()) return;
    std::vector<Sample> samples;
    for (int32_t i = 1; i <= c.k; ++i) samples.push_back({i, 2, 0.5, 0.25, "N"});
    Insert(samples);
    ws_.l_lclSampleCount = c.k;
    ws_.s_lclRepetativeReCalc = c.switch_value;
    ws_.s_lclPrecisionInd = "3";
    ASSERT_EQ(Run(), 0);
    // R bar 0.5, s bar 0.25, X double bar 2; n = 5 factors.
    if (c.recalculated) {
      // 2 + 0.577 x 0.5 = 2.2885 and 2 - 0.2885 = 1.7115 both lie halfway and are expected rounded
      // up. The others are 2.114 x 0.5 = 1.057 and 2.089 x 0.25 = 0.52225, cut to 0.522.
      ExpectLimits("2.289", "1.712", "1.057", "0.000", "0.522", "0.000");
    } else {
      // The s limits depend on neither the period nor the switch, so they are new here as well.
      ExpectLimits("ux", "lx", "ur", "lr", "0.522", "0.000");
    }
    EXPECT_EQ(xbar_calls_, c.recalculated ? 1 : 0) << c.k << c.switch_value;
  }
}

TEST_P(ControlLimitsTest, ZeroPeriodRaises11AndLeavesEveryLimit) {
  Insert({{1, 10, 1, 0.5, "N"}, {2, 12, 3, 0.7, "N"}});
  ws_.l_lclSampleCount = 2;
  ws_.i_lclRecalcLimitAfterSamples = 0;
  // The averages are stored before the sample count is divided by the period, and the s limits
  // come after it, so the error leaves even those as loaded.
  EXPECT_EQ(Run(), errc::kDivisionByZero);
  ExpectLimits("ux", "lx", "ur", "lr", "us", "ls");
  EXPECT_DOUBLE_EQ(ws_.d_lclProcessMean, 11);  // the averages are already stored
  EXPECT_DOUBLE_EQ(ws_.d_lclRangeMean, 2);
}

TEST_P(ControlLimitsTest, NoFactorRowKeepsThePreviousFactors) {
  Insert({{1, 10, 1, 0.5, "N"}, {2, 12, 3, 0.7, "N"}});
  ws_.l_lclSampleCount = 2;
  ws_.i_lclRecalcLimitAfterSamples = 2;
  ws_.s_lclPrecisionInd = "2";
  ASSERT_EQ(Run(99), 0);
  EXPECT_EQ(ws_.d_lclA2, 0);
  // The factors of a fresh working state are 0, so both X-bar limits fall on the mean 11 and the
  // others become 0.
  ExpectLimits("11.00", "11.00", "0.00", "0.00", "0.00", "0.00");

  // The same state is run again, with factors as an earlier load might have left them: 11 + 0.5 x
  // 2 = 12 and 2.0 x 2 = 4.
  ws_.d_lclA2 = 0.5;
  ws_.f_lclD4 = 2.0f;
  ASSERT_EQ(Run(99), 0);
  EXPECT_EQ(ws_.s_lclUCLXBar, "12.00");
  EXPECT_EQ(ws_.s_lclUCLr, "4.00");
}

TEST_P(ControlLimitsTest, NoTakenSamplesGiveZeroSumsAndKeepTheAverages) {
  Insert({{1, 10, 1, 0.5, "Y"}});
  ws_.l_lclSampleCount = 1;
  // Taken off the sample count of 1, this leaves k = 0. The averages set below are nonzero so that
  // keeping them can be told from writing 0.
  ws_.i_lclHomogenizedCount = 1;
  ws_.d_lclRangeMean = 0.5;
  ws_.d_lclProcessMean = 7;
  ws_.f_lclD4 = 9;  // replaced by the n = 5 row
  ws_.s_lclPrecisionInd = "3";
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(ws_.d_lclSumXBar, 0);
  EXPECT_EQ(ws_.d_lclSumRange, 0);
  EXPECT_EQ(ws_.d_lclStdDevMean, 0);
  EXPECT_EQ(ws_.d_lclProcessMean, 7);
  EXPECT_EQ(ws_.d_lclRangeMean, 0.5);
  // k = 0 is a whole multiple: the range limits from the kept R bar; the
  // X-bar limits stay as loaded.
  ExpectLimits("ux", "lx", "1.057", "0.000", "0.000", "0.000");
}

TEST_P(ControlLimitsTest, AFailureInTheXBarLimitsStillGivesTheSLimits) {
  Insert({{1, 10, 10, 0.5, "N"}});
  ws_.l_lclSampleCount = 1;
  ws_.i_lclRecalcLimitAfterSamples = 1;
  // A2 x R bar beyond the double range: only the X-bar limits overflow.
  ws_.db->Execute("UPDATE StatsConstants SET A2 = 1e308 WHERE SampleSize = 5");
  ws_.s_lclPrecisionInd = "2";
  ASSERT_EQ(Run(), 0);
  // R bar is 10, so A2 x R bar would be 1e309, while the largest double is about 1.8e308. The
  // range limit 2.114 x 10 = 21.14 and the s limit 2.089 x 0.5 = 1.0445 are still written.
  EXPECT_EQ(xbar_error_, errc::kOverflow);
  EXPECT_EQ(ws_.s_lclUCLr, "21.14");
  EXPECT_EQ(ws_.s_lclUCLs, "1.04");
  EXPECT_EQ(ws_.s_lclLCLXBar, "lx");
}

TEST_P(ControlLimitsTest, NegativeAndLargeLimitsUnderADecimalComma) {
  Insert({{1, -1500, 1, 0.5, "N"}, {2, -1500, 1, 0.5, "N"}});
  ws_.l_lclSampleCount = 2;
  ws_.i_lclRecalcLimitAfterSamples = 2;
  ws_.s_lclPrecisionInd = "3";
  queries::ControlParameterLoad load;
  load.job_serial_no = kJob;
  load.sample_size = 5;
  // Called directly because Run is tied to the English settings. Nothing catches an error in this
  // callback, so one would fail the test.
  ComputeControlLimits(ws_, load, kComma, [&] { ComputeXBarLimits(ws_, kComma); });
  // -1500 + 0.577 x 1 = -1499.423, written with a comma for the decimals and no grouping of the
  // thousands.
  EXPECT_EQ(ws_.s_lclUCLXBar, "-1499,423");
  EXPECT_EQ(ws_.s_lclLCLXBar, "-1500,577");
  EXPECT_EQ(ws_.s_lclUCLr, "2,114");
}

TEST_P(ControlLimitsTest, AnUnreadablePrecisionEndsThePhaseAtTheFirstRounding) {
  Insert({{1, 10, 1, 0.5, "N"}});
  ws_.l_lclSampleCount = 1;
  ws_.d_lclSumXBar = 42;
  ws_.s_lclPrecisionInd = "";
  EXPECT_EQ(Run(), errc::kTypeMismatch);
  // The rounding fails before the new sum is stored, so the old one remains; the factors are
  // loaded later, so A2 is still 0.
  EXPECT_EQ(ws_.d_lclSumXBar, 42);
  EXPECT_EQ(ws_.d_lclA2, 0);
}

BRENLOW_INSTANTIATE_BACKEND_TEST(ControlLimitsTest);

}  // namespace
}  // namespace brenlow::stats

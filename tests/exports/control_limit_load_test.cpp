// The control limit load of one row, as the control chart export runs it,
// on a small quality database of each backend.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brenlow/db.h"
#include "brenlow/error.h"
#include "brenlow/regional.h"
#include "exports/recording_trap.h"
#include "statistics.h"
#include "support/backends.h"
#include "support/error_of.h"

namespace brenlow::exports {
namespace {

using exports_test::RecordingTrap;

class ControlLimitLoadTest : public ::testing::TestWithParam<test::Backend> {
 protected:
  void SetUp() override {
    database_ = test::DatabaseOrSkip(GetParam());
    if (!database_) return;
    // A sampling-inspection parameter under periodic recalculation whose
    // samples would give limits other than the stored ones (working
    // precision 3), with a recalculation period of 0.
    database_->RunScript(R"(
      INSERT INTO PartParameter (PartParaCode, PartParaDescription) VALUES ('D1', 'Outer diameter');
      INSERT INTO JobParameter (JobSerialNo, PartParaCode, SampleSize, LSLValue, USLValue,
          LCLXBar, UCLXBar, LCLr, UCLr, LCLs, UCLs, PartParaType, PrecisionInd, OneSidedInd,
          CentPercentInspInd, RepetativeReCalc, RecalcLimitAfterSamples)
        VALUES (7, 'D1', 5, 9.9, 10.1, 9.95, 10.05, 0.01, 0.2, 0.02, 0.15, 'V', 2, 'B', 'N', 'Y', 0);
      INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, XBAR, SampleRange, StdDeviation, HomogenizationInd)
        VALUES (7, 'D1', 1, 10.0, 0.1, 0.05, 'N');
      INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, XBAR, SampleRange, StdDeviation, HomogenizationInd)
        VALUES (7, 'D1', 2, 10.02, 0.3, 0.07, 'N');
    )");
    db_.Open(database_->connection_string());
    row_.job_serial_no = Value(int64_t{7});
    row_.part_para_code = Value("D1");
    request_.job_serial_no = "7";
    request_.from_sample_no = 0;
    request_.to_sample_no = 100;
  }

  // The reads of an export of job 7, made anew for each step run.
  StatisticsContext Context() {
    reads_.emplace(db_, request_, ExportKind::kControlChart, regional_);
    return {request_, *reads_, trap_, regional_};
  }

  void ExpectLimitsAsLoaded() const {
    EXPECT_EQ(carry_.current.ucl_r, "0.2");
    EXPECT_EQ(carry_.current.lcl_r, "0.01");
    EXPECT_EQ(carry_.current.ucl_xbar, "10.05");
    EXPECT_EQ(carry_.current.lcl_xbar, "9.95");
    EXPECT_EQ(carry_.current.ucl_s, "0.15");
    EXPECT_EQ(carry_.current.lcl_s, "0.02");
  }

  std::unique_ptr<test::TestDatabase> database_;
  db::Connection db_;
  core::ExportRequest request_;
  core::ParameterRow row_;
  core::CarryOver carry_;
  RecordingTrap trap_;
  const RegionalSettings regional_ = RegionalSettings::English();
  std::optional<queries::JobReads> reads_;
};
BRENLOW_INSTANTIATE_BACKEND_TEST(ControlLimitLoadTest);

TEST_P(ControlLimitLoadTest, ZeroRecalculationPeriodRaises11AfterTheAveragesAndKeepsTheLoadedLimits) {
  queries::CountSamples(db_, request_, row_, regional_, carry_.counts);
  ASSERT_EQ(carry_.counts.Difference(), 2);
  EXPECT_EQ(test::ErrorOf([&] { LoadControlLimits(Context(), row_, carry_); }), errc::kDivisionByZero);

  // The averages were made before the recalculation test failed ...
  EXPECT_DOUBLE_EQ(carry_.stats.range_mean, 0.2);
  EXPECT_DOUBLE_EQ(carry_.stats.process_mean, 10.01);
  // ... and no limit was recalculated from them.
  ExpectLimitsAsLoaded();
}

TEST_P(ControlLimitLoadTest, TheRowRecordsTheLoadFailureAndStopsAtTheShownLimitsBoundary) {
  const std::vector<double> readings = {10.0, 10.02};
  // The load's own trap takes its 11; the period is tested once more when the
  // sheet takes over the recalculated limits, and that one ends the export.
  EXPECT_EQ(test::ErrorOf([&] { RunStatistics(Context(), row_, readings, 2, carry_); }),
            errc::kDivisionByZero);
  ASSERT_EQ(trap_.caught.size(), 1u);
  EXPECT_EQ(trap_.caught[0].operation, "LoadControlLimits");
  EXPECT_EQ(trap_.caught[0].number, errc::kDivisionByZero);
  EXPECT_DOUBLE_EQ(carry_.stats.process_mean, 10.01);
}

// Sample counts that contradict the readings (none of the row's samples in
// the sample table, as when the tables are read out of step): no statistics,
// so the sheet shows the row as one without readings and the export goes on.
TEST_P(ControlLimitLoadTest, ContradictingSampleCountsGiveNoStatistics) {
  row_.part_para_code = Value("D9");
  carry_.stats.process_mean = 5;
  const std::vector<double> readings = {10.0, 10.02};
  EXPECT_FALSE(RunStatistics(Context(), row_, readings, 2, carry_));
  EXPECT_TRUE(trap_.caught.empty());
  EXPECT_EQ(carry_.counts.Difference(), 0);
  EXPECT_DOUBLE_EQ(carry_.stats.process_mean, 5);  // no load ran
  EXPECT_EQ(carry_.current.ucl_xbar, "");
}

}  // namespace
}  // namespace brenlow::exports

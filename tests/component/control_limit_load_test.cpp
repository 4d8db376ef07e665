// The control limit load run through the instance, as the control chart
// export runs it, on a small SQLite quality database.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brenlow/db.h"
#include "brenlow/error.h"
#include "brenlow/message_box.h"
#include "brenlow/regional.h"
#include "component/instance.h"
#include "support/backends.h"

namespace brenlow {
namespace {

// Runs the load against one inserted parameter whose RecalcLimitAfterSamples is 0, with the
// working state filled by hand in place of an export's earlier steps.
class ControlLimitLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A null database ends the setup here, before the script below would dereference it.
    database_ = test::DatabaseOrSkip(test::Backend::kSqlite);
    if (!database_) return;
    // A sampling-inspection parameter under periodic recalculation whose
    // samples would give limits other than the stored ones (working
    // precision 3).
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
    component::WorkingState& ws = instance_.State();
    ws.db = std::make_shared<db::Connection>();
    ws.db->Open(database_->connection_string());
    // Names the row the load works on: the same job 7 and parameter D1 that the script inserted.
    ws.rsParameter = std::make_shared<db::Recordset>(
        std::vector<std::string>{"JobSerialNo", "PartParaCode"},
        std::vector<Value>{Value(int64_t{7}), Value("D1")});
    // The range 0 to 100 takes in both inserted samples, numbers 1 and 2.
    ws.d_lclFromSampleNo = 0;
    ws.d_lclToSampleNo = 100;
  }

  // Declared before instance_ so that it is destroyed after it: the instance's state holds a
  // connection opened on this database.
  std::unique_ptr<test::TestDatabase> database_;
  std::shared_ptr<RecordingMessageBox> box_ = std::make_shared<RecordingMessageBox>();
  component::Instance instance_{box_, FixedRegional(RegionalSettings::English())};
};

TEST_F(ControlLimitLoadTest, ZeroRecalculationPeriodShowsError11AndKeepsTheLoadedLimits) {
  const component::WorkingState& ws = instance_.State();
  // The count has to come before the load. It gives 2 samples, and testing 2 against a period of 0
  // is the division that fails.
  instance_.CountSamples();
  ASSERT_EQ(ws.SampleCountDifference(), 2);
  instance_.BeginPublicCall();
  instance_.LoadControlLimits();

  ASSERT_EQ(instance_.Errors().size(), 1u);
  const TrappedError& e = instance_.Errors()[0];
  EXPECT_EQ(e.number, errc::kDivisionByZero);
  EXPECT_EQ(e.operation, "LoadControlLimits");
  EXPECT_TRUE(e.shown);
  ASSERT_EQ(box_->boxes().size(), 1u);
  EXPECT_EQ(box_->boxes()[0].title, "Error");
  // The description is taken from the recorded error, so only the frame around it is fixed here:
  // line break, number, two blanks, description, blank, line break.
  EXPECT_EQ(box_->boxes()[0].text, "\r\n11  " + e.description + " \r\n");
  EXPECT_EQ(box_->boxes()[0].style, mbstyle::kOkOnly);

  // The averages were made before the recalculation test failed ...
  EXPECT_DOUBLE_EQ(ws.d_lclRangeMean, 0.2);
  // Both are plain means over the two samples: (0.1 + 0.3) / 2 = 0.2 for the range and (10.0 +
  // 10.02) / 2 = 10.01 for the process.
  EXPECT_DOUBLE_EQ(ws.d_lclProcessMean, 10.01);
  // ... and no limit was recalculated from them.
  EXPECT_EQ(ws.s_lclUCLr, "0.2");
  // The limits are held as text and match the inserted numbers as written. A recalculated limit
  // would differ from them.
  EXPECT_EQ(ws.s_lclLCLr, "0.01");
  EXPECT_EQ(ws.s_lclUCLXBar, "10.05");
  EXPECT_EQ(ws.s_lclLCLXBar, "9.95");
  EXPECT_EQ(ws.s_lclUCLs, "0.15");
  EXPECT_EQ(ws.s_lclLCLs, "0.02");
}

}  // namespace
}  // namespace brenlow

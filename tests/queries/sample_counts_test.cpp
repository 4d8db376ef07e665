#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brenlow/error.h"
#include "queries/query_db.h"

namespace brenlow::queries::testing {
namespace {

class SampleQueriesTest : public QueriesTest {};
BRENLOW_QUERY_BACKENDS(SampleQueriesTest);

TEST_P(SampleQueriesTest, CountSamplesCountsTheRangeAndItsHomogenizedSamples) {
  struct Case {
    const char* name;
    bool history;
    double from, to;
    int32_t total, homogenized;
  };
  // Job 100 D1: samples 0 to 5 marked N, N, null, Y, other, N.
  const std::vector<Case> cases = {
      {"whole range", false, 0, 10, 6, 1},
      {"bounds left at 0", false, 0, 0, 1, 0},
      {"reversed bounds", false, 5, 1, 0, 0},
      {"only the homogenized sample", false, 3, 3, 1, 1},
      {"history tables", true, 0, 10, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandOn("100", "D1", c.history);
    ws_.d_lclFromSampleNo = c.from;
    ws_.d_lclToSampleNo = c.to;
    ws_.l_lclSampleCount = 77;
    ws_.i_lclHomogenizedCount = 88;
    CountSamples(ws_, r_);
    EXPECT_EQ(ws_.l_lclSampleCount, c.total);
    EXPECT_EQ(ws_.i_lclHomogenizedCount, c.homogenized);
  }
}

TEST_P(SampleQueriesTest, HomogenizedCountAboveSixteenBitsIsData) {
  db_->ExecuteScript(
      "INSERT INTO JobParameter (JobSerialNo, PartParaCode, PartParaType) VALUES (700, 'D1', 'V');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40002)"
      " INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, HomogenizationInd)"
      " SELECT 700, 'D1', i, CASE WHEN i <= 40000 THEN 'Y' ELSE 'N' END FROM n;");
  StandOn("700", "D1");
  ws_.d_lclToSampleNo = 1e6;
  CountSamples(ws_, r_);
  EXPECT_EQ(ws_.l_lclSampleCount, 40002);
  EXPECT_EQ(ws_.i_lclHomogenizedCount, 40000);
  EXPECT_EQ(ws_.SampleCountDifference(), 2);
}

TEST_P(SampleQueriesTest, SumsTakeTheSamplesThatTheReadingsTake) {
  struct Case {
    const char* name;
    bool history;
    double from, to;
    double xbar, range, stddev;
  };
  // Marks N, N, null and N count; Y and the other mark do not.
  const std::vector<Case> cases = {
      {"whole range", false, 0, 10, 39, 4, 2},
      {"null mark only", false, 2, 4, 4, 1, 0.5},
      {"history tables", true, 0, 10, 5, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ws_.b_lclHistory = c.history ? component::kTrue : component::kFalse;
    ws_.d_lclFromSampleNo = c.from;
    ws_.d_lclToSampleNo = c.to;
    ws_.s_lclPartParaCode = " D1 ";
    db::Recordset rs = RunSampleSumsQuery(ws_, 100);
    ASSERT_EQ(rs.RecordCount(), 1);
    ASSERT_EQ(rs.FieldCount(), 3);
    EXPECT_DOUBLE_EQ(rs.Fields(0).GetValue().number(), c.xbar);
    EXPECT_DOUBLE_EQ(rs.Fields(1).GetValue().number(), c.range);
    EXPECT_DOUBLE_EQ(rs.Fields(2).GetValue().number(), c.stddev);
  }

  ws_.b_lclHistory = component::kFalse;
  ws_.d_lclFromSampleNo = 3;
  ws_.d_lclToSampleNo = 4;
  db::Recordset none = RunSampleSumsQuery(ws_, 100);
  ASSERT_EQ(none.RecordCount(), 1);
  EXPECT_TRUE(none.Fields(0).GetValue().is_null());
}

TEST_P(SampleQueriesTest, StatsConstantsOfOneSampleSize) {
  db::Recordset rs = RunStatsConstantsQuery(ws_, 50);
  ASSERT_EQ(rs.RecordCount(), 1);
  EXPECT_THAT(LowerNames(rs), ::testing::ElementsAre("a2", "d3", "d4", "d2", "b3", "b4", "e2"));
  EXPECT_DOUBLE_EQ(rs.Fields("A2").GetValue().number(), 0.5);
  EXPECT_DOUBLE_EQ(rs.Fields("D4").GetValue().number(), 1.75);
  EXPECT_DOUBLE_EQ(rs.Fields("B3").GetValue().number(), 0.75);
  EXPECT_TRUE(rs.Fields("E2").GetValue().is_null());
  EXPECT_EQ(RunStatsConstantsQuery(ws_, 49).RecordCount(), 0);
}

}  // namespace
}  // namespace brenlow::queries::testing

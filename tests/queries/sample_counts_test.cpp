/*
 * Checks the three queries behind the control limits: the sample counts, the sums of the sample
 * statistics and the factors for a sample size. CountSamples works on the row chosen by StandOn
 * and writes into carry_.counts, whereas ReadSampleSums is given job and parameter directly and
 * takes the range and the history switch from request_. LoadFactors changes the factors it is
 * handed in place, so the tests fill the targets beforehand to tell a written value from one left
 * alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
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
  // The total takes samples whatever their mark, so the null and the other mark count too; only
  // the Y of sample 3 is homogenized.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandOn("100", "D1", c.history);
    request_.from_sample_no = c.from;
    request_.to_sample_no = c.to;
    // Values no case expects, so that a count which is added to or left unwritten shows up.
    carry_.counts.samples = 77;
    carry_.counts.homogenized = 88;
    CountSamples(*db_, request_, row_, r_, carry_.counts);
    EXPECT_EQ(carry_.counts.samples, c.total);
    EXPECT_EQ(carry_.counts.homogenized, c.homogenized);
  }
}

TEST_P(SampleQueriesTest, HomogenizedCountAboveSixteenBitsIsData) {
  db_->ExecuteScript(
      "INSERT INTO JobParameter (JobSerialNo, PartParaCode, PartParaType) VALUES (700, 'D1', 'V');"
      // Numbered by digits, not by recursion, which MariaDB stops after
      // 1000 rounds; the WITH inside the INSERT, where every backend takes it.
      "INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, HomogenizationInd)"
      " WITH d(i) AS (SELECT 0 UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4"
      " UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 UNION ALL SELECT 9),"
      " n(i) AS (SELECT a.i + 10 * b.i + 100 * c.i + 1000 * e.i + 10000 * f.i FROM d a, d b, d c, d e, d f)"
      " SELECT 700, 'D1', i, CASE WHEN i <= 40000 THEN 'Y' ELSE 'N' END FROM n WHERE i BETWEEN 1 AND 40002;");
  StandOn("700", "D1");
  // The range from SetUp ends at 10 and would hide nearly all of the new samples.
  request_.to_sample_no = 1e6;
  CountSamples(*db_, request_, row_, r_, carry_.counts);
  // The five digits give 0 to 99999, of which 1 to 40002 are kept. Samples up to 40000 are marked
  // Y and the last two N; 40000 is beyond 32767, the largest signed 16-bit value.
  EXPECT_EQ(carry_.counts.samples, 40002);
  EXPECT_EQ(carry_.counts.homogenized, 40000);
  EXPECT_EQ(carry_.counts.Difference(), 2);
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
    // No StandOn here, so the history switch has to be set by hand.
    request_.history = c.history;
    request_.from_sample_no = c.from;
    request_.to_sample_no = c.to;
    const std::optional<SampleSumsRow> sums = ReadSampleSums(*db_, request_, 100, " D1 ");
    ASSERT_TRUE(sums);
    EXPECT_DOUBLE_EQ(sums->xbar.number(), c.xbar);
    EXPECT_DOUBLE_EQ(sums->range.number(), c.range);
    EXPECT_DOUBLE_EQ(sums->std_dev.number(), c.stddev);
  }

  request_.history = false;
  request_.from_sample_no = 3;
  request_.to_sample_no = 4;
  const std::optional<SampleSumsRow> none = ReadSampleSums(*db_, request_, 100, " D1 ");
  // Nothing to sum still gives a row, and its sum is null, not 0.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->xbar.is_null());
}

TEST_P(SampleQueriesTest, FactorsOfOneSampleSize) {
  core::Factors& f = carry_.factors;
  // A value other than 0, so that the check below shows a null column being stored as 0 and not
  // skipped.
  f.e2 = 9;
  LoadFactors(*db_, 50, r_, f);
  EXPECT_DOUBLE_EQ(f.a2, 0.5);
  EXPECT_FLOAT_EQ(f.d4, 1.75f);
  EXPECT_FLOAT_EQ(f.b3, 0.75f);
  EXPECT_EQ(f.e2, 0.0f);  // null
  EXPECT_TRUE(f.found);

  // No row for the size: every factor keeps its value, `found` too.
  f.found = false;
  // Copied after `found` is cleared and before the load. The comparison below is exact, since
  // untouched values must be identical.
  const core::Factors before = f;
  LoadFactors(*db_, 49, r_, f);
  EXPECT_FALSE(f.found);
  // Every listed factor has to come through the load unchanged.
  EXPECT_EQ(std::tie(f.a2, f.d3, f.d4, f.d2, f.b3, f.b4, f.e2),
            std::tie(before.a2, before.d3, before.d4, before.d2, before.b3, before.b4, before.e2));
}

}  // namespace
}  // namespace brenlow::queries::testing

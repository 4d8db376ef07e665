#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "value/convert.h"
#include "queries/query_db.h"

namespace brenlow::queries::testing {
namespace {

class StoredCodeTest : public QueriesTest {};
BRENLOW_QUERY_BACKENDS(StoredCodeTest);

// Job 400's codes hold a quote and a statement that closes a quoted text; every query of a row binds
// them, so each row finds its own readings, samples and details.
TEST_P(StoredCodeTest, CodesWithQuotesAndStatementsAreBoundNotExecuted) {
  struct Expected {
    std::string code;
    int32_t readings;
  };
  const std::vector<Expected> rows = {{"Q'1", 1}, {"';DROP TABLE Job;--", 2}};
  for (const Expected& e : rows) {
    SCOPED_TRACE(e.code);
    StandOn("400", e.code);
    db::Recordset count = RunReadingCountQuery(*db_, request_, row_, r_);
    EXPECT_EQ(ToInt32(count.Fields(0).GetValue(), r_), e.readings);
    db::Recordset list = RunReadingListQuery(*db_, request_, row_, ExportKind::kControlChart, r_);
    EXPECT_EQ(list.RecordCount(), e.readings);
    CountSamples(*db_, request_, row_, r_, carry_.counts);
    EXPECT_EQ(carry_.counts.samples, 1);
    const ControlParameterLoad load = LoadDetail();
    EXPECT_EQ(carry_.settings.part_para_code, e.code);
    EXPECT_EQ(load.job_serial_no, 400);
    EXPECT_TRUE(ReadSampleSums(*db_, request_, load.job_serial_no, carry_.settings.part_para_code));
  }
  db::Recordset readings = Query("SELECT COUNT(*) FROM JobReading");
  EXPECT_EQ(readings.Fields(0).GetValue().number(), 11);
  db::Recordset jobs = Query("SELECT COUNT(*) FROM Job");
  EXPECT_EQ(jobs.Fields(0).GetValue().number(), 5);
}

}  // namespace
}  // namespace brenlow::queries::testing

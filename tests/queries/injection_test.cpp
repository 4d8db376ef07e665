#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/value/convert.h"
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
    db::Recordset count = RunReadingCountQuery(ws_, r_);
    EXPECT_EQ(ToInt32(count.Fields(0).GetValue(), r_), e.readings);
    db::Recordset list = RunReadingListQuery(ws_, ExportKind::kControlChart, r_);
    EXPECT_EQ(list.RecordCount(), e.readings);
    CountSamples(ws_, r_);
    EXPECT_EQ(ws_.l_lclSampleCount, 1);
    const ControlParameterLoad load = LoadControlParameters(ws_, r_);
    EXPECT_EQ(ws_.s_lclPartParaCode, e.code);
    EXPECT_EQ(load.job_serial_no, 400);
    db::Recordset sums = RunSampleSumsQuery(ws_, load.job_serial_no);
    EXPECT_EQ(sums.RecordCount(), 1);
  }
  db::Recordset readings = Query("SELECT COUNT(*) FROM JobReading");
  EXPECT_EQ(readings.Fields(0).GetValue().number(), 11);
  db::Recordset jobs = Query("SELECT COUNT(*) FROM Job");
  EXPECT_EQ(jobs.Fields(0).GetValue().number(), 5);
}

}  // namespace
}  // namespace brenlow::queries::testing

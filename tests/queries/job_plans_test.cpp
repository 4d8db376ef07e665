// The plans SQLite makes for the job-wide reads: each matches the job on the
// key of its table and reads the rows in the order the key keeps them, also
// where statistics tell of a database of few large jobs (as a generated test
// job's ANALYZE does), which otherwise tempt the planner into skip-scanning
// every job and code for the sample range and sorting the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "queries/queries.h"
#include "query_texts.h"
#include "support/backends.h"
#include "value/convert.h"

namespace brenlow::queries::testing {
namespace {

// Two jobs of 250 codes, 20 samples each and 5 readings a sample, in the
// form ANALYZE writes them; ANALYZE sqlite_master has the connection read
// them again.
constexpr const char* kFewLargeJobs = R"(
ANALYZE;
DELETE FROM sqlite_stat1;
INSERT INTO sqlite_stat1 VALUES
  ('JobReading', 'sqlite_autoindex_JobReading_1', '50000 25000 100 5 1'),
  ('HistoryJobReading', 'sqlite_autoindex_HistoryJobReading_1', '50000 25000 100 5 1'),
  ('JobSample', 'sqlite_autoindex_JobSample_1', '10000 5000 20 1'),
  ('HistoryJobSample', 'sqlite_autoindex_HistoryJobSample_1', '10000 5000 20 1'),
  ('JobSample', 'JobSampleByHomogenization', '10000 5000 20 20 1'),
  ('HistoryJobSample', 'HistoryJobSampleByHomogenization', '10000 5000 20 20 1'),
  ('EventRemarks', 'sqlite_autoindex_EventRemarks_1', '1300 650 3 1 1');
ANALYZE sqlite_master;
)";

// The detail column of every line of the text's query plan.
std::vector<std::string> PlanOf(db::Connection& db, const std::string& sql) {
  const Value params[] = {Value(int64_t{4711}), Value(1.0), Value(20.0)};
  db::Recordset plan = db.Execute("EXPLAIN QUERY PLAN " + sql, params);
  std::vector<std::string> lines;
  for (plan.MoveFirst(); !plan.EOF(); plan.MoveNext()) {
    lines.push_back(ToText(plan.Fields("detail").GetValue(), RegionalSettings::English()));
  }
  return lines;
}

TEST(JobPlansTest, JobWideReadsMatchTheJobOnTheKeyAndNeedNoSort) {
  auto database = BRENLOW_TEST_DATABASE(test::Backend::kSqlite);
  if (!database) return;
  database->RunScript(kFewLargeJobs);
  const sql::Serial whole = sql::Serial::kWhole;
  for (bool history : {false, true}) {
    const std::vector<std::pair<const char*, const std::string*>> texts = {
        {"histogram list", &sql::JobReadingList(ExportKind::kHistogram, history, whole)},
        {"control chart list", &sql::JobReadingList(ExportKind::kControlChart, history, whole)},
        {"S chart list", &sql::JobReadingList(ExportKind::kControlChart, history, whole, true)},
        {"reading counts", &sql::JobReadingCounts(history, whole)},
        {"sample counts", &sql::JobSampleCounts(history, whole)},
        {"homogenized counts", &sql::JobHomogenizedSampleCounts(history, whole)},
        {"sample sums", &sql::JobSampleSums(history, whole)},
    };
    for (const auto& [name, text] : texts) {
      SCOPED_TRACE(std::string(name) + (history ? " (history)" : ""));
      const std::vector<std::string> plan = PlanOf(database->connection(), *text);
      ASSERT_FALSE(plan.empty());
      // The outer loop is the first line: the reading or sample table by job.
      EXPECT_NE(plan.front().find("(JobSerialNo=?"), std::string::npos) << plan.front();
      for (const std::string& line : plan) {
        EXPECT_EQ(line.find("ANY("), std::string::npos) << line;
        EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos) << line;
      }
    }
  }
}

}  // namespace
}  // namespace brenlow::queries::testing

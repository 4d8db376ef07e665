/*
 * Checks ListJobs against a small set of jobs that SetUp inserts anew for each test, on each
 * backend. The tests read the live listing, the history listing and the listing after the jobs are
 * deleted, and compare order, looked-up names and counts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "queries/queries.h"
#include "support/backends.h"

namespace brenlow::queries {
namespace {

class JobsTest : public test::BackendTest {
 protected:
  // A skip or fatal failure in the base SetUp only returns from that function, so it is tested
  // here before the script needs a database.
  void SetUp() override {
    test::BackendTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Job 20 goes in before job 7, so insertion order cannot pass for serial number order. Job 7
    // has an unknown part, no customer, no parameters and no readings.
    RunScript(R"(
      INSERT INTO Part (PartNo, PartName) VALUES ('P1', 'Piston ring');
      INSERT INTO Customer (CustomerCode, CustomerName) VALUES ('C1', 'Acme Tools');
      INSERT INTO Job (JobSerialNo, PartNo, OstrelCustomerCode) VALUES (20, 'P1', 'C1');
      INSERT INTO Job (JobSerialNo, PartNo, OstrelCustomerCode) VALUES (7, 'P-unknown', NULL);
      INSERT INTO JobParameter (JobSerialNo, PartParaCode) VALUES (20, 'D1');
      INSERT INTO JobParameter (JobSerialNo, PartParaCode) VALUES (20, 'R1');
      INSERT INTO JobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading) VALUES (20, 'D1', 1, 1, 1.5);
      INSERT INTO JobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading) VALUES (20, 'D1', 1, 2, 1.6);
      INSERT INTO JobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading) VALUES (20, 'R1', 1, 1, 2.5);
      INSERT INTO HistoryJob (JobSerialNo, PartNo, OstrelCustomerCode) VALUES (20, 'P1', 'C1');
      INSERT INTO HistoryJobParameter (JobSerialNo, PartParaCode) VALUES (20, 'D1');
      INSERT INTO HistoryJobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading) VALUES (20, 'D1', 1, 1, 1.5);
    )");
  }
  RegionalSettings r_ = RegionalSettings::English();
};

// Serial numbers are listed as text but ordered as numbers: 7 comes before 20, where text order
// would put "20" first.
TEST_P(JobsTest, LiveJobsBySerialNumberWithTheirCounts) {
  std::vector<JobListing> jobs = ListJobs(connection(), /*history=*/false, r_);
  // Stops the test on a wrong size, before jobs[0] and jobs[1] are indexed.
  ASSERT_EQ(jobs.size(), 2u);
  // A job whose part and customer are not on file is still listed.
  EXPECT_EQ(jobs[0].serial_no, "7");
  // The part number comes from the job itself, so it survives a failed lookup, while the missing
  // name and the null customer code become empty texts.
  EXPECT_EQ(jobs[0].part_no, "P-unknown");
  EXPECT_EQ(jobs[0].part_name, "");
  EXPECT_EQ(jobs[0].customer_code, "");
  EXPECT_EQ(jobs[0].parameter_count, 0);
  EXPECT_EQ(jobs[0].reading_count, 0);

  EXPECT_EQ(jobs[1].serial_no, "20");
  EXPECT_EQ(jobs[1].part_name, "Piston ring");
  EXPECT_EQ(jobs[1].customer_code, "C1");
  EXPECT_EQ(jobs[1].customer_name, "Acme Tools");
  // Two parameters and three readings: neither count multiplied by the other.
  EXPECT_EQ(jobs[1].parameter_count, 2);
  EXPECT_EQ(jobs[1].reading_count, 3);
}

// Serial number 20 exists in both sets of tables, so the counts tell them apart: 1 and 1 here
// against 2 and 3 live.
TEST_P(JobsTest, HistoryListsOnlyTheHistoryTables) {
  std::vector<JobListing> jobs = ListJobs(connection(), /*history=*/true, r_);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].serial_no, "20");
  EXPECT_EQ(jobs[0].parameter_count, 1);
  EXPECT_EQ(jobs[0].reading_count, 1);
}

// The script clears Job alone; parameters and readings without a job row must not bring up an
// entry.
TEST_P(JobsTest, EmptyDatabaseListsNothing) {
  RunScript("DELETE FROM Job");
  EXPECT_TRUE(ListJobs(connection(), false, r_).empty());
}

// A TEST_P body runs only for the parameters its suite is instantiated with.
BRENLOW_INSTANTIATE_BACKEND_TEST(JobsTest);

}  // namespace
}  // namespace brenlow::queries

// Quality database rows written and read back on every backend: each value
// in its own column, unset columns null, the history switch, a sample's
// statistics and readings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brenlow/db.h"
#include "db/quality_rows.h"
#include "support/backends.h"

namespace brenlow::db {
namespace {

using Values = std::vector<Value>;
using Rows = std::vector<Values>;

// Writes quality rows with Insert and reads them back as plain lists of values, so that a value in
// the wrong column shows up as a difference between two lists. Select fetches a whole table
// through the fixture's connection, and the tests compare it with rows spelled out in column
// order, Value() standing for null. The statistics are checked twice: as stored with a sample, and
// straight from StatisticsOf, which needs no database.
class QualityRowsTest : public test::BackendTest {
 protected:
  // Every row of a query, in the order of `order_by`.
  Rows Select(const std::string& table, const std::string& order_by = "1") {
    Rows rows;
    // Table and order are joined into the text because SQL takes no bound parameter for a name, so
    // pass only fixed names. The default "1" sorts by the first column; rows that share it need an
    // explicit order.
    for (Recordset rs = connection().Execute("SELECT * FROM " + table + " ORDER BY " + order_by); !rs.EOF();
         rs.MoveNext()) {
      Values row;
      for (int32_t i = 0; i < rs.FieldCount(); ++i) row.push_back(rs.Fields(i).GetValue());
      rows.push_back(row);
    }
    return rows;
  }
};

const DateTime kMarch1{2024, 3, 1, 0, 0, 0, 0};
const DateTime kMarch4{2024, 3, 4, 0, 0, 0, 0};
// Half past six, so a column that dropped the time of day would not match.
const DateTime kMarch4At6{2024, 3, 4, 6, 30, 0, 0};

TEST_P(QualityRowsTest, LookupRowsKeepEachValueInItsColumn) {
  Connection& db = connection();
  Insert(db, Customer{"C1", "Acme"});
  Insert(db, Part{"PR-1", "Ring", Value()});
  Insert(db, CustomerPart{"C1", "PR-1", "X-9"});
  Insert(db, Process{"P10", "Honing"});
  Insert(db, Machine{"M1", "Hone one"});
  Insert(db, PartParameter{"DIA", Value()});
  Insert(db, WOQapParameter{"WO1", kMarch1, 20, "DIA", 3, "Hourly"});
  Insert(db, EventRemark{7, "DIA", 4, 2, "Y", "Tool change"});
  EXPECT_EQ(Select("Customer"), (Rows{{"C1", "Acme"}}));
  // Value() has to compare equal to a stored null here, unlike NULL = NULL in SQL.
  EXPECT_EQ(Select("Part"), (Rows{{"PR-1", "Ring", Value()}}));
  EXPECT_EQ(Select("CustomerPart"), (Rows{{"C1", "PR-1", "X-9"}}));
  EXPECT_EQ(Select("Process"), (Rows{{"P10", "Honing"}}));
  EXPECT_EQ(Select("Machine"), (Rows{{"M1", "Hone one"}}));
  EXPECT_EQ(Select("PartParameter"), (Rows{{"DIA", Value()}}));
  EXPECT_EQ(Select("WOQapParameter"), (Rows{{"WO1", kMarch1, 20, "DIA", 3, "Hourly"}}));
  EXPECT_EQ(Select("EventRemarks"), (Rows{{7, "DIA", 4, 2, "Y", "Tool change"}}));

  try {
    // DIA was inserted above, so this must throw. The try block, unlike a bare EXPECT_THROW, lets
    // the error number be checked too.
    Insert(db, PartParameter{"DIA", "Again"});
    ADD_FAILURE() << "a second row with the same key was written";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errc::kQueryRejected);
  }
}

TEST_P(QualityRowsTest, JobRowsGoToTheLiveOrTheHistoryTables) {
  Connection& db = connection();
  const Job job{1001, "PR-1", "C1", "WO1", kMarch1, "M1", kMarch4, "R"};
  Insert(db, job);
  Job archived = job;
  archived.job_serial_no = 900;
  archived.job_status = "C";
  // Without the last argument the row goes to the live table, as for the job above. The two jobs
  // differ in serial number and status, so a row in the wrong table is told apart.
  Insert(db, archived, Tables::kHistory);
  EXPECT_EQ(Select("Job"), (Rows{{1001, "PR-1", "C1", "WO1", kMarch1, "M1", kMarch4, "R"}}));
  EXPECT_EQ(Select("HistoryJob"), (Rows{{900, "PR-1", "C1", "WO1", kMarch1, "M1", kMarch4, "C"}}));

  // Every column a value of its own, so that two columns swapped show.
  const JobParameter p{.job_serial_no = 1001, .part_para_code = "DIA", .sample_size = 5,
                       .sub_group_size = 4, .lsl_value = 1.5, .usl_value = 2.5, .nominal_value = 3.5,
                       .lcl_xbar = 4.5, .ucl_xbar = 5.5, .lcl_r = 6.5, .ucl_r = 7.5, .lcl_s = 8.5,
                       .ucl_s = 9.5, .ucl_init_xbar = 10.5, .lcl_init_xbar = 11.5,
                       .ucl_r_init_value = 12.5, .lcl_r_init_value = 13.5, .pp = 14.5, .ppk = 15.5,
                       .cp = 16.5, .cpk = 17.5, .job_start_date = kMarch4, .job_start_time = kMarch4At6,
                       .work_order_no = "WO1", .work_order_date = kMarch1, .qap_process_seq_no = 20,
                       .machine_no = "M1", .part_no = "PR-1", .process_code = "P10",
                       .part_para_type = "V", .precision_ind = 3, .uom_code = "mm", .sample_unit = "Hour",
                       .instrument_no = "MIC-7", .one_sided_ind = "B", .cent_percent_insp_ind = "N",
                       .repetative_recalc = "Y", .recalc_limit_after_samples = 18.5};
  // SELECT * gives the schema's column order.
  const Values stored{1001, "DIA", 5, 4, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5,
                      10.5, 11.5, 12.5, 13.5, 14.5, 15.5, 16.5, 17.5,
                      kMarch4, kMarch4At6, "WO1", kMarch1, 20, "M1", "PR-1", "P10",
                      "V", 3, "mm", "Hour", "MIC-7", "B", "N", "Y", 18.5};
  // The doubles climb from 1.5 to 18.5 in steps of one, so a mismatch names its columns: 12.5
  // where 13.5 is expected points at ucl_r_init_value and lcl_r_init_value.
  Insert(db, p);
  EXPECT_EQ(Select("JobParameter"), Rows{stored});
  EXPECT_TRUE(Select("HistoryJobParameter").empty());

  // Columns left unset are null.
  Insert(db, JobParameter{.job_serial_no = 900, .part_para_code = "DIA"}, Tables::kHistory);
  // One null per column, 38 in all; only the two keys are then filled in.
  Values keys_only(stored.size());
  keys_only[0] = 900;
  keys_only[1] = "DIA";
  EXPECT_EQ(Select("HistoryJobParameter"), Rows{keys_only});
  EXPECT_EQ(Select("JobParameter").size(), 1u);
}

TEST_P(QualityRowsTest, SampleRowCarriesTheStatisticsOfItsReadings) {
  Connection& db = connection();
  Insert(db, JobSample{.job_serial_no = 7, .part_para_code = "DIA", .sample_no = 2,
                       .readings = {1, 6, 3, 2}, .first_reading_serial_no = 11, .shift_code = "B",
                       .homogenization_ind = "N", .sample_date = kMarch4At6, .operator_name = "Ravi"});
  // Given statistics are stored as given; the others are still computed.
  Insert(db, JobSample{.job_serial_no = 7, .part_para_code = "DIA", .sample_no = 3, .readings = {2, 4},
                       .xbar = 9.25, .std_deviation = 0.5});
  // Readings 1, 6, 3, 2 have mean 12 / 4 = 3, range 6 - 1 = 5 and squared deviations 4 + 9 + 0 + 1
  // = 14, divided by n - 1 = 3. For sample 3 only the range is computed, 4 - 2 = 2; its readings
  // alone would give a mean of 3, not 9.25.
  EXPECT_EQ(Select("JobSample", "SampleNo"),
            (Rows{{7, "DIA", 2, 3.0, 5.0, std::sqrt(14.0 / 3), "N", kMarch4At6, "Ravi"},
                  {7, "DIA", 3, 9.25, 2.0, 0.5, Value(), Value(), Value()}}));
  // Readings are numbered on from first_reading_serial_no, 11 to 14 here, or from 1 when it is
  // unset. The shift code is stored with each reading and not in the sample row.
  EXPECT_EQ(Select("JobReading", "SampleNo, ReadingSerialNo"),
            (Rows{{7, "DIA", 2, 11, 1.0, "B"},
                  {7, "DIA", 2, 12, 6.0, "B"},
                  {7, "DIA", 2, 13, 3.0, "B"},
                  {7, "DIA", 2, 14, 2.0, "B"},
                  {7, "DIA", 3, 1, 2.0, Value()},
                  {7, "DIA", 3, 2, 4.0, Value()}}));

  // The same key as a live sample does not clash, as history has its own tables. A single reading
  // gives range and deviation 0, not null.
  Insert(db, JobSample{.job_serial_no = 7, .part_para_code = "DIA", .sample_no = 2, .readings = {5}},
         Tables::kHistory);
  EXPECT_EQ(Select("HistoryJobSample"), (Rows{{7, "DIA", 2, 5.0, 0.0, 0.0, Value(), Value(), Value()}}));
  EXPECT_EQ(Select("HistoryJobReading"), (Rows{{7, "DIA", 2, 1, 5.0, Value()}}));
  EXPECT_EQ(Select("JobSample").size(), 2u);
}

// gtest runs TEST_P cases only for the parameters they are instantiated with; the plain TEST below
// needs none.
BRENLOW_INSTANTIATE_BACKEND_TEST(QualityRowsTest);

TEST(StatisticsOfTest, MeanRangeAndDeviationWithNMinusOne) {
  struct Case {
    std::vector<double> readings;
    SampleStatistics expected;
  };
  // Fewer than two readings give deviation 0, since n - 1 leaves nothing to divide by. The eight
  // readings sum to 40, mean 5, with squared deviations 9 + 1 + 1 + 1 + 0 + 0 + 4 + 16 = 32 over
  // 7; the pair gives 2.25 + 2.25 = 4.5 over 1.
  const Case cases[] = {
      {{}, {0, 0, 0}},
      {{74.5}, {74.5, 0, 0}},
      {{2, 4, 4, 4, 5, 5, 7, 9}, {5, 7, std::sqrt(32.0 / 7)}},
      {{-1.5, 1.5}, {0, 3, std::sqrt(4.5)}},
  };
  for (const Case& c : cases) {
    const SampleStatistics s = StatisticsOf(c.readings);
    // Each case has a different number of readings, so the count is enough to name the one that
    // failed.
    EXPECT_DOUBLE_EQ(s.xbar, c.expected.xbar) << c.readings.size() << " readings";
    EXPECT_DOUBLE_EQ(s.sample_range, c.expected.sample_range) << c.readings.size() << " readings";
    EXPECT_DOUBLE_EQ(s.std_deviation, c.expected.std_deviation) << c.readings.size() << " readings";
  }
}

}  // namespace
}  // namespace brenlow::db

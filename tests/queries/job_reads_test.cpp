// The job-wide reads against the per-parameter queries they replace, row by
// row on the query fixtures, on each backend.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "brenlow/error.h"
#include "queries/job_reads.h"
#include "queries/query_db.h"
#include "value/convert.h"

namespace brenlow::queries::testing {
namespace {

// A result as its column names and every cell, row by row.
std::vector<std::vector<Value>> Cells(db::Recordset rs) {
  std::vector<std::vector<Value>> out;
  std::vector<Value> names;
  for (int32_t c = 0; c < rs.FieldCount(); ++c) names.emplace_back(Lower(rs.FieldName(c)));
  out.push_back(names);
  if (rs.RecordCount() <= 0) return out;
  for (rs.MoveFirst(); !rs.EOF(); rs.MoveNext()) {
    std::vector<Value> row;
    for (int32_t c = 0; c < rs.FieldCount(); ++c) row.push_back(rs.Fields(c).GetValue());
    out.push_back(row);
  }
  return out;
}

// Two results of an aggregate query alike, a double allowed to differ in its
// last bits: a server sums in the order it scans, and MariaDB's grouping
// scans a job's readings in another order than a scan filtered by one
// parameter, so the same readings can sum one rounding apart.
::testing::AssertionResult SameAggregates(const std::vector<std::vector<Value>>& a,
                                          const std::vector<std::vector<Value>>& b) {
  auto alike = [](const Value& x, const Value& y) {
    if (!x.is_double() || !y.is_double()) return x == y;
    return std::abs(x.dbl() - y.dbl()) <= 4 * std::numeric_limits<double>::epsilon() * std::abs(y.dbl());
  };
  bool same = a.size() == b.size();
  for (size_t i = 0; same && i < a.size(); ++i) {
    same = a[i].size() == b[i].size() && std::equal(a[i].begin(), a[i].end(), b[i].begin(), alike);
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << ::testing::PrintToString(a) << " differs from " << ::testing::PrintToString(b);
}

// The error number a read raises, 0 when it raises none.
int32_t ErrorOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

class JobReadsTest : public QueriesTest {
 protected:
  // A connection of its own for a JobReads that lives while the test runs
  // the per-parameter queries on db_: the reads step their reading list on
  // a thread, and a connection serves one thread at a time.
  db::Connection& OwnConnection() {
    own_.push_back(std::make_unique<db::Connection>());
    own_.back()->Open(connection_string());
    return *own_.back();
  }
  std::vector<std::unique_ptr<db::Connection>> own_;

  // Compares every read of row_ through `reads` with its per-parameter query.
  void ExpectSameReads(JobReads& chart, JobReads& histogram) {
    EXPECT_TRUE(SameAggregates(Cells(chart.ReadingCount(row_)), Cells(RunReadingCountQuery(*db_, request_, row_, r_))));
    // Rows repeat in a list only where the remarks join repeats them, in no
    // order the query fixes: compared as sets of rows.
    EXPECT_THAT(Cells(chart.ReadingList(row_)),
                ::testing::UnorderedElementsAreArray(
                    Cells(RunReadingListQuery(*db_, request_, row_, ExportKind::kControlChart, r_))));
    EXPECT_EQ(Cells(histogram.ReadingList(row_)),
              Cells(RunReadingListQuery(*db_, request_, row_, ExportKind::kHistogram, r_)));

    core::SampleCounts job{77, 88}, own{77, 88};
    chart.CountSamples(row_, job);
    CountSamples(*db_, request_, row_, r_, own);
    EXPECT_EQ(std::tie(job.samples, job.homogenized), std::tie(own.samples, own.homogenized));

    EXPECT_EQ(Cells(chart.ControlParameterDetail(row_)), Cells(RunControlParameterQuery(*db_, request_, row_, r_)));

    const int32_t serial = ToInt32(row_.job_serial_no, r_);
    const std::string code = ToText(row_.part_para_code, r_);
    const std::optional<SampleSumsRow> job_sums = chart.SampleSums(serial, code);
    const std::optional<SampleSumsRow> own_sums = ReadSampleSums(*db_, request_, serial, code);
    ASSERT_EQ(job_sums.has_value(), own_sums.has_value());
    if (job_sums) {
      EXPECT_EQ(std::tie(job_sums->xbar, job_sums->range, job_sums->std_dev),
                std::tie(own_sums->xbar, own_sums->range, own_sums->std_dev));
    }
  }
};
BRENLOW_QUERY_BACKENDS(JobReadsTest);

TEST_P(JobReadsTest, EveryRowReadsWhatItsOwnQueriesRead) {
  struct Case {
    const char* name;
    const char* job;
    bool history;
    double from, to;
  };
  // Job 100: sample marks N, N, null, Y, other, N, a reading without a
  // sample row, repeated remarks, a row without partners and a row that
  // comes twice; job 400: codes that break pasted SQL; job 600: attribute,
  // lower-case and null types, absent columns, a row without detail row;
  // 200 and 300: no job row, an unknown customer.
  const std::vector<Case> cases = {
      {"whole range", "100", false, 0, 10},    {"bounds left at 0", "100", false, 0, 0},
      {"reversed bounds", "100", false, 5, 1}, {"only samples marked Y and other", "100", false, 3, 4},
      {"fractional bounds", "100", false, 0.5, 1.5}, {"history tables", "100", true, 0, 10},
      {"quoted codes", "400", false, 0, 10},   {"types and absent columns", "600", false, 0, 10},
      {"no job row", "200", false, 0, 10},     {"unknown customer", "300", false, 0, 10},
      {"bounds past any whole number", "100", false, -1e300, 1e300},
      {"a range past the 32-bit numbers", "100", false, 3e9, 4e9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    request_.from_sample_no = c.from;
    request_.to_sample_no = c.to;
    SelectJob(c.job, ExportKind::kControlChart, c.history);
    JobReads chart(OwnConnection(), request_, ExportKind::kControlChart, r_);
    JobReads histogram(OwnConnection(), request_, ExportKind::kHistogram, r_);
    const ParameterRowReader reader(rows_);
    for (rows_.MoveFirst(); !rows_.EOF(); rows_.MoveNext()) {
      row_ = reader.Read(rows_);
      SCOPED_TRACE(ToText(row_.part_para_code, r_));
      ExpectSameReads(chart, histogram);
    }
  }
}

TEST_P(JobReadsTest, RowValuesAreCheckedAsTheirOwnQueriesCheckThem) {
  request_.job_serial_no = "100";
  JobReads chart(OwnConnection(), request_, ExportKind::kControlChart, r_);
  JobReads histogram(OwnConnection(), request_, ExportKind::kHistogram, r_);
  // Blanks around both values; a serial number held as a double; one of
  // another job (no reading there) read by its own queries.
  for (const auto& [serial, code] : std::vector<std::pair<Value, Value>>{
           {Value("  100 "), Value(" D1  ")}, {Value(100.0), Value("D1")}, {Value(int64_t{100}), Value("R1")}}) {
    UseParameterRow(serial, code);
    ExpectSameReads(chart, histogram);
  }
  UseParameterRow(Value(100.5), Value("D1"));
  EXPECT_EQ(Cells(chart.ReadingList(row_)), Cells(RunReadingListQuery(*db_, request_, row_, ExportKind::kControlChart, r_)));
  EXPECT_TRUE(SameAggregates(Cells(chart.ReadingCount(row_)), Cells(RunReadingCountQuery(*db_, request_, row_, r_))));

  UseParameterRow(Value("one hundred"), Value("D1"));
  EXPECT_EQ(ErrorOf([&] { chart.ReadingCount(row_); }), errc::kTypeMismatch);
  EXPECT_EQ(ErrorOf([&] { chart.ReadingList(row_); }), errc::kTypeMismatch);
  EXPECT_EQ(ErrorOf([&] { chart.ControlParameterDetail(row_); }), errc::kTypeMismatch);
}

TEST_P(JobReadsTest, FactorsOfEverySizeFromOneRead) {
  JobReads reads(*db_, request_, ExportKind::kControlChart, r_);
  for (int32_t size : {2, 5, 25, 49, 50}) {
    SCOPED_TRACE(size);
    core::Factors job{}, own{};
    job.e2 = own.e2 = 9;  // kept without a row
    reads.LoadFactors(size, job);
    LoadFactors(*db_, size, r_, own);
    EXPECT_EQ(std::tie(job.a2, job.d2, job.d3, job.d4, job.b3, job.b4, job.e2, job.found),
              std::tie(own.a2, own.d2, own.d3, own.d4, own.b3, own.b4, own.e2, own.found));
  }
}

TEST_P(JobReadsTest, StatementsPerJobDoNotGrowWithItsRows) {
  // Every read of every row, the rows twice over (so that a repeated row
  // is served again without a statement of its own).
  auto statements_for = [&](const char* job) {
    SelectJob(job);
    JobReads reads(*db_, request_, ExportKind::kControlChart, r_);
    const int64_t before = db_->StatementsExecuted();
    const ParameterRowReader reader(rows_);
    for (rows_.MoveFirst(); !rows_.EOF(); rows_.MoveNext()) {
      row_ = reader.Read(rows_);
      for (int pass = 0; pass < 2; ++pass) {
        (void)reads.ReadingCount(row_);
        (void)reads.ReadingList(row_);
        reads.CountSamples(row_, carry_.counts);
        (void)reads.ControlParameterDetail(row_);
        (void)reads.SampleSums(ToInt32(row_.job_serial_no, r_), ToText(row_.part_para_code, r_));
        reads.LoadFactors(5, carry_.factors);
      }
    }
    return db_->StatementsExecuted() - before;
  };
  EXPECT_EQ(statements_for("100"), 7);  // 4 rows
  EXPECT_EQ(statements_for("200"), 7);  // 1 row
}

TEST_P(JobReadsTest, AFailedReadIsRaisedAtEveryRowThatNeedsIt) {
  // A column the sample reads need is gone: each row that asks meets the
  // database's refusal, as its own query would; reads that do not need the
  // column go on.
  // SQLite keeps an indexed column; the servers drop the index with it (and
  // MariaDB spells DROP INDEX otherwise).
  if (GetParam() == brenlow::test::Backend::kSqlite) db_->ExecuteScript("DROP INDEX JobSampleByHomogenization");
  db_->ExecuteScript("ALTER TABLE JobSample DROP COLUMN HomogenizationInd");
  SelectJob("100");
  JobReads reads(*db_, request_, ExportKind::kControlChart, r_);
  const ParameterRowReader reader(rows_);
  int32_t rows = 0;
  for (rows_.MoveFirst(); !rows_.EOF(); rows_.MoveNext(), ++rows) {
    row_ = reader.Read(rows_);
    // The total is stored before the homogenized count fails.
    carry_.counts = {77, 88};
    EXPECT_EQ(ErrorOf([&] { reads.CountSamples(row_, carry_.counts); }), db::errc::kQueryRejected);
    EXPECT_EQ(carry_.counts.samples, ToText(row_.part_para_code, r_) == "D1" ? 6 : 0);
    EXPECT_EQ(carry_.counts.homogenized, 88);
    EXPECT_EQ(ErrorOf([&] { reads.ReadingCount(row_); }), db::errc::kQueryRejected);
    EXPECT_EQ(ErrorOf([&] { reads.ReadingList(row_); }), db::errc::kQueryRejected);
    EXPECT_EQ(ErrorOf([&] { reads.ControlParameterDetail(row_); }), 0);
  }
  EXPECT_EQ(rows, 4);
}

TEST_P(JobReadsTest, AValueThatCannotConvertFailsItsRowOnly) {
  db_->ExecuteScript("UPDATE JobParameter SET SampleSize = 40000 WHERE JobSerialNo = 100 AND PartParaCode = 'R1'");
  SelectJob("100");
  JobReads reads(*db_, request_, ExportKind::kControlChart, r_);
  const ParameterRowReader reader(rows_);
  std::vector<std::pair<std::string, int32_t>> loads;
  for (rows_.MoveFirst(); !rows_.EOF(); rows_.MoveNext()) {
    row_ = reader.Read(rows_);
    const db::Recordset detail = reads.ControlParameterDetail(row_);
    loads.emplace_back(ToText(row_.part_para_code, r_), ErrorOf([&] {
                         LoadControlParameters(detail, row_, r_, carry_.settings, carry_.current, carry_.tolerance);
                       }));
  }
  // D2 has no detail row and loads nothing.
  EXPECT_THAT(loads, ::testing::UnorderedElementsAre(std::pair<std::string, int32_t>{"D1", 0},
                                                     std::pair<std::string, int32_t>{"D2", 0},
                                                     std::pair<std::string, int32_t>{"R1", errc::kOverflow},
                                                     std::pair<std::string, int32_t>{"R1", errc::kOverflow}));
}

}  // namespace
}  // namespace brenlow::queries::testing

/*
 * Checks which readings the count query and the two list queries take from the fixture job, and in
 * what order and with which columns they return them. A test first chooses row_ with StandOn or
 * UseParameterRow and may then narrow the sample range in request_; ReadingCount and Readings run
 * the queries on that shared state. The count and the histogram list must agree, while the control
 * chart list may be longer.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brenlow/error.h"
#include "value/convert.h"
#include "queries/query_db.h"

namespace brenlow::queries::testing {
namespace {

using ::testing::DoubleNear;
using ::testing::ElementsAre;
using ::testing::Pointwise;
using ::testing::UnorderedElementsAre;

class ReadingQueriesTest : public QueriesTest {
 protected:
  // Runs on the current request_ and row_, so a row must have been chosen first. The query is
  // expected to give a single row even when nothing is counted, which is why zero is read from a
  // field and not from an empty result.
  int32_t ReadingCount() {
    db::Recordset rs = RunReadingCountQuery(*db_, request_, row_, r_);
    EXPECT_EQ(rs.RecordCount(), 1);
    return ToInt32(rs.Fields(0).GetValue(), r_);
  }
  std::vector<double> Readings(ExportKind kind) {
    db::Recordset rs = RunReadingListQuery(*db_, request_, row_, kind, r_);
    return NumberColumn(rs, "Reading");
  }
};
BRENLOW_QUERY_BACKENDS(ReadingQueriesTest);

// Job 100 D1 has samples 0 to 5 marked N, N, null, Y, other, N, and a
// reading in sample 6 that has no sample row.
TEST_P(ReadingQueriesTest, CountAndListsFollowRangeMarksAndHistory) {
  struct Case {
    const char* name;
    bool history;
    double from, to;
    std::vector<double> counted;  // also the histogram list
    std::vector<double> charted;
  };
  // The control chart list has two entries more over the whole range: 10.5 comes twice, once for
  // each of the two remarks on sample 5, and 10.6 belongs to sample 6, which has no sample row.
  // The bounds 0.5 and 1.5 are not rounded: sample 1 alone lies between them, with its readings
  // 10.1 and 10.2.
  const std::vector<Case> cases = {
      {"whole range", false, 0, 10, {10.0, 10.1, 10.2, 10.3, 10.5},
       {10.0, 10.1, 10.2, 10.3, 10.5, 10.5, 10.6}},
      {"bounds left at 0", false, 0, 0, {10.0}, {10.0}},
      {"reversed bounds", false, 5, 1, {}, {}},
      {"only samples marked Y and other", false, 3, 4, {}, {}},
      {"fractional bounds", false, 0.5, 1.5, {10.1, 10.2}, {10.1, 10.2}},
      {"history tables", true, 0, 10, {20.1, 20.2, 20.3}, {20.1, 20.2, 20.3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // StandOn also sets request_.history, so the count and the lists below are asked for with the
    // same switch as the parameter row.
    StandOn("100", "D1", c.history);
    request_.from_sample_no = c.from;
    request_.to_sample_no = c.to;
    EXPECT_EQ(ReadingCount(), static_cast<int32_t>(c.counted.size()));
    EXPECT_THAT(Readings(ExportKind::kHistogram), Pointwise(DoubleNear(1e-9), c.counted));
    EXPECT_THAT(Readings(ExportKind::kControlChart), Pointwise(DoubleNear(1e-9), c.charted));
  }
}

TEST_P(ReadingQueriesTest, CountQueryGivesCountThenMean) {
  StandOn("100", "D1");
  db::Recordset rs = RunReadingCountQuery(*db_, request_, row_, r_);
  ASSERT_EQ(rs.FieldCount(), 2);
  EXPECT_EQ(rs.Fields(0).GetValue().number(), 5);
  // The mean of the five counted readings: (10.0 + 10.1 + 10.2 + 10.3 + 10.5) / 5 = 51.1 / 5 =
  // 10.22.
  EXPECT_NEAR(rs.Fields(1).GetValue().number(), 10.22, 1e-9);

  request_.from_sample_no = 3;
  request_.to_sample_no = 4;
  db::Recordset none = RunReadingCountQuery(*db_, request_, row_, r_);
  // Samples 3 and 4 are marked Y and other, so nothing is counted. There is still a row to read,
  // with a count of 0 and a null mean rather than a mean of 0.
  EXPECT_EQ(none.Fields(0).GetValue().number(), 0);
  EXPECT_TRUE(none.Fields(1).GetValue().is_null());
}

TEST_P(ReadingQueriesTest, ListsSelectTheirColumnsInOrder) {
  StandOn("100", "D1");
  db::Recordset histogram = RunReadingListQuery(*db_, request_, row_, ExportKind::kHistogram, r_);
  EXPECT_THAT(LowerNames(histogram),
              ElementsAre("reading", "readingserialno", "sampleno", "xbar", "samplerange"));
  db::Recordset chart = RunReadingListQuery(*db_, request_, row_, ExportKind::kControlChart, r_);
  EXPECT_THAT(LowerNames(chart),
              ElementsAre("reading", "readingserialno", "sampleno", "xbar", "samplerange",
                          "sampledate", "shiftcode", "operator", "remarks"));
}

TEST_P(ReadingQueriesTest, ControlChartListCarriesSampleDataAndMachineEvents) {
  StandOn("100", "D1");
  db::Recordset rs = RunReadingListQuery(*db_, request_, row_, ExportKind::kControlChart, r_);
  ASSERT_EQ(rs.RecordCount(), 7);
  EXPECT_THAT(NumberColumn(rs, "SampleNo"), ElementsAre(0, 1, 1, 2, 5, 5, 6));
  // Equal sample numbers come by reading serial number, whatever the order
  // they were stored in.
  EXPECT_THAT(NumberColumn(rs, "ReadingSerialNo"), ElementsAre(1, 1, 2, 1, 1, 1, 1));
  // The shift code goes with the reading, not with the sample: the two readings of sample 1 have
  // different ones, and the reading of sample 6 has one without any sample row.
  EXPECT_THAT(TextColumn(rs, "ShiftCode"), ElementsAre("S1", "S2", "S1", "S1", "S2", "S2", "S2"));

  const std::vector<std::string> remarks = TextColumn(rs, "Remarks");
  EXPECT_THAT(std::vector<std::string>(remarks.begin(), remarks.begin() + 4),
              ElementsAre("<null>", "Tool change", "Tool change", "<null>"));
  // These two rows are the same reading of sample 5 with two different remarks. Sample number and
  // reading serial number are equal, so their order is left open here; the last row is left out
  // because its remark is null.
  EXPECT_THAT(std::vector<std::string>(remarks.begin() + 4, remarks.end() - 1),
              UnorderedElementsAre("First", "Second"));

  // The reading whose sample row is missing: listed, its sample columns null.
  rs.MoveFirst();
  while (rs.AbsolutePosition() < 7) rs.MoveNext();
  for (const char* column : {"XBAR", "SampleRange", "SampleDate", "Operator", "Remarks"}) {
    EXPECT_TRUE(rs.Fields(column).GetValue().is_null()) << column;
  }
  rs.MoveFirst();
  EXPECT_EQ(rs.Fields("Operator").GetValue(), Value("Ann"));
  EXPECT_FALSE(rs.Fields("SampleDate").GetValue().is_null());

  // History readings take the remarks of the one remarks table.
  StandOn("100", "D1", /*history=*/true);
  db::Recordset history = RunReadingListQuery(*db_, request_, row_, ExportKind::kControlChart, r_);
  EXPECT_THAT(TextColumn(history, "Remarks"), ElementsAre("Tool change", "Tool change", "Tool change"));
  EXPECT_THAT(TextColumn(history, "Operator"), ElementsAre("Hal", "Hal", "Hal"));
}

TEST_P(ReadingQueriesTest, RowValuesAreTrimmedBeforeTheyAreBound) {
  UseParameterRow(Value("  100 "), Value(" D1  "));
  EXPECT_EQ(ReadingCount(), 5);
  EXPECT_EQ(Readings(ExportKind::kControlChart).size(), 7u);
  // A serial number held as a double compares as a number, fraction and all.
  UseParameterRow(Value(100.0), Value("D1"));
  EXPECT_EQ(ReadingCount(), 5);
  // Were the fraction dropped, 100.5 would find job 100 and its five readings.
  UseParameterRow(Value(100.5), Value("D1"));
  EXPECT_EQ(ReadingCount(), 0);
  EXPECT_TRUE(Readings(ExportKind::kControlChart).empty());

  UseParameterRow(Value("one hundred"), Value("D1"));
  try {
    ReadingCount();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errc::kTypeMismatch);
  }
}

}  // namespace
}  // namespace brenlow::queries::testing

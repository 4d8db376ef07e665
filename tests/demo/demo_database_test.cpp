// What the demo database holds, read back through the data access layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "brenlow/db.h"
#include "demo/demo_database.h"

namespace brenlow::demo {
namespace {

using Values = std::vector<Value>;

// The database is built once for the whole suite and read through a new connection in each test.
// Tests therefore must not change it; the one that writes uses a file of its own.
class DemoDatabaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the unique name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/brenlow-demo-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/demo.db";
    summary_ = BuildDemoDatabase(path_);
  }
  // The file goes first because rmdir removes only an empty folder.
  static void TearDownTestSuite() {
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
  }
  void SetUp() override { db_.Open(path_); }

  // Gives the first column of the first row as a number, meant for queries that return a single
  // figure such as a count or a mean.
  double Number(const std::string& sql, const Values& params = {}) {
    return db_.Execute(sql, params).Fields(0).GetValue().number();
  }

  static std::string folder_, path_, summary_;
  db::Connection db_;
};

// Static data members declared without inline need this one definition outside the class.
std::string DemoDatabaseTest::folder_, DemoDatabaseTest::path_, DemoDatabaseTest::summary_;

// 40 samples of 5 readings make the 200 rows. The first 25 samples are the trial run that the
// initial limits come from, so the means below leave out the later 15.
TEST_F(DemoDatabaseTest, MainParameterIsThePistonRingData) {
  EXPECT_EQ(Number("SELECT COUNT(*) FROM JobReading WHERE JobSerialNo = ? AND PartParaCode = ?",
                   {kDemoJobSerialNo, "ID74"}),
            200);
  // The published figures of the 25 trial samples, given to five decimals.
  db::Recordset rs = db_.Execute(
      "SELECT SUM(XBAR) / COUNT(*), SUM(SampleRange) / COUNT(*) FROM JobSample "
      "WHERE JobSerialNo = ? AND PartParaCode = ? AND SampleNo <= ?",
      Values{kDemoJobSerialNo, "ID74", 25});
  // The tolerance 5e-6 is half a unit in the fifth decimal, the precision of the published
  // figures.
  EXPECT_NEAR(rs.Fields(0).GetValue().number(), 74.00118, 5e-6);
  EXPECT_NEAR(rs.Fields(1).GetValue().number(), 0.02276, 5e-6);
  rs = db_.Execute(
      "SELECT LSLValue, USLValue, SampleSize, PartParaType, CentPercentInspInd, UCLInitXbar, "
      "LCLInitXbar, UCLRInitValue, LCLRInitValue FROM JobParameter WHERE JobSerialNo = ? AND PartParaCode = ?",
      Values{kDemoJobSerialNo, "ID74"});
  EXPECT_EQ(rs.Fields("LSLValue").GetValue(), Value(73.95));
  EXPECT_EQ(rs.Fields("USLValue").GetValue(), Value(74.05));
  EXPECT_EQ(rs.Fields("SampleSize").GetValue(), Value(int64_t{5}));
  EXPECT_EQ(rs.Fields("PartParaType").GetValue(), Value("V"));
  EXPECT_EQ(rs.Fields("CentPercentInspInd").GetValue(), Value("N"));
  // Trial limits: X double bar +- A2 R bar, D4 R bar, D3 R bar for n = 5.
  EXPECT_NEAR(rs.Fields("UCLInitXbar").GetValue().number(), 74.014, 1e-9);
  // With the usual factors for n = 5, A2 = 0.577 and D4 = 2.114: 74.00118 - 0.577 * 0.02276 =
  // 73.98805, stored as 73.988, and 2.114 * 0.02276 = 0.04811, stored as 0.048. D3 is 0. The tight
  // tolerance expects the values rounded to three decimals, not the raw products.
  EXPECT_NEAR(rs.Fields("LCLInitXbar").GetValue().number(), 73.988, 1e-9);
  EXPECT_NEAR(rs.Fields("UCLRInitValue").GetValue().number(), 0.048, 1e-9);
  EXPECT_NEAR(rs.Fields("LCLRInitValue").GetValue().number(), 0.0, 1e-9);
  EXPECT_NE(summary_.find("ID74"), std::string::npos) << summary_;
  EXPECT_NE(summary_.find("40 samples, 200 readings"), std::string::npos) << summary_;
}

// Every sample row's statistics agree with its readings (stored to six
// decimals), live and history.
TEST_F(DemoDatabaseTest, SampleStatisticsAreThoseOfTheirReadings) {
  // The prefix goes in front of the table names, so "History" turns JobReading into
  // HistoryJobReading and the same checks run on both sets.
  for (const std::string prefix : {"", "History"}) {
    // Readings are grouped by parameter and sample number, without the job number. Two jobs
    // sharing both would fall into one group and fail the size check below.
    std::map<std::pair<std::string, int64_t>, std::vector<double>> readings;
    for (db::Recordset rs = db_.Execute("SELECT PartParaCode, SampleNo, Reading FROM " + prefix + "JobReading");
         !rs.EOF(); rs.MoveNext()) {
      readings[{rs.Fields(0).GetValue().text(), rs.Fields(1).GetValue().integer()}].push_back(
          rs.Fields(2).GetValue().number());
    }
    db::Recordset rs = db_.Execute("SELECT PartParaCode, SampleNo, XBAR, SampleRange, StdDeviation, "
                                   "HomogenizationInd, SampleDate, Operator FROM " + prefix + "JobSample");
    // Equal counts mean that no group of readings is left without a sample row. The other
    // direction, a sample without readings, is caught by the size check in the loop.
    ASSERT_EQ(static_cast<size_t>(rs.RecordCount()), readings.size()) << prefix;
    for (; !rs.EOF(); rs.MoveNext()) {
      // A key missing from the map yields a new empty vector here, not an error.
      const std::vector<double>& r = readings[{rs.Fields(0).GetValue().text(), rs.Fields(1).GetValue().integer()}];
      // Has to stop the test before r[0] is read, and it justifies the fixed divisors 5 and 4
      // below.
      ASSERT_EQ(r.size(), 5u);
      double sum = 0, lo = r[0], hi = r[0];
      // One pass gathers the sum, the smallest and the largest reading; the comma operators keep
      // all three in the loop body.
      for (double x : r) sum += x, lo = std::min(lo, x), hi = std::max(hi, x);
      const double mean = sum / 5;
      double squares = 0;
      for (double x : r) squares += (x - mean) * (x - mean);
      // 5e-7 is half a unit in the sixth decimal, the most that rounding to six decimals can shift
      // a value.
      EXPECT_NEAR(rs.Fields("XBAR").GetValue().number(), mean, 5e-7);
      EXPECT_NEAR(rs.Fields("SampleRange").GetValue().number(), hi - lo, 5e-7);
      // The divisor is 4, one less than the five readings, so this is the sample standard
      // deviation.
      EXPECT_NEAR(rs.Fields("StdDeviation").GetValue().number(), std::sqrt(squares / 4), 5e-7);
      const Value& mark = rs.Fields("HomogenizationInd").GetValue();
      // The mark must be one of the two letters; a null would fail here.
      EXPECT_TRUE(mark == Value("N") || mark == Value("Y"));
      EXPECT_TRUE(rs.Fields("SampleDate").GetValue().is_datetime());
      EXPECT_TRUE(rs.Fields("Operator").GetValue().is_text());
    }
  }
  EXPECT_EQ(Number("SELECT COUNT(*) FROM JobReading WHERE ShiftCode IS NULL"), 0);
}

// Each query counts rows of one kind, and a count of zero means that kind is missing from the demo
// data. Where parameters are joined with readings the count is of readings, so it is positive only
// if such a parameter exists and has been measured.
TEST_F(DemoDatabaseTest, HoldsEveryKindOfParameter) {
  struct Kind {
    const char* what;
    const char* sql;
  };
  const Kind kinds[] = {
      {"an attribute parameter with readings",
       "SELECT COUNT(*) FROM JobParameter JP, JobReading JR WHERE JP.PartParaType = 'A' "
       "AND JR.JobSerialNo = JP.JobSerialNo AND JR.PartParaCode = JP.PartParaCode"},
      {"a 100 % inspection parameter with readings",
       "SELECT COUNT(*) FROM JobParameter JP, JobReading JR WHERE JP.CentPercentInspInd = 'Y' "
       "AND JR.JobSerialNo = JP.JobSerialNo AND JR.PartParaCode = JP.PartParaCode"},
      {"a parameter without readings",
       "SELECT COUNT(*) FROM JobParameter JP WHERE NOT EXISTS (SELECT 1 FROM JobReading JR "
       "WHERE JR.JobSerialNo = JP.JobSerialNo AND JR.PartParaCode = JP.PartParaCode)"},
      {"homogenized samples", "SELECT COUNT(*) FROM JobSample WHERE HomogenizationInd = 'Y'"},
      {"machine event remarks", "SELECT COUNT(*) FROM EventRemarks WHERE MachineEvent = 'Y'"},
      {"a one-sided parameter", "SELECT COUNT(*) FROM JobParameter WHERE OneSidedInd = 'L'"},
      {"periodic recalculation", "SELECT COUNT(*) FROM JobParameter WHERE RepetativeReCalc = 'Y' AND RecalcLimitAfterSamples > 0"},
      {"the factor table", "SELECT COUNT(*) FROM StatsConstants"},
  };
  // The description is printed on failure, since the loop shares one line for all kinds.
  for (const Kind& k : kinds) EXPECT_GT(Number(k.sql), 0) << k.what;
  EXPECT_EQ(Number("SELECT COUNT(*) FROM StatsConstants"), 25);
}

// The lookups of the job parameter query all find their partners.
TEST_F(DemoDatabaseTest, JobParameterRowsJoinTheirLookups) {
  for (const std::string prefix : {"", "History"}) {
    db::Recordset rs = db_.Execute(
        "SELECT JP.PartParaCode, P.ProcessDescription, M.Description, WQ.SampleFrequency, "
        "PP.PartParaDescription, PT.PartName, C.CustomerName FROM " + prefix + "JobParameter JP "
        "LEFT JOIN Process P ON JP.ProcessCode = P.ProcessCode "
        "LEFT JOIN Machine M ON JP.MachineNo = M.MachineNo "
        "LEFT JOIN WOQapParameter WQ ON WQ.WorkOrderNo = JP.WorkOrderNo AND WQ.WorkOrderDate = JP.WorkOrderDate "
        "AND WQ.PartParaCode = JP.PartParaCode AND WQ.QapProcessSeqNo = JP.QapProcessSeqNo "
        "LEFT JOIN PartParameter PP ON PP.PartParaCode = JP.PartParaCode "
        "LEFT JOIN Part PT ON JP.PartNo = PT.PartNo "
        "LEFT JOIN " + prefix + "Job J ON JP.JobSerialNo = J.JobSerialNo "
        "LEFT JOIN CustomerPart CP ON J.PartNo = CP.PartNo AND J.OstrelCustomerCode = CP.CustomerCode "
        "LEFT JOIN Customer C ON J.OstrelCustomerCode = C.CustomerCode "
        "WHERE JP.JobSerialNo = ?",
        Values{kDemoJobSerialNo});
    // One row for each of the job's five parameters. A lookup that matched twice would repeat a
    // row and raise the count.
    EXPECT_EQ(rs.RecordCount(), 5) << prefix;
    for (; !rs.EOF(); rs.MoveNext()) {
      // Starts at 1 because column 0 is the parameter's own code, used only to label failures. A
      // null is not text, so is_text finds the failed lookup.
      for (int32_t i = 1; i < rs.FieldCount(); ++i) {
        EXPECT_TRUE(rs.Fields(i).GetValue().is_text())
            << prefix << " " << rs.Fields(0).GetValue().text() << " " << rs.Fields(i).Name();
      }
    }
  }
}

// Compares the mean of the same parameter in both sets. A gap above 1e-4 shows that the history
// readings are not just a copy of the live ones, so an export reading the wrong set would give
// other figures.
TEST_F(DemoDatabaseTest, HistoryHoldsOtherReadingsOfTheSameJob) {
  EXPECT_EQ(Number("SELECT COUNT(*) FROM HistoryJob WHERE JobSerialNo = ?", {kDemoJobSerialNo}), 1);
  const double live = Number("SELECT SUM(Reading) / COUNT(*) FROM JobReading WHERE JobSerialNo = ? AND PartParaCode = ?",
                             {kDemoJobSerialNo, "ID74"});
  const double history = Number("SELECT SUM(Reading) / COUNT(*) FROM HistoryJobReading WHERE JobSerialNo = ? AND PartParaCode = ?",
                                {kDemoJobSerialNo, "ID74"});
  EXPECT_GT(std::abs(live - history), 1e-4);
  EXPECT_GT(Number("SELECT COUNT(*) FROM HistoryJobReading WHERE JobSerialNo = ?", {kDemoJobSerialNo}), 0);
  EXPECT_NE(summary_.find("History copy"), std::string::npos);
}

TEST_F(DemoDatabaseTest, ExistingFileIsKeptUnlessReplacing) {
  // A second file in the suite's folder. It is removed at the end of the test so that the folder
  // is empty when the suite removes it.
  const std::string other = folder_ + "/mine.db";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // build looks at the file.
  std::ofstream(other) << "not mine to overwrite";
  // Refusing is not enough: the content is read back afterwards to show that the file was not
  // emptied before the error was thrown.
  EXPECT_THROW(BuildDemoDatabase(other), Error);
  std::stringstream kept;
  kept << std::ifstream(other).rdbuf();
  EXPECT_EQ(kept.str(), "not mine to overwrite");
  BuildDemoDatabase(other, true);
  db::Connection c;
  c.Open(other);
  // Opening the file and finding one job shows that the text was replaced by a complete database.
  EXPECT_EQ(c.Execute("SELECT COUNT(*) FROM Job").Fields(0).GetValue(), Value(int64_t{1}));
  ::unlink(other.c_str());
}

}  // namespace
}  // namespace brenlow::demo

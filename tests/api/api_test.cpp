/*
 * Checks the job listing, parameter listing and parameter analysis calls against one demo
 * database. The database is built once for the suite in a scratch folder, and the tests only read
 * from it. Listing calls go through a connection that the test opens first, whereas exports and
 * analyses take a request holding the connection string. The analysis is held against the whole
 * job's export and then against figures recomputed from its own readings.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <string>

#include "brenlow/jobs.h"
#include "demo/demo_database.h"

namespace brenlow {
namespace {

namespace fs = std::filesystem;

class ApiTest : public ::testing::Test {
 protected:
  // The process id keeps test processes running side by side out of each other's folder. Ids are
  // reused, so anything left under the same name is cleared before the database is built.
  static void SetUpTestSuite() {
    dir_ = fs::path(BRENLOW_BINARY_DIR) / "scratch" / ("api-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    demo::BuildDemoDatabase((dir_ / "demo.db").string());
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string Connection() { return "Driver=SQLite3;Database=" + (dir_ / "demo.db").string(); }
  static std::string Job() { return std::to_string(demo::kDemoJobSerialNo); }

  // Each test has its own fixture object and so its own db_, which stays closed until the test
  // calls this.
  db::Connection& Open() {
    db_.Open(Connection());
    return db_;
  }
  // Leaves rules and chart at their defaults; tests that need others change their own copy.
  JobExportRequest Request() const {
    JobExportRequest r;
    r.connection_string = Connection();
    r.job = Job();
    r.templates = BRENLOW_SOURCE_DIR "/templates";
    return r;
  }

  static fs::path dir_;
  db::Connection db_;
};
fs::path ApiTest::dir_;

TEST_F(ApiTest, SearchFindsTheJobByAnyOfItsNamesInAnyCase) {
  db::Connection& db = Open();
  struct Case {
    std::string search;
    bool found;
  };
  // The demo holds one live job, so a match gives a list of 1 and a miss a list of 0. The "%" case
  // shows that the search text is matched literally, not as an SQL wildcard, and "  1001 " that
  // outer spaces are ignored.
  for (const Case& c :
       {Case{"", true}, Case{"1001", true}, Case{"piston RING", true}, Case{"pr-74", true}, Case{"ardent", true},
        Case{"c-117", true}, Case{"  1001 ", true}, Case{"1002", false}, Case{"%", false}, Case{"Widget", false}}) {
    JobFilter filter;
    filter.search = c.search;
    EXPECT_EQ(ListJobs(db, false, filter).size(), c.found ? 1u : 0u) << '"' << c.search << '"';
  }
  // The same search finds the job under status R and loses it under C, so the fields narrow each
  // other.
  JobFilter running;
  running.statuses = {"R"};
  running.search = "piston";
  EXPECT_EQ(ListJobs(db, false, running).size(), 1u);
  running.statuses = {"C"};
  EXPECT_TRUE(ListJobs(db, false, running).empty()) << "every field given must match";
  EXPECT_EQ(ListJobs(db, true).size(), 1u) << "the history copy";
}

TEST_F(ApiTest, ParametersOfAJobAndOfOneThatIsNotThere) {
  db::Connection& db = Open();
  const JobParameters job = ListParameters(db, Job(), false);
  ASSERT_EQ(job.parameters.size(), 5u);
  const auto id74 = std::find_if(job.parameters.begin(), job.parameters.end(),
                                 [](const ParameterListing& p) { return p.code == "ID74"; });
  ASSERT_NE(id74, job.parameters.end());
  EXPECT_EQ(id74->type, "V");
  EXPECT_EQ(id74->readings, 200);

  // An unknown serial number is an ordinary empty answer, with listed false; text that is no
  // number throws instead.
  const JobParameters missing = ListParameters(db, "424242", false);
  EXPECT_TRUE(missing.parameters.empty());
  EXPECT_FALSE(missing.listed);
  EXPECT_THROW(ListParameters(db, "1001; DROP TABLE Job", false), Error);
}

// The analysis is the export's own row: every figure equals the row the
// whole job's export reports for the parameter.
TEST_F(ApiTest, AnalysisIsTheExportsRowWithItsSamples) {
  const JobExportResult whole = RunJobExport(Request());
  ASSERT_TRUE(whole.errors.empty());
  ASSERT_NE(whole.workbook(), nullptr);
  const auto exported = std::find_if(whole.rows.begin(), whole.rows.end(),
                                     [](const ExportedRow& r) { return r.part_para_code == "ID74"; });
  ASSERT_NE(exported, whole.rows.end());

  const ParameterAnalysis analysis = AnalyseParameter(Request(), "ID74");
  ASSERT_TRUE(analysis.row) << (analysis.errors.empty() ? "" : analysis.errors[0].description);
  const ExportedRow& row = *analysis.row;
  // Exact equality is meant here: both calls start from the same request, so the figures must
  // agree to the last bit.
  EXPECT_EQ(row.process_mean, exported->process_mean);
  EXPECT_EQ(row.range_mean, exported->range_mean);
  EXPECT_EQ(row.ucl_xbar, exported->ucl_xbar);
  EXPECT_EQ(row.lcl_r, exported->lcl_r);
  EXPECT_EQ(row.capability.ppk, exported->capability.ppk);
  EXPECT_EQ(row.signals.size(), exported->signals.size());
  // Without a signal, the loop over the signals further down would pass without checking anything.
  ASSERT_FALSE(row.signals.empty()) << "the demo's ID74 signals under the WE rules";

  // 200 readings in samples of 5, each sample's stored X-bar their mean.
  ASSERT_EQ(row.samples.size(), 40u);
  size_t readings = 0;
  for (const ExportedSample& s : row.samples) {
    readings += s.readings.size();
    ASSERT_TRUE(s.xbar && s.range);
    double sum = 0;
    // Starting from the infinities lets the first reading replace both limits.
    double low = INFINITY, high = -INFINITY;
    for (const std::optional<double>& x : s.readings) {
      ASSERT_TRUE(x);
      sum += *x;
      low = std::min(low, *x);
      high = std::max(high, *x);
    }
    // Recomputed figures get a tolerance of 0.001, unlike the exact comparisons with the export
    // above.
    EXPECT_NEAR(*s.xbar, sum / static_cast<double>(s.readings.size()), 1e-3) << "sample " << s.sample_no;
    EXPECT_NEAR(*s.range, high - low, 1e-3) << "sample " << s.sample_no;
    EXPECT_FALSE(s.s) << "the range chart reads no deviations";
  }
  // 40 samples of 5 give 200, the count that the parameter listing also reports for ID74.
  EXPECT_EQ(readings, static_cast<size_t>(row.reading_count));
  // A signal refers to its sample by number, so each number has to occur among the row's samples.
  for (const ExportedSignal& signal : row.signals) {
    EXPECT_TRUE(std::any_of(row.samples.begin(), row.samples.end(),
                            [&](const ExportedSample& s) { return s.sample_no == signal.sample_no; }));
  }
  ASSERT_TRUE(row.usl && row.lsl);
  EXPECT_LT(*row.lsl, *row.usl);
}

TEST_F(ApiTest, AnalysisFollowsRulesAndChartAndKnowsNoOtherCode) {
  JobExportRequest none = Request();
  // The default rules do mark ID74, as the test above asserts, so an empty list here is the effect
  // of this setting.
  none.rules = "none";
  const ParameterAnalysis unmarked = AnalyseParameter(none, "ID74");
  ASSERT_TRUE(unmarked.row);
  EXPECT_TRUE(unmarked.row->signals.empty());

  JobExportRequest s = Request();
  // Only the s chart fills in the deviations: the default chart leaves s empty in each sample.
  s.chart = "s";
  const ParameterAnalysis s_chart = AnalyseParameter(s, "ID74");
  ASSERT_TRUE(s_chart.row);
  EXPECT_TRUE(s_chart.row->s_chart);
  ASSERT_TRUE(s_chart.row->s_bar);
  ASSERT_FALSE(s_chart.row->samples.empty());
  EXPECT_TRUE(s_chart.row->samples.front().s);

  // An unknown parameter code, or a known one in an unknown job, gives an analysis without a row
  // and does not throw.
  EXPECT_FALSE(AnalyseParameter(Request(), "NOPE").row);
  JobExportRequest elsewhere = Request();
  elsewhere.job = "424242";
  EXPECT_FALSE(AnalyseParameter(elsewhere, "ID74").row);
}

}  // namespace
}  // namespace brenlow

/*
 * Runs the job parameter query on the query fixtures of each backend and checks its columns, its
 * matching of the serial number, its choice between live and history tables, and its joins. A test
 * picks a job with SelectJob or StandOn, then inspects the result in rows_. Each new selection
 * replaces rows_, so a result has to be checked before the next job is selected. The chosen job
 * also stays in request_, which lets the code-only query run on the same selection and be compared
 * with the full one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brenlow/error.h"
#include "queries/query_db.h"

namespace brenlow::queries::testing {
namespace {

using ::testing::ElementsAre;

class JobParameterQueryTest : public QueriesTest {};
BRENLOW_QUERY_BACKENDS(JobParameterQueryTest);

// Order matters, since the caller compares whole lists: 34 columns are common to all variants, a
// control chart adds two after them and the customer switch two more at the end, so a control
// chart with customer has 38. Names are in lower case to match LowerNames.
std::vector<std::string> ExpectedColumns(ExportKind kind, bool customer) {
  std::vector<std::string> names = {
      "partparacode",  "samplesize",   "lslvalue",           "lclxbar",       "lclr",
      "uslvalue",      "uclxbar",      "lcls",               "ucls",          "jobserialno",
      "jobstartdate",  "subgroupsize", "jobstarttime",       "workorderno",   "uclr",
      "pp",            "ppk",          "cp",                 "cpk",           "machineno",
      "uclinitxbar",   "lclinitxbar",  "lclrinitvalue",      "uclrinitvalue", "partno",
      "processcode",   "partparatype", "nominalvalue",       "precisionind",  "uomcode",
      "processdescription", "description", "samplefrequency", "partparadescription"};
  if (kind == ExportKind::kControlChart) {
    names.push_back("sampleunit");
    names.push_back("partname");
  }
  if (customer) {
    names.push_back("customername");
    names.push_back("instrumentno");
  }
  return names;
}

// History is varied but not passed to ExpectedColumns, so live and history tables must give
// identical column lists.
TEST_P(JobParameterQueryTest, EachVariantSelectsItsColumnsInOrder) {
  for (ExportKind kind : {ExportKind::kHistogram, ExportKind::kControlChart}) {
    for (bool history : {false, true}) {
      for (bool customer : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "chart " << (kind == ExportKind::kControlChart)
                                          << " history " << history << " customer " << customer);
        SelectJob("100", kind, history, customer);
        ASSERT_GT(rows_.RecordCount(), 0);
        EXPECT_EQ(LowerNames(rows_), ExpectedColumns(kind, customer));
      }
    }
  }
  // An absent column can be probed with FindField, which gives -1, while access by name throws.
  SelectJob("100", ExportKind::kHistogram);
  EXPECT_EQ(rows_.FindField("CustomerName"), -1);
  EXPECT_THROW(rows_.Fields("CustomerName"), Error);
}

// "100.0" equals 100 and finds its four rows, but "100.5" finds none, so the fraction is neither
// cut off nor rounded. R1 is listed twice because a join matches it twice.
TEST_P(JobParameterQueryTest, SerialNumberIsComparedAsANumber) {
  struct Case {
    const char* serial;
    std::vector<std::string> codes;
  };
  const std::vector<Case> cases = {
      {"100", {"D1", "D2", "R1", "R1"}},
      {"  100  ", {"D1", "D2", "R1", "R1"}},
      {"100.0", {"D1", "D2", "R1", "R1"}},
      {"100.5", {}},
      {"999", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    SelectJob(c.serial);
    // A job without rows still gives an open recordset with a count of 0, not a closed one.
    ASSERT_TRUE(rows_.IsOpen());
    EXPECT_EQ(rows_.RecordCount(), static_cast<int32_t>(c.codes.size()));
    std::vector<std::string> codes = TextColumn(rows_, "PartParaCode");
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, c.codes);
  }
}

// The whole text must be a number: "100abc" is refused despite its leading digits, and so are
// empty and blank texts.
TEST_P(JobParameterQueryTest, SerialNumberThatIsNoNumberNeverReachesTheDatabase) {
  for (const char* serial : {"", "   ", "abc", "100abc", "1; DROP TABLE Job", "' OR '1'='1"}) {
    SCOPED_TRACE(serial);
    try {
      SelectJob(serial);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), errc::kTypeMismatch);
    }
  }
  // The table still answers with its five rows, so the DROP TABLE text was not executed.
  db::Recordset jobs = Query("SELECT COUNT(*) FROM Job");
  EXPECT_EQ(jobs.Fields(0).GetValue().number(), 5);
}

TEST_P(JobParameterQueryTest, TheCodeQueryGivesTheCodesOfTheFullQuery) {
  // Repeats carry no meaning here: D1, D2, R1, R1 becomes D1, D2, R1. Sorting comes first because
  // std::unique drops only adjacent equals.
  auto sorted_unique = [](std::vector<std::string> codes) {
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
  };
  for (bool history : {false, true}) {
    for (const char* serial : {"100", "  100  ", "100.0", "100.5", "999"}) {
      SCOPED_TRACE(::testing::Message() << serial << " history " << history);
      SelectJob(serial, ExportKind::kControlChart, history, /*customer=*/true);
      db::Recordset codes = RunJobParameterCodeQuery(*db_, request_, r_);
      ASSERT_EQ(codes.FieldCount(), 1);
      EXPECT_EQ(Lower(codes.FieldName(0)), "partparacode");
      EXPECT_EQ(sorted_unique(TextColumn(codes, "PartParaCode")), sorted_unique(TextColumn(rows_, "PartParaCode")));
    }
  }
  // Set directly on the request, because SelectJob would run the full query and throw before the
  // code query got its turn.
  request_.job_serial_no = "1; DROP TABLE Job";
  try {
    RunJobParameterCodeQuery(*db_, request_, r_);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errc::kTypeMismatch);
  }
}

TEST_P(JobParameterQueryTest, HistorySwitchReadsTheHistoryJobTables) {
  SelectJob("100", ExportKind::kControlChart, /*history=*/true, /*customer=*/true);
  // An alias of rows_, not a copy: after the next SelectJob it would show the live rows.
  db::Recordset& rs = rows_;
  ASSERT_EQ(rs.RecordCount(), 1);
  EXPECT_EQ(rs.Fields("SampleSize").GetValue().number(), 3);
  EXPECT_THAT(TextColumn(rs, "CustomerName"), ElementsAre("Beta History"));
  // The lookups are the same tables in both modes.
  EXPECT_THAT(TextColumn(rs, "ProcessDescription"), ElementsAre("Turning"));
  EXPECT_THAT(TextColumn(rs, "PartName"), ElementsAre("Piston ring"));

  // The same serial number gives four live rows against one history row, each with the live job's
  // customer.
  SelectJob("100", ExportKind::kControlChart, /*history=*/false, /*customer=*/true);
  EXPECT_THAT(TextColumn(rows_, "CustomerName"),
            ElementsAre("Acme Tools", "Acme Tools", "Acme Tools", "Acme Tools"));
}

// A missing partner in a lookup must not drop the parameter row, it only leaves that lookup's
// columns null.
TEST_P(JobParameterQueryTest, RowWithoutPartnersIsReturnedWithNullColumns) {
  StandOn("100", "D1");
  const db::Recordset& full = rows_;
  EXPECT_EQ(full.Fields("Description").GetValue(), Value("Lathe 1"));
  EXPECT_EQ(full.Fields("SampleFrequency").GetValue(), Value("Every 10 pcs"));
  EXPECT_EQ(full.Fields("PartParaDescription").GetValue(), Value("Outer diameter"));

  StandOn("100", "D2");
  // Names the same object as full above, now standing on D2, so full no longer describes D1 from
  // here on.
  const db::Recordset& bare = rows_;
  for (const char* column :
       {"ProcessDescription", "Description", "SampleFrequency", "PartParaDescription", "PartName"}) {
    EXPECT_TRUE(bare.Fields(column).GetValue().is_null()) << column;
  }
  // The row's own columns keep their values beside the null lookups.
  EXPECT_EQ(bare.Fields("LSLValue").GetValue().number(), 1);

  // No job row (200), or a job whose customer is unknown (300).
  for (const char* serial : {"200", "300"}) {
    // TextColumn writes a null as "<null>"; the single element also shows that the row itself was
    // kept.
    SelectJob(serial, ExportKind::kHistogram, false, /*customer=*/true);
    EXPECT_THAT(TextColumn(rows_, "CustomerName"), ElementsAre("<null>")) << serial;
  }
}

TEST_P(JobParameterQueryTest, JoinThatMatchesTwiceRepeatsTheRow) {
  SelectJob("100", ExportKind::kHistogram);
  std::vector<std::string> lines;
  db::Recordset& rs = rows_;
  for (rs.MoveFirst(); !rs.EOF(); rs.MoveNext()) {
    if (rs.Fields("PartParaCode").GetValue() == Value("R1")) {
      lines.push_back(rs.Fields("SampleFrequency").GetValue().text());
    }
  }
  // Sorted so that the check does not depend on which of the two matches comes first.
  std::sort(lines.begin(), lines.end());
  EXPECT_THAT(lines, ElementsAre("Line 1", "Line 2"));

  // Two customer numbers for the job's part repeat it only under the switch.
  SelectJob("500", ExportKind::kHistogram, false, /*customer=*/false);
  EXPECT_EQ(rows_.RecordCount(), 1);
  SelectJob("500", ExportKind::kHistogram, false, /*customer=*/true);
  EXPECT_EQ(rows_.RecordCount(), 2);
}

}  // namespace
}  // namespace brenlow::queries::testing

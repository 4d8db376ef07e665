/*
 * Runs the control parameter load against the query backends and checks what it leaves behind. A
 * test first selects a parameter row, then LoadDetail queries its detail row into detail_, copies
 * the columns into carry_ and returns the sample size, the job serial number and whether it
 * stopped early. carry_ is not cleared between loads within a test, so several tests load one
 * parameter first and then look at which of its values a second load keeps.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "brenlow/error.h"
#include "queries/query_db.h"

namespace brenlow::queries::testing {
namespace {

class ControlParameterLoadTest : public QueriesTest {
 protected:
  // The row must be selected before LoadDetail runs, because the load takes its serial number and
  // parameter code from there.
  ControlParameterLoad LoadFor(const std::string& serial, const std::string& code, bool history = false) {
    StandOn(serial, code, history);
    return LoadDetail();
  }

  // Every member the load may write.
  auto Members() const {
    // make_tuple copies the values, so a result taken before a second load is a true snapshot; a
    // tuple of references would compare carry_ with itself. A member missing from this list could
    // change unnoticed in the tests that expect nothing to be written.
    return std::make_tuple(carry_.tolerance.lsl, carry_.tolerance.usl, carry_.settings.one_sided,
                           carry_.current.lcl_xbar, carry_.current.ucl_xbar,
                           carry_.settings.part_para_code, carry_.settings.cent_percent,
                           carry_.settings.repetitive_recalc, carry_.settings.recalc_period,
                           carry_.current.ucl_r, carry_.current.lcl_r, carry_.current.lcl_s,
                           carry_.current.ucl_s, carry_.settings.precision_ind);
  }
};
BRENLOW_QUERY_BACKENDS(ControlParameterLoadTest);

TEST_P(ControlParameterLoadTest, LoadsTheDetailRowOfTheParameter) {
  const ControlParameterLoad load = LoadFor("100", "D1");
  EXPECT_FALSE(load.ended_early);
  EXPECT_EQ(load.sample_size, 5);
  EXPECT_EQ(load.job_serial_no, 100);
  EXPECT_EQ(carry_.tolerance.lsl, "9.9");
  EXPECT_EQ(carry_.tolerance.usl, "10.1");
  EXPECT_EQ(carry_.settings.one_sided, "B");
  EXPECT_EQ(carry_.current.lcl_xbar, "9.95");
  EXPECT_EQ(carry_.current.ucl_xbar, "10.05");
  EXPECT_EQ(carry_.settings.part_para_code, "D1");
  EXPECT_EQ(carry_.settings.cent_percent, "N");
  EXPECT_EQ(carry_.settings.repetitive_recalc, "Y");
  EXPECT_EQ(carry_.settings.recalc_period, 2);  // 2.5 to the even neighbour
  EXPECT_EQ(carry_.current.ucl_r, "0.2");
  EXPECT_EQ(carry_.current.lcl_r, "0");
  EXPECT_EQ(carry_.current.lcl_s, "0");  // null
  EXPECT_EQ(carry_.current.ucl_s, "0");  // null
  EXPECT_EQ(carry_.settings.precision_ind, "3");  // stored 2

  ASSERT_TRUE(detail_.IsOpen());
  // ElementsAre fixes the order as well as the names, so adding, dropping or moving a column of
  // the detail query fails here.
  EXPECT_THAT(LowerNames(detail_),
              ::testing::ElementsAre(
                  "samplesize", "lslvalue", "lclxbar", "lclr", "uslvalue", "uclxbar", "ucls",
                  "jobserialno", "jobstartdate", "jobstarttime", "uclr", "pp", "ppk",
                  "instrumentno", "partno", "processcode", "partparacode", "onesidedind",
                  "precisionind", "centpercentinspind", "repetativerecalc",
                  "recalclimitaftersamples", "partparatype", "partparadescription",
                  "nominalvalue", "lcls"));
}

TEST_P(ControlParameterLoadTest, LimitsAreWrittenUnderTheRegionalSettings) {
  // Has to be set before the load, since the limits become text during it: 9.9 is stored in carry_
  // as "9,9".
  r_ = RegionalSettings::DecimalComma();
  LoadFor("100", "D1");
  EXPECT_EQ(carry_.tolerance.lsl, "9,9");
  EXPECT_EQ(carry_.current.ucl_xbar, "10,05");
  EXPECT_EQ(carry_.settings.precision_ind, "3");
}

TEST_P(ControlParameterLoadTest, HistorySwitchReadsTheHistoryParameters) {
  // Serial number and code are the same as in the first test, so only the switch can account for a
  // sample size of 3 instead of 5.
  const ControlParameterLoad load = LoadFor("100", "D1", /*history=*/true);
  EXPECT_EQ(load.sample_size, 3);
  EXPECT_EQ(carry_.tolerance.lsl, "19.9");
  EXPECT_EQ(carry_.settings.precision_ind, "2");
  EXPECT_EQ(carry_.settings.recalc_period, 5);
}

TEST_P(ControlParameterLoadTest, AbsentColumnsKeepTheEarlierRowsValues) {
  // Type "a" is no attribute type: it loads, precision 0 works at 1 decimal.
  ControlParameterLoad load = LoadFor("600", "L1");
  EXPECT_FALSE(load.ended_early);
  EXPECT_EQ(carry_.settings.precision_ind, "1");
  EXPECT_EQ(carry_.settings.recalc_period, 4);  // 3.5 to the even neighbour
  EXPECT_EQ(carry_.current.lcl_r, "0.02");
  EXPECT_EQ(carry_.current.lcl_s, "0.05");
  EXPECT_EQ(carry_.current.ucl_s, "0.25");

  // A null type loads as well; its null columns leave the values before it,
  // except the current limits: the s limits fall back to "0", the X-bar and
  // range limits to empty, so that no other parameter's limit shows. A period
  // above 32767 is data. The precision is set apart from L1's so that
  // keeping it shows.
  carry_.settings.precision_ind = "7";
  load = LoadFor("600", "N1");
  EXPECT_FALSE(load.ended_early);
  EXPECT_EQ(load.sample_size, 3);
  EXPECT_EQ(carry_.settings.part_para_code, "N1");
  EXPECT_EQ(carry_.tolerance.lsl, "3");
  EXPECT_EQ(carry_.current.lcl_xbar, "3.1");
  EXPECT_EQ(carry_.current.ucl_xbar, "");
  EXPECT_EQ(carry_.current.lcl_r, "");
  EXPECT_EQ(carry_.current.ucl_r, "0.5");
  EXPECT_EQ(carry_.settings.one_sided, "U");
  EXPECT_EQ(carry_.settings.precision_ind, "7");
  // L1 left "0.05" and "0.25" here, so "0" proves a reset and not a kept value.
  EXPECT_EQ(carry_.current.lcl_s, "0");
  EXPECT_EQ(carry_.current.ucl_s, "0");
  // The same 40000 overflows as a sample size, so the two columns have different ranges.
  EXPECT_EQ(carry_.settings.recalc_period, 40000);
}

TEST_P(ControlParameterLoadTest, AttributeParameterEndsTheLoadEarly) {
  // Fills carry_ with values from another parameter, so that both clearing and overwriting would
  // show in the comparison.
  LoadFor("600", "L1");
  const auto before = Members();
  const ControlParameterLoad load = LoadFor("600", "A1");
  EXPECT_TRUE(load.ended_early);
  EXPECT_EQ(load.sample_size, 0);
  EXPECT_EQ(load.job_serial_no, 0);
  EXPECT_EQ(Members(), before);
  // Stopping early leaves the query open on the attribute parameter's row, where its columns can
  // still be read.
  ASSERT_TRUE(detail_.IsOpen());
  EXPECT_EQ(detail_.Fields("PartParaCode").GetValue(), Value("A1"));
}

TEST_P(ControlParameterLoadTest, NoDetailRowLoadsNothing) {
  LoadFor("600", "L1");
  const auto before = Members();
  // Z0 has no part parameter row, so the detail query finds nothing.
  const ControlParameterLoad load = LoadFor("600", "Z0");
  // An empty result also gives zeros, but it does not count as ending early; the flag tells the
  // two cases apart.
  EXPECT_FALSE(load.ended_early);
  EXPECT_EQ(load.sample_size, 0);
  EXPECT_EQ(load.job_serial_no, 0);
  EXPECT_EQ(Members(), before);
  EXPECT_EQ(carry_.settings.part_para_code, "L1");
  EXPECT_EQ(detail_.RecordCount(), 0);
}

TEST_P(ControlParameterLoadTest, RowValuesAreTrimmedAndTheSerialNumberHandedOn) {
  // Sets the row values directly instead of going through StandOn, with padding on both sides of
  // each value.
  UseParameterRow(Value(" 100  "), Value("  D1 "));
  const ControlParameterLoad load = LoadDetail();
  EXPECT_EQ(load.job_serial_no, 100);
  EXPECT_EQ(carry_.settings.part_para_code, "D1");
}

TEST_P(ControlParameterLoadTest, SampleSizeBeyondSixteenBitsOverflowsAfterTheEarlierColumns) {
  // 32767 is the largest signed 16-bit value, so 40000 cannot be taken as a sample size.
  db_->ExecuteScript("UPDATE JobParameter SET SampleSize = 40000 WHERE JobSerialNo = 100 AND PartParaCode = 'D1'");
  try {
    LoadFor("100", "D1");
    // FAIL returns from the test, so the checks after the catch block run only once an error has
    // been caught.
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errc::kOverflow);
  }
  // An overflow does not undo what was already written, so carry_ stays partly filled. The order
  // in which the load assigns its columns is therefore visible to callers, and moving the sample
  // size would change these two results.
  EXPECT_EQ(carry_.settings.recalc_period, 2);  // loaded before the sample size
  EXPECT_EQ(carry_.current.ucl_r, "");                    // loaded after it
}

}  // namespace
}  // namespace brenlow::queries::testing

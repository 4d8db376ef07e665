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
  ControlParameterLoad LoadFor(const std::string& serial, const std::string& code, bool history = false) {
    StandOn(serial, code, history);
    ws_.b_lclHistory = history ? component::kTrue : component::kFalse;
    return LoadControlParameters(ws_, r_);
  }

  // Every member the load may write.
  auto Members() const {
    return std::make_tuple(ws_.s_lclLSLValue, ws_.s_lclUSLValue, ws_.s_lclOneSidedInd,
                           ws_.s_lclLCLXBar, ws_.s_lclUCLXBar, ws_.s_lclPartParaCode,
                           ws_.s_lclCentPercentInspInd, ws_.s_lclRepetativeReCalc,
                           ws_.i_lclRecalcLimitAfterSamples, ws_.s_lclUCLr, ws_.s_lclLCLr,
                           ws_.s_lclLCLs, ws_.s_lclUCLs, ws_.s_lclPrecisionInd);
  }
};
BRENLOW_QUERY_BACKENDS(ControlParameterLoadTest);

TEST_P(ControlParameterLoadTest, LoadsTheDetailRowOfTheParameter) {
  const ControlParameterLoad load = LoadFor("100", "D1");
  EXPECT_FALSE(load.ended_early);
  EXPECT_EQ(load.sample_size, 5);
  EXPECT_EQ(load.job_serial_no, 100);
  EXPECT_EQ(ws_.s_lclLSLValue, "9.9");
  EXPECT_EQ(ws_.s_lclUSLValue, "10.1");
  EXPECT_EQ(ws_.s_lclOneSidedInd, "B");
  EXPECT_EQ(ws_.s_lclLCLXBar, "9.95");
  EXPECT_EQ(ws_.s_lclUCLXBar, "10.05");
  EXPECT_EQ(ws_.s_lclPartParaCode, "D1");
  EXPECT_EQ(ws_.s_lclCentPercentInspInd, "N");
  EXPECT_EQ(ws_.s_lclRepetativeReCalc, "Y");
  EXPECT_EQ(ws_.i_lclRecalcLimitAfterSamples, 2);  // 2.5 to the even neighbour
  EXPECT_EQ(ws_.s_lclUCLr, "0.2");
  EXPECT_EQ(ws_.s_lclLCLr, "0");
  EXPECT_EQ(ws_.s_lclLCLs, "0");  // null
  EXPECT_EQ(ws_.s_lclUCLs, "0");  // null
  EXPECT_EQ(ws_.s_lclPrecisionInd, "3");  // stored 2

  ASSERT_TRUE(ws_.rsControlParameter);
  EXPECT_THAT(LowerNames(*ws_.rsControlParameter),
              ::testing::ElementsAre(
                  "samplesize", "lslvalue", "lclxbar", "lclr", "uslvalue", "uclxbar", "ucls",
                  "jobserialno", "jobstartdate", "jobstarttime", "uclr", "pp", "ppk",
                  "instrumentno", "partno", "processcode", "partparacode", "onesidedind",
                  "precisionind", "centpercentinspind", "repetativerecalc",
                  "recalclimitaftersamples", "partparatype", "partparadescription",
                  "nominalvalue", "lcls"));
}

TEST_P(ControlParameterLoadTest, LimitsAreWrittenUnderTheRegionalSettings) {
  r_ = RegionalSettings::DecimalComma();
  LoadFor("100", "D1");
  EXPECT_EQ(ws_.s_lclLSLValue, "9,9");
  EXPECT_EQ(ws_.s_lclUCLXBar, "10,05");
  EXPECT_EQ(ws_.s_lclPrecisionInd, "3");
}

TEST_P(ControlParameterLoadTest, HistorySwitchReadsTheHistoryParameters) {
  const ControlParameterLoad load = LoadFor("100", "D1", /*history=*/true);
  EXPECT_EQ(load.sample_size, 3);
  EXPECT_EQ(ws_.s_lclLSLValue, "19.9");
  EXPECT_EQ(ws_.s_lclPrecisionInd, "2");
  EXPECT_EQ(ws_.i_lclRecalcLimitAfterSamples, 5);
}

TEST_P(ControlParameterLoadTest, AbsentColumnsKeepTheEarlierRowsValues) {
  // Type "a" is no attribute type: it loads, precision 0 works at 1 decimal.
  ControlParameterLoad load = LoadFor("600", "a1");
  EXPECT_FALSE(load.ended_early);
  EXPECT_EQ(ws_.s_lclPrecisionInd, "1");
  EXPECT_EQ(ws_.i_lclRecalcLimitAfterSamples, 4);  // 3.5 to the even neighbour
  EXPECT_EQ(ws_.s_lclLCLr, "0.02");
  EXPECT_EQ(ws_.s_lclLCLs, "0.05");
  EXPECT_EQ(ws_.s_lclUCLs, "0.25");

  // A null type loads as well; its null columns leave the values before it,
  // except the s limits, which fall back to "0". A period above 32767 is
  // data. The precision is set apart from a1's so that keeping it shows.
  ws_.s_lclPrecisionInd = "7";
  load = LoadFor("600", "N1");
  EXPECT_FALSE(load.ended_early);
  EXPECT_EQ(load.sample_size, 3);
  EXPECT_EQ(ws_.s_lclPartParaCode, "N1");
  EXPECT_EQ(ws_.s_lclLSLValue, "3");
  EXPECT_EQ(ws_.s_lclLCLXBar, "3.1");
  EXPECT_EQ(ws_.s_lclUCLXBar, "2.9");
  EXPECT_EQ(ws_.s_lclLCLr, "0.02");
  EXPECT_EQ(ws_.s_lclUCLr, "0.5");
  EXPECT_EQ(ws_.s_lclOneSidedInd, "U");
  EXPECT_EQ(ws_.s_lclPrecisionInd, "7");
  EXPECT_EQ(ws_.s_lclLCLs, "0");
  EXPECT_EQ(ws_.s_lclUCLs, "0");
  EXPECT_EQ(ws_.i_lclRecalcLimitAfterSamples, 40000);
}

TEST_P(ControlParameterLoadTest, AttributeParameterEndsTheLoadEarly) {
  LoadFor("600", "a1");
  const auto before = Members();
  const ControlParameterLoad load = LoadFor("600", "A1");
  EXPECT_TRUE(load.ended_early);
  EXPECT_EQ(load.sample_size, 0);
  EXPECT_EQ(load.job_serial_no, 0);
  EXPECT_EQ(Members(), before);
  ASSERT_TRUE(ws_.rsControlParameter);
  EXPECT_EQ(ws_.rsControlParameter->Fields("PartParaCode").GetValue(), Value("A1"));
}

TEST_P(ControlParameterLoadTest, NoDetailRowLoadsNothing) {
  LoadFor("600", "a1");
  const auto before = Members();
  // Z0 has no part parameter row, so the detail query finds nothing.
  const ControlParameterLoad load = LoadFor("600", "Z0");
  EXPECT_FALSE(load.ended_early);
  EXPECT_EQ(load.sample_size, 0);
  EXPECT_EQ(load.job_serial_no, 0);
  EXPECT_EQ(Members(), before);
  EXPECT_EQ(ws_.s_lclPartParaCode, "a1");
  EXPECT_EQ(ws_.rsControlParameter->RecordCount(), 0);
}

TEST_P(ControlParameterLoadTest, RowValuesAreTrimmedAndTheSerialNumberHandedOn) {
  UseParameterRow(Value(" 100  "), Value("  D1 "));
  const ControlParameterLoad load = LoadControlParameters(ws_, r_);
  EXPECT_EQ(load.job_serial_no, 100);
  EXPECT_EQ(ws_.s_lclPartParaCode, "D1");
}

TEST_P(ControlParameterLoadTest, SampleSizeBeyondSixteenBitsOverflowsAfterTheEarlierColumns) {
  db_->ExecuteScript("UPDATE JobParameter SET SampleSize = 40000 WHERE JobSerialNo = 100 AND PartParaCode = 'D1'");
  try {
    LoadFor("100", "D1");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errc::kOverflow);
  }
  EXPECT_EQ(ws_.i_lclRecalcLimitAfterSamples, 2);  // loaded before the sample size
  EXPECT_EQ(ws_.s_lclUCLr, "");                    // loaded after it
}

}  // namespace
}  // namespace brenlow::queries::testing

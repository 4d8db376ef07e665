// Chart objects, the active chart and value-axis edits.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"

namespace brenlow::spreadsheet {
namespace {

using testing_support::ErrorNumberOf;
using testing_support::TemplateTest;

// The tests act on the copy "Template (2)" through app_ and then look at the engine's chart to see
// what really changed.
class ChartTest : public TemplateTest {
 protected:
  void SetUp() override {
    // The base opens the workbook, so it must run before CopyTemplate uses app_.
    TemplateTest::SetUp();
    CopyTemplate();
  }
  // Looks in the sheet that is active at the time of the call, and follows the pointer unchecked.
  // The name must be that of a chart on that sheet.
  xlsx::Chart& EngineChart(const char* name) { return *ActiveEngineSheet().FindChart(name); }
};

TEST_F(ChartTest, SelectingAChartObjectMakesItsChartActive) {
  // Opening the workbook and copying the sheet leave no chart active.
  EXPECT_EQ(ErrorNumberOf([&] { app_->ActiveChart(); }), errc::kObjectNotSet);
  // Stays bound to the copy when another sheet is selected, which the last check of this test
  // relies on.
  Worksheet& sheet = app_->ActiveSheet();
  sheet.ChartObjects("Chart 1").Activate();
  app_->ActiveChart().ChartAreaSelect();
  sheet.ChartObjects("Chart 2").Select();
  app_->ActiveChart().SeriesCollection(1).SetName("R Bar");
  // The rename must reach the chart selected last and leave the one activated before it alone.
  EXPECT_EQ(EngineChart("Chart 2").Series(1).name, "R Bar");
  EXPECT_NE(EngineChart("Chart 1").Series(1).name, "R Bar");
  // Selecting cells leaves no chart active; so does another sheet.
  app_->GetRange("A1").Select();
  EXPECT_EQ(ErrorNumberOf([&] { app_->ActiveChart(); }), errc::kObjectNotSet);
  sheet.ChartObjects("Chart 1").Select();
  app_->Sheets("Template").Select();
  EXPECT_EQ(ErrorNumberOf([&] { app_->ActiveChart(); }), errc::kObjectNotSet);
  // A chart object of a sheet that is not active cannot be selected.
  EXPECT_EQ(ErrorNumberOf([&] { sheet.ChartObjects("Chart 1").Select(); }), errc::kSpreadsheetRefused);
}

TEST_F(ChartTest, ChartRefusals) {
  Worksheet& sheet = app_->ActiveSheet();
  std::string why;
  // The message must name the member that failed, besides the number.
  EXPECT_EQ(ErrorNumberOf([&] { sheet.ChartObjects("Chart 3"); }, &why), errc::kSpreadsheetRefused);
  EXPECT_NE(why.find("ChartObjects"), std::string::npos);
  sheet.ChartObjects("Chart 2").Select();
  // Series count from 1, so 0 lies before the first and 99 past the last.
  EXPECT_EQ(ErrorNumberOf([&] { app_->ActiveChart().SeriesCollection(0); }), errc::kSpreadsheetRefused);
  EXPECT_EQ(ErrorNumberOf([&] { app_->ActiveChart().SeriesCollection(99); }), errc::kSpreadsheetRefused);
  // An axis other than kValueAxis is refused.
  EXPECT_EQ(ErrorNumberOf([&] { app_->ActiveChart().Axes(1); }), errc::kSpreadsheetRefused);
}

TEST_F(ChartTest, SeriesValuesAndXValuesTakeARange) {
  app_->ActiveSheet().ChartObjects("Chart 1").Activate();
  Series s = app_->ActiveChart().SeriesCollection(1);
  s.SetValues(app_->GetRange("B47:CC47"));
  s.SetXValues(app_->GetRange("B46:CC46"));
  // GetRange takes cells of the active sheet, so the reference names the copy. Its name holds a
  // blank and parentheses and needs quotes; the addresses are written as absolute.
  EXPECT_EQ(EngineChart("Chart 1").Series(1).val_ref, "'Template (2)'!$B$47:$CC$47");
  EXPECT_EQ(EngineChart("Chart 1").Series(1).cat_ref, "'Template (2)'!$B$46:$CC$46");
  // Built from first row, first column, last row and last column, so 50, 2, 50, 2 is B50. The
  // reference may point to a sheet other than the chart's own; a single cell has no colon, and
  // "Template" needs no quotes.
  s.SetValues(Range(app_.get(), &app_->Sheets("Template"), 50, 2, 50, 2));
  EXPECT_EQ(EngineChart("Chart 1").Series(1).val_ref, "Template!$B$50");
}

TEST_F(ChartTest, AxisScaleEdits) {
  app_->ActiveSheet().ChartObjects("Chart 1").Activate();
  app_->ActiveChart().Axes(kValueAxis).Select();
  Axis axis = app_->ActiveChart().Axes(kValueAxis);
  axis.SetMaximumScale(Value(" 3.5 "));  // a trimmed numeric text is a number
  axis.SetMinimumScale(Value(2.5));
  axis.SetMajorUnit(Value(0.1));
  axis.SetMinorUnit(Value("0.1"));
  // This is a copy of the scale, so it has to be fetched again after further edits.
  xlsx::AxisScale s = EngineChart("Chart 1").ValueAxis();
  EXPECT_EQ(s.maximum, 3.5);
  EXPECT_EQ(s.minimum, 2.5);
  EXPECT_EQ(s.major_unit, 0.1);
  EXPECT_EQ(s.minor_unit, 0.1);
  // Negative minimum below a zero lower limit.
  axis.SetMinimumScale(Value(-0.001));
  // Automatic is kept as no number at all, so the optional is empty afterwards. The minimum is not
  // switched and keeps its -0.001.
  axis.SetMaximumScaleIsAuto(true);
  axis.SetMajorUnitIsAuto(true);
  axis.SetMinorUnitIsAuto(true);
  axis.SetDisplayUnit(0);
  s = EngineChart("Chart 1").ValueAxis();
  EXPECT_FALSE(s.maximum.has_value());
  EXPECT_EQ(s.minimum, -0.001);
  EXPECT_FALSE(s.major_unit.has_value());
  EXPECT_FALSE(s.minor_unit.has_value());
  EXPECT_EQ(s.display_unit, 0);
  axis.SetDisplayUnit(-3);
  EXPECT_EQ(EngineChart("Chart 1").ValueAxis().display_unit, -3);
  // The other chart is untouched.
  EXPECT_NE(EngineChart("Chart 2").ValueAxis().minimum, -0.001);
}

TEST_F(ChartTest, AxisRefusesValuesTheSpreadsheetRefuses) {
  app_->ActiveSheet().ChartObjects("Chart 1").Select();
  Axis axis = app_->ActiveChart().Axes(kValueAxis);
  axis.SetMaximumScale(Value(3.5));
  // None of these is a number as a whole once blanks are trimmed. "3.5 mm" fails for its unit,
  // whereas " 3.5 " is taken in the test above.
  const Value not_numbers[] = {Value(), Value(""), Value("  "), Value("abc"), Value("3.5 mm")};
  for (const Value& v : not_numbers) {
    // Pointers to the setters let every bad value go through all four, which makes 5 x 4 = 20
    // refusals.
    for (auto set : {&Axis::SetMaximumScale, &Axis::SetMinimumScale, &Axis::SetMajorUnit, &Axis::SetMinorUnit}) {
      std::string why;
      EXPECT_EQ(ErrorNumberOf([&] { (axis.*set)(v); }, &why), errc::kSpreadsheetRefused);
      EXPECT_NE(why.find("Axis class"), std::string::npos) << why;
    }
  }
  // A unit must be above zero, also when it comes as text. The minimum has no such rule and takes
  // -0.001.
  for (const Value& unit : {Value(0.0), Value(-1.0), Value("0")}) {
    EXPECT_EQ(ErrorNumberOf([&] { axis.SetMajorUnit(unit); }), errc::kSpreadsheetRefused);
    EXPECT_EQ(ErrorNumberOf([&] { axis.SetMinorUnit(unit); }), errc::kSpreadsheetRefused);
  }
  EXPECT_EQ(ErrorNumberOf([&] { axis.SetDisplayUnit(7); }), errc::kSpreadsheetRefused);
  std::string why;
  // The number was checked in the loop above, so it is dropped here and only the full text counts.
  ErrorNumberOf([&] { axis.SetMaximumScale(Value()); }, &why);
  EXPECT_EQ(why, "Unable to set the MaximumScale property of the Axis class");
  // A refusal leaves the axis as it was.
  EXPECT_EQ(EngineChart("Chart 1").ValueAxis().maximum, 3.5);
}

}  // namespace
}  // namespace brenlow::spreadsheet

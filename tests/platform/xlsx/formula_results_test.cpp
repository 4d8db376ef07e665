// Formula results and chart points as a save writes them: each formula
// cell's cached value and type by the spreadsheet's rules, no value where
// the evaluator must not guess (with the reason told once), the decimal
// comma in texts only, and chart caches of the plotted cells.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "brenlow/regional.h"
#include "brenlow/xlsx.h"
#include "platform/xlsx/fixture.h"

namespace brenlow::xlsx {
namespace {

using testing::OpenFixture;
using testing::PartOf;

// The <c> element of `ref` in the saved worksheet of the fixture's first
// sheet: ` t="str"><f>..</f><v>x</v>` reduced to "str:x", "n:x", "b:x",
// "e:x", or "none" without a value.
std::string Cached(const std::string& sheet_xml, const std::string& ref) {
  const std::regex cell("<c r=\"" + ref + "\"[^>]*?(?: t=\"(\\w+)\")?>(?:<f[^>]*/>|<f[^>]*>[^<]*</f>)(?:<v>([^<]*)</v>)?</c>");
  std::smatch m;
  if (!std::regex_search(sheet_xml, m, cell)) return "missing";
  if (!m[2].matched) return "none";
  return (m[1].matched ? m[1].str() : std::string("n")) + ":" + m[2].str();
}

// Cells the formulas read, in rows 300..305 of the fixture's first sheet.
void WriteInputs(Sheet& s) {
  s.SetNumber(300, 1, 1);
  s.SetNumber(301, 1, 2);
  s.SetText(302, 1, "abc");
  s.SetNumber(304, 1, 3.5);
  s.SetText(305, 1, "n/a");
  s.SetNumber(300, 2, 0.1);
  s.SetNumber(301, 2, 0.2);
}

struct Case {
  const char* formula;
  const char* cached;
};

std::string SavedSheet(Workbook& wb) { return PartOf(wb.SaveToBytes(), "xl/worksheets/sheet1.xml"); }

TEST(FormulaResults, FollowTheSpreadsheetsRules) {
  const Case cases[] = {
      {"COUNT(A300:A305)", "n:3"},
      {"SUM(A300:A305)", "n:6.5"},
      {"AVERAGE(A300:A305)", "n:2.16666666666667"},
      {"STDEV(A300:A305)", "n:1.25830573921179"},
      {"STDEV(A300)", "e:#DIV/0!"},
      {"AVERAGE(A302:A303)", "e:#DIV/0!"},
      {"MIN(A302:A303)", "n:0"},
      {"MAX(A300:A305,10)", "n:10"},
      {"IF(A303,1,2)", "n:2"},
      {"IF(1>0,\"\")", "str:"},
      {"IF(0,1)", "b:0"},
      {"A303", "n:0"},
      {"A303=\"\"", "b:1"},
      {"A302>5", "b:1"},
      {"A302+1", "e:#VALUE!"},
      {"#N/A+1", "e:#N/A"},
      {"\"x\"&1/3", "str:x0.333333333333333"},
      {"\"v\"&A304&A303", "str:v3.5"},
      {"B300+B301-0.3", "n:0"},
      {"(B300+B301)=0.3", "b:1"},
      {"COUNTIF(A300:A305,\"<3\")", "n:2"},
      {"COUNTIF(A300:A305,\"ABC\")", "n:1"},
      {"COUNTIF(A300:A305,\"<>\")", "n:5"},
      {"COUNTIF(A300:A305,\"\")", "n:1"},
      {"COUNTIF(A300:A305,\"<\"&(B300+B301)*10)", "n:2"},
      {"COUNTIFS(A300:A305,\">=1\",A300:A305,\"<=2\")", "n:2"},
      {"-2^2", "n:4"},
      {"2^-1*50%", "n:0.25"},
      {"1/0", "e:#DIV/0!"},
      {"EXP(1000)", "e:#NUM!"},
      {"SQRT(16)*PI()", "n:12.5663706143592"},
      {"AND(A300,A302:A303)", "b:1"},
      {"AND(A302:A303)", "e:#VALUE!"},
      {"OR(A303,A302:A303,0)", "b:0"},
      {"OR(ISNUMBER(A302),ISNUMBER(A304))", "b:1"},
      {"OR(A302:A303)", "e:#VALUE!"},
      {"ISNUMBER(A304)", "b:1"},
      {"ISNUMBER(A302)", "b:0"},
      {"Template!A300+'Template'!$A$301", "n:3"},
      {"SUM(D310,D311)", "n:3"},  // formula cells read before they are written
  };
  auto wb = OpenFixture();
  Sheet& s = wb->sheet(0);
  WriteInputs(s);
  s.SetFormula(310, 4, "D311+1");
  s.SetFormula(311, 4, "A300");
  int32_t row = 320;
  for (const Case& c : cases) s.SetFormula(row++, 4, c.formula);
  const std::string xml = SavedSheet(*wb);
  row = 320;
  for (const Case& c : cases) EXPECT_EQ(Cached(xml, "D" + std::to_string(row++)), c.cached) << c.formula;
}

TEST(FormulaResults, WhatTheEvaluatorMustNotGuessHasNoValueAndIsToldOnce) {
  struct Left {
    std::string formula;
    const char* reason;  // "": a cell that reads one left without a value
  };
  const Left cases[] = {
      {"VLOOKUP(1,A300:A305,1)", "the function VLOOKUP"},
      {"D320+1", ""},
      {"VLOOKUP(2,A300:A305,1)", "the function VLOOKUP"},
      {"Notes!A1", "a reference to another sheet or workbook"},
      {"Rates*2", "a defined name"},
      {"SQRT(-1)", "the square root of a negative number"},
      {"\"x\"&TRUE", "a boolean joined into a text"},
      {"\"x\"&1E20", "a number written into a text in exponent form"},
      {"D329+1", "a circular reference"},
      {"D328*2", ""},
      {"SUM(A300:D400)", "a circular reference"},
      {"COUNTIF(A300:A305,\"a*\")", "a criterion with wildcards"},
      {"A302<\"abd\"", "texts compared by their order"},
      {"\"1/5\"+1", "a text used as a number"},
      {"COUNTIF(A300:A305,\"<1/5\")", "a criterion that may read as a date or another form of number"},
      {std::string(300, '(') + "1" + std::string(300, ')'), "a formula nested too deeply"},
  };
  auto wb = OpenFixture();
  Sheet& s = wb->sheet(0);
  WriteInputs(s);
  int32_t row = 320;
  for (const Left& c : cases) s.SetFormula(row++, 4, c.formula);
  std::string chain = "1";
  for (int i = 0; i < 2000; ++i) chain += "+1";
  s.SetFormula(row, 4, chain);
  const std::string xml = SavedSheet(*wb);
  row = 320;
  for (const Left& c : cases) EXPECT_EQ(Cached(xml, "D" + std::to_string(row++)), "none") << c.formula;
  EXPECT_EQ(Cached(xml, "D" + std::to_string(row)), "none") << "a chain of 2000 operators";

  const std::vector<std::string> told = wb->TakeNotComputed();
  for (const Left& c : cases) {
    if (*c.reason == '\0') continue;
    EXPECT_EQ(std::count(told.begin(), told.end(), c.reason), 1) << c.reason;
  }
  // Each reason once per workbook: a second save tells nothing new.
  wb->SaveToBytes();
  EXPECT_EQ(wb->TakeNotComputed(), std::vector<std::string>{});
}

TEST(FormulaResults, ADecimalCommaChangesTextsOnly) {
  auto wb = OpenFixture();
  wb->SetRegional(RegionalSettings::DecimalComma());
  Sheet& s = wb->sheet(0);
  WriteInputs(s);
  s.SetFormula(320, 4, "\"Within \"&A304&\" to \"&B300");
  s.SetFormula(321, 4, "COUNTIF(A300:A305,\"<\"&2.5)");
  s.SetFormula(322, 4, "A304/4");
  const std::string xml = SavedSheet(*wb);
  EXPECT_EQ(Cached(xml, "D320"), "str:Within 3,5 to 0,1");
  EXPECT_EQ(Cached(xml, "D321"), "n:2");
  EXPECT_EQ(Cached(xml, "D322"), "n:0.875");
}

TEST(FormulaResults, ChartCachesHoldWhatThePlottedCellsShow) {
  auto wb = OpenFixture();
  Sheet& s = wb->sheet(0);
  s.SetText(47, 1, "X bar");
  s.SetFormula(58, 1, "\"Limit \"&B58");
  s.SetNumber(58, 2, 5);
  s.SetFormula(58, 3, "B58*2");
  s.SetText(58, 4, "no number");
  const std::string chart = PartOf(wb->SaveToBytes(), "xl/charts/chart1.xml");
  EXPECT_NE(chart.find("<c:f>Template!$A$47</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>X bar"
                       "</c:v></c:pt></c:strCache>"),
            std::string::npos)
      << chart;
  EXPECT_NE(chart.find("<c:f>Template!$A$58</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>Limit 5"
                       "</c:v></c:pt></c:strCache>"),
            std::string::npos)
      << chart;
  // A text in a number reference is no point; the stale points are gone.
  EXPECT_NE(chart.find("<c:f>Template!$B$58:$AO$58</c:f><c:numCache><c:formatCode>General</c:formatCode>"
                       "<c:ptCount val=\"40\"/><c:pt idx=\"0\"><c:v>5</c:v></c:pt><c:pt idx=\"1\"><c:v>10</c:v>"
                       "</c:pt></c:numCache>"),
            std::string::npos)
      << chart;
}

// A chart part the engine keeps as it was read, in UTF-16: its text cannot
// be spliced where the parse says, so it is written anew, caches and all.
TEST(FormulaResults, AChartInAnotherEncodingIsWrittenAnewWithItsCaches) {
  auto parts = testing::FixtureParts();
  std::string& xml = parts["xl/charts/chart1.xml"];
  std::string utf16 = "\xFF\xFE";
  for (char c : xml) {
    utf16 += c;
    utf16 += '\0';
  }
  xml = utf16;
  auto wb = Workbook::OpenBytes(testing::Pack(parts), "utf16.xltx");
  wb->sheet(0).SetNumber(58, 2, 5);
  const std::string chart = PartOf(wb->SaveToBytes(), "xl/charts/chart1.xml");
  EXPECT_NE(chart.find("<c:f>Template!$B$58:$AO$58</c:f><c:numCache><c:formatCode>General</c:formatCode>"
                       "<c:ptCount val=\"40\"/><c:pt idx=\"0\"><c:v>5</c:v></c:pt></c:numCache>"),
            std::string::npos)
      << chart.substr(0, 2000);
}

}  // namespace
}  // namespace brenlow::xlsx

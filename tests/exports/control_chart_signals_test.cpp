// The run rules on the control chart sheet, read back from the saved
// workbook: the red cells, the chart markers, the Signals block and the
// signals the observer is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "exports/export_harness.h"

namespace brenlow::exports_test {
namespace {

const xlsx::FontColor kRed{xlsx::FontColor::Kind::kRgb, 0xFFFF0000u, 0};

// Under full inspection the sheet shows the stored initial limits around
// the mean of the readings, so a series of X-bars whose mean is 10 is
// tested against 10 +- 3 exactly: one sigma is 1. Every sample's readings
// equal its X-bar.
Param Crafted(std::string code, std::string description, Value type = "V") {
  return {.code = std::move(code), .description = Value(std::move(description)), .lsl = 0, .usl = 20,
          .ucl_init_xbar = 13, .lcl_init_xbar = 7, .ucl_init_r = 0.5, .lcl_init_r = Value(),
          .type = std::move(type), .cent_percent = "Y"};
}

// Beyond both limits at samples 2 and 4, two of three beyond two sigma
// above at 7 and below at 10; the mean is 10.
const std::vector<double> kBeyond = {10, 13.5, 10, 6.5, 12.5, 10, 12.5, 7.5, 10, 7.5};
// Six rising, mean 10: a Nelson signal at sample 6 only.
const std::vector<double> kRising = {9.5, 9.7, 9.9, 10.1, 10.3, 10.5};

class SignalsExportTest : public OnEveryBackend<ExportTest> {
 protected:
  void AddSeries(const Param& p, const std::vector<double>& xbars) {
    db_.AddParameter(p);
    for (size_t i = 0; i < xbars.size(); ++i) {
      db_.AddSample(p.code, {.sample_no = static_cast<int>(i) + 1, .readings = std::vector<double>(5, xbars[i])});
    }
  }
  // The signals the observer was told for the parameter `code`.
  const std::vector<ExportedSignal>& ToldFor(const std::string& code) const {
    for (const ExportedRow& row : recorder_.rows) {
      if (row.part_para_code == code) return row.signals;
    }
    throw std::runtime_error("no row " + code);
  }
  static xlsx::SeriesInfo SeriesOf(const xlsx::Sheet& sheet, const char* chart, int32_t series) {
    return const_cast<xlsx::Sheet&>(sheet).FindChart(chart)->Series(series);
  }
};
BRENLOW_INSTANTIATE_BACKEND_TEST(SignalsExportTest);

TEST_P(SignalsExportTest, WesternElectricMarksCellsAndMarkersAndListsTheSignals) {
  AddSeries(Crafted("BEY", "Beyond"), kBeyond);
  AddSeries(Crafted("ATT", "Attribute", "A"), kBeyond);
  main_.Rules("we");
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  const xlsx::Sheet& s = book->sheet(book->FindSheet("Beyond"));

  // Samples 2, 4, 7 and 10 stand in columns D, H, N and T.
  for (int sample = 1; sample <= 10; ++sample) {
    const std::string ref = xlsx::CellRef(47, 2 * sample);
    const bool signals = sample == 2 || sample == 4 || sample == 7 || sample == 10;
    const xlsx::StyleInfo style = StyleAt(*book, s, ref);
    EXPECT_EQ(style.font_color == kRed, signals) << ref;
    EXPECT_TRUE(style.font_bold) << ref;  // the template's X-bar row is bold already
  }
  const std::vector<xlsx::PointMarker> markers = {{2, 0xFF0000}, {6, 0xFF0000}, {12, 0xFF0000}, {18, 0xFF0000}};
  EXPECT_EQ(SeriesOf(s, "Chart 1", 1).point_markers, markers);
  EXPECT_TRUE(SeriesOf(s, "Chart 2", 2).point_markers.empty());

  // Below the chart lines: the block, the signals in point order, and the
  // range chart, which shows no LCL R, untested.
  const std::vector<std::vector<std::string>> block = {
      {"Signals", "", "", "Western Electric rules"},
      {"Chart", "Sample", "", "Rule"},
      {"X-bar", "2", "", "beyond a control limit"},
      {"X-bar", "4", "", "beyond a control limit"},
      {"X-bar", "7", "", "2 of 3 in a row beyond 2 sigma on one side"},
      {"X-bar", "10", "", "2 of 3 in a row beyond 2 sigma on one side"},
      {"Range", "", "", "not tested: the sheet shows no control limits for it"},
      {"", "", "", ""},
  };
  for (size_t i = 0; i < block.size(); ++i) {
    const int32_t row = 67 + static_cast<int32_t>(i);
    for (int32_t col = 1; col <= 4; ++col) {
      const xlsx::CellValue cell = s.GetCell(row, col);
      const std::string shown = cell.type == xlsx::CellType::kNumber ? std::to_string(static_cast<int>(cell.number))
                                                                      : cell.text;
      EXPECT_EQ(shown, block[i][static_cast<size_t>(col - 1)])
          << xlsx::CellRef(row, col);
    }
  }
  // Under the block, a row that holds the X-bar chart's marked points under
  // their samples, which a series of large red circles of its own draws.
  EXPECT_EQ(TextAt(s, "A75"), "X-bar signals");
  for (int sample = 1; sample <= 10; ++sample) {
    const xlsx::CellValue cell = s.GetCell(75, 2 * sample);
    if (sample == 2 || sample == 4 || sample == 7 || sample == 10) {
      EXPECT_EQ(cell, xlsx::CellValue::Number(kBeyond[static_cast<size_t>(sample - 1)])) << sample;
    } else {
      EXPECT_EQ(cell.type, xlsx::CellType::kEmpty) << sample;
    }
  }
  xlsx::Chart& xbar = *const_cast<xlsx::Sheet&>(s).FindChart("Chart 1");
  const xlsx::SeriesInfo overlay = xbar.Series(xbar.SeriesCount());
  EXPECT_EQ(overlay.name, "Signals");
  EXPECT_EQ(overlay.val_ref, "Beyond!$B$75:$AO$75");
  EXPECT_EQ(overlay.cat_ref, "Beyond!$B$41:$AO$41");
  EXPECT_EQ(SeriesOf(s, "Chart 2", 1).name, "R Bar");  // the range chart, untested, has none
  EXPECT_NE(SeriesOf(s, "Chart 2", const_cast<xlsx::Sheet&>(s).FindChart("Chart 2")->SeriesCount()).name, "Signals");
  EXPECT_EQ(PrintArea(*book, s), "$A$1:$AP$75");

  const std::vector<ExportedSignal>& told = ToldFor("BEY");
  ASSERT_EQ(told.size(), 4u);
  EXPECT_EQ(told[2].chart, "X-bar");
  EXPECT_EQ(told[2].sample_no, 7);
  EXPECT_EQ(told[2].rule, "2 of 3 in a row beyond 2 sigma on one side");

  // An attribute parameter has no limits to test against.
  const xlsx::Sheet& a = book->sheet(book->FindSheet("Attribute"));
  EXPECT_EQ(StyleAt(*book, a, "D47").font_color, StyleAt(*book, a, "B47").font_color);
  EXPECT_TRUE(SeriesOf(a, "Chart 1", 1).point_markers.empty());
  EXPECT_EQ(Shown(*book, a, "A67"), "");
  EXPECT_TRUE(ToldFor("ATT").empty());
}

TEST_P(SignalsExportTest, EachRuleSetMarksItsOwnRules) {
  AddSeries(Crafted("RIS", "Rising"), kRising);
  main_.Rules("NELSON");
  auto nelson = ControlChart();
  ASSERT_TRUE(nelson);
  const xlsx::Sheet& n = nelson->sheet(0);
  EXPECT_EQ(StyleAt(*nelson, n, "L47").font_color, kRed);  // sample 6
  EXPECT_EQ(SeriesOf(n, "Chart 1", 1).point_markers, (std::vector<xlsx::PointMarker>{{10, 0xFF0000}}));
  EXPECT_EQ(Shown(*nelson, n, "D67"), "Nelson rules");
  EXPECT_EQ(Shown(*nelson, n, "D69"), "6 in a row steadily rising or falling");

  main_.Rules("we");
  auto we = ControlChart();
  ASSERT_TRUE(we);
  const xlsx::Sheet& w = we->sheet(0);
  EXPECT_NE(StyleAt(*we, w, "L47").font_color, kRed);
  EXPECT_TRUE(SeriesOf(w, "Chart 1", 1).point_markers.empty());
  EXPECT_EQ(Shown(*we, w, "D69"), "not tested: the sheet shows no control limits for it");
  EXPECT_EQ(Shown(*we, w, "A70"), "");
}

TEST_P(SignalsExportTest, WithoutRulesTheSheetIsUnmarked) {
  AddSeries(Crafted("BEY", "Beyond"), kBeyond);
  for (const char* rules : {"", "none"}) {
    main_.Rules(rules);
    auto book = ControlChart();
    ASSERT_TRUE(book);
    const xlsx::Sheet& s = book->sheet(0);
    EXPECT_NE(StyleAt(*book, s, "D47").font_color, kRed) << rules;
    EXPECT_TRUE(SeriesOf(s, "Chart 1", 1).point_markers.empty()) << rules;
    EXPECT_EQ(Shown(*book, s, "A67"), "") << rules;
    EXPECT_EQ(PrintArea(*book, s), "$A$1:$AP$65") << rules;
    EXPECT_TRUE(recorder_.rows.at(0).signals.empty()) << rules;
  }
}

TEST_P(SignalsExportTest, AnUnknownRuleSetEndsTheExportWithAnErrorThatSaysWhatIsKnown) {
  AddSeries(Crafted("BEY", "Beyond"), kBeyond);
  main_.Rules("western");
  ControlChart();
  ASSERT_EQ(main_.LastErrors().size(), 1u);
  EXPECT_EQ(main_.LastErrors()[0].number, errc::kTypeMismatch);
  EXPECT_NE(main_.LastErrors()[0].description.find("none of none, we or nelson"), std::string::npos);
}

// The S chart of the 25 trial samples of piston rings. Their deviations
// average 0.00924 (the textbook, from slightly different figures, prints
// 0.0094); at the working precision of four decimals s bar is 0.0092, and
// with B3 = 0 and B4 = 2.089 for samples of five the limits are 0 and
// 2.089 x 0.00924 = 0.0193 (not 0.0192 from the rounded s bar).
TEST_P(SignalsExportTest, TheSChartDrawsTheSampleDeviationsAgainstSBarAndItsLimits) {
  const Param p{.code = "DIA", .description = "Ring diameter", .lsl = 73.95, .usl = 74.05, .ucl_init_xbar = 74.015,
                .lcl_init_xbar = 73.985, .ucl_init_r = 0.05, .lcl_init_r = 0, .precision = 3};
  db_.AddParameter(p);
  const std::vector<Sample> samples = PistonRingSamples(25);
  for (const Sample& sample : samples) db_.AddSample(p.code, sample);
  main_.ChartKind("s");
  main_.Rules("we");
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  const xlsx::Sheet& s = book->sheet(0);

  // Rows 67 to 70, under the chart lines: S, UCL s, LCL s, s bar.
  const char* labels[] = {"S", "UCL s", "LCL s", "s bar"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(TextAt(s, "A" + std::to_string(67 + i)), labels[i]);
  double sum = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const std::vector<double>& x = samples[i].readings;
    double mean = 0, squares = 0;
    for (double v : x) mean += v / 5;
    for (double v : x) squares += (v - mean) * (v - mean);
    const double sd = std::sqrt(squares / 4);
    sum += sd;
    EXPECT_NEAR(s.GetCell(67, 2 + 2 * static_cast<int32_t>(i)).number, sd, 1e-12) << i + 1;
  }
  EXPECT_NEAR(sum / 25, 0.00924, 5e-6);
  const double s_bar = NumberAt(s, "B70");
  EXPECT_NEAR(s_bar, 0.0092, 1e-12);
  EXPECT_NEAR(NumberAt(s, "B68"), 0.0193, 1e-12);
  EXPECT_EQ(NumberAt(s, "B69"), 0);
  EXPECT_EQ(NumberAt(s, "AX70"), s_bar);  // across every sample pair

  xlsx::Chart& chart = *const_cast<xlsx::Sheet&>(s).FindChart("Chart 2");
  EXPECT_EQ(chart.Title(), "S chart");
  const struct {
    int row;
    const char* name;
  } series[] = {{70, "s bar"}, {67, "S"}, {68, "UCL s"}, {69, "LCL s"}};
  for (int i = 0; i < 4; ++i) {
    const xlsx::SeriesInfo info = chart.Series(i + 1);
    const std::string row = std::to_string(series[i].row);
    EXPECT_EQ(CellsOf(info.val_ref), "$B$" + row + ":$AY$" + row);
    EXPECT_EQ(info.name, series[i].name);
  }
  // The range row and the range limit rows keep their cells; the block
  // shows the s limits.
  EXPECT_NEAR(NumberAt(s, "D48"), 0.019, 1e-9);  // sample 2: 74.011 - 73.992
  EXPECT_GT(NumberAt(s, "B60"), 0.04);
  EXPECT_NEAR(NumberAt(s, "Y50"), 0.0193, 1e-12);
  // The signals are tested on the S points, and listed under the S rows.
  EXPECT_EQ(TextAt(s, "A72"), "Signals");
  EXPECT_EQ(TextAt(s, "A73"), "Chart");
  const size_t listed = std::max<size_t>(ToldFor("DIA").size(), 1);
  EXPECT_EQ(s.GetCell(74 + static_cast<int32_t>(listed), 1).type, xlsx::CellType::kEmpty);  // no untested chart
  for (const ExportedSignal& signal : ToldFor("DIA")) EXPECT_NE(signal.chart, "Range");
}

TEST_P(SignalsExportTest, AnUnknownChartKindEndsTheExport) {
  AddSeries(Crafted("BEY", "Beyond"), kBeyond);
  main_.ChartKind("x");
  ControlChart();
  ASSERT_EQ(main_.LastErrors().size(), 1u);
  EXPECT_NE(main_.LastErrors()[0].description.find("neither R nor S"), std::string::npos);
}

}  // namespace
}  // namespace brenlow::exports_test

// The figures the control chart sheet adds to its own (the capability
// block, the S chart, the run rules), read back from the saved workbook and
// compared with the reference implementation of the definitions
// (tests/support/spc_reference.h) on the demo's thickness under 100 %
// inspection, the piston-ring trial and crafted samples.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "brenlow/db.h"
#include "demo/demo_database.h"
#include "exports/export_harness.h"
#include "exports/spc_sheet.h"
#include "support/piston_rings.h"
#include "support/spc_reference.h"

namespace brenlow::exports_test {
namespace {

std::vector<double> All(const std::vector<std::vector<double>>& samples) {
  std::vector<double> x;
  for (const auto& s : samples) x.insert(x.end(), s.begin(), s.end());
  return x;
}

class SpcFiguresTest : public OnEveryBackend<ExportTest> {
 protected:
  void Add(const Param& p, const std::vector<std::vector<double>>& samples) {
    db_.AddParameter(p);
    for (size_t i = 0; i < samples.size(); ++i) {
      db_.AddSample(p.code, {.sample_no = static_cast<int>(i) + 1, .readings = samples[i]});
    }
  }
  // The signals told for `code`, on `chart`, by point index: every sample
  // here is numbered from 1, a point each.
  ref::Signals Told(const std::string& code, const std::string& chart) const {
    std::vector<int> samples(300);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int>(i) + 1;
    return exports_test::Told(recorder_.rows, code, chart, samples);
  }
  // The block's six cells, within then overall.
  static void ExpectBlock(const xlsx::Sheet& s, const ref::Capability& within, const ref::Capability& overall,
                          int p) {
    const ref::Capability kinds[] = {within, overall};
    for (int k = 0; k < 2; ++k) {
      const std::optional<double> figures[] = {kinds[k].sigma, kinds[k].potential, kinds[k].actual};
      for (int i = 0; i < 3; ++i) {
        const std::string ref = kCapabilityCells[k][i];
        if (figures[i]) {
          EXPECT_DOUBLE_EQ(NumberAt(s, ref), AtPrecision(*figures[i], p)) << ref;
        } else {
          EXPECT_EQ(TextAt(s, ref), "-") << ref;
        }
      }
    }
  }
  static Param Ring(std::string code) {
    return {.code = code, .description = Value(code), .lsl = 73.95, .usl = 74.05, .ucl_init_xbar = 74.015,
            .lcl_init_xbar = 73.985, .ucl_init_r = 0.05, .lcl_init_r = 0, .precision = 3};
  }
  static std::vector<std::vector<double>> RingSamples() {
    std::vector<std::vector<double>> samples;
    for (const auto& [no, x] : test::PistonRingTrialReadings()) samples.push_back(x);
    return samples;
  }
};
BRENLOW_INSTANTIATE_BACKEND_TEST(SpcFiguresTest);

// THK of the demo job, 100 % inspection: sigma within is the average of the
// 59 moving ranges over d2 = 1.128 (0.002763 / 1.128), every index uses the
// mean 2.50043 as it is, and each figure shows the working precision.
TEST_P(SpcFiguresTest, DemoThicknessUnderFullInspection) {
  const std::string demo = (dir_ / "demo.db").string();
  demo::BuildDemoDatabase(demo);
  db::Connection source;
  source.Open(demo);
  std::map<int, std::vector<double>> by_sample;
  for (db::Recordset rs = source.Execute("SELECT SampleNo, Reading FROM JobReading WHERE PartParaCode = 'THK' "
                                         "ORDER BY SampleNo, ReadingSerialNo");
       !rs.EOF(); rs.MoveNext()) {
    by_sample[static_cast<int>(rs.Fields(0).GetValue().number())].push_back(rs.Fields(1).GetValue().number());
  }
  std::vector<std::vector<double>> samples;
  for (const auto& [no, x] : by_sample) samples.push_back(x);
  ASSERT_EQ(All(samples).size(), 60u);
  Add({.code = "THK", .description = "Axial thickness", .lsl = 2.485, .usl = 2.515, .ucl_init_xbar = 2.504,
       .lcl_init_xbar = 2.497, .ucl_init_r = 0.014, .lcl_init_r = 0, .cent_percent = "Y"},
      samples);
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  const xlsx::Sheet& s = book->sheet(0);
  const std::vector<double> x = All(samples);
  const ref::Capability within = ref::WithinOfIndividuals(x, 2.485, 2.515);
  EXPECT_NEAR(*within.sigma, 0.00245, 5e-6);
  ExpectBlock(s, within, ref::Overall(x, 2.485, 2.515), 3);
  EXPECT_DOUBLE_EQ(NumberAt(s, "J54"), 2.041);
  EXPECT_DOUBLE_EQ(NumberAt(s, "N54"), 1.982);
  EXPECT_DOUBLE_EQ(NumberAt(s, "N55"), 1.872);
  // The described cells keep their figures; every figure shows three decimals.
  EXPECT_DOUBLE_EQ(NumberAt(s, "AF50"), 2.5);
  EXPECT_DOUBLE_EQ(NumberAt(s, "AP50"), 1.928);
  for (const char* ref : {"AF50", "AF51", "AF52", "AP50", "AP51", "F54", "J54", "N54", "F55", "J55", "N55"}) {
    EXPECT_EQ(StyleAt(*book, s, ref).number_format, "0.000") << ref;
  }
  EXPECT_EQ(Shown(*book, s, "AF50"), "2.500");
  EXPECT_EQ(Shown(*book, s, "AP50"), "1.928");
}

// Sampling inspection: the block from R bar / d2 and X double bar as the
// samples give them, and every signal of both charts as the definitions
// find it, on the trial and on seeded samples with shifts and tight ranges.
TEST_P(SpcFiguresTest, SignalsAndCapabilityOfSampledParametersAgreeWithTheDefinitions) {
  std::map<std::string, std::vector<std::vector<double>>> jobs = {{"RING", RingSamples()}};
  std::mt19937 random(4711);
  std::normal_distribution<double> noise(0, 0.01);
  for (int p = 0; p < 4; ++p) {
    std::vector<std::vector<double>> samples;
    for (int i = 0; i < 25; ++i) {
      const double shift = (p == 1 && i >= 15) ? 0.012 : (p == 2 ? 0.0008 * i : 0);
      const double spread = (p == 3 && i % 7 < 4) ? 0.25 : 1;  // runs of narrow ranges below R bar
      std::vector<double> x;
      for (int k = 0; k < 5; ++k) x.push_back(std::round((74 + shift + spread * noise(random)) * 1000) / 1000);
      samples.push_back(x);
    }
    jobs["GEN" + std::to_string(p)] = samples;
  }
  for (const auto& [code, samples] : jobs) Add(Ring(code), samples);
  main_.Rules("nelson");
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  size_t signals = 0;
  for (const auto& [code, samples] : jobs) {
    double xbars = 0, ranges = 0;
    std::vector<double> xbar, range;
    for (const auto& x : samples) {
      const ref::SampleFigures f = ref::FiguresOf(x);
      xbar.push_back(f.xbar);
      range.push_back(f.range);
      xbars += f.xbar;
      ranges += f.range;
    }
    const double x_double_bar = xbars / 25, r_bar = ranges / 25;
    const ref::Signals x_expected = ref::RunRules(xbar, ref::XBarRLines(x_double_bar, r_bar, 5), true);
    const ref::Signals r_expected = ref::RunRules(range, ref::RLines(r_bar, 5), true);
    EXPECT_EQ(Told(code, "X-bar"), x_expected) << code;
    EXPECT_EQ(Told(code, "Range"), r_expected) << code;
    signals += x_expected.size() + r_expected.size();
    const xlsx::Sheet& s = book->sheet(book->FindSheet(code));
    ExpectBlock(s, ref::WithinOfSamples(samples, 73.95, 74.05), ref::Overall(All(samples), 73.95, 74.05), 4);
  }
  EXPECT_GT(signals, 5u);  // the samples do trip rules
}

// X double bar 5.00027 shows as 5.000 at three decimals; one sigma of the
// X-bar (A2 R bar / 3, R bar 0.002) is 0.000385. Four X-bars of 5.0005 lie
// above the line 5.000333 that the rounded centre and limit give, but below
// the exact line 5.000655: no signal.
TEST_P(SpcFiguresTest, TheXBarChartIsTestedAroundTheExactXDoubleBar) {
  std::vector<double> xbars;
  for (int i = 0; i < 6; ++i) xbars.insert(xbars.end(), {5.0003, 5.0001});
  xbars.insert(xbars.end(), {5.0005, 5.0005, 5.0005, 5.0005, 5.0003, 5.0002, 5.0004, 5.0001});
  std::vector<std::vector<double>> samples;
  for (double x : xbars) samples.push_back({x - 0.001, x, x, x, x + 0.001});
  Add({.code = "NEAR", .description = "Near", .lsl = 4.99, .usl = 5.01, .precision = 2}, samples);
  main_.Rules("we");
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  EXPECT_DOUBLE_EQ(NumberAt(book->sheet(0), "AF50"), 5.0);
  const ref::Lines lines = ref::XBarRLines(ref::Mean(xbars), 0.002, 5);
  EXPECT_NEAR(lines.centre + lines.sigma, 5.000655, 1e-6);
  EXPECT_TRUE(ref::RunRules(xbars, lines, false).empty());
  EXPECT_EQ(Told("NEAR", "X-bar"), ref::RunRules(xbars, lines, false));
  EXPECT_TRUE(Told("NEAR", "Range").empty());
}

// The histogram computes Cpk from its own readings with their mean as it is
// (the template's formula, as the reference has it); the control chart's
// overall figures of the same job agree with it to the last digit they show.
TEST_P(SpcFiguresTest, OverallCapabilityAgreesWithTheHistogramOfTheSameJob) {
  std::mt19937 random(1001);
  std::normal_distribution<double> noise(0, 0.012);
  std::map<std::string, std::vector<std::vector<double>>> jobs = {{"RING", RingSamples()}};
  for (int p = 0; p < 3; ++p) {
    std::vector<std::vector<double>> samples;
    for (int i = 0; i < 20; ++i) {
      std::vector<double> x;
      const double mean = 74.004 * (p + 1) - 0.004 * p * p;  // a job of its own size per p
      for (int k = 0; k < 5; ++k) x.push_back(std::round((mean + noise(random)) * 1000) / 1000);
      samples.push_back(x);
    }
    jobs["GEN" + std::to_string(p)] = samples;
  }
  for (const auto& [code, samples] : jobs) {
    Param p = Ring(code);
    const double centre = ref::Mean(All(samples));
    p.lsl = std::round((centre - 0.05) * 1000) / 1000;
    p.usl = std::round((centre + 0.045) * 1000) / 1000;
    // One under 100 % inspection, whose shown mean is rounded to 3 decimals.
    if (code == "GEN2") {
      p.cent_percent = "Y";
      p.precision = 2;
    }
    Add(p, samples);
  }
  auto chart = ControlChart();
  auto histogram = Histogram();
  ASSERT_TRUE(chart && histogram);
  for (const auto& [code, samples] : jobs) {
    const xlsx::Sheet& h = histogram->sheet(histogram->FindSheet(code));
    std::vector<double> grid;
    for (int32_t row = 35; row < 55; ++row) {
      for (int32_t column = 2; column <= 11; ++column) {
        const xlsx::CellValue v = h.GetCell(row, column);
        if (v.type == xlsx::CellType::kNumber) grid.push_back(v.number);
      }
    }
    ASSERT_EQ(grid.size(), All(samples).size()) << code;
    const ref::Capability shown = ref::Overall(grid, NumberAt(h, "K21"), NumberAt(h, "K22"));
    const xlsx::Sheet& c = chart->sheet(chart->FindSheet(code));
    // The histogram's figure lies within half the control chart's last digit.
    const double half = code == "GEN2" ? 0.5e-3 : 0.5e-4;
    EXPECT_NEAR(NumberAt(c, "J55"), *shown.potential, half + 1e-12) << code;
    EXPECT_NEAR(NumberAt(c, "N55"), *shown.actual, half + 1e-12) << code;
  }
}

// ChartKind "S": X-bar limits X double bar +- A3 s bar, s bar and the s
// limits from the samples' deviations as they are, in the block's cells of
// R bar and the range limits, under a heading that says so.
TEST_P(SpcFiguresTest, TheSSheetShowsSBarItsLimitsAndXBarLimitsFromA3) {
  const std::vector<std::vector<double>> samples = RingSamples();
  Add(Ring("RING"), samples);
  main_.ChartKind("S");
  main_.Rules("we");
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  const xlsx::Sheet& s = book->sheet(0);
  double xbars = 0, deviations = 0;
  std::vector<double> xbar, sd;
  for (const auto& x : samples) {
    const ref::SampleFigures f = ref::FiguresOf(x);
    xbar.push_back(f.xbar);
    sd.push_back(f.s);
    xbars += f.xbar;
    deviations += f.s;
  }
  const ref::Lines x_lines = ref::XBarSLines(xbars / 25, deviations / 25, 5);
  const ref::Lines s_lines = ref::SLines(deviations / 25, 5);
  EXPECT_EQ(TextAt(s, "P1"), "PROCESS CONTROL CHART (X-bar and S)");
  EXPECT_DOUBLE_EQ(NumberAt(s, "P50"), AtPrecision(x_lines.ucl, 4));
  EXPECT_DOUBLE_EQ(NumberAt(s, "P51"), AtPrecision(x_lines.lcl, 4));
  EXPECT_DOUBLE_EQ(NumberAt(s, "B58"), AtPrecision(x_lines.ucl, 4));
  EXPECT_EQ(TextAt(s, "U50"), "UCL s");
  EXPECT_EQ(TextAt(s, "U51"), "LCL s");
  EXPECT_EQ(TextAt(s, "AB51"), "s bar");
  EXPECT_DOUBLE_EQ(NumberAt(s, "Y50"), AtPrecision(s_lines.ucl, 4));
  EXPECT_DOUBLE_EQ(NumberAt(s, "Y51"), 0);
  EXPECT_DOUBLE_EQ(NumberAt(s, "AF51"), AtPrecision(s_lines.centre, 4));
  EXPECT_DOUBLE_EQ(NumberAt(s, "B68"), AtPrecision(s_lines.ucl, 4));  // the S chart's own rows
  EXPECT_DOUBLE_EQ(NumberAt(s, "B70"), AtPrecision(s_lines.centre, 4));
  EXPECT_EQ(Told("RING", "X-bar"), ref::RunRules(xbar, x_lines, false));
  EXPECT_EQ(Told("RING", "S"), ref::RunRules(sd, s_lines, false));
  ASSERT_EQ(recorder_.rows.size(), 1u);
  const ExportedRow& row = recorder_.rows[0];
  EXPECT_TRUE(row.s_chart);
  EXPECT_EQ(row.s_bar, AtPrecision(s_lines.centre, 4));
  EXPECT_EQ(row.ucl_s, Shown(*book, s, "Y50"));
  EXPECT_EQ(row.lcl_s, "0.0000");
}

// Samples of eight: B3 = 0.185, so LCL s lies above 0, and the S chart's
// axis starts below it (a line on the axis itself is not seen).
TEST_P(SpcFiguresTest, TheLowerSLimitAboveZeroIsClearOfTheAxis) {
  std::mt19937 random(8);
  std::normal_distribution<double> noise(0, 0.01);
  std::vector<std::vector<double>> samples;
  for (int i = 0; i < 20; ++i) {
    std::vector<double> x;
    for (int k = 0; k < 8; ++k) x.push_back(std::round((74 + noise(random)) * 1000) / 1000);
    samples.push_back(x);
  }
  Param p = Ring("EIGHT");
  p.sample_size = 8;
  Add(p, samples);
  main_.ChartKind("S");
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  const xlsx::Sheet& s = book->sheet(0);
  double deviations = 0;
  for (const auto& x : samples) deviations += ref::FiguresOf(x).s;
  const ref::Lines lines = ref::SLines(deviations / 20, 8);
  const double lcl = NumberAt(s, "B72");  // three reading rows more than the template has
  EXPECT_DOUBLE_EQ(lcl, AtPrecision(lines.lcl, 4));
  EXPECT_GT(lcl, 0);
  const std::optional<double> minimum = const_cast<xlsx::Sheet&>(s).FindChart("Chart 2")->ValueAxis().minimum;
  ASSERT_TRUE(minimum);
  EXPECT_LT(*minimum, lcl);
  EXPECT_GT(*minimum, lcl - (lines.ucl - lines.lcl) / 2);
}

// A one-sided parameter (its LSL stored, but only the upper side counts):
// the block's Cp and Pp are none, its one index is the reference's, and the
// summary tells Cp as none though the sheet's own cell keeps its 0.
TEST_P(SpcFiguresTest, AOneSidedParameterHasItsOneIndexOnly) {
  Param p = Ring("UPPER");
  p.one_sided = "U";
  const std::vector<std::vector<double>> samples = RingSamples();
  Add(p, samples);
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  const xlsx::Sheet& s = book->sheet(0);
  ExpectBlock(s, ref::WithinOfSamples(samples, std::nullopt, 74.05), ref::Overall(All(samples), std::nullopt, 74.05),
              4);
  EXPECT_EQ(NumberAt(s, "AP50"), 0);
  ASSERT_EQ(recorder_.rows.size(), 1u);
  EXPECT_FALSE(recorder_.rows[0].cp_defined);
  EXPECT_TRUE(recorder_.rows[0].cpk_defined);
}

}  // namespace
}  // namespace brenlow::exports_test

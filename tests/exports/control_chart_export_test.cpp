// The control chart export end to end: header, readings grid, statistics,
// limit rows and chart axes of the saved workbook.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <numeric>
#include <sstream>

#include <zip.h>

#include "exports/export_harness.h"
#include "support/connection_cut.h"
#include "support/one_cpu.h"

namespace brenlow::exports_test {
namespace {

// Sample numbers run from `first` without gaps: Samples(1, 40, 5) gives numbers 1 to 40 with 5
// readings each.
std::vector<Sample> Samples(int first, int count, int size) {
  std::vector<Sample> samples;
  for (int no = first; no < first + count; ++no) samples.push_back(NumberedSample(no, size));
  return samples;
}

double Mean(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); }

// Needs at least one reading, since it dereferences the iterators of the extremes.
double Range(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
}

// The divisor is n - 1, so at least two readings are needed for a finite result.
double SampleSd(const std::vector<double>& v) {
  const double m = Mean(v);
  double sq = 0;
  for (double x : v) sq += (x - m) * (x - m);
  return std::sqrt(sq / (v.size() - 1));
}

std::string Fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// Rounds by way of the printed text, so an expected number has the same digits as Fixed shows:
// 0.02276 at 4 decimals becomes "0.0228" and then 0.0228.
double Round(double v, int decimals) { return std::stod(Fixed(v, decimals)); }

// A shown limit as the sheet holds it: text, or nothing for the empty text.
const xlsx::Sheet& Named(const xlsx::Workbook& book, std::string_view name) {
  const int32_t i = book.FindSheet(name);
  // Throwing ends the calling test at once, which an ASSERT inside a helper that returns a value
  // cannot do.
  if (i < 0) throw std::runtime_error("no sheet " + std::string(name));
  return book.sheet(i);
}

// The pair B:C of a limit row repeated across the sample pairs up to
// `last_column`: the value in each first column, the template's cell in each
// second.
void ExpectLimitRow(const xlsx::Workbook& book, const xlsx::Sheet& sheet, int row,
                    const xlsx::CellValue& expected, int last_column = 41) {
  // Column 2 is B, so even columns are the first of a pair and carry the value. The default last
  // column, 41, is AO, the end of the template's twentieth pair. The ASSERT leaves this helper at
  // the first mismatch, but the calling test goes on.
  const xlsx::Sheet& tmpl = Named(book, "Template");
  for (int col = 2; col <= last_column; ++col) {
    ASSERT_EQ(sheet.GetCell(row, col), col % 2 == 0 ? expected : tmpl.GetCell(row, col))
        << xlsx::CellRef(row, col);
  }
}

// Each chart series plots its row over B to `last`, against the sample
// numbers of row 41; `moved` rows were inserted above the X-bar row.
void ExpectChartSeries(const xlsx::Sheet& sheet, int moved, const std::string& last) {
  // The rows are listed in series order and in template numbering. Chart 1 draws X-bar (47), its
  // two limits (58, 59), the centre line (62) and the specification lines (64, 65); Chart 2 draws
  // R bar (63), the range (48) and the range limits (60, 61).
  const struct {
    const char* chart;
    std::vector<int> rows;
  } charts[] = {{"Chart 1", {47, 58, 59, 62, 64, 65}}, {"Chart 2", {63, 48, 60, 61}}};
  for (const auto& [name, rows] : charts) {
    xlsx::Chart* chart = const_cast<xlsx::Sheet&>(sheet).FindChart(name);
    ASSERT_TRUE(chart) << name;
    ASSERT_EQ(chart->SeriesCount(), static_cast<int32_t>(rows.size())) << name;
    for (size_t i = 0; i < rows.size(); ++i) {
      // Series are numbered from 1, the vector from 0.
      const xlsx::SeriesInfo series = chart->Series(static_cast<int32_t>(i) + 1);
      const std::string row = std::to_string(rows[i] + moved);
      // With three inserted rows the X-bar series of a twenty-pair sheet has to read $B$50:$AO$50.
      EXPECT_EQ(CellsOf(series.val_ref), "$B$" + row + ":$" + last + "$" + row) << name << " " << i + 1;
      // Row 41 lies above the inserted rows, so the category reference does not take `moved` into
      // account.
      EXPECT_EQ(CellsOf(series.cat_ref), "$B$41:$" + last + "$41") << name << " " << i + 1;
    }
  }
}

xlsx::AxisScale Axis(const xlsx::Workbook& book, std::string_view sheet, std::string_view chart) {
  xlsx::Chart* c = const_cast<xlsx::Sheet&>(Named(book, sheet)).FindChart(chart);
  // A missing chart throws, so that no caller compares the axis of a null chart.
  if (!c) throw std::runtime_error("no chart " + std::string(chart));
  return c->ValueAxis();
}

class ControlChartFixture : public ExportTest {
 protected:
  // The piston-ring parameter: 20 samples of 5 readings, sampling inspection.
  Param PistonRing() {
    // The initial limits (74.015 and 73.985) differ from the current ones (74.014 and 73.988), so
    // a test can tell from the shown figure which pair was used. Fields not named here keep the
    // defaults of Param.
    return {.code = "DIA", .description = "Ring diameter", .lsl = 73.95, .usl = 74.05,
            .ucl_init_xbar = 74.015, .lcl_init_xbar = 73.985, .ucl_init_r = 0.05, .lcl_init_r = 0,
            .ucl_xbar = 74.014, .lcl_xbar = 73.988, .ucl_r = 0.048, .lcl_r = 0, .ucl_s = 0.02, .lcl_s = 0,
            .precision = 3};
  }
  // The piston ring parameter under another code and description.
  Param PistonRing(std::string code, std::string description) {
    // The description becomes the sheet name, so a test with several ring parameters needs a
    // different one for each.
    Param p = PistonRing();
    p.code = std::move(code);
    p.description = Value(std::move(description));
    return p;
  }
  // Stores the parameter and then its samples; a count of 0 leaves a parameter without readings.
  // Sample 2 is given the remark and the others a null, so exactly one remark is expected on a
  // sheet, in column D.
  void AddPistonRing(const Param& p, int samples = 20) {
    db_.AddParameter(p);
    for (Sample s : PistonRingSamples(samples)) {
      s.remark = s.sample_no == 2 ? Value("Tool changed") : Value();
      db_.AddSample(p.code, s);
    }
  }
};

// Each TEST_P of this suite runs once per database backend, and backend() tells a test which one
// it is on.
class ControlChartExportTest : public OnEveryBackend<ControlChartFixture> {};
BRENLOW_INSTANTIATE_BACKEND_TEST(ControlChartExportTest);

TEST_P(ControlChartExportTest, HeaderAndReadingsGrid) {
  AddPistonRing(PistonRing());
  // Asks for the customer name in C5. The end of the test exports again without it and expects the
  // template's own cell there.
  customer_ = true;
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  ASSERT_EQ(SheetNames(*book)[0], "Ring diameter");
  const xlsx::Sheet& s = book->sheet(0);

  EXPECT_EQ(TextAt(s, "A1"), "Brenlow Test Works");
  EXPECT_EQ(TextAt(s, "C3"), "PR-100");
  EXPECT_EQ(TextAt(s, "C4"), "Piston ring");
  EXPECT_EQ(TextAt(s, "C5"), "Acme Rings");
  EXPECT_EQ(TextAt(s, "AF4"), "Honing");
  EXPECT_EQ(TextAt(s, "AF3"), "M1");
  EXPECT_EQ(TextAt(s, "P3"), "Ring diameter");
  EXPECT_EQ(TextAt(s, "P4"), "73.95/74.05");
  EXPECT_EQ(TextAt(s, "O5"), "Per 2 Hour");

  const std::vector<Sample> samples = PistonRingSamples(20);
  for (int i = 0; i < 20; ++i) {
    // Two columns per sample from B: sample index 0 is in column 2 (B), index 19 in column 40
    // (AN).
    const int col = 2 + 2 * i;
    for (int r = 0; r < 5; ++r) {
      // Readings fill rows 42 to 46, with the mean in row 47 and the range in row 48 below them.
      ASSERT_DOUBLE_EQ(s.GetCell(42 + r, col).number, samples[i].readings[r]) << i << "/" << r;
    }
    ASSERT_NEAR(s.GetCell(47, col).number, Mean(samples[i].readings), 1e-12);
    ASSERT_NEAR(s.GetCell(48, col).number, Range(samples[i].readings), 1e-12);
    ASSERT_EQ(s.GetCell(6, col).type, xlsx::CellType::kNumber) << "sample date of " << i;
  }
  EXPECT_DOUBLE_EQ(NumberAt(s, "B6"), (DateTime{2024, 3, 1, 8, 0, 0, 0}.ToSerial()));
  EXPECT_EQ(TextAt(s, "B7"), "A");
  EXPECT_EQ(TextAt(s, "B8"), "Ravi");
  // The remark belongs to sample 2, whose pair starts at D.
  EXPECT_EQ(TextAt(s, "D9"), "Tool changed");
  // The four header rows of a sample are merged over its two columns. The style is read at column
  // 40, the last pair, so formatting that stopped short of the end would be noticed.
  for (int row = 6; row <= 9; ++row) {
    const xlsx::CellRange pair{row, 2, row, 3};
    EXPECT_NE(std::find(s.Merges().begin(), s.Merges().end(), pair), s.Merges().end()) << "row " << row;
    const xlsx::StyleInfo style = StyleAt(*book, s, xlsx::CellRef(row, 40));
    // Row 6 holds a date serial and needs a date format; the three rows below are text.
    EXPECT_EQ(style.number_format, row == 6 ? "dd-mmm-yyyy" : "@");
    EXPECT_EQ(style.horizontal, xlsx::HorizontalAlignment::kCenter);
    EXPECT_EQ(style.vertical, xlsx::VerticalAlignment::kCenter);
  }
  EXPECT_EQ(StyleAt(*book, s, "AN46").horizontal, xlsx::HorizontalAlignment::kCenter);
  EXPECT_EQ(StyleAt(*book, s, "D47").horizontal, xlsx::HorizontalAlignment::kCenter);

  customer_ = false;
  auto plain = ControlChart();
  ASSERT_TRUE(plain);
  EXPECT_EQ(At(plain->sheet(0), "C5"), At(Named(*plain, "Template"), "C5"));
}

TEST_P(ControlChartExportTest, OnlyAChangeOfSampleNumberStartsASample) {
  // The numbers 0, 5 and 7 have gaps, so a sample's column cannot be worked out from its number:
  // it has to follow from the order of the samples.
  db_.AddParameter({.code = "A", .description = "Odd samples"});
  // Sample 0 starts nothing; sample 5 then starts in column B as well, and
  // its sixth reading gets a reading row of its own.
  db_.AddSample("A", {.sample_no = 0, .readings = {1, 2}, .homogenized = "N", .date = "2024-03-01 08:00:00"});
  db_.AddSample("A", {.sample_no = 5, .readings = {11, 12, 13, 14, 15, 16}});
  db_.AddSample("A", {.sample_no = 7, .readings = {21}});
  // Lets sample 0 into the exported range, as the test depends on it being read.
  from_sample_ = 0;
  auto book = ControlChart();
  ASSERT_TRUE(book);
  const xlsx::Sheet& s = book->sheet(0);
  for (int r = 0; r < 6; ++r) EXPECT_DOUBLE_EQ(s.GetCell(42 + r, 2).number, 11 + r) << r;
  // The sixth reading pushes the mean from row 47 to 48 and the range from 48 to 49. The mean is
  // 81 / 6 = 13.5 and the range 16 - 11 = 5, so the readings of sample 0 have not leaked in.
  EXPECT_DOUBLE_EQ(NumberAt(s, "B48"), 13.5);
  EXPECT_DOUBLE_EQ(NumberAt(s, "B49"), 5);
  EXPECT_DOUBLE_EQ(NumberAt(s, "B6"), (DateTime{2024, 3, 5, 8, 0, 0, 0}.ToSerial()));
  EXPECT_DOUBLE_EQ(NumberAt(s, "D42"), 21);
  EXPECT_DOUBLE_EQ(NumberAt(s, "D48"), 21);
  // F is the first free pair; the template's cell there has to stay untouched.
  EXPECT_EQ(At(s, "F42"), At(Named(*book, "Template"), "F42"));
  // Row 41 numbers the samples, and the free pairs on from the last one.
  EXPECT_DOUBLE_EQ(NumberAt(s, "B41"), 5);
  // Row 41 shows the real sample numbers for B and D. From F on it counts up from 7, and AN is 18
  // pairs after D, hence 7 + 18 = 25.
  EXPECT_DOUBLE_EQ(NumberAt(s, "D41"), 7);
  EXPECT_DOUBLE_EQ(NumberAt(s, "F41"), 8);
  EXPECT_DOUBLE_EQ(NumberAt(s, "AN41"), 25);
}

TEST_P(ControlChartExportTest, FortySamplesGrowTheSheetToTheLastSamplePair) {
  db_.AddParameter({.code = "F", .description = "Forty"});
  const std::vector<Sample> samples = Samples(1, 40, 5);
  for (const Sample& smp : samples) db_.AddSample("F", smp);
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  const xlsx::Sheet& s = Named(*book, "Forty");
  constexpr int kLast = 81;  // CC, the right column of sample 40
  for (int i = 0; i < 40; ++i) {
    const int col = 2 + 2 * i;
    ASSERT_EQ(s.GetCell(41, col), xlsx::CellValue::Number(i + 1)) << xlsx::CellRef(41, col);
    for (int r = 0; r < 5; ++r) ASSERT_DOUBLE_EQ(s.GetCell(42 + r, col).number, samples[i].readings[r]) << i;
    ASSERT_NEAR(s.GetCell(47, col).number, Mean(samples[i].readings), 1e-9) << i;
    ASSERT_EQ(s.GetCell(6, col).type, xlsx::CellType::kNumber) << "sample date of " << i;
  }
  // The new pairs look like the template's last pair (AN:AO), row by row:
  // sample header, numbers, grid and limit rows.
  std::vector<int> rows = {6, 7, 8, 9};
  for (int row = 41; row <= 48; ++row) rows.push_back(row);
  for (int row = 58; row <= 65; ++row) rows.push_back(row);
  for (const int row : rows) {
    EXPECT_EQ(s.GetStyle(row, kLast - 1), s.GetStyle(row, 40)) << "row " << row;
    EXPECT_EQ(s.GetStyle(row, kLast), s.GetStyle(row, 41)) << "row " << row;
  }
  for (int row = 58; row <= 65; ++row) {
    ASSERT_EQ(s.GetCell(row, 2).type, xlsx::CellType::kNumber) << row;
    ExpectLimitRow(*book, s, row, s.GetCell(row, 2), kLast);
  }
  EXPECT_EQ(s.GetCell(58, kLast + 1).type, xlsx::CellType::kEmpty);
  ExpectChartSeries(s, 0, "CC");
  EXPECT_EQ(PrintArea(*book, s), "$A$1:$CC$65");
  // The hidden template prints nothing; it no longer has a print area.
  EXPECT_EQ(PrintArea(*book, Named(*book, "Template")), "");

  // Both charts span the labels and every sample's columns, so that their
  // points stand over their samples.
  for (const char* chart : {"Chart 1", "Chart 2"}) {
    const xlsx::CellRange at = const_cast<xlsx::Sheet&>(s).FindChart(chart)->Anchor();
    EXPECT_EQ(std::pair(at.col1, at.col2), std::pair(1, kLast)) << chart;
  }
  // Forty samples fit no readable page: twenty a page at a readable scale,
  // each page with the header rows and the label column.
  const xlsx::PrintSetup setup = book->GetPrintSetup(book->IndexOf(s));
  EXPECT_FALSE(setup.fit_to_page);
  EXPECT_GE(setup.scale, 67);
  EXPECT_EQ(setup.column_breaks, std::vector<int32_t>{42});
  EXPECT_EQ(PrintTitles(*book, s), "Forty!$A:$A,Forty!$1:$9");
}

TEST_P(ControlChartExportTest, ManySamplesPrintTwentyToAPageInPairsOfTheTemplatesWidths) {
  db_.AddParameter({.code = "M", .description = "Many"});
  for (const Sample& smp : Samples(1, 120, 5)) db_.AddSample("M", smp);
  to_sample_ = 200;
  auto book = ControlChart();
  ASSERT_TRUE(book);
  const xlsx::Sheet& s = Named(*book, "Many");
  // Past the columns the template sizes too (sample 100), every pair is as
  // wide as the template's.
  for (int col = 2; col <= 241; ++col) {
    EXPECT_DOUBLE_EQ(s.ColumnWidth(col), s.ColumnWidth(col % 2 == 0 ? 2 : 3)) << xlsx::ColumnName(col);
  }
  EXPECT_EQ(book->GetPrintSetup(book->IndexOf(s)).column_breaks, (std::vector<int32_t>{42, 82, 122, 162, 202}));
}

// Of the 25 stored samples only 21 to 25 are exported, which leaves 15 of the template's 20 pairs
// free.
TEST_P(ControlChartExportTest, SampleRangeFromTwentyOneIsNumberedFromTwentyOne) {
  db_.AddParameter({.code = "R", .description = "Later samples"});
  const std::vector<Sample> samples = Samples(1, 25, 5);
  for (const Sample& smp : samples) db_.AddSample("R", smp);
  from_sample_ = 21;
  auto book = ControlChart();
  ASSERT_TRUE(book);
  const xlsx::Sheet& s = book->sheet(0);
  // The free pairs are numbered as well, so row 41 runs from 21 to 40 although the data ends at
  // 25.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(s.GetCell(41, 2 + 2 * i), xlsx::CellValue::Number(21 + i)) << i;
  EXPECT_DOUBLE_EQ(NumberAt(s, "B42"), samples[20].readings[0]);
  // Sample 25 is the fifth exported, in column 2 + 2 * 4 = 10, which is J. L is the first pair
  // without data.
  EXPECT_DOUBLE_EQ(NumberAt(s, "J42"), samples[24].readings[0]);
  EXPECT_EQ(At(s, "L42"), At(Named(*book, "Template"), "L42"));
  ExpectChartSeries(s, 0, "AO");
}

// Samples larger than the template's five reading rows, or a sample holding
// more readings than its size: rows are inserted above the X-bar row for the
// largest sample, and everything below moves down with them.
struct SampleSizeCase {
  const char* name;
  // The stored size may be smaller than a sample's real count of readings; the last case below
  // stores 5 and gives one sample 7.
  int sample_size;
  std::vector<int> readings;  // per sample
};

// Runs each size case on each backend; TestCase() returns the size case of the current run.
class SampleSizeTest : public OnEveryBackendWith<ControlChartFixture, SampleSizeCase> {};

TEST_P(SampleSizeTest, EveryReadingHasItsOwnCellAndTheRowsBelowMoveDown) {
  const SampleSizeCase& c = TestCase();
  db_.AddParameter({.code = "S", .description = "Sized", .sample_size = c.sample_size});
  std::vector<Sample> samples;
  for (size_t i = 0; i < c.readings.size(); ++i) {
    samples.push_back(NumberedSample(static_cast<int>(i) + 1, c.readings[i]));
  }
  for (const Sample& smp : samples) db_.AddSample("S", smp);
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  const xlsx::Sheet& s = Named(*book, "Sized");
  const int rows = std::max(5, *std::max_element(c.readings.begin(), c.readings.end()));
  const int moved = rows - 5;
  auto at = [&](const char* column, int template_row) {
    return std::string(column) + std::to_string(template_row + moved);
  };

  for (int r = 0; r < rows; ++r) EXPECT_EQ(TextAt(s, xlsx::CellRef(42 + r, 1)), "X" + std::to_string(r + 1));
  EXPECT_EQ(TextAt(s, at("A", 47)), "X-bar");
  EXPECT_EQ(TextAt(s, at("A", 48)), "Range");
  EXPECT_EQ(TextAt(s, at("A", 58)), "UCL X-bar");
  EXPECT_EQ(TextAt(s, at("A", 63)), "R bar");
  EXPECT_EQ(TextAt(s, at("AB", 50)), "X double bar");

  double sum_xbar = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const int col = 2 + 2 * static_cast<int>(i);
    const std::vector<double>& readings = samples[i].readings;
    for (int r = 0; r < rows; ++r) {
      const xlsx::CellValue cell = s.GetCell(42 + r, col);
      if (r < static_cast<int>(readings.size())) {
        EXPECT_EQ(cell, xlsx::CellValue::Number(readings[r])) << xlsx::CellRef(42 + r, col);
      } else {
        EXPECT_EQ(cell.type, xlsx::CellType::kEmpty) << xlsx::CellRef(42 + r, col);
      }
    }
    EXPECT_NEAR(s.GetCell(47 + moved, col).number, Mean(readings), 1e-9) << i;
    EXPECT_NEAR(s.GetCell(48 + moved, col).number, Range(readings), 1e-9) << i;
    // Readings, X-bar and range show the digits of the working precision
    // (a stored precision of 2 works with 3), on the inserted rows too.
    for (int r = 0; r < rows + 2; ++r) {
      EXPECT_EQ(StyleAt(*book, s, xlsx::CellRef(42 + r, col)).number_format, "0.000") << xlsx::CellRef(42 + r, col);
    }
    // The grid's look goes on in the inserted rows.
    EXPECT_EQ(s.GetStyle(42 + rows - 1, col + 1), s.GetStyle(42, col + 1)) << i;
    sum_xbar += Mean(readings);
  }

  EXPECT_NEAR(NumberAt(s, at("AF", 50)), sum_xbar / samples.size(), 1e-3);
  for (const char* column : {"AF", "P", "Y", "AP"}) {
    EXPECT_EQ(At(s, at(column, 50)).type, xlsx::CellType::kNumber) << column;
    EXPECT_EQ(At(s, at(column, 51)).type, xlsx::CellType::kNumber) << column;
  }
  EXPECT_EQ(At(s, at("AF", 52)).type, xlsx::CellType::kNumber);
  EXPECT_EQ(NumberAt(s, at("AO", 53)), (DateTime{2024, 3, 5}.ToSerial()));
  for (int line = 0; line < 8; ++line) {
    const int row = 58 + moved + line;
    ASSERT_EQ(s.GetCell(row, 2).type, xlsx::CellType::kNumber) << row;
    ExpectLimitRow(*book, s, row, s.GetCell(row, 2));
  }
  EXPECT_EQ(At(s, at("B", 62)), At(s, at("AF", 50)));
  EXPECT_EQ(At(s, at("B", 63)), At(s, at("AF", 51)));
  ExpectChartSeries(s, moved, "AO");
  EXPECT_EQ(PrintArea(*book, s), "$A$1:$AP$" + std::to_string(65 + moved));
}

// The cases cover a sample below the template's five rows, two above them, and one sample that
// holds more readings than its stored size.
INSTANTIATE_TEST_SUITE_P(Sizes, SampleSizeTest,
                         BackendsAnd(SampleSizeCase{"Three", 3, {3, 3, 3}}, SampleSizeCase{"Eight", 8, {8, 8, 8, 8}},
                                     SampleSizeCase{"TwentyFive", 25, {25, 25}},
                                     SampleSizeCase{"MoreReadingsThanItsSize", 5, {5, 7, 5}}),
                         BackendCaseName<SampleSizeCase>);

// A job mixes sample sizes: the rows a later sample size inserts are
// inserted in its own sheet while the earlier sheets are already finished.
TEST_P(ControlChartExportTest, ALaterParameterOfLargerSamplesGrowsItsOwnSheet) {
  db_.AddParameter({.code = "A", .description = "Fives"});
  db_.AddParameter({.code = "B", .description = "Sixes", .sample_size = 6});
  for (int no = 1; no <= 10; ++no) {
    db_.AddSample("A", NumberedSample(no, 5));
    db_.AddSample("B", NumberedSample(no, 6));
  }
  auto book = ControlChart();
  ASSERT_TRUE(book);
  for (const TrappedError& e : main_.LastErrors()) ADD_FAILURE() << e.operation << ": " << e.description;
  EXPECT_EQ(SheetNames(*book), (std::vector<std::string>{"Sixes", "Fives", "Template"}));
  const xlsx::Sheet& b = Named(*book, "Sixes");
  for (int no = 1; no <= 10; ++no) {
    const std::vector<double> readings = NumberedSample(no, 6).readings;
    for (int r = 0; r < 6; ++r) ASSERT_EQ(b.GetCell(42 + r, 2 * no), xlsx::CellValue::Number(readings[r])) << no;
    EXPECT_NEAR(b.GetCell(48, 2 * no).number, Mean(readings), 1e-9) << no;
  }
  ExpectChartSeries(b, 1, "AO");
  ExpectChartSeries(Named(*book, "Fives"), 0, "AO");
}

int ThreadsNow() {
  const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<int>(std::distance(tasks, std::filesystem::directory_iterator()));
}

// The most threads the process had as a row was done.
class ThreadCounter final : public ExportObserver {
 public:
  void OnRowDone(const ExportedRow&) override { most = std::max(most, ThreadsNow()); }
  int most = 0;
};

// Pinned to one core, an export starts no pool to pack finished sheets:
// the reading list's reader alone runs beside the rows.
TEST_P(ControlChartExportTest, PinnedToOneCoreAnExportStartsOneThreadOnly) {
  for (const char* code : {"A", "B", "C"}) {
    db_.AddParameter({.code = code, .description = code});
    for (int no = 1; no <= 5; ++no) db_.AddSample(code, NumberedSample(no, 5));
  }
  const test::OnOneCpu pinned;
  ASSERT_TRUE(pinned.ok());
  ThreadCounter counter;
  main_.SetObserver(&counter);
  const int before = ThreadsNow();
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  EXPECT_LE(counter.most, before + 1);
}

TEST_P(ControlChartExportTest, StatisticsLimitRowsAndChartsOfSamplingInspection) {
  AddPistonRing(PistonRing());
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  const xlsx::Sheet& s = book->sheet(0);

  const std::vector<Sample> samples = PistonRingSamples(20);
  std::vector<double> all;
  double sum_xbar = 0, sum_range = 0;
  for (const Sample& smp : samples) {
    all.insert(all.end(), smp.readings.begin(), smp.readings.end());
    sum_xbar += Mean(smp.readings);
    sum_range += Range(smp.readings);
  }
  const int p = 4;  // stored precision 3, plus one
  // The sums are rounded to p decimals before they are divided by the 20 samples. Averaging the
  // unrounded values could differ in the last digit.
  const double xbb = Round(sum_xbar, p) / 20, rbar = Round(sum_range, p) / 20;
  // d4 is a float literal widened to double, so it is not exactly 2.114. The limits below are
  // compared as text, where such a difference could change the last digit.
  const double a2 = 0.577, d4 = 2.114f;

  EXPECT_NEAR(NumberAt(s, "AF50"), Round(xbb, p), 1e-9);
  EXPECT_NEAR(NumberAt(s, "AF51"), Round(rbar, p), 1e-9);
  // The deviation is taken over all 100 readings together, not averaged over the samples.
  EXPECT_NEAR(NumberAt(s, "AF52"), Round(SampleSd(all), p), 1e-9);
  const double sd = SampleSd(all);
  // The tolerance width over six standard deviations. The index uses the unrounded deviation, not
  // the rounded one shown in AF52.
  EXPECT_NEAR(NumberAt(s, "AP50"), Round((74.05 - 73.95) / (6 * sd), p), 1e-9);
  // Each side is rounded first and then the smaller one is taken, that is, the side of the
  // tolerance nearer to the mean.
  const double cpk = std::min(Round((xbb - 73.95) / (3 * sd), p), Round((74.05 - xbb) / (3 * sd), p));
  EXPECT_NEAR(NumberAt(s, "AP51"), Round(cpk, p), 1e-9);

  // Sampling inspection recomputes the shown limits from the centre lines.
  // The shown limits are numbers that show the digits of their texts.
  for (const char* ref : {"P50", "P51", "Y50", "Y51"}) EXPECT_EQ(At(s, ref).type, xlsx::CellType::kNumber) << ref;
  EXPECT_EQ(Shown(*book, s, "P50"), Fixed(a2 * rbar + xbb, p));
  EXPECT_EQ(Shown(*book, s, "P51"), Fixed(xbb - a2 * rbar, p));
  EXPECT_EQ(Shown(*book, s, "Y50"), Fixed(d4 * rbar, p));
  // The lower range limit comes out as 0 and still shows all p decimals.
  EXPECT_EQ(Shown(*book, s, "Y51"), "0.0000");
  // The from-date that reads as a date is a date cell.
  EXPECT_EQ(NumberAt(s, "AO53"), (DateTime{2024, 3, 5}.ToSerial()));
  EXPECT_EQ(StyleAt(*book, s, "AO53").number_format, "dd-mmm-yyyy");

  // The limit rows hold the number that the shown text stands for, so the expected value goes
  // through Fixed and back instead of using the full-precision limit.
  ExpectLimitRow(*book, s, 58, xlsx::CellValue::Number(std::stod(Fixed(a2 * rbar + xbb, p))));
  ExpectLimitRow(*book, s, 59, xlsx::CellValue::Number(std::stod(Fixed(xbb - a2 * rbar, p))));
  ExpectLimitRow(*book, s, 60, xlsx::CellValue::Number(std::stod(Fixed(d4 * rbar, p))));
  ExpectLimitRow(*book, s, 61, xlsx::CellValue::Number(0));
  ExpectLimitRow(*book, s, 62, xlsx::CellValue::Number(NumberAt(s, "AF50")));
  ExpectLimitRow(*book, s, 63, xlsx::CellValue::Number(NumberAt(s, "AF51")));
  // AP is column 42, one past the last sample pair, and has to keep the template's cell.
  EXPECT_EQ(At(s, "AP58"), At(Named(*book, "Template"), "AP58"));

  const xlsx::AxisScale x = Axis(*book, "Ring diameter", "Chart 1");
  EXPECT_EQ(x.maximum, std::optional<double>(74.05));
  EXPECT_EQ(x.minimum, std::optional<double>(73.95));
  ASSERT_TRUE(x.major_unit && x.minor_unit);
  // A tenth of the tolerance width: (74.05 - 73.95) / 10 = 0.01.
  EXPECT_NEAR(*x.major_unit, 0.01, 1e-12);
  EXPECT_EQ(*x.minor_unit, *x.major_unit);

  // The range chart: automatic maximum and units, -0.001 below an LCL of 0.
  const xlsx::AxisScale r = Axis(*book, "Ring diameter", "Chart 2");
  EXPECT_EQ(r.maximum, std::nullopt);
  EXPECT_EQ(r.minimum, std::optional<double>(-0.001));
  EXPECT_EQ(r.major_unit, std::nullopt);
  EXPECT_EQ(r.minor_unit, std::nullopt);
  EXPECT_EQ(r.display_unit, 0);
  EXPECT_EQ(const_cast<xlsx::Sheet&>(s).FindChart("Chart 2")->Series(1).name, "R Bar");

  // One parameter gives one recorded row, and 20 samples of 5 readings make its count of 100.
  ASSERT_EQ(recorder_.rows.size(), 1u);
  EXPECT_TRUE(recorder_.rows[0].has_statistics);
  EXPECT_EQ(recorder_.rows[0].reading_count, 100);
}

TEST_P(ControlChartExportTest, UnderADecimalCommaTheSpreadsheetReadsAsTheHostAndNumbersStay) {
  AddPistonRing(PistonRing());
  // Both exports read the same data; the regional settings are the one thing changed between them,
  // so any difference in a cell comes from the separator.
  auto english = ControlChart();
  ASSERT_TRUE(english);
  main_.SetRegionalSource(FixedRegional(RegionalSettings::DecimalComma()));
  auto comma = ControlChart();
  ASSERT_TRUE(comma);
  EXPECT_TRUE(ErrorNumbers().empty());
  // The application reads numeric texts as the host does, not as the
  // process locale would.
  EXPECT_EQ(factory_->made.back()->Regional().decimal_separator, ",");
  const xlsx::Sheet& e = english->sheet(0);
  const xlsx::Sheet& c = comma->sheet(0);
  // These cells have to hold the same numbers. A text such as "74.015" read under the wrong
  // separator would give another value or stay text.
  for (const char* ref : {"B58", "B59", "B60", "B62", "AF50", "AF51", "AP50", "AP51"}) {
    EXPECT_EQ(At(c, ref), At(e, ref)) << ref;
  }
  for (const char* ref : {"P50", "P51", "Y50"}) {
    EXPECT_EQ(At(c, ref), At(e, ref)) << ref;
    // Equal numbers are not enough for the shown limits: the format decides how many digits
    // appear, so it has to match too.
    EXPECT_EQ(StyleAt(*comma, c, ref).number_format, StyleAt(*english, e, ref).number_format) << ref;
  }
}

TEST_P(ControlChartExportTest, EveryRowShowsItsOwnLimitsAndStatistics) {
  // A computed row, then rows that compute nothing: none may show the
  // figures of the row before it.
  Param computed = PistonRing();
  computed.code = "A";
  computed.description = "Computed";
  AddPistonRing(computed);
  // No samples are added for B and C, so there is nothing to compute and the initial limits are
  // shown as stored.
  db_.AddParameter({.code = "B", .description = "No readings", .ucl_init_xbar = 3.1, .lcl_init_xbar = 2.9,
                    .ucl_init_r = 0.2, .lcl_init_r = 0.01});
  db_.AddParameter({.code = "C", .description = "No limits either"});
  db_.AddParameter({.code = "D", .description = "Attribute", .ucl_init_xbar = 5, .type = "A"});
  db_.AddSample("D", {.sample_no = 1, .readings = {1, 0, 1}});
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  // Each new sheet goes in front of the earlier ones: rows are written in code order A to D and
  // stand in the order D to A, with the template last.
  ASSERT_EQ(SheetNames(*book),
            (std::vector<std::string>{"Attribute", "No limits either", "No readings", "Computed", "Template"}));
  EXPECT_TRUE(Named(*book, "Template").hidden());

  struct Expected {
    const char* sheet;
    const char *ucl_x, *lcl_x, *ucl_r, *lcl_r;
  };
  // An empty string means that the limit cell shows nothing. The attribute row has readings but
  // still shows its stored limit and no computed one.
  for (const Expected& e : {Expected{"No readings", "3.1", "2.9", "0.2", "0.01"},
                            Expected{"No limits either", "", "", "", ""},
                            Expected{"Attribute", "5", "", "", ""}}) {
    SCOPED_TRACE(e.sheet);
    const xlsx::Sheet& s = Named(*book, e.sheet);
    EXPECT_EQ(Shown(*book, s, "P50"), e.ucl_x);
    EXPECT_EQ(Shown(*book, s, "P51"), e.lcl_x);
    EXPECT_EQ(Shown(*book, s, "Y50"), e.ucl_r);
    EXPECT_EQ(Shown(*book, s, "Y51"), e.lcl_r);
    // The statistics cells hold a numeric 0 when nothing was computed. The computed row A is
    // written first, so a value left over from it would appear here.
    for (const char* ref : {"AF50", "AF51", "AF52", "AP50", "AP51"}) EXPECT_EQ(NumberAt(s, ref), 0) << ref;
    ExpectLimitRow(*book, s, 62, xlsx::CellValue::Number(0));
  }
  const xlsx::Sheet& no_readings = Named(*book, "No readings");
  ExpectLimitRow(*book, no_readings, 58, xlsx::CellValue::Number(3.1));
  ExpectLimitRow(*book, no_readings, 61, xlsx::CellValue::Number(0.01));
  // A stored lower range limit above 0 becomes the axis minimum itself; the sheet without limits
  // gets -0.001 further down.
  EXPECT_EQ(Axis(*book, "No readings", "Chart 2").minimum, std::optional<double>(0.01));
  // The attribute row's readings are still written.
  EXPECT_DOUBLE_EQ(NumberAt(Named(*book, "Attribute"), "B42"), 1);

  // Empty limits leave the template's scale: no X-bar units without a UCL.
  const xlsx::AxisScale tmpl = Axis(*book, "Template", "Chart 1");
  const xlsx::AxisScale empty = Axis(*book, "No limits either", "Chart 1");
  EXPECT_EQ(empty.major_unit, tmpl.major_unit);
  EXPECT_EQ(empty.minor_unit, tmpl.minor_unit);
  // The maximum comes from the tolerance, not from the control limits, so it is set even here.
  EXPECT_EQ(empty.maximum, std::optional<double>(3.5));
  EXPECT_EQ(Axis(*book, "No limits either", "Chart 2").minimum, std::optional<double>(-0.001));
}

TEST_P(ControlChartExportTest, ASampleSizeWithoutFactorsLeavesTheComputedLimitsEmptyWithANotice) {
  // A row with factors first: none of its factors may serve the rows after.
  Param with = PistonRing();
  with.code = "A";
  with.description = "With factors";
  AddPistonRing(with);
  // None of these sizes has a row in the factor table. They lie just above it, below it and far
  // beyond it.
  const int sizes[] = {26, 0, 1000};
  for (int size : sizes) {
    Param p = PistonRing();
    p.code = "S" + std::to_string(size);
    p.description = "Size " + std::to_string(size);
    p.sample_size = size;
    AddPistonRing(p);
  }
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  // Shows that the factors do work for the first row, so the empty cells below are due to the
  // sample size alone.
  EXPECT_NE(Shown(*book, Named(*book, "With factors"), "P50"), "");
  std::vector<std::string> expected;
  for (int size : sizes) {
    SCOPED_TRACE(size);
    const xlsx::Sheet& s = Named(*book, "Size " + std::to_string(size));
    // Sampling inspection computes the shown limits from the factors.
    for (const char* ref : {"P50", "P51", "Y50", "Y51"}) EXPECT_EQ(Shown(*book, s, ref), "") << ref;
    EXPECT_NE(NumberAt(s, "AF50"), 0);  // X double bar needs no factor
    expected.push_back("S" + std::to_string(size) + ": no control chart factors for sample size " +
                       std::to_string(size) + ": the computed control limits are left empty");
  }
  // Rows are exported in code order, S0, S1000, S26, which is not the order of `sizes`; both lists
  // are sorted to compare their contents alone.
  std::vector<std::string> notices = recorder_.notices;
  std::sort(notices.begin(), notices.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(notices, expected);
}

TEST_P(ControlChartExportTest, MoreSamplesThanTheSheetHasColumnsAreToldWithWhatToDo) {
  // Two columns a sample from B: 8191 samples fill the sheet to its last
  // column, one more does not fit.
  for (const int samples : {8191, 8192}) {
    // Sample 8191 starts in column 2 * 8191 = 16382 and ends in 16383, within the 16384 columns of
    // a sheet. Sample 8192 would need columns 16384 and 16385.
    SCOPED_TRACE(samples);
    const std::string code = "N" + std::to_string(samples);
    db_.AddParameter({.code = code, .description = code});
    // One transaction around the thousands of inserts saves a commit for each statement.
    db_.Run("BEGIN");
    for (int no = 1; no <= samples; ++no) db_.AddSample(code, NumberedSample(no, 1));
    db_.Run("COMMIT");
  }
  // Raises the upper end of the sample range so that it does not cut off the samples this test
  // counts.
  to_sample_ = 10000;
  auto book = ControlChart();
  ASSERT_TRUE(book);
  // The parameter that fits is written in full, although the one after it fails.
  EXPECT_EQ(NumberAt(Named(*book, "N8191"), xlsx::CellRef(41, 2 * 8191)), 8191);
  ASSERT_EQ(main_.LastErrors().size(), 1u);
  EXPECT_EQ(main_.LastErrors()[0].operation, "ExportRow");
  EXPECT_EQ(main_.LastErrors()[0].description,
            "Parameter N8192: it has 8192 samples, but a sheet holds at most 8191 (two columns each): export its "
            "samples in parts with --from-sample and --to-sample (FromSampleNo and ToSampleNo)");
}

TEST_P(ControlChartExportTest, TextsASheetRefusesAreRepairedOrCutAndTheExportGoesOn) {
  // A description with control characters and bytes that are no UTF-8, then
  // texts longer than a cell holds.
  db_.AddParameter({.code = "A", .description = "Bore\x01\t\xFF"});
  db_.AddSample("A", NumberedSample(1, 5));
  // Well over the 32767 characters of a cell and the 31 of a sheet name, so both cuts apply to the
  // same text.
  const std::string long_text(40000, 'd');
  db_.AddParameter({.code = "B", .description = long_text});
  Sample s = NumberedSample(1, 5);
  // One character over the cell limit, the smallest length that has to be cut.
  s.remark = std::string(32768, 'r');
  db_.AddSample("B", s);
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  // The control characters vanish from the sheet name, and the invalid byte becomes U+FFFD,
  // written here as its three UTF-8 bytes. The long name is cut to 31 without a notice.
  EXPECT_EQ(SheetNames(*book), (std::vector<std::string>{std::string(31, 'd'), "Bore\xEF\xBF\xBD", "Template"}));
  const xlsx::Sheet& cut = Named(*book, std::string(31, 'd'));
  EXPECT_EQ(TextAt(cut, "P3"), std::string(32767, 'd'));
  EXPECT_EQ(TextAt(cut, "B9"), std::string(32767, 'r'));
  EXPECT_EQ(recorder_.notices,
            (std::vector<std::string>{"B: a text of 40000 characters is cut to the 32767 a cell holds",
                                      "B: a text of 32768 characters is cut to the 32767 a cell holds"}));
}

TEST_P(ControlChartExportTest, AReadingThatIsNoNumberIsMissingDataLeftOutOfTheStatistics) {
  // This test stores the text "abc" as a reading, which the Postgres setup does not take.
  if (backend() == test::Backend::kPostgres) GTEST_SKIP() << kNoTextReadingsOnPostgres;
  db_.AddParameter({.code = "A", .description = "Missing", .cent_percent = "Y"});
  for (int no = 1; no <= 3; ++no) db_.AddSample("A", NumberedSample(no, 5));
  // The reading index counts from 0, so this clears the first reading of sample 2, shown in D42.
  // The next line puts text in the first reading of sample 3, shown in F42.
  db_.SetReading("A", 2, 0, Value());
  db_.SetReading("A", 3, 0, Value("abc"));
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  const xlsx::Sheet& s = Named(*book, "Missing");
  EXPECT_EQ(At(s, "D42"), xlsx::CellValue::Empty());
  EXPECT_EQ(TextAt(s, "F42"), "abc");
  std::vector<double> present;
  for (int no = 1; no <= 3; ++no) {
    const std::vector<double> r = NumberedSample(no, 5).readings;
    // Skips the first reading of samples 2 and 3, leaving 5 + 4 + 4 = 13. Counting the missing
    // ones as 0 would pull down the mean and widen the deviation.
    present.insert(present.end(), r.begin() + (no == 1 ? 0 : 1), r.end());
  }
  EXPECT_NEAR(NumberAt(s, "AF52"), Round(SampleSd(present), 3), 1e-9);
  // Under 100 % inspection X double bar is the mean of the readings.
  EXPECT_NEAR(NumberAt(s, "AF50"), Round(Mean(present), 3), 1e-9);
  // Each reading left out is reported with its sample, in sample order.
  EXPECT_EQ(recorder_.notices,
            (std::vector<std::string>{"A: sample 2: a reading is missing; it is left out of the statistics",
                                      "A: sample 3: the reading \"abc\" is no number; it is left out of the statistics"}));
}

TEST_P(ControlChartExportTest, AFailureInOneRowsDataEndsThatRowOnly) {
  db_.AddParameter({.code = "A", .description = "Huge"});
  for (int no = 1; no <= 3; ++no) db_.AddSample("A", NumberedSample(no, 5));
  db_.SetReading("A", 2, 0, Value(1e308));
  db_.AddParameter({.code = "B", .description = "Precise", .precision = 1000});
  for (int no = 1; no <= 3; ++no) db_.AddSample("B", NumberedSample(no, 5));
  db_.AddParameter({.code = "C", .description = "Good"});
  for (int no = 1; no <= 3; ++no) db_.AddSample("C", NumberedSample(no, 5));
  // A reading no cell can hold fails its row, naming the sample. MariaDB's
  // DOUBLE holds no infinity: there no reading can be one.
  std::vector<std::string> expected_errors = {"Parameter B: Overflow"};
  std::vector<std::string> expected_sheets = {"Good", "Precise", "Huge", "Template"};
  if (backend() != test::Backend::kMariaDb) {
    db_.AddParameter({.code = "D", .description = "Infinite"});
    for (int no = 1; no <= 3; ++no) db_.AddSample("D", NumberedSample(no, 5));
    db_.Run("UPDATE JobReading SET Reading = ? WHERE PartParaCode = 'D' AND SampleNo = 3",
            {Value(std::numeric_limits<double>::infinity())});
    expected_errors.push_back("Parameter D: sample 3: a cell cannot hold an infinite or undefined number");
    expected_sheets.insert(expected_sheets.begin(), "Infinite");
  }
  auto book = ControlChart();
  ASSERT_TRUE(book);
  // A reading near the largest double overflows the statistics steps of
  // its row, which go on as their traps let them; a precision of 1000 fails
  // the row itself, named as its own error, and the row after it is written.
  std::vector<std::string> row_errors;
  bool overflowed = false;
  for (const TrappedError& e : main_.LastErrors()) {
    if (e.operation == "ExportRow") {
      row_errors.push_back(e.description);
    } else {
      // The statistics steps' own failures name their row's parameter too.
      const bool names_its_row = e.description.rfind("Parameter A: ", 0) == 0 ||
                                 e.description.rfind("Parameter B: ", 0) == 0;
      EXPECT_TRUE(names_its_row) << e.operation << ": " << e.description;
      overflowed = overflowed || e.description == "Parameter A: Overflow";
    }
  }
  EXPECT_TRUE(overflowed);
  EXPECT_EQ(row_errors, expected_errors);
  EXPECT_EQ(SheetNames(*book), expected_sheets);
  ASSERT_EQ(recorder_.rows.size(), 2u);
  EXPECT_EQ(recorder_.rows[0].part_para_code, "A");
  EXPECT_EQ(recorder_.rows[1].part_para_code, "C");
  EXPECT_TRUE(recorder_.rows[1].has_statistics);
  EXPECT_EQ(NumberAt(Named(*book, "Good"), "B42"), NumberedSample(1, 5).readings[0]);
  EXPECT_TRUE(Named(*book, "Template").hidden());
}

TEST_P(ControlChartExportTest, AQueryTheDatabaseRejectsEndsTheExportWithOneError) {
  for (const char* code : {"A", "B", "C"}) {
    db_.AddParameter({.code = code, .description = code});
    db_.AddSample(code, NumberedSample(1, 5));
  }
  // The schema no longer has a column the export asks for, so the readings query fails in the same
  // way for every parameter.
  db_.Run("ALTER TABLE JobReading DROP COLUMN ShiftCode");
  auto book = ControlChart();
  ASSERT_TRUE(book);
  // Three parameters would give three errors if the failure were handled row by row. It stops the
  // whole export instead, so only the sheet of the first code exists.
  ASSERT_EQ(main_.LastErrors().size(), 1u);
  EXPECT_EQ(main_.LastErrors()[0].number, db::errc::kQueryRejected);
  EXPECT_EQ(main_.LastErrors()[0].operation, "ExportControlChart");
  EXPECT_EQ(SheetNames(*book), (std::vector<std::string>{"A", "Template"}));
}

// Cuts the export's connection at the first notice: one told while the
// readings grid of the first row is written, after its reading list and
// before its statistics, whose steps are trapped.
class CutAtFirstNotice final : public ExportObserver {
 public:
  explicit CutAtFirstNotice(test::ConnectionCut& cut) : cut_(cut) {}
  void OnRowDone(const ExportedRow& row) override { done.push_back(row.part_para_code); }
  void OnNotice(const std::string&, const std::string&) override {
    if (!cut) cut = cut_.Cut();
  }
  bool cut = false;
  std::vector<std::string> done;

 private:
  test::ConnectionCut& cut_;
};

TEST_P(ControlChartExportTest, AConnectionLostInATrappedStepEndsTheExportWithOneError) {
  for (const char* code : {"A", "B", "C"}) {
    db_.AddParameter({.code = code, .description = code});
    for (int no = 1; no <= 3; ++no) db_.AddSample(code, NumberedSample(no, 5));
  }
  db_.SetReading("A", 2, 0, Value());
  test::ConnectionCut cut(db_.ConnectionString());
  CutAtFirstNotice observer(cut);
  main_.SetObserver(&observer);
  main_.SetConnection(cut.connection());
  auto book = ControlChart();
  ASSERT_TRUE(observer.cut);
  ASSERT_TRUE(book);
  // Every read after the cut would fail or come from what was read before
  // it: the first failure ends the export, and the host keeps the workbook
  // it had.
  ASSERT_EQ(main_.LastErrors().size(), 1u) << main_.LastErrors().back().operation << ": " << main_.LastErrors().back().description;
  const TrappedError& e = main_.LastErrors()[0];
  EXPECT_EQ(e.number, db::errc::kConnectionLost) << e.description;
  EXPECT_TRUE(e.stopped_export);
  EXPECT_EQ(boxes_->boxes().size(), 1u);
  EXPECT_TRUE(observer.done.empty());
  EXPECT_EQ(SheetNames(*book), (std::vector<std::string>{"A", "Template"}));
}

// A copy of the control chart template in `dir` with the part `name` given
// by `edit`.
void WriteEditedTemplate(const std::filesystem::path& dir, const char* name,
                         const std::function<void(std::string&)>& edit) {
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "Process Control Chart.xlt").string();
  std::filesystem::copy_file(TemplateDir() + "/Process Control Chart.xlt", path);
  int err = 0;
  zip_t* z = zip_open(path.c_str(), 0, &err);
  ASSERT_TRUE(z);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(z, name, 0, &st), 0);
  std::string xml(st.size, '\0');
  zip_file_t* f = zip_fopen(z, name, 0);
  ASSERT_TRUE(f);
  ASSERT_EQ(zip_fread(f, xml.data(), st.size), static_cast<zip_int64_t>(st.size));
  zip_fclose(f);
  edit(xml);
  char* bytes = static_cast<char*>(std::malloc(xml.size()));
  std::memcpy(bytes, xml.data(), xml.size());
  zip_source_t* src = zip_source_buffer(z, bytes, xml.size(), 1);
  ASSERT_GE(zip_file_add(z, name, src, ZIP_FL_OVERWRITE), 0);
  ASSERT_EQ(zip_close(z), 0);
}

// The same with the first `from` of the part replaced by `to`.
void WritePatchedTemplate(const std::filesystem::path& dir, const char* name, std::string_view from,
                          std::string_view to) {
  WriteEditedTemplate(dir, name, [&](std::string& xml) {
    const size_t at = xml.find(from);
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, from.size(), to);
  });
}

// A template whose charts lack what every row draws is the template's fault,
// found once, before the first row, and named so.
TEST_P(ControlChartExportTest, ATemplateThatLacksAChartOrASeriesEndsTheExportOnceNamingIt) {
  for (const char* code : {"A", "B", "C"}) {
    db_.AddParameter({.code = code, .description = code});
    db_.AddSample(code, NumberedSample(1, 5));
  }
  struct Case {
    const char* what;
    const char* part;
    std::function<void(std::string&)> edit;
    const char* says;
  } cases[] = {
      {"no range chart", "xl/drawings/drawing1.xml",
       [](std::string& xml) {
         const size_t at = xml.find("\"Chart 2\"");
         ASSERT_NE(at, std::string::npos);
         xml.replace(at, 9, "\"Chart 9\"");
       },
       "the template sheet has no chart \"Chart 2\""},
      {"a range chart short of a series", "xl/charts/chart2.xml",
       [](std::string& xml) {
         const size_t at = xml.rfind("<c:ser>"), end = xml.find("</c:ser>", at);
         ASSERT_NE(end, std::string::npos);
         xml.erase(at, end + 8 - at);
       },
       "the chart \"Chart 2\" of the template sheet has 3 series, fewer than the 4 it draws"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder_.codes.clear();
    template_dir_ = (dir_ / c.what).string();
    WriteEditedTemplate(template_dir_, c.part, c.edit);
    ControlChart();
    ASSERT_EQ(main_.LastErrors().size(), 1u);
    EXPECT_EQ(main_.LastErrors()[0].operation, "ExportControlChart");
    EXPECT_NE(main_.LastErrors()[0].description.find(template_dir_ + "\\Process Control Chart.xlt: " + c.says),
              std::string::npos)
        << main_.LastErrors()[0].description;
    EXPECT_TRUE(recorder_.codes.empty());
  }
}

TEST_P(ControlChartExportTest, AJobTheWorkbookCannotHoldIsRefusedBeforeItsFirstSheet) {
  // The template's sheet numbered 65531 leaves three numbers for copies.
  template_dir_ = (dir_ / "templates").string();
  WritePatchedTemplate(template_dir_, "xl/workbook.xml", "sheetId=\"1\"", "sheetId=\"65531\"");
  for (const char* code : {"A", "B", "C"}) {
    db_.AddParameter({.code = code, .description = code});
    db_.AddSample(code, NumberedSample(1, 5));
  }
  auto fits = ControlChart();
  ASSERT_TRUE(fits);
  EXPECT_TRUE(main_.LastErrors().empty());
  EXPECT_EQ(SheetNames(*fits), (std::vector<std::string>{"C", "B", "A", "Template"}));

  db_.AddParameter({.code = "D", .description = "D"});
  db_.AddSample("D", NumberedSample(1, 5));
  auto refused = ControlChart();
  ASSERT_EQ(main_.LastErrors().size(), 1u);
  const std::string& said = main_.LastErrors()[0].description;
  EXPECT_NE(said.find("has 4 parameters"), std::string::npos) << said;
  EXPECT_NE(said.find("at most 65534 sheets"), std::string::npos) << said;
  EXPECT_NE(said.find("room for at most 3 of them"), std::string::npos) << said;
  EXPECT_TRUE(recorder_.codes.empty());
  ASSERT_TRUE(refused);
  EXPECT_EQ(SheetNames(*refused), std::vector<std::string>{"Template"});
}

TEST_P(ControlChartExportTest, EmptyOrTextToleranceLimitsLeaveTheTemplateScale) {
  // One parameter lacks an upper tolerance limit, the other has text as its lower one. Each should
  // lose only the axis end that this limit would set.
  db_.AddParameter({.code = "A", .description = "No upper", .usl = Value(), .ucl_init_xbar = 3.1});
  db_.AddParameter({.code = "B", .description = "Text lower", .lsl = "n/a", .ucl_init_xbar = 3.1});
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  const xlsx::AxisScale tmpl = Axis(*book, "Template", "Chart 1");

  const xlsx::AxisScale no_upper = Axis(*book, "No upper", "Chart 1");
  EXPECT_EQ(no_upper.maximum, tmpl.maximum);
  EXPECT_EQ(no_upper.minimum, std::optional<double>(2.5));
  // The unit is a share of the tolerance width, which needs both limits, so the template's unit
  // stays even though one end was set.
  EXPECT_EQ(no_upper.major_unit, tmpl.major_unit);

  const xlsx::AxisScale text_lower = Axis(*book, "Text lower", "Chart 1");
  EXPECT_EQ(text_lower.maximum, std::optional<double>(3.5));
  EXPECT_EQ(text_lower.minimum, tmpl.minimum);
  EXPECT_EQ(text_lower.major_unit, tmpl.major_unit);
}

TEST_P(ControlChartExportTest, LimitRowsHoldValuesNeverFormulas) {
  // Without samples the stored initial limits are shown unchanged, which brings these odd texts to
  // the sheet.
  db_.AddParameter({.code = "A", .description = "Odd limits", .ucl_init_xbar = "=1+1",
                    .lcl_init_xbar = "3.25", .ucl_init_r = "wide", .lcl_init_r = "=SUM(A1:A9)"});
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  const xlsx::Sheet& s = book->sheet(0);
  ExpectLimitRow(*book, s, 58, xlsx::CellValue::Text("=1+1"));
  // A text that reads as a number is stored as a number, so the chart can plot it. The others stay
  // text, including those that begin with an equals sign.
  ExpectLimitRow(*book, s, 59, xlsx::CellValue::Number(3.25));
  ExpectLimitRow(*book, s, 60, xlsx::CellValue::Text("wide"));
  ExpectLimitRow(*book, s, 61, xlsx::CellValue::Text("=SUM(A1:A9)"));
  EXPECT_EQ(At(s, "P50"), xlsx::CellValue::Text("=1+1"));
  EXPECT_EQ(At(s, "Y51"), xlsx::CellValue::Text("=SUM(A1:A9)"));
}

// Limits of a thousand and more: recomputed shown limits carry the grouping,
// the current limits copied at a recalculation boundary do not.
struct BoundaryCase {
  const char* name;
  // The number of samples between recalculations, compared with the 20 samples of the test.
  int period;
  bool boundary;
};

class RecalculationBoundaryTest : public OnEveryBackendWith<ControlChartFixture, BoundaryCase> {};

TEST_P(RecalculationBoundaryTest, BoundaryShowsTheCurrentLimits) {
  // The stored current limits, 1300 and 1200, are far from the computed ones, so using them
  // unchanged would be noticed.
  Param p{.code = "BIG", .description = "Big", .lsl = 1000, .usl = 1500, .ucl_xbar = 1300, .lcl_xbar = 1200,
          .ucl_r = 9, .lcl_r = 0, .ucl_s = 4, .lcl_s = 0, .precision = 1, .recalc = "Y",
          .recalc_after = TestCase().period};
  db_.AddParameter(p);
  for (int i = 1; i <= 20; ++i) {
    db_.AddSample("BIG", {.sample_no = i, .readings = {1234.5, 1235.5, 1236.0, 1233.0, 1234.0}});
  }
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  const xlsx::Sheet& s = book->sheet(0);
  const double xbb = Round(Mean({1234.5, 1235.5, 1236.0, 1233.0, 1234.0}), 2);
  // The readings have mean 1234.6 and range 3, so the limit is 1234.6 + 0.577 * 3 = 1236.331,
  // shown as 1236.33 with the stored precision of 1 plus one.
  const double ucl = xbb + 0.577 * 3.0;
  const std::string plain = Fixed(ucl, 2);
  // Puts the separator after the first digit, giving "1,236.33". This works for limits from 1000
  // to 9999 only.
  const std::string grouped = plain.substr(0, 1) + "," + plain.substr(1);
  EXPECT_EQ(Shown(*book, s, "P50"), TestCase().boundary ? plain : grouped);
  // Grouping concerns the shown text; the number in the limit row is the same in both cases.
  ExpectLimitRow(*book, s, 58, xlsx::CellValue::Number(std::stod(plain)));
}

// 20 is a multiple of 5 and so falls on a boundary; the multiples of 7 nearest to it are 14 and
// 21.
INSTANTIATE_TEST_SUITE_P(Periods, RecalculationBoundaryTest,
                         BackendsAnd(BoundaryCase{"KIsAMultiple", 5, true}, BoundaryCase{"KIsNoMultiple", 7, false}),
                         BackendCaseName<BoundaryCase>);

TEST_P(ControlChartExportTest, FullInspectionUsesTheReadingsAndItsOwnLimits) {
  Param p = PistonRing();
  p.cent_percent = "Y";
  // Four samples of five give 20 readings, which this inspection kind treats as one series.
  AddPistonRing(p, 4);
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  const xlsx::Sheet& s = book->sheet(0);
  std::vector<double> all;
  for (const Sample& smp : PistonRingSamples(4)) all.insert(all.end(), smp.readings.begin(), smp.readings.end());
  EXPECT_NEAR(NumberAt(s, "AF50"), Round(Mean(all), 4), 1e-9);
  double moving = 0;
  // Differences of neighbouring readings, also across the border between two samples. Twenty
  // readings give 19 differences, yet the sum is divided by 20 below.
  for (size_t i = 1; i < all.size(); ++i) moving += std::fabs(all[i] - all[i - 1]);
  // MR bar over the count of readings, not R bar (about 0.02 here).
  EXPECT_NEAR(NumberAt(s, "AF51"), moving / all.size(), 1e-4);
  // The initial limits appear with their stored digits, not recomputed and not padded to four
  // decimals as under sampling inspection.
  EXPECT_EQ(Shown(*book, s, "P50"), "74.015");
  EXPECT_EQ(Shown(*book, s, "Y51"), "0");
}

TEST_P(ControlChartExportTest, SheetNamesAreMadeValidAndUnique) {
  // Forty characters, nine more than a sheet name may have, and used twice so that the cut names
  // collide.
  const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  const std::vector<std::pair<std::string, Value>> rows = {
      {"A", "Dia: 1/2 [in] *max?\\"}, {"B", "'Quoted'"},  {"C", Value(forty)},
      {"D", "Diameter"},              {"E", "DIAMETER"},  {"F", "diameter"},
      {"G", "'''"},                   {"H", Value(forty)}, {"I", "history"},
      {"J", Value()},                 {"K", "Template (2)"}};
  for (const auto& [code, description] : rows) db_.AddParameter({.code = code, .description = description});
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  std::vector<std::string> names = SheetNames(*book);
  ASSERT_EQ(names.size(), rows.size() + 1);
  // Sheets stand in reverse order of export with the template last, so reversing all but the last
  // puts the names in code order.
  std::reverse(names.begin(), names.end() - 1);
  // Forbidden characters become underscores and outer quotes are dropped. Names are compared
  // without regard to case, and a suffix counts within the 31 characters, so the second long name
  // keeps 27 of its own. "'''" and the null have nothing left and fall back to "Template": they
  // take (2) and (3), which leaves "Template (2) (2)" for the last row.
  EXPECT_EQ(names, (std::vector<std::string>{"Dia_ 1_2 _in_ _max__", "Quoted", forty.substr(0, 31), "Diameter",
                                             "DIAMETER (2)", "diameter (3)", "Template (2)", forty.substr(0, 27) + " (2)",
                                             "history (2)", "Template (3)", "Template (2) (2)", "Template"}));
}

TEST_P(ControlChartExportTest, SampleNumbersBeyond16BitsAreData) {
  Param p = PistonRing();
  db_.AddParameter(p);
  std::vector<Sample> samples = PistonRingSamples(2);
  // Both numbers exceed 32767, the largest signed 16-bit value, and the upper end of the range is
  // raised to let them in.
  samples[0].sample_no = 39999;
  samples[1].sample_no = 40000;
  for (const Sample& smp : samples) db_.AddSample(p.code, smp);
  to_sample_ = 50000;
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  const xlsx::Sheet& s = book->sheet(0);
  EXPECT_DOUBLE_EQ(NumberAt(s, "B42"), samples[0].readings[0]);
  EXPECT_DOUBLE_EQ(NumberAt(s, "D42"), samples[1].readings[0]);
}

// The X-bar chart never draws a plotted X-bar or a shown limit off the axis;
// inside the tolerance band it runs from LSL to USL as before.
TEST_P(ControlChartExportTest, XBarAxisCoversPointsAndLimitsOutsideTheTolerance) {
  Param inside = PistonRing("IN", "Inside");
  AddPistonRing(inside, 5);
  Param beyond = PistonRing("OUT", "Beyond");
  // The band is narrowed on both sides, so one parameter tests the maximum and the minimum of the
  // axis at once.
  beyond.usl = 74.003;  // some X-bars lie above it
  beyond.lsl = 73.995;  // the recalculated LCL lies below it
  AddPistonRing(beyond, 5);
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());

  const xlsx::AxisScale in = Axis(*book, "Inside", "Chart 1");
  EXPECT_EQ(in.maximum, inside.usl.number());
  EXPECT_EQ(in.minimum, inside.lsl.number());

  const xlsx::Sheet& s = Named(*book, "Beyond");
  double highest = 0;
  // Finds the highest X-bar from row 47 of the sheet itself, so the axis is compared with what is
  // really plotted.
  for (int32_t sample = 0; sample < 5; ++sample) highest = std::max(highest, NumberAt(s, xlsx::CellRef(47, 2 + 2 * sample)));
  // These two checks are about the test data: without a point above the USL and a limit below the
  // LSL, the axis checks that follow would prove nothing.
  ASSERT_GT(highest, 74.003);
  ASSERT_LT(NumberAt(s, "P51"), 73.995);
  const xlsx::AxisScale out = Axis(*book, "Beyond", "Chart 1");
  ASSERT_TRUE(out.maximum && out.minimum && out.major_unit);
  // Only the covering is required, not an exact end, so the export is free to round the axis
  // outward.
  EXPECT_GE(*out.maximum, highest);
  EXPECT_LE(*out.minimum, NumberAt(s, "P51"));
  EXPECT_DOUBLE_EQ(*out.major_unit, (*out.maximum - *out.minimum) / 10);
  EXPECT_EQ(out.minor_unit, out.major_unit);
}

// A stored X-bar or range limit that is null is no number to round and no
// other parameter's limit: the export goes on and nothing of the row before
// shows on the sheet.
TEST_P(ControlChartExportTest, NullStoredCurrentLimitsLeaveTheShownLimitEmpty) {
  Param first = PistonRing("A1", "Null first");  // the parameter rows come by code
  // Sampling inspection recomputes the shown limits, so here the nulls have to pass through
  // without stopping the row.
  first.ucl_xbar = Value();
  first.lcl_r = Value();
  AddPistonRing(first, 5);
  Param before = PistonRing("B1", "Full");
  AddPistonRing(before, 5);
  // Neither inspection kind: the shown limits are the current ones at the
  // boundary, and nothing recalculates them.
  Param later = PistonRing("C1", "Null later");
  later.ucl_xbar = Value();
  later.cent_percent = "X";
  later.recalc = "Y";
  // Every count of samples is a multiple of 1, so the five samples are at a boundary.
  later.recalc_after = 1;
  AddPistonRing(later, 5);
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  // All three parameters got a sheet, so neither null ended its row or the export.
  EXPECT_EQ(SheetNames(*book), (std::vector<std::string>{"Null later", "Full", "Null first", "Template"}));

  const xlsx::Sheet& s = Named(*book, "Null later");
  EXPECT_EQ(At(s, "P50").type, xlsx::CellType::kEmpty);
  // The whole limit row stays empty. The UCL of "Full", written just before, would show here if it
  // had been carried over.
  for (int32_t col = 2; col <= 41; ++col) EXPECT_EQ(At(s, xlsx::CellRef(58, col)).type, xlsx::CellType::kEmpty);
  EXPECT_EQ(At(s, "P51").type, xlsx::CellType::kNumber);  // its own stored LCL
}

// ---- capability of both kinds and the specification lines

// The figure a capability cell shows: the number, or -1 for its "-".
double Figure(const xlsx::Sheet& s, std::string_view ref) {
  // A text other than the dash fails the test here and also returns -1, so the caller can go on.
  const xlsx::CellValue v = At(s, ref);
  if (v.type == xlsx::CellType::kNumber) return v.number;
  EXPECT_EQ(TextAt(s, ref), "-") << ref;
  return -1;
}

// The textbook piston-ring trial: sigma within R bar / d2 = 0.02276 / 2.326,
// overall the standard deviation of the 125 readings, tolerance 74 +- 0.05.
TEST_P(ControlChartExportTest, CapabilityWithinAndOverallOfThePistonRingTrial) {
  AddPistonRing(PistonRing(), 25);
  auto book = ControlChart();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  const xlsx::Sheet& s = book->sheet(0);
  EXPECT_EQ(TextAt(s, "A54"), "Within subgroups");
  EXPECT_EQ(TextAt(s, "A55"), "Overall");
  EXPECT_EQ(TextAt(s, "H54"), "Cp");
  EXPECT_EQ(TextAt(s, "H55"), "Pp");
  EXPECT_NEAR(Figure(s, "F54"), 0.00979, 1e-4);
  // The tolerance width over six sigma: 0.1 / (6 * 0.00979) is about 1.703. The overall figure in
  // J55 follows in the same way from 0.01007 and gives about 1.655.
  EXPECT_NEAR(Figure(s, "J54"), 1.703, 5e-3);  // Cp
  EXPECT_NEAR(Figure(s, "N54"), 1.663, 5e-3);  // Cpk
  EXPECT_NEAR(Figure(s, "F55"), 0.01007, 1e-4);
  EXPECT_NEAR(Figure(s, "J55"), 1.655, 5e-3);  // Pp
  EXPECT_NEAR(Figure(s, "N55"), 1.616, 5e-3);  // Ppk
  // The sheet's own Cp and Cpk are the overall kind.
  EXPECT_DOUBLE_EQ(NumberAt(s, "AP50"), Figure(s, "J55"));
  EXPECT_DOUBLE_EQ(NumberAt(s, "AP51"), Figure(s, "N55"));

  ASSERT_EQ(recorder_.rows.size(), 1u);
  const CapabilityFigures& summary = recorder_.rows[0].capability;
  // Exact equality is meant: the summary has to carry the very numbers on the sheet, not values
  // rounded separately.
  EXPECT_EQ(summary.sigma_within, Figure(s, "F54"));
  EXPECT_EQ(summary.cp, Figure(s, "J54"));
  EXPECT_EQ(summary.cpk, Figure(s, "N54"));
  EXPECT_EQ(summary.sigma_overall, Figure(s, "F55"));
  EXPECT_EQ(summary.pp, Figure(s, "J55"));
  EXPECT_EQ(summary.ppk, Figure(s, "N55"));

  // The specification lines across every sample pair, drawn by the X-bar chart.
  ExpectLimitRow(*book, s, 64, xlsx::CellValue::Number(73.95));
  ExpectLimitRow(*book, s, 65, xlsx::CellValue::Number(74.05));
  EXPECT_EQ(TextAt(s, "A64"), "LSL");
  EXPECT_EQ(TextAt(s, "A65"), "USL");
}

// One sheet per case; -1 stands for "-". Sigma, Cp, Cpk within, then overall.
TEST_P(ControlChartExportTest, OneSidedAndNothingToComputeInTheCapabilityBlock) {
  struct Case {
    const char* code;
    Param param;
    int samples;
    std::array<bool, 6> figure;  // which cells hold a number
    bool lsl_line, usl_line;
  };
  // Uses the code as the description too, so the sheet can be found by its code. The change is
  // applied to a copy of the ring parameter.
  auto ring = [&](const char* code, auto&& change) {
    Param p = PistonRing(code, code);
    change(p);
    return p;
  };
  // Cp and Pp need both tolerance limits, so a one-sided row has a dash for them but still gets
  // Cpk and Ppk. Sample size 30 has no factor, which takes away the three within figures, while
  // the overall ones come from the readings alone. Rows without statistics have six dashes and
  // still draw their specification lines.
  const Case cases[] = {
      {"Both", ring("Both", [](Param&) {}), 5, {true, true, true, true, true, true}, true, true},
      {"Upper", ring("Upper", [](Param& p) { p.one_sided = "U"; p.lsl = Value(); }), 5,
       {true, false, true, true, false, true}, false, true},
      // A lower-only parameter whose USL is stored anyway: only its side counts.
      {"Lower", ring("Lower", [](Param& p) { p.one_sided = "L"; }), 5,
       {true, false, true, true, false, true}, true, false},
      {"No factors", ring("No factors", [](Param& p) { p.sample_size = 30; }), 5,
       {false, false, false, true, true, true}, true, true},
      {"No readings", ring("No readings", [](Param&) {}), 0, {}, true, true},
      {"Attribute", ring("Attribute", [](Param& p) { p.type = "A"; }), 5, {}, true, true},
  };
  for (const Case& c : cases) AddPistonRing(c.param, c.samples);
  auto book = ControlChart();
  ASSERT_TRUE(book);
  const char* cells[] = {"F54", "J54", "N54", "F55", "J55", "N55"};
  for (const Case& c : cases) {
    const xlsx::Sheet& s = Named(*book, c.code);
    for (size_t i = 0; i < 6; ++i) {
      // Compares whether a number is present, not its value, so a single table covers all the
      // cases.
      EXPECT_EQ(Figure(s, cells[i]) != -1, c.figure[i]) << c.code << " " << cells[i];
    }
    EXPECT_EQ(At(s, "B64").type == xlsx::CellType::kNumber, c.lsl_line) << c.code;
    EXPECT_EQ(At(s, "B65").type == xlsx::CellType::kNumber, c.usl_line) << c.code;
  }
  // One side gives that side's index alike in both kinds; the sheet's own Cpk
  // is the overall one.
  const xlsx::Sheet& upper = Named(*book, "Upper");
  EXPECT_DOUBLE_EQ(Figure(upper, "N55"), NumberAt(upper, "AP51"));
  // Either index is the distance from the mean to the USL over three sigma. Multiplied by its own
  // sigma it gives a third of that distance in both kinds, so the products agree up to the
  // rounding of the cells.
  EXPECT_NEAR(Figure(upper, "N54") * Figure(upper, "F54"), Figure(upper, "N55") * Figure(upper, "F55"), 1e-3);
}

}  // namespace
}  // namespace brenlow::exports_test

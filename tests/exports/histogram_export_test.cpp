// The histogram export end to end: a job in the test database, ClsMain, the
// saved workbook read back with the engine.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <optional>

#include "exports/export_harness.h"

namespace brenlow::exports_test {
namespace {

constexpr uint32_t kRedRgb = 0xFFFF0000;

bool IsRed(const xlsx::Workbook& book, const xlsx::Sheet& sheet, std::string_view ref) {
  const xlsx::FontColor c = StyleAt(book, sheet, ref).font_color;
  return c.kind == xlsx::FontColor::Kind::kRgb && (c.value & 0xFFFFFF) == (kRedRgb & 0xFFFFFF);
}

std::vector<double> Series(int count, double first, double step) {
  std::vector<double> v;
  for (int i = 0; i < count; ++i) v.push_back(first + step * i);
  return v;
}

const xlsx::Sheet& Named(const xlsx::Workbook& book, std::string_view name) {
  return book.sheet(book.FindSheet(name));
}

class HistogramExportTest : public OnEveryBackend<ExportTest> {};
BRENLOW_INSTANTIATE_BACKEND_TEST(HistogramExportTest);

TEST_P(HistogramExportTest, SheetsFollowTheRowsInReverseWithTheTemplateHiddenLast) {
  db_.AddParameter({.code = "A1", .description = "Diameter"});
  db_.AddParameter({.code = "Bore ", .description = "Bore"});
  db_.AddParameter({.code = "C1", .description = Value()});
  db_.AddParameter({.code = "d1", .description = "D1"});
  auto book = Histogram();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());

  ASSERT_EQ(recorder_.codes, (std::vector<std::string>{"A1", "Bore ", "C1", "d1"}));
  const std::vector<std::string> names = SheetNames(*book);
  ASSERT_GE(names.size(), 5u);
  // Code and description differ: both; equal once trimmed: the description;
  // no description: the copy's own name; letter case counts.
  EXPECT_EQ(names[0], "d1 - D1");
  EXPECT_EQ(names[1], "PCS (2)");
  EXPECT_EQ(names[2], "Bore");
  EXPECT_EQ(names[3], "A1 - Diameter");
  EXPECT_EQ(names[4], "PCS");
  EXPECT_TRUE(book->sheet(4).hidden());
  // The copies keep the print area; the hidden template has none, so a
  // rendering of the workbook prints no page for it.
  EXPECT_EQ(PrintArea(*book, book->sheet(0)), "$A$1:$K$54");
  EXPECT_EQ(PrintArea(*book, book->sheet(4)), "");
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(book->sheet(i).hidden()) << names[i];
  // The application is let go; the sheet of the last row is still held.
  EXPECT_EQ(main_.objExcelApp(), nullptr);
  ASSERT_NE(main_.objExcelSheet(), nullptr);
  EXPECT_EQ(main_.objExcelSheet()->Name(), "d1 - D1");
}

TEST_P(HistogramExportTest, JobWithoutParametersMakesNoWorkbook) {
  EXPECT_EQ(Histogram(), nullptr);
  EXPECT_TRUE(factory_->made.empty());
  EXPECT_TRUE(ErrorNumbers().empty());
  EXPECT_TRUE(boxes_->boxes().empty());
}

// A histogram template in `dir` whose sheet "PCS" is hidden behind a copy of
// it, or is there only under another name.
void WriteTemplateWithItsSheet(const std::filesystem::path& dir, bool hidden) {
  std::filesystem::create_directories(dir);
  auto book = xlsx::Workbook::Open(TemplateDir() + "/HISTOGRAM CHART.xlt");
  if (hidden) {
    book->CopySheet(0, 1, "Shown");
    book->SetHidden(0, true);
  } else {
    book->RenameSheet(0, "Other");
  }
  book->Save((dir / "HISTOGRAM CHART.xlt").string());
}

TEST_P(HistogramExportTest, AHiddenOrMissingTemplateSheetIsNamedWithItsFile) {
  db_.AddParameter({.code = "d1", .description = "D1"});
  template_dir_ = (dir_ / "templates").string();
  const std::string file = template_dir_ + "\\HISTOGRAM CHART.xlt";
  for (bool hidden : {true, false}) {
    std::filesystem::remove_all(template_dir_);
    WriteTemplateWithItsSheet(template_dir_, hidden);
    Histogram();
    ASSERT_EQ(main_.LastErrors().size(), 1u) << hidden;
    const std::string says = main_.LastErrors()[0].description;
    EXPECT_TRUE(main_.LastErrors()[0].stopped_export) << says;
    const std::string want = hidden ? "the template sheet \"PCS\" of " + file + " is hidden"
                                    : file + " has no sheet \"PCS\"";
    EXPECT_NE(says.find(want), std::string::npos) << says;
    EXPECT_TRUE(recorder_.codes.empty()) << says;
  }
}

// The part `name` of the package at `path`, "" when it has none.
std::string PartOfFile(const std::filesystem::path& path, const char* name) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!z) return {};
  std::string text;
  zip_stat_t st;
  if (zip_stat(z, name, 0, &st) == 0) {
    text.resize(st.size);
    zip_file_t* f = zip_fopen(z, name, 0);
    if (!f || zip_fread(f, text.data(), st.size) != static_cast<zip_int64_t>(st.size)) text.clear();
    if (f) zip_fclose(f);
  }
  zip_close(z);
  return text;
}

// A template function the engine does not compute leaves its cells without
// a value, and the export says so once, naming it, however many sheets use it.
TEST_P(HistogramExportTest, AFunctionTheEngineDoesNotComputeIsToldOnceAndGetsNoValue) {
  db_.AddParameter({.code = "D1", .description = "Diameter", .lsl = 2.5, .usl = 3.5});
  db_.AddSample("D1", {.sample_no = 1, .readings = {2.9, 3.0, 3.1}});
  db_.AddParameter({.code = "D2", .description = "Bore", .lsl = 2.5, .usl = 3.5});
  template_dir_ = (dir_ / "templates").string();
  std::filesystem::create_directories(template_dir_);
  {
    auto book = xlsx::Workbook::Open(TemplateDir() + "/HISTOGRAM CHART.xlt");
    book->sheet(0).SetFormula(1, 12, "VLOOKUP(C10,B35:K54,1)");
    book->sheet(0).SetFormula(2, 12, "L1+C10");
    book->Save(template_dir_ + "/HISTOGRAM CHART.xlt");
  }
  auto book = Histogram();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  std::vector<std::string> told;
  for (const std::string& n : recorder_.notices) {
    if (n.find("VLOOKUP") != std::string::npos) told.push_back(n);
  }
  ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(recorder_.notices);
  EXPECT_EQ(told[0].rfind("D1: the sheet's formulas hold the function VLOOKUP", 0), 0u) << told[0];

  // The saved cells: none for the function and what reads it, the rest
  // computed.
  const std::string xml = PartOfFile(saved_, "xl/worksheets/sheet1.xml");
  EXPECT_NE(xml.find("<f>VLOOKUP(C10,B35:K54,1)</f></c>"), std::string::npos);
  EXPECT_NE(xml.find("<f>L1+C10</f></c>"), std::string::npos);
  EXPECT_NE(xml.find("<f>COUNT($B$35:$K$54)</f><v>"), std::string::npos);
}

TEST_P(HistogramExportTest, HeaderAreaOnlyWithTheCustomerSwitch) {
  db_.AddParameter({.code = "D1", .description = "Diameter", .lsl = 2.5, .usl = 3.5});
  customer_ = true;
  auto book = Histogram();
  ASSERT_TRUE(book);
  const xlsx::Sheet& s = book->sheet(0);
  EXPECT_EQ(TextAt(s, "C2"), "Diameter");
  EXPECT_EQ(TextAt(s, "I2"), "Mar-2024");
  EXPECT_EQ(TextAt(s, "I3"), "M1");
  EXPECT_EQ(TextAt(s, "C4"), "Acme Rings");
  EXPECT_EQ(TextAt(s, "I4"), "MIC-7");
  EXPECT_EQ(TextAt(s, "I5"), "Honing");
  EXPECT_DOUBLE_EQ(NumberAt(s, "C6"), 2.5);
  EXPECT_DOUBLE_EQ(NumberAt(s, "F7"), 5);
  EXPECT_DOUBLE_EQ(NumberAt(s, "C5"), 3.5);
  EXPECT_EQ(TextAt(s, "C3"), "PR-100");

  customer_ = false;
  auto plain = Histogram();
  ASSERT_TRUE(plain);
  const xlsx::Sheet& p = plain->sheet(0);
  const xlsx::Sheet& t = plain->sheet(plain->FindSheet("PCS"));
  for (const char* ref : {"C2", "I2", "I3", "C4", "I4", "I5", "C6", "F7", "C5", "C3"}) {
    EXPECT_EQ(At(p, ref), At(t, ref)) << ref;
  }
}

TEST_P(HistogramExportTest, GridFillsColumnsOfTwentyUpToTwoHundredReadings) {
  db_.AddParameter({.code = "D1", .description = "Full", .lsl = 0, .usl = 1000});
  // 200 readings, numbered by value so each cell shows which one it holds.
  for (int s = 0; s < 40; ++s) db_.AddSample("D1", {.sample_no = s + 1, .readings = Series(5, s * 5 + 1, 1)});
  db_.AddParameter({.code = "D2", .description = "TwentyOne", .lsl = 0, .usl = 1000});
  db_.AddSample("D2", {.sample_no = 1, .readings = Series(21, 1, 1)});
  auto book = Histogram();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());

  const xlsx::Sheet& full = Named(*book, "D1 - Full");
  const xlsx::Sheet& tmpl = Named(*book, "PCS");
  EXPECT_DOUBLE_EQ(NumberAt(full, "B35"), 1);
  EXPECT_DOUBLE_EQ(NumberAt(full, "B54"), 20);
  EXPECT_DOUBLE_EQ(NumberAt(full, "C35"), 21);
  EXPECT_DOUBLE_EQ(NumberAt(full, "K54"), 200);
  EXPECT_EQ(At(full, "A55"), At(tmpl, "A55"));
  EXPECT_EQ(At(full, "L35"), At(tmpl, "L35"));
  EXPECT_EQ(At(full, "C10"), At(tmpl, "C10"));
  EXPECT_EQ(StyleAt(*book, full, "K54").horizontal, xlsx::HorizontalAlignment::kCenter);

  const xlsx::Sheet& short_one = Named(*book, "D2 - TwentyOne");
  EXPECT_DOUBLE_EQ(NumberAt(short_one, "C35"), 21);
  EXPECT_EQ(At(short_one, "C36"), At(tmpl, "C36"));
}

// More readings than the grid holds: rows inserted in front of its last row
// take every reading, and every formula over the grid reaches them.
TEST_P(HistogramExportTest, GridGrowsByRowsToHoldEveryReading) {
  db_.AddParameter({.code = "D1", .description = "Thousand", .lsl = 0, .usl = 2000});
  for (int s = 0; s < 200; ++s) db_.AddSample("D1", {.sample_no = s + 1, .readings = Series(5, s * 5 + 1, 1)});
  to_sample_ = 1000;
  auto book = Histogram();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  ASSERT_EQ(recorder_.rows.size(), 1u);
  EXPECT_EQ(recorder_.rows[0].reading_count, 1000);

  const xlsx::Sheet& s = Named(*book, "D1 - Thousand");
  const xlsx::Sheet& tmpl = Named(*book, "PCS");
  constexpr int kRows = 100;  // ten columns of a hundred
  for (int k = 0; k < 1000; ++k) {
    ASSERT_EQ(s.GetCell(35 + k % kRows, 2 + k / kRows), xlsx::CellValue::Number(k + 1)) << k;
  }
  for (int row = 35; row < 35 + kRows; ++row) {
    ASSERT_EQ(s.GetCell(row, 1), xlsx::CellValue::Number(row - 34)) << row;
    ASSERT_EQ(s.GetStyle(row, 1), s.GetStyle(35, 1)) << row;
  }
  EXPECT_EQ(s.GetStyle(120, 3), s.GetStyle(40, 3));
  EXPECT_EQ(s.GetCell(35 + kRows, 2).type, xlsx::CellType::kEmpty);

  // The statistics and the class table: the template's formulas over the
  // grown grid.
  int grid_formulas = 0;
  for (int row = 1; row <= 34; ++row) {
    for (int col = 1; col <= 11; ++col) {
      const xlsx::CellValue t = tmpl.GetCell(row, col);
      if (t.type != xlsx::CellType::kFormula || t.text.find("$B$35:$K$54") == std::string::npos) continue;
      std::string grown = t.text;
      for (size_t at = grown.find("$K$54"); at != std::string::npos; at = grown.find("$K$54", at)) {
        grown.replace(at, 5, "$K$134");
      }
      EXPECT_EQ(s.GetCell(row, col), xlsx::CellValue::Formula(grown)) << xlsx::CellRef(row, col);
      ++grid_formulas;
    }
  }
  EXPECT_GE(grid_formulas, 17);
  EXPECT_EQ(PrintArea(*book, s), "$A$1:$K$134");
  // Readings show the digits of the working precision (a stored precision
  // of 2 works with 3), on the grown rows too.
  for (const char* ref : {"B35", "K134"}) EXPECT_EQ(StyleAt(*book, s, ref).number_format, "0.000") << ref;
  // Too tall for one readable page: printed as wide as the page lets (at
  // most full size) on pages that each repeat the grid's title and header.
  const xlsx::PrintSetup setup = book->GetPrintSetup(book->IndexOf(s));
  EXPECT_FALSE(setup.fit_to_page);
  EXPECT_EQ(setup.scale, 100);
  EXPECT_TRUE(setup.column_breaks.empty());
  EXPECT_EQ(PrintTitles(*book, s), "'D1 - Thousand'!$33:$34");

  // The bars, the normal curve and the two specification lines plot the
  // sheet's own cells, which the grid's growth below them leaves in place.
  xlsx::Chart* chart = const_cast<xlsx::Sheet&>(s).FindChart("Chart 1");
  ASSERT_TRUE(chart);
  ASSERT_EQ(chart->SeriesCount(), 5);
  const char* values[] = {"$F$21:$F$30", "$G$21:$G$30", "$H$21:$H$30", "$K$29:$K$30", "$K$31:$K$32"};
  for (int32_t i = 0; i < 5; ++i) {
    const xlsx::SeriesInfo series = chart->Series(i + 1);
    EXPECT_EQ(series.val_ref, "'D1 - Thousand'!" + std::string(values[i])) << i + 1;
  }
  EXPECT_EQ(chart->Series(4).cat_ref, "'D1 - Thousand'!$J$29:$J$30");
  EXPECT_EQ(chart->Series(5).name_ref, "'D1 - Thousand'!$I$31");
}

TEST_P(HistogramExportTest, ReadingsStrictlyOutsideTheLimitsAreRed) {
  db_.AddParameter({.code = "D1", .description = "Limits", .lsl = 10, .usl = 20});
  db_.AddSample("D1", {.sample_no = 1, .readings = {9.9, 10, 15, 20, 20.1}});
  auto book = Histogram();
  ASSERT_TRUE(book);
  const xlsx::Sheet& s = book->sheet(0);
  EXPECT_TRUE(IsRed(*book, s, "B35"));
  EXPECT_FALSE(IsRed(*book, s, "B36"));
  EXPECT_FALSE(IsRed(*book, s, "B37"));
  EXPECT_FALSE(IsRed(*book, s, "B38"));
  EXPECT_TRUE(IsRed(*book, s, "B39"));
  EXPECT_DOUBLE_EQ(StyleAt(*book, s, "B35").font_color.tint, 0);
  EXPECT_EQ(StyleAt(*book, s, "B35").number_format, "0.000");  // red, and at the working precision
  // The template's page, as the template sets it: one page, no titles.
  EXPECT_TRUE(book->GetPrintSetup(book->IndexOf(s)).fit_to_page);
  EXPECT_EQ(PrintTitles(*book, s), "");
}

// The limit the sheet's counts use, as the export wrote it in K21 or K22.
std::optional<double> CountedLimit(const xlsx::Sheet& sheet, std::string_view ref) {
  const xlsx::CellValue v = At(sheet, ref);
  EXPECT_TRUE(v.type == xlsx::CellType::kEmpty || v.type == xlsx::CellType::kNumber) << ref << " " << v.text;
  if (v.type != xlsx::CellType::kNumber) return std::nullopt;
  return v.number;
}

TEST_P(HistogramExportTest, UnderADecimalCommaReadingsAndLimitsCompareAsNumbers) {
  main_.SetRegionalSource(FixedRegional(RegionalSettings::DecimalComma()));
  // Numbers as stored, and limit texts written with the regional comma.
  db_.AddParameter({.code = "D1", .description = "Numbers", .lsl = 73.95, .usl = 74.05});
  db_.AddSample("D1", {.sample_no = 1, .readings = {73.94, 74.0, 74.06}});
  // Texts beside numbers in one limit column only SQLite holds: a server's
  // column is of one type, and retyped as text it would turn D1's numbers
  // into texts with a point.
  const bool texts = backend() == test::Backend::kSqlite;
  if (texts) {
    db_.AddParameter({.code = "D2", .description = "Texts", .lsl = "73,95", .usl = "74,05"});
    db_.AddSample("D2", {.sample_no = 1, .readings = {73.94, 74.0, 74.06}});
  }
  for (bool customer : {false, true}) {
    customer_ = customer;
    auto book = Histogram();
    ASSERT_TRUE(book);
    EXPECT_TRUE(ErrorNumbers().empty());
    for (int32_t i = 0; i < (texts ? 2 : 1); ++i) {
      const xlsx::Sheet& s = book->sheet(i);
      EXPECT_TRUE(IsRed(*book, s, "B35")) << s.name() << customer;
      EXPECT_FALSE(IsRed(*book, s, "B36")) << s.name() << customer;
      EXPECT_TRUE(IsRed(*book, s, "B37")) << s.name() << customer;
      // The sheet's counts see the same limits.
      EXPECT_EQ(CountedLimit(s, "K21"), std::optional<double>(73.95)) << s.name() << customer;
      EXPECT_EQ(CountedLimit(s, "K22"), std::optional<double>(74.05)) << s.name() << customer;
    }
  }
}

// Which of the readings 5, 15 and 25 turn red for stored limit values, and
// the limits the counts then use: the same ones.
struct LimitCase {
  const char* name;
  Value lsl, usl;
  bool red5, red15, red25;
  std::optional<double> counted_lsl, counted_usl;
};

class HistogramLimitTest : public OnEveryBackendWith<ExportTest, LimitCase> {};

TEST_P(HistogramLimitTest, LimitValuesDecideTheColour) {
  const LimitCase& c = TestCase();
  db_.AddParameter({.code = "D1", .description = "Odd limits", .lsl = c.lsl, .usl = c.usl});
  db_.AddSample("D1", {.sample_no = 1, .readings = {5, 15, 25}});
  // A later row shows the export went on.
  db_.AddParameter({.code = "D2", .description = "After"});
  auto book = Histogram();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  ASSERT_EQ(book->sheet(0).name(), "D2 - After");
  const xlsx::Sheet& s = book->sheet(1);
  EXPECT_EQ(IsRed(*book, s, "B35"), c.red5);
  EXPECT_EQ(IsRed(*book, s, "B36"), c.red15);
  EXPECT_EQ(IsRed(*book, s, "B37"), c.red25);
  EXPECT_EQ(CountedLimit(s, "K21"), c.counted_lsl);
  EXPECT_EQ(CountedLimit(s, "K22"), c.counted_usl);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, HistogramLimitTest,
    BackendsAnd(LimitCase{"NullLower", Value(), 20, false, false, true, std::nullopt, 20},
                LimitCase{"NullUpper", 10, Value(), true, false, false, 10, std::nullopt},
                LimitCase{"BothNull", Value(), Value(), false, false, false, std::nullopt, std::nullopt},
                LimitCase{"BlankUpper", 10, "  ", true, false, false, 10, std::nullopt},
                LimitCase{"EmptyLower", "", 20, false, false, true, std::nullopt, 20},
                // Other texts keep the leading-number reading.
                LimitCase{"LeadingNumberText", "10 mm", "2 0x", true, false, true, 10, 20},
                LimitCase{"TextWithoutNumberReadsZero", 0, "abc", true, true, true, 0, 0}),
    BackendCaseName<LimitCase>);

// The header shows the limits under the customer switch only; the limits
// the counts use are on the sheet either way, and are the colouring's.
TEST_P(HistogramExportTest, CountsUseTheColouringLimitsWithAndWithoutTheCustomerSwitch) {
  db_.AddParameter({.code = "D1", .description = "Limits", .lsl = 10, .usl = 20});
  db_.AddSample("D1", {.sample_no = 1, .readings = {9.5, 15, 20.5}});
  for (const bool customer : {false, true}) {
    SCOPED_TRACE(customer ? "customer" : "plain");
    customer_ = customer;
    auto book = Histogram();
    ASSERT_TRUE(book);
    EXPECT_TRUE(ErrorNumbers().empty());
    const xlsx::Sheet& s = book->sheet(0);
    const xlsx::Sheet& t = Named(*book, "PCS");
    EXPECT_EQ(CountedLimit(s, "K21"), std::optional<double>(10));
    EXPECT_EQ(CountedLimit(s, "K22"), std::optional<double>(20));
    EXPECT_TRUE(IsRed(*book, s, "B35"));
    EXPECT_FALSE(IsRed(*book, s, "B36"));
    EXPECT_TRUE(IsRed(*book, s, "B37"));
    // The counts and the class table read those cells, as the template has them.
    for (const char* ref : {"C17", "C18", "F21", "F30"}) EXPECT_EQ(At(s, ref), At(t, ref)) << ref;
    EXPECT_NE(At(s, "C17").text.find("$K$21"), std::string::npos);
    EXPECT_NE(At(s, "C18").text.find("$K$22"), std::string::npos);
    if (customer) {
      EXPECT_DOUBLE_EQ(NumberAt(s, "C6"), 10);
      EXPECT_DOUBLE_EQ(NumberAt(s, "C5"), 20);
    } else {
      EXPECT_EQ(At(s, "C5"), At(t, "C5"));
      EXPECT_EQ(At(s, "C6"), At(t, "C6"));
    }
  }
}

TEST_P(HistogramExportTest, AbsentLimitsInTheHeaderLetTheExportGoOn) {
  db_.AddParameter({.code = "D1", .description = "Open", .lsl = Value(), .usl = "  "});
  db_.AddSample("D1", {.sample_no = 1, .readings = {-5, 50}});
  customer_ = true;
  auto book = Histogram();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  const xlsx::Sheet& s = book->sheet(0);
  EXPECT_EQ(At(s, "C6"), At(Named(*book, "PCS"), "C6"));
  EXPECT_EQ(TextAt(s, "C5"), "  ");
  EXPECT_FALSE(IsRed(*book, s, "B35"));
  EXPECT_FALSE(IsRed(*book, s, "B36"));
}

TEST_P(HistogramExportTest, NonNumericLimitEndsItsRowOnly) {
  db_.AddParameter({.code = "D1", .description = "Bad", .lsl = "abc", .usl = 20});
  db_.AddParameter({.code = "D2", .description = "Good"});
  db_.AddSample("D2", {.sample_no = 1, .readings = {3.0}});
  customer_ = true;
  auto book = Histogram();
  ASSERT_TRUE(book);
  ASSERT_EQ(main_.LastErrors().size(), 1u);
  EXPECT_EQ(main_.LastErrors()[0].number, 13);
  EXPECT_EQ(main_.LastErrors()[0].operation, "ExportRow");
  EXPECT_EQ(main_.LastErrors()[0].description, "Parameter D1: Type mismatch");
  // The failed row's sheet stays as far as it was written; the export went
  // on to the end.
  EXPECT_EQ(SheetNames(*book), (std::vector<std::string>{"D2 - Good", "D1 - Bad", "PCS"}));
  EXPECT_DOUBLE_EQ(NumberAt(book->sheet(0), "B35"), 3.0);
  EXPECT_TRUE(book->sheet(book->FindSheet("PCS")).hidden());
}

TEST_P(HistogramExportTest, AReadingThatIsNoNumberStaysAsItIsAndIsNeverRed) {
  if (backend() == test::Backend::kPostgres) GTEST_SKIP() << kNoTextReadingsOnPostgres;
  db_.AddParameter({.code = "D1", .description = "Gaps"});
  // Both gaps were below and above the limits, as the last reading is.
  db_.AddSample("D1", {.sample_no = 1, .readings = {1.0, 9.0, 4.0}});
  db_.SetReading("D1", 1, 0, Value());
  db_.SetReading("D1", 1, 1, Value("abc"));
  auto book = Histogram();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());
  const xlsx::Sheet& s = book->sheet(0);
  EXPECT_EQ(At(s, "B35"), xlsx::CellValue::Empty());
  EXPECT_EQ(TextAt(s, "B36"), "abc");
  EXPECT_FALSE(IsRed(*book, s, "B35"));
  EXPECT_FALSE(IsRed(*book, s, "B36"));
  EXPECT_TRUE(IsRed(*book, s, "B37"));
  EXPECT_EQ(recorder_.notices,
            (std::vector<std::string>{"D1: sample 1: a reading is missing; it is left out of the statistics",
                                      "D1: sample 1: the reading \"abc\" is no number; it is left out of the statistics"}));
}

TEST_P(HistogramExportTest, HistorySwitchReadsTheHistoryTables) {
  db_.AddJob(kJob, true);
  db_.AddParameter({.code = "H1", .description = "Archived"}, true);
  db_.AddSample("H1", {.sample_no = 1, .readings = {3.0, 3.1}}, true);
  db_.AddParameter({.code = "L1", .description = "Live"});
  history_ = true;
  auto book = Histogram();
  ASSERT_TRUE(book);
  EXPECT_EQ(book->sheet(0).name(), "H1 - Archived");
  EXPECT_EQ(book->sheet(1).name(), "PCS");
  EXPECT_DOUBLE_EQ(NumberAt(book->sheet(0), "B36"), 3.1);
}

TEST_P(HistogramExportTest, SampleRangeAndHomogenizationLimitTheGrid) {
  db_.AddParameter({.code = "D1", .description = "Range"});
  db_.AddSample("D1", {.sample_no = 1, .readings = {1.0}});
  db_.AddSample("D1", {.sample_no = 2, .readings = {2.0}, .homogenized = "Y"});
  db_.AddSample("D1", {.sample_no = 3, .readings = {3.0}});
  db_.AddSample("D1", {.sample_no = 9, .readings = {9.0}});
  from_sample_ = 1;
  to_sample_ = 8;
  auto book = Histogram();
  ASSERT_TRUE(book);
  const xlsx::Sheet& s = book->sheet(0);
  EXPECT_DOUBLE_EQ(NumberAt(s, "B35"), 1);
  EXPECT_DOUBLE_EQ(NumberAt(s, "B36"), 3);
  EXPECT_EQ(At(s, "B37"), At(book->sheet(book->FindSheet("PCS")), "B37"));
  ASSERT_EQ(recorder_.rows.size(), 1u);
  EXPECT_EQ(recorder_.rows[0].reading_count, 2);
}

}  // namespace
}  // namespace brenlow::exports_test

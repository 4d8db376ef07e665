// Saved workbooks rendered through LibreOffice, as a user prints or opens
// them: a grown control chart prints on readable pages of whole samples,
// the hidden template on none, and the histogram's formulas see every
// reading and the limits the readings are coloured by. Starts LibreOffice:
// slow, in a binary of its own. The PDFs stay in scratch/exports-render of
// the build folder to be looked at.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/host.h"
#include "exports/export_harness.h"

namespace brenlow::exports_test {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kToolTimeout{240};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The cells of one CSV line; quoted fields may hold commas and "" quotes.
std::vector<std::string> CsvCells(const std::string& line) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      cells.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

class RenderTest : public ExportTest {
 protected:
  // What is tested is the rendering of a saved workbook, which no backend
  // touches; exports_test runs the same exports on every backend.
  test::Backend backend() const override { return test::Backend::kSqlite; }

  void SetUp() override {
    if (cli::FindOnPath("soffice").empty() || cli::FindOnPath("pdfinfo").empty() ||
        cli::FindOnPath("pdftotext").empty()) {
      GTEST_SKIP() << "soffice, pdfinfo or pdftotext is not on PATH (Debian packages libreoffice-calc-nogui, "
                      "poppler-utils): the rendering is not tested";
    }
    out_ = fs::path(BRENLOW_BINARY_DIR) / "scratch" / "exports-render";
    fs::create_directories(out_);
    ExportTest::SetUp();
  }

  // Runs a tool found on PATH; its output (the tail of it).
  std::string Run(std::vector<std::string> argv) {
    argv[0] = cli::FindOnPath(argv[0]).string();
    const cli::ProgramRun run = cli::RunProgram(argv, dir_ / "tool.log", kToolTimeout);
    EXPECT_TRUE(run.started && !run.timed_out && run.exit_code == 0) << argv[0] << ": " << run.output;
    return run.output;
  }

  // The saved workbook as the CLI renders it, kept as `name`.
  fs::path RenderSaved(const std::string& name) {
    const fs::path pdf = out_ / name;
    std::ostringstream err;
    EXPECT_TRUE(cli::RenderPdf(saved_, pdf, err)) << err.str();
    return pdf;
  }

  int Pages(const fs::path& pdf) {
    std::smatch m;
    const std::string info = Run({"pdfinfo", pdf.string()});
    if (!std::regex_search(info, m, std::regex(R"(Pages:\s+(\d+))"))) return -1;
    return std::stoi(m[1]);
  }

  std::string PageText(const fs::path& pdf, int page) {
    const fs::path text = dir_ / "page.txt";
    Run({"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), pdf.string(), text.string()});
    return ReadFile(text);
  }

  // The first sheet of the saved workbook as LibreOffice computes it: rows
  // of shown cell texts.
  std::vector<std::vector<std::string>> ComputedFirstSheet() {
    const fs::path csv_dir = dir_ / "csv";
    Run({"soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + (dir_ / "profile").string(),
         "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", csv_dir.string(),
         saved_.string()});
    std::istringstream in(ReadFile(csv_dir / saved_.filename().replace_extension(".csv")));
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) rows.push_back(CsvCells(line));
    return rows;
  }

  static std::string Computed(const std::vector<std::vector<std::string>>& rows, std::string_view ref) {
    int32_t row = 0, col = 0;
    if (!xlsx::ParseCellRef(ref, &row, &col)) ADD_FAILURE() << "bad reference " << ref;
    if (row > static_cast<int32_t>(rows.size()) || col > static_cast<int32_t>(rows[row - 1].size())) return "";
    return rows[row - 1][col - 1];
  }

  fs::path out_;
};

TEST_F(RenderTest, GrownControlChartsPrintReadablyAndTheTemplatePrintsNone) {
  db_.AddParameter({.code = "F", .description = "Forty samples"});
  for (int no = 1; no <= 40; ++no) {
    Sample s = NumberedSample(no, 5);
    if (no == 20) s.remark = "S20";
    if (no == 21) s.remark = "S21";
    if (no == 40) s.remark = "S40";
    db_.AddSample("F", s);
  }
  db_.AddParameter({.code = "E", .description = "Samples of eight", .sample_size = 8});
  for (int no = 1; no <= 20; ++no) {
    Sample s = NumberedSample(no, 8);
    if (no == 20) s.remark = "E20";
    db_.AddSample("E", s);
  }
  auto book = ControlChart();
  ASSERT_TRUE(book);
  ASSERT_EQ(SheetNames(*book), (std::vector<std::string>{"Forty samples", "Samples of eight", "Template"}));

  const fs::path pdf = RenderSaved("control-chart.pdf");
  ASSERT_EQ(Pages(pdf), 3);
  // Forty samples: twenty on each page, which breaks between samples; the
  // second repeats the header rows and the label column.
  const std::string first = PageText(pdf, 1), second = PageText(pdf, 2);
  EXPECT_NE(first.find("S20"), std::string::npos);
  EXPECT_EQ(first.find("S21"), std::string::npos);
  for (const char* text : {"S21", "S40", "3.400", "Part No.", "Remarks", "X-bar", "UCL X-bar", "R bar"}) {
    EXPECT_NE(second.find(text), std::string::npos) << text;
  }
  // Samples of eight still fit one readable page: the last sample's remark
  // and readings (at the working precision), the last reading row and the
  // last limit row.
  const std::string eight = PageText(pdf, 3);
  for (const char* text : {"E20", "X8", "3.201", "R bar", "Cpk"}) {
    EXPECT_NE(eight.find(text), std::string::npos) << text;
  }
}

TEST_F(RenderTest, HistogramComputesOverEveryReadingWithTheColouringLimits) {
  // Without the customer switch: the header shows no limits, the counts
  // still use them. Readings 1 to 1000; 99 lie below 100, 100 above 900.
  db_.AddParameter({.code = "H", .description = "Thousand", .lsl = 100, .usl = 900});
  for (int no = 1; no <= 200; ++no) {
    Sample s{.sample_no = no};
    for (int i = 1; i <= 5; ++i) s.readings.push_back((no - 1) * 5 + i);
    db_.AddSample("H", s);
  }
  to_sample_ = 1000;
  auto book = Histogram();
  ASSERT_TRUE(book);
  EXPECT_TRUE(ErrorNumbers().empty());

  const std::vector<std::vector<std::string>> rows = ComputedFirstSheet();
  EXPECT_EQ(Computed(rows, "C10"), "1000");
  EXPECT_EQ(Computed(rows, "C11"), "500.5000");
  EXPECT_EQ(Computed(rows, "C13"), "1");
  EXPECT_EQ(Computed(rows, "C14"), "1000");
  EXPECT_EQ(Computed(rows, "C17"), "99");
  EXPECT_EQ(Computed(rows, "C18"), "100");
  EXPECT_EQ(Computed(rows, "E31"), "1000");
  EXPECT_EQ(Computed(rows, "F31"), "801");
  EXPECT_EQ(Computed(rows, "G31"), "199");
  EXPECT_EQ(Computed(rows, "K134"), "1000.000");

  // A hundred grid rows print on pages of their own after the first, each
  // headed by the grid's title and column numbers.
  const fs::path pdf = RenderSaved("histogram.pdf");
  EXPECT_EQ(Pages(pdf), 4);
  const std::string last = PageText(pdf, 4);
  for (const char* text : {"Readings", "Row / Column", "1000.000"}) {
    EXPECT_NE(last.find(text), std::string::npos) << text;
  }
}

// Gnumeric's chart reader is the strictest one at hand: it has crashed on
// the markup of a marked point. A sheet with signals loads without a crash
// or a word on its error output.
class GnumericTest : public ExportTest {
 protected:
  test::Backend backend() const override { return test::Backend::kSqlite; }
  void SetUp() override {
    if (cli::FindOnPath("ssconvert").empty()) {
      GTEST_SKIP() << "ssconvert is not on PATH (Debian package gnumeric): loading in Gnumeric is not tested";
    }
    ExportTest::SetUp();
  }
};

TEST_F(GnumericTest, LoadsASheetWithMarkedPointsCleanly) {
  // Under full inspection the limits are the stored ones: samples 2 and 4
  // lie beyond the X-bar limits.
  db_.AddParameter({.code = "S", .description = "Signals", .lsl = 0, .usl = 20, .ucl_init_xbar = 13,
                    .lcl_init_xbar = 7, .ucl_init_r = 0.5, .lcl_init_r = 0, .cent_percent = "Y"});
  const std::vector<std::vector<double>> samples = {
      {10, 10, 10, 10, 10}, {14, 14, 14, 14, 14}, {10, 10, 10, 10, 10}, {6, 6, 6, 6, 6}, {10, 10, 10, 10, 10}};
  for (size_t i = 0; i < samples.size(); ++i) {
    db_.AddSample("S", {.sample_no = static_cast<int>(i) + 1, .readings = samples[i]});
  }
  main_.Rules("we");
  auto book = ControlChart();
  ASSERT_TRUE(book);
  xlsx::Chart& xbar = *book->sheet(book->FindSheet("Signals")).FindChart("Chart 1");
  ASSERT_EQ(xbar.Series(1).point_markers.size(), 2u);

  const fs::path log = dir_ / "ssconvert.log";
  const cli::ProgramRun run = cli::RunProgram(
      {cli::FindOnPath("ssconvert").string(), saved_.string(), (dir_ / "loaded.gnumeric").string()}, log,
      kToolTimeout);
  EXPECT_TRUE(run.started && !run.timed_out) << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFile(log), "");
  EXPECT_TRUE(fs::exists(dir_ / "loaded.gnumeric"));
}

// What a reader sees of the piston-ring trial (working precision 4) on an
// S sheet: the heading, s bar and its limits in the block, every figure with
// four decimals; and the histogram of the same readings, whose own Cpk is
// the control chart's Ppk to the histogram's two decimals.
TEST_F(RenderTest, FiguresShowTheWorkingPrecisionAndTheHistogramAgreesWithTheChart) {
  db_.AddParameter({.code = "DIA", .description = "Ring diameter", .lsl = 73.95, .usl = 74.05,
                    .ucl_init_xbar = 74.015, .lcl_init_xbar = 73.985, .ucl_init_r = 0.05, .lcl_init_r = 0,
                    .precision = 3});
  for (const Sample& sample : PistonRingSamples(25)) db_.AddSample("DIA", sample);
  main_.ChartKind("S");
  auto chart = ControlChart();
  ASSERT_TRUE(chart);
  EXPECT_TRUE(ErrorNumbers().empty());
  const double ppk = NumberAt(chart->sheet(0), "N55");
  const std::vector<std::vector<std::string>> sheet = ComputedFirstSheet();
  EXPECT_NE(Computed(sheet, "P1").find("(X-bar and S)"), std::string::npos) << Computed(sheet, "P1");
  EXPECT_EQ(Computed(sheet, "U50"), "UCL s");
  EXPECT_EQ(Computed(sheet, "AB51"), "s bar");
  EXPECT_EQ(Computed(sheet, "AF50"), "74.0012");
  EXPECT_EQ(Computed(sheet, "AF51"), "0.0092");
  EXPECT_EQ(Computed(sheet, "Y50"), "0.0193");
  for (const char* ref : {"AF52", "AP50", "AP51", "F54", "J54", "N54", "F55", "J55", "N55"}) {
    const std::string shown = Computed(sheet, ref);
    EXPECT_TRUE(std::regex_match(shown, std::regex(R"(-?\d+\.\d{4})"))) << ref << " " << shown;
  }

  main_.ChartKind("");
  ASSERT_TRUE(Histogram());
  const std::vector<std::vector<std::string>> histogram = ComputedFirstSheet();
  EXPECT_NEAR(std::stod(Computed(histogram, "C16")), ppk, 0.005 + 1e-9);
}

}  // namespace
}  // namespace brenlow::exports_test

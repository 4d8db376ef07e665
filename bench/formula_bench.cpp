// What computing a histogram sheet's formulas at save costs: the
// template's sheet with its grid filled, its formulas read (on the calling
// thread, from trees kept per text after the first sheet), computed, and its
// chart's caches made (on a packing thread), repeated; prints the time per
// sheet of each step.
//
//   formula_bench [readings=100] [sheets=2000] [template folder]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "brenlow/regional.h"
#include "brenlow/xlsx.h"
#include "chart_caches.h"
#include "formula_eval.h"
#include "formula_tree.h"
#include "internal.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  namespace xlsx = brenlow::xlsx;
  const int readings = argc > 1 ? std::atoi(argv[1]) : 100;
  const int sheets = argc > 2 ? std::atoi(argv[2]) : 2000;
  const std::string folder = argc > 3 ? argv[3] : std::string(BRENLOW_SOURCE_DIR) + "/templates";
  auto book = xlsx::Workbook::Open(folder + "/HISTOGRAM CHART.xlt");
  xlsx::Sheet& sheet = book->sheet(0);
  const int rows = readings > 200 ? (readings + 9) / 10 : 20;
  if (rows > 20) book->InsertRows(0, 54, rows - 20);
  uint32_t state = 7;
  for (int k = 0; k < readings; ++k) {
    state = state * 1664525u + 1013904223u;
    sheet.SetNumber(35 + k % rows, 2 + k / rows, 73.95 + static_cast<double>(state >> 8) / (1u << 24) * 0.1);
  }
  sheet.SetNumber(21, 11, 73.95);
  sheet.SetNumber(22, 11, 74.05);
  const xlsx::SheetData& s = xlsx::DataOf(sheet);
  const std::string chart = xlsx::DataOf(sheet.chart(0)).markup.Text();
  xlsx::FormulaTreeCache trees;
  const brenlow::RegionalSettings r = brenlow::RegionalSettings::English();
  Clock::duration read{}, compute{}, charts{};
  size_t formulas = 0, bytes = 0;
  for (int i = 0; i < sheets; ++i) {
    const auto t0 = Clock::now();
    const xlsx::SheetFormulas f = xlsx::ReadSheetFormulas(s, r, &trees);
    const auto t1 = Clock::now();
    const xlsx::SheetResults results = xlsx::ComputeFormulas(s, f);
    const auto t2 = Clock::now();
    bytes += xlsx::ChartTextWithCaches(chart, s, f, results).size();
    const auto t3 = Clock::now();
    read += t1 - t0;
    compute += t2 - t1;
    charts += t3 - t2;
    formulas = results.cells.size();
  }
  std::printf("readings:          %d\n", readings);
  std::printf("formula cells:     %zu per sheet\n", formulas);
  std::printf("read formulas:     %.1f us per sheet (calling thread)\n", Micros(read) / sheets);
  std::printf("compute:           %.1f us per sheet (packing thread)\n", Micros(compute) / sheets);
  std::printf("chart caches:      %.1f us per sheet (packing thread), %.0f bytes\n", Micros(charts) / sheets,
              static_cast<double>(bytes) / sheets);
  return 0;
}

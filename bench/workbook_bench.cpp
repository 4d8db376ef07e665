// Builds a workbook of N copied control chart sheets the way the control
// chart export does (copy, rename, about 300 cells written, formats, merges,
// both charts scaled), saves it, and prints wall time and peak memory.
//
//   workbook_bench [sheets=500] [out=/tmp/workbook_bench.xlsx] [template]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "brenlow/xlsx.h"
#include "platform/xlsx/fixture.h"

using brenlow::xlsx::CellRange;
using brenlow::xlsx::Chart;
using brenlow::xlsx::HorizontalAlignment;
using brenlow::xlsx::Sheet;
using brenlow::xlsx::StyleChange;
using brenlow::xlsx::VerticalAlignment;
using brenlow::xlsx::Workbook;

namespace {

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// A cheap deterministic stream of readings around 3.0.
double Reading(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  // The shift drops the low bits, the least random ones of such a generator, and keeps 24. Divided
  // by 2^24 they give a fraction from 0 to just under 1, so readings run from 2.9 to just under
  // 3.1.
  return 2.9 + static_cast<double>(*state >> 8) / static_cast<double>(1u << 24) * 0.2;
}

// Derives from the style the cell has now, so that only the alignment is asked to change.
void Centre(Workbook& wb, Sheet& s, int32_t row, int32_t col) {
  StyleChange c;
  c.horizontal = HorizontalAlignment::kCenter;
  c.vertical = VerticalAlignment::kCenter;
  s.SetStyle(row, col, wb.DeriveStyle(s.GetStyle(row, col), c));
}

// The caller owns the generator state and passes it on from sheet to sheet, so each sheet
// continues the stream with its own 100 readings.
void FillSheet(Workbook& wb, Sheet& s, int n, uint32_t* rng) {
  // Header.
  s.SetText(1, 16, "Brenlow Test Company");
  Centre(wb, s, 1, 16);
  s.AddMerge({1, 16, 1, 30});
  const char* labels[] = {"Part 4711-A", "Bore diameter", "Machine 7", "Operation 20", "Process X"};
  // Fills downwards, three to a column: labels 0 to 2 go to rows 3 to 5 of column 3, labels 3 and
  // 4 to rows 3 and 4 of column 15.
  for (int i = 0; i < 5; ++i) s.SetText(3 + i % 3, 3 + 12 * (i / 3), labels[i]);
  s.SetText(4, 32, "P" + std::to_string(n));
  s.SetNumber(5, 32, 3.5);
  s.SetNumber(5, 36, 2.5);
  // Twenty samples: date, shift, operator, remarks and five readings each.
  StyleChange date;
  date.number_format = "dd.mm.yyyy";
  StyleChange red;
  red.font_rgb = 0xFFFF0000u;
  for (int k = 0; k < 20; ++k) {
    // Each sample owns a pair of columns and writes to the left one: 2, 4, up to 40.
    int32_t col = 2 + 2 * k;
    s.SetNumber(6, col, 46000.0 + k);
    s.SetStyle(6, col, wb.DeriveStyle(s.GetStyle(6, col), date));
    s.SetText(7, col, k % 2 ? "B" : "A");
    s.SetText(8, col, "OP" + std::to_string(k % 4));
    if (k % 5 == 0) s.SetText(9, col, "tool change");
    for (int r = 0; r < 5; ++r) {
      double v = Reading(rng);
      s.SetNumber(42 + r, col, v);
      // About a tenth of the readings exceed 3.08, so some ten cells a sheet take the red font.
      if (v > 3.08) s.SetStyle(42 + r, col, wb.DeriveStyle(s.GetStyle(42 + r, col), red));
    }
  }
  // Statistics.
  s.SetNumber(50, 32, 3.0012);
  s.SetNumber(51, 32, 0.071);
  s.SetNumber(52, 32, 0.031);
  s.SetNumber(50, 42, 1.31);
  s.SetNumber(51, 42, 1.22);
  s.SetText(53, 41, "01.01.2026");
  // Six limit rows across the 20 column pairs.
  const double limits[] = {3.043, 2.958, 0.151, 0.0, 3.0012, 0.071};
  for (int r = 0; r < 6; ++r) {
    // As text the limits fill rows 50 and 51 in columns 16, 25 and 34; r = 3 lands in row 51,
    // column 25.
    s.SetText(50 + r % 2, 16 + 9 * (r / 2), std::to_string(limits[r]));
    // The same limits as numbers, each repeated over both columns of every pair: rows 58 to 63,
    // 240 cells.
    for (int32_t c = 2; c <= 41; ++c) s.SetNumber(58 + r, c, limits[r]);
  }
  // Charts.
  if (Chart* x = s.FindChart("Chart 1")) {
    x->SetValueAxisMaximum(3.5);
    x->SetValueAxisMinimum(2.5);
    x->SetValueAxisMajorUnit(0.1);
    x->SetValueAxisMinorUnit(0.1);
  }
  if (Chart* r = s.FindChart("Chart 2")) {
    r->SetSeriesName(1, "R Bar");
    r->SetValueAxisMaximum(0.151);
    r->SetValueAxisMinimum(-0.001);
    // Withdraws the maximum set two calls above; the minimum of -0.001 stays.
    r->SetValueAxisMaximum(std::nullopt);
    r->SetValueAxisMajorUnit(std::nullopt);
    r->SetValueAxisDisplayUnit(0);
    r->SetValueAxisMinorUnit(std::nullopt);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int sheets = argc > 1 ? std::atoi(argv[1]) : 500;
  std::string out = argc > 2 ? argv[2] : "/tmp/workbook_bench.xlsx";
  std::string tmpl = argc > 3 ? argv[3] : std::string(BRENLOW_SOURCE_DIR) + "/templates/Process Control Chart.xlt";

  auto t0 = std::chrono::steady_clock::now();
  std::unique_ptr<Workbook> wb;
  if (std::filesystem::exists(tmpl)) {
    wb = Workbook::Open(tmpl);
  } else {
    // The label replaces the path, so the printed result tells which template was measured.
    tmpl = "(built-in fixture)";
    wb = Workbook::OpenBytes(brenlow::xlsx::testing::FixtureBytes({24, true}), tmpl);
  }
  int32_t t = wb->FindSheet("Template");
  if (t < 0) {
    std::fprintf(stderr, "no sheet Template in %s\n", tmpl.c_str());
    return 1;
  }
  auto t1 = std::chrono::steady_clock::now();
  uint32_t rng = 12345;
  for (int n = 1; n <= sheets; ++n) {
    // Every copy pushes the template one place right, hence t + n - 1: with t = 0 the third copy
    // reads index 2. The finished workbook therefore has the highest parameter number first.
    Sheet& s = wb->CopySheet(t + n - 1, 0, "Template (2)");  // each copy goes in front of the template
    // Renaming at once frees the name "Template (2)" for the next copy.
    wb->RenameSheet(0, "Parameter " + std::to_string(n));
    FillSheet(*wb, s, n, &rng);
  }
  // The template has moved by the number of copies, so it is looked up again instead of using t.
  wb->SetHidden(wb->FindSheet("Template"), true);
  auto t2 = std::chrono::steady_clock::now();
  wb->Save(out);
  auto t3 = std::chrono::steady_clock::now();

  // The peak covers the whole process, opening and saving included; Linux reports it in kilobytes,
  // hence the division by 1024.
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("template:  %s\n", tmpl.c_str());
  std::printf("sheets:    %d\n", sheets);
  std::printf("open:      %.3f s\n", Seconds(t0, t1));
  std::printf("build:     %.3f s\n", Seconds(t1, t2));
  std::printf("save:      %.3f s\n", Seconds(t2, t3));
  std::printf("wall:      %.3f s\n", Seconds(t0, t3));
  std::printf("peak RSS:  %.1f MB\n", static_cast<double>(ru.ru_maxrss) / 1024.0);
  std::printf("file:      %s (%.1f MB)\n", out.c_str(),
              static_cast<double>(std::filesystem::file_size(out)) / (1024.0 * 1024.0));
  return 0;
}

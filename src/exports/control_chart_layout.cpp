#include <array>
#include <string>
#include <utility>

#include "control_chart.h"
#include "print_plan.h"

namespace brenlow::exports {
namespace {

// Where the templates' legends stand, as fractions of their charts' width
// past the value labels.
constexpr double kLegendLeft = 0.12;
constexpr double kLegendWidth = 0.6;

}  // namespace

void ControlChartSheet::GrowSheet(int32_t last_reading_row, int32_t last_column) {
  if (last_reading_row > layout_.LastReadingRow()) InsertReadingRows(last_reading_row - layout_.LastReadingRow());
  if (last_column > layout_.last_column) AddSamplePairs(last_column);
}

// Inserted in front of the X-bar row, so that everything below the readings
// (rows, statistics, limit rows, chart series, merges, print area, names and
// formulas) moves down with them. The new rows take the formats of the last
// reading row, as inserted rows do, and carry the labels on from it.
void ControlChartSheet::InsertReadingRows(int32_t count) {
  const int32_t first_new = layout_.xbar_row;
  const int32_t last_new = first_new + count - 1;
  Block(*app_, first_new, 1, last_new, 1).InsertRows();
  layout_.InsertReadingRows(count);
  for (int32_t row = first_new; row <= last_new; ++row) {
    const int32_t reading = row - ControlChartLayout::kFirstReadingRow + 1;
    app_->Cells(row, 1).SetValue(Value("X" + std::to_string(reading)));
  }
}

// Samples beyond the template's pairs: the sample header, the grid and the
// limit rows go on in the look of the template's last pair, and the charts
// and the printed page reach the new last column.
void ControlChartSheet::AddSamplePairs(int32_t last_column) {
  const int32_t pair = layout_.last_column - 1;
  const int32_t first_new = layout_.last_column + 1;
  const std::array<std::pair<int32_t, int32_t>, 3> bands = {{
      {ControlChartLayout::kFirstHeaderRow, ControlChartLayout::kLastHeaderRow},
      {ControlChartLayout::kSampleNumberRow, layout_.range_row},
      {layout_.first_limit_row, layout_.LastRow()},
  }};
  for (const auto& [top, bottom] : bands) {
    PasteOver(*app_, Block(*app_, top, pair, bottom, pair + 1), Block(*app_, top, first_new, bottom, last_column));
  }
  // As wide as the template's pairs, however many: a page holds as many
  // samples throughout.
  Block(*app_, 1, first_new, 1, last_column).SetColumnWidthsFrom(Block(*app_, 1, pair, 1, pair + 1));
  layout_.last_column = last_column;
  ExtendChartsAndPrintArea();
}

// Each chart plots every sample and spans their columns (and the labels'),
// so that its points stand over their samples; the page ends with the last
// sample, so that pages of whole samples are filled.
void ControlChartSheet::ExtendChartsAndPrintArea() {
  constexpr int32_t first = ControlChartLayout::kFirstSampleColumn;
  const int32_t last = layout_.last_column;
  spreadsheet::Worksheet& sheet = app_->ActiveSheet();
  const spreadsheet::Range categories =
      Block(*app_, ControlChartLayout::kSampleNumberRow, first, ControlChartLayout::kSampleNumberRow, last);
  for (const ControlChartLayout::ChartRows& chart : layout_.Charts()) {
    spreadsheet::ChartObject object = sheet.ChartObjects(chart.chart);
    object.Activate();
    for (size_t i = 0; i < chart.rows.size(); ++i) {
      spreadsheet::Series series = app_->ActiveChart().SeriesCollection(static_cast<int32_t>(i) + 1);
      series.SetValues(Block(*app_, chart.rows[i], first, chart.rows[i], last));
      series.SetXValues(categories);
    }
    const spreadsheet::Range cells = object.Cells();
    const spreadsheet::Range spanned = Block(*app_, cells.Row(), cells.Column(), cells.LastRow(), last);
    object.PlaceOver(spanned);
    // The plot itself over the samples' columns, its axis labels over the
    // columns before them; the title and the legend stay where the
    // template's first page has them, as large.
    const double was = cells.Width(), width = spanned.Width();
    if (width > 0 && cells.Column() < first) {
      spreadsheet::Chart c = app_->ActiveChart();
      const double labels = Block(*app_, 1, cells.Column(), 1, first - 1).Width();
      c.SetPartSpan(xlsx::Chart::Part::kPlotInside, labels / width, Block(*app_, 1, first, 1, last).Width() / width);
      c.SetPartSpan(xlsx::Chart::Part::kTitle, labels / width, 1 - labels / width);
      c.SetPartSpan(xlsx::Chart::Part::kLegend, (labels + kLegendLeft * was) / width, kLegendWidth * was / width);
    }
  }
  sheet.SetPrintArea(Block(*app_, 1, 1, layout_.LastRow(), last).Address());
  sheet.FitToPages(1, 1);
}

// A sheet grown past the template is laid out once it holds all it
// prints: one page while its text stays readable, else pages of whole
// samples, each with the header rows (the sample dates, shifts, operators
// and remarks among them) and the label column; a Signals list too long
// for the page follows on its own. A sheet of the template's size prints
// as the template does.
void ControlChartSheet::LayOutPages() {
  const bool grown = layout_.last_column != ControlChartLayout::kTemplateLastColumn ||
                     layout_.reading_rows != ControlChartLayout::kTemplateReadingRows;
  if (!grown) return;
  PrintReadably(*app_, 1, {1, ControlChartLayout::kLastHeaderRow}, 2, layout_.SignalsRow(s_chart_));
}

}  // namespace brenlow::exports

#include <array>
#include <string>
#include <utility>

#include "control_chart.h"

namespace brenlow::exports {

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
  layout_.last_column = last_column;
  ExtendChartsAndPrintArea();
}

void ControlChartSheet::ExtendChartsAndPrintArea() {
  constexpr int32_t first = ControlChartLayout::kFirstSampleColumn;
  const int32_t last = layout_.last_column;
  spreadsheet::Worksheet& sheet = app_->ActiveSheet();
  const spreadsheet::Range categories =
      Block(*app_, ControlChartLayout::kSampleNumberRow, first, ControlChartLayout::kSampleNumberRow, last);
  for (const ControlChartLayout::ChartRows& chart : layout_.Charts()) {
    sheet.ChartObjects(chart.chart).Activate();
    for (size_t i = 0; i < chart.rows.size(); ++i) {
      spreadsheet::Series series = app_->ActiveChart().SeriesCollection(static_cast<int32_t>(i) + 1);
      series.SetValues(Block(*app_, chart.rows[i], first, chart.rows[i], last));
      series.SetXValues(categories);
    }
  }
  // The template prints on one page; the wider sheet still does.
  sheet.SetPrintArea(Block(*app_, 1, 1, layout_.LastRow(), last).Address());
  sheet.FitToPages(1, 1);
}

}  // namespace brenlow::exports

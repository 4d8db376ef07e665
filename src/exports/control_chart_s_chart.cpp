// The S chart on request: the second chart draws each sample's standard
// deviation against s bar and the s limits, from rows of their own under
// the chart lines, so that the range row and the range limits keep their
// cells and values.
#include <array>
#include <string>

#include "control_chart.h"
#include "value/convert.h"

namespace brenlow::exports {

// A row in the look of the chart lines (the first one's), empty but for its
// label.
void ControlChartSheet::WriteSRow(ControlChartLayout::SLine line, std::string_view label) {
  const int32_t look = layout_.first_limit_row;
  const int32_t row = layout_.SRow(line);
  PasteOver(*app_, Block(*app_, look, 1, look, layout_.last_column), Block(*app_, row, 1, row, layout_.last_column));
  Block(*app_, row, ControlChartLayout::kFirstSampleColumn, row, layout_.last_column).SetValue(Value());
  WriteCell(row, 1, Value(std::string(label)));
}

void ControlChartSheet::ShowSChart(const core::CarryOver& carry, bool has_statistics) {
  using L = ControlChartLayout;
  struct SRowOf {
    L::SLine line;
    std::string_view label;  // of the row and of its series
    int32_t series;          // in the second chart, in the range chart's order
  };
  constexpr std::array<SRowOf, 4> kRows = {{
      {L::kSBar, "s bar", 1}, {L::kSValues, "S", 2}, {L::kUclS, "UCL s", 3}, {L::kLclS, "LCL s", 4}}};
  for (const SRowOf& r : kRows) WriteSRow(r.line, r.label);

  for (const PlottedPoint& p : s_points_) WriteCentred(layout_.SRow(L::kSValues), p.column, Value(p.value));
  // Without statistics the s limits are another row's, if any: none shown.
  static const std::string kNone;
  const std::string& ucl = has_statistics ? carry.current.ucl_s : kNone;
  const std::string& lcl = has_statistics ? carry.current.lcl_s : kNone;
  WriteLimitRow(layout_.SRow(L::kUclS), LimitCellValue(NumberOf(Value(ucl), r_), ucl));
  WriteLimitRow(layout_.SRow(L::kLclS), LimitCellValue(NumberOf(Value(lcl), r_), lcl));
  WriteLimitRow(layout_.SRow(L::kSBar), has_statistics ? Value(carry.sums.std_dev) : Value());

  spreadsheet::Worksheet& sheet = app_->ActiveSheet();
  sheet.ChartObjects("Chart 2").Activate();
  spreadsheet::Chart chart = app_->ActiveChart();
  chart.SetChartTitleText("S chart");
  for (const SRowOf& r : kRows) {
    const int32_t row = layout_.SRow(r.line);
    spreadsheet::Series series = chart.SeriesCollection(r.series);
    series.SetValues(Block(*app_, row, L::kFirstSampleColumn, row, layout_.last_column));
    series.SetName(r.label);
  }
  ScaleRangeChart("s bar", ucl, lcl, s_points_);
  ExtendPrintAreaTo(layout_.SRow(L::kSBar));
}

}  // namespace brenlow::exports

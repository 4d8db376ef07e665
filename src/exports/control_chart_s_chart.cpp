// The S chart on request: the second chart draws each sample's standard
// deviation against s bar and the s limits, from rows of their own under
// the chart lines, so that the range row and the range limits keep their
// cells and values.
#include <array>
#include <string>

#include "control_chart.h"
#include "stats/chart_factors.h"
#include "stats/stats.h"
#include "stats/value_forms.h"
#include "value/convert.h"

namespace brenlow::exports {

bool LimitsFromFactors(const core::CarryOver& carry) {
  return carry.settings.cent_percent == "N" && carry.factors.found;
}

// Under 100 % inspection, or without factors, the s limits are the ones the
// row holds, as the range chart's are.
SChartFigures ControlChartSheet::SChartOf(const core::CarryOver& carry, bool has_statistics) const {
  SChartFigures f;
  if (!has_statistics) return f;
  const int32_t p = PrecisionOf(carry.settings, r_);
  const double s_bar = carry.stats.exact.s_bar;
  f.s_bar = p >= 0 ? stats::PrecisionRound(s_bar, p, r_) : s_bar;
  if (!LimitsFromFactors(carry)) {
    f.ucl = carry.current.ucl_s;
    f.lcl = carry.current.lcl_s;
    return f;
  }
  auto shown = [&](double v) { return p >= 0 ? stats::PrecisionText(v, p, r_) : OrdinaryText(v, r_); };
  f.ucl = shown(stats::AsPublished(carry.factors.b4) * s_bar);
  f.lcl = shown(stats::AsPublished(carry.factors.b3) * s_bar);
  return f;
}

// In the grouped form of the range chart's recomputed X-bar limits. A sample
// size without c4 (one reading) has no such limits: none are shown.
void ControlChartSheet::ShowXBarSLimits(core::CarryOver& carry) const {
  if (!LimitsFromFactors(carry)) return;
  const int32_t p = PrecisionOf(carry.settings, r_);
  if (p < 0) return;
  const std::optional<double> a3 = stats::A3(carry.factors.sample_size);
  if (!a3) {
    carry.shown.ucl_xbar.clear();
    carry.shown.lcl_xbar.clear();
    return;
  }
  const core::ExactFigures& e = carry.stats.exact;
  const double spread = *a3 * e.s_bar;
  carry.shown.ucl_xbar = stats::GroupedPrecisionText(OrdinaryText(e.x_double_bar + spread, r_), p, r_);
  carry.shown.lcl_xbar = stats::GroupedPrecisionText(OrdinaryText(e.x_double_bar - spread, r_), p, r_);
}

// The title names the chart pair where the template's does; the labels of
// the cells now holding s figures say so.
void ControlChartSheet::RelabelForSChart(bool has_statistics) {
  spreadsheet::Range title = app_->Cells(1, 16);
  const Value heading = title.GetValue();
  if (heading.is_text()) {
    std::string text = heading.text();
    const size_t at = text.find("(X-bar and R)");
    if (at != std::string::npos) {
      text.replace(at, 13, "(X-bar and S)");
      title.SetValue(Value(text));
    }
  }
  const ControlChartLayout& at = layout_;
  WriteCell(at.upper_row, 21, Value("UCL s"));
  WriteCell(at.lower_row, 21, Value("LCL s"));
  WriteCell(at.lower_row, 28, Value("s bar"));
  const SChartFigures& f = s_figures_;
  for (const auto& [row, text] : {std::pair{at.upper_row, &f.ucl}, std::pair{at.lower_row, &f.lcl}}) {
    WriteShownLimit(row, 25, LimitCellValue(NumberOf(Value(*text), r_), *text), *text);
  }
  if (has_statistics && f.s_bar) app_->Cells(at.lower_row, 32).SetValue(Value(*f.s_bar));
}

// A row in the look of the chart lines (the first one's), empty but for its
// label.
void ControlChartSheet::WriteSRow(ControlChartLayout::SLine line, std::string_view label) {
  const int32_t look = layout_.first_limit_row;
  const int32_t row = layout_.SRow(line);
  PasteOver(*app_, Block(*app_, look, 1, look, layout_.last_column), Block(*app_, row, 1, row, layout_.last_column));
  Block(*app_, row, ControlChartLayout::kFirstSampleColumn, row, layout_.last_column).SetValue(Value());
  WriteCell(row, 1, Value(std::string(label)));
}

void ControlChartSheet::ShowSChart() {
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
  const std::string& ucl = s_figures_.ucl;
  const std::string& lcl = s_figures_.lcl;
  WriteLimitRow(layout_.SRow(L::kUclS), LimitCellValue(NumberOf(Value(ucl), r_), ucl));
  WriteLimitRow(layout_.SRow(L::kLclS), LimitCellValue(NumberOf(Value(lcl), r_), lcl));
  WriteLimitRow(layout_.SRow(L::kSBar), s_figures_.s_bar ? Value(*s_figures_.s_bar) : Value());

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
  ScaleRangeChart("s bar", ucl, lcl, s_points_, true);
  ExtendPrintAreaTo(layout_.SRow(L::kSBar));
}

}  // namespace brenlow::exports

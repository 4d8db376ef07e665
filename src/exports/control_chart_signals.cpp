// The out-of-control signals of a control chart sheet: its points tested
// against the limits the sheet shows, marked where they are drawn and
// listed in a block of their own under the chart lines, so that every cell
// the sheet has without rules keeps its place.
#include <algorithm>
#include <cctype>
#include <string>

#include "control_chart.h"
#include "stats/chart_factors.h"
#include "stats/stats.h"
#include "value/convert.h"

namespace brenlow::exports {
namespace {

constexpr int32_t kRed = 0x0000FF;  // as Font.Color takes it: 0x00BBGGRR
// The template's markers are 5 points; a signal's stands out from them.
constexpr int32_t kSignalMarkerPoints = 5 + xlsx::kMarkedPointGrowth;

std::string_view RuleSetName(stats::RuleSet rules) {
  return rules == stats::RuleSet::kNelson ? "Nelson rules" : "Western Electric rules";
}

// One chart as the rules test it.
struct TestedChart {
  std::string_view name;  // as the Signals block and the summary name it
  int32_t row;            // of its values
  std::string_view chart;
  int32_t series;  // of its values in the chart
  const std::vector<PlottedPoint>* points;
  std::optional<stats::ChartLimits> lines;
};

// A chart whose limits are the centre plus and minus `spread`, three sigma.
std::optional<stats::ChartLimits> Symmetric(double centre, std::optional<double> spread) {
  if (!spread) return std::nullopt;
  return stats::ChartLimits{centre, centre + *spread, centre - *spread, *spread / 3, *spread / 3};
}

// An area "$A$1:$AP$63" reaching down to `last_row`; any other form (several
// areas, none) is left as it is.
std::string WithLastRow(const std::string& area, int32_t last_row) {
  const size_t dollar = area.rfind('$');
  if (area.find(',') != std::string::npos || dollar == std::string::npos || dollar + 1 == area.size()) return area;
  const bool digits = std::all_of(area.begin() + static_cast<std::ptrdiff_t>(dollar) + 1, area.end(),
                                  [](unsigned char c) { return std::isdigit(c) != 0; });
  if (!digits || std::stol(area.substr(dollar + 1)) >= last_row) return area;
  return area.substr(0, dollar + 1) + std::to_string(last_row);
}

}  // namespace

// Limits made from the factors are tested as the exact figures give them,
// zoned by the plotted statistic's own sigma; limits from elsewhere (stored
// ones) as the sheet shows them, around the exact centre line.
std::optional<stats::ChartLimits> ControlChartSheet::XBarLines(const core::CarryOver& carry) const {
  const core::ExactFigures& e = carry.stats.exact;
  if (!LimitsFromFactors(carry)) return ShownLines(e.x_double_bar, carry.shown.ucl_xbar, carry.shown.lcl_xbar);
  if (!s_chart_) return Symmetric(e.x_double_bar, carry.factors.a2 * e.r_bar);
  const std::optional<double> a3 = stats::A3(carry.factors.sample_size);
  return Symmetric(e.x_double_bar, a3 ? std::optional(*a3 * e.s_bar) : std::nullopt);
}

// sigma_R = d3 R bar / d2: the lower limit D3 R bar is the 3-sigma line cut
// at 0, the zones below the centre are not.
std::optional<stats::ChartLimits> ControlChartSheet::RangeLines(const core::CarryOver& carry) const {
  const core::ExactFigures& e = carry.stats.exact;
  if (!LimitsFromFactors(carry)) return ShownLines(e.r_bar, carry.shown.ucl_r, carry.shown.lcl_r);
  const double d4 = stats::AsPublished(carry.factors.d4);
  const std::optional<double> sigma = stats::RangeSigma(e.r_bar, d4);
  if (!sigma) return std::nullopt;
  const double lower = stats::AsPublished(carry.factors.d3) * e.r_bar;
  return stats::ChartLimits{e.r_bar, d4 * e.r_bar, lower, *sigma, *sigma};
}

// sigma_s = s bar sqrt(1 - c4^2) / c4, the limits B3 and B4 s bar.
std::optional<stats::ChartLimits> ControlChartSheet::SLines(const core::CarryOver& carry) const {
  const core::ExactFigures& e = carry.stats.exact;
  if (!LimitsFromFactors(carry)) return ShownLines(e.s_bar, s_figures_.ucl, s_figures_.lcl);
  const std::optional<double> sigma = stats::SSigma(e.s_bar, carry.factors.sample_size);
  if (!sigma) return std::nullopt;
  const double upper = stats::AsPublished(carry.factors.b4) * e.s_bar;
  const double lower = stats::AsPublished(carry.factors.b3) * e.s_bar;
  return stats::ChartLimits{e.s_bar, upper, lower, *sigma, *sigma};
}

std::optional<stats::ChartLimits> ControlChartSheet::ShownLines(double centre, const std::string& upper_text,
                                                                const std::string& lower_text) const {
  const std::optional<double> upper = NumberOf(Value(upper_text), r_);
  const std::optional<double> lower = NumberOf(Value(lower_text), r_);
  if (!upper || !lower) return std::nullopt;
  return stats::ZonesOfLimits(centre, *upper, *lower);
}

void ControlChartSheet::MarkSignals(const core::CarryOver& carry, ExportedRow& done) {
  if (rules_ == stats::RuleSet::kNone) return;
  const TestedChart charts[] = {
      {"X-bar", layout_.xbar_row, "Chart 1", 1, &xbar_points_, XBarLines(carry)},
      s_chart_ ? TestedChart{"S", layout_.SRow(ControlChartLayout::kSValues), "Chart 2", 2, &s_points_,
                             SLines(carry)}
               : TestedChart{"Range", layout_.range_row, "Chart 2", 2, &range_points_, RangeLines(carry)},
  };
  std::vector<std::string> untested;
  std::vector<std::vector<PlottedPoint>> marked(std::size(charts));
  for (size_t k = 0; k < std::size(charts); ++k) {
    const TestedChart& c = charts[k];
    if (!c.lines) {
      untested.emplace_back(c.name);
      continue;
    }
    const std::vector<PlottedPoint>& points = *c.points;
    const std::vector<stats::Signal> signals = stats::FindSignals(ValuesOf(points), *c.lines, rules_);
    int32_t last_marked = -1;
    for (const stats::Signal& signal : signals) {
      const PlottedPoint& p = points[static_cast<size_t>(signal.point)];
      if (signal.point != last_marked) {
        MarkPoint(c.row, c.chart, c.series, p.column);
        marked[k].push_back(p);
      }
      last_marked = signal.point;
      done.signals.push_back({std::string(c.name), p.sample, std::string(stats::RuleText(signal.rule))});
    }
  }
  int32_t row = WriteSignalsBlock(done.signals, untested) + 1;
  for (size_t k = 0; k < std::size(charts); ++k) {
    if (!marked[k].empty()) DrawSignalMarkers(++row, charts[k].name, charts[k].chart, marked[k]);
  }
  ExtendPrintAreaTo(row);
}

// The marked points once more as a series of large red circles of their
// own, from a row that holds them under their samples: a reader that draws
// no marker of a single point (Gnumeric) still shows them.
void ControlChartSheet::DrawSignalMarkers(int32_t row, std::string_view name, std::string_view chart,
                                          const std::vector<PlottedPoint>& marked) {
  const int32_t row_label = layout_.first_limit_row;
  PasteOver(*app_, Block(*app_, row_label, 1, row_label, 1), Block(*app_, row, 1, row, 1));
  WriteCell(row, 1, Value(std::string(name) + " signals"));
  for (const PlottedPoint& p : marked) WriteCentred(row, p.column, Value(p.value));
  constexpr int32_t first = ControlChartLayout::kFirstSampleColumn;
  const int32_t last = layout_.last_column;
  app_->ActiveSheet().ChartObjects(chart).Activate();
  (void)app_->ActiveChart().NewMarkerSeries(
      "Signals", Block(*app_, row, first, row, last),
      Block(*app_, ControlChartLayout::kSampleNumberRow, first, ControlChartLayout::kSampleNumberRow, last), kRed,
      kSignalMarkerPoints);
}

// Red and bold in its cell; a red marker on its chart, whose points run
// across every column from the first sample's.
void ControlChartSheet::MarkPoint(int32_t row, std::string_view chart, int32_t series, int32_t column) {
  spreadsheet::Range cell = app_->Cells(row, column);
  cell.SetFontColor(kRed);
  cell.SetFontBold(true);
  spreadsheet::Worksheet& sheet = app_->ActiveSheet();
  sheet.ChartObjects(chart).Activate();
  app_->ActiveChart().SeriesCollection(series).SetPointMarkerColor(
      column - ControlChartLayout::kFirstSampleColumn + 1, kRed);
}

// A title row in the look of the chart lines' label, a header row in the
// look of their row labels, then one row per signal: chart, sample, rule.
int32_t ControlChartSheet::WriteSignalsBlock(const std::vector<ExportedSignal>& signals,
                                          const std::vector<std::string>& untested) {
  const int32_t top = layout_.SignalsRow(s_chart_);
  const int32_t chart_lines_label = layout_.first_limit_row - 1;
  PasteOver(*app_, Block(*app_, chart_lines_label, 1, chart_lines_label, 1), Block(*app_, top, 1, top, 1));
  WriteCell(top, 1, Value("Signals"));
  WriteCell(top, 4, Value(std::string(RuleSetName(rules_))));
  const int32_t header = top + 1;
  const int32_t row_label = layout_.first_limit_row;
  PasteOver(*app_, Block(*app_, row_label, 1, row_label, 1), Block(*app_, header, 1, header, 1));
  WriteCell(header, 1, Value("Chart"));
  WriteCell(header, 2, Value("Sample"));
  WriteCell(header, 4, Value("Rule"));
  int32_t row = header;
  for (const ExportedSignal& s : signals) {
    WriteCell(++row, 1, Value(s.chart));
    WriteCentred(row, 2, Value(s.sample_no));
    WriteCell(row, 4, Value(s.rule));
  }
  for (const std::string& chart : untested) {
    WriteCell(++row, 1, Value(chart));
    WriteCell(row, 4, Value("not tested: the sheet shows no control limits for it"));
  }
  if (row == header) WriteCell(++row, 1, Value("None"));
  ExtendPrintAreaTo(row);
  return row;
}

// The page still shows everything the sheet holds.
void ControlChartSheet::ExtendPrintAreaTo(int32_t last_row) {
  spreadsheet::Worksheet& sheet = app_->ActiveSheet();
  const std::string area = sheet.PrintArea();
  const std::string extended = WithLastRow(area, last_row);
  if (extended != area) sheet.SetPrintArea(extended);
}

}  // namespace brenlow::exports

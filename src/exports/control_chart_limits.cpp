#include "control_chart.h"

#include <algorithm>
#include <span>
#include "value/convert.h"

namespace brenlow::exports {

void ControlChartSheet::ShowInitialLimits(const core::ParameterRow& row, core::ShownLimits& shown) const {
  shown.ucl_xbar = ToText(row.ucl_init_xbar, r_);
  shown.lcl_xbar = ToText(row.lcl_init_xbar, r_);
  shown.ucl_r = ToText(row.ucl_init_r, r_);
  shown.lcl_r = ToText(row.lcl_init_r, r_);
}

std::string PrecisionFormat(int32_t p) {
  return p > 0 ? "0." + std::string(static_cast<size_t>(p), '0') : "0";
}

// An empty limit leaves the cell empty, so its chart line has a gap instead
// of a point at 0.
Value LimitCellValue(const std::optional<double>& number, const std::string& text) {
  return number ? Value(*number) : Value(text);
}

// A number format that shows a limit number with the digits of its text:
// as many decimals, and grouping when the text is grouped. Format codes are
// written with "." and "," whatever the regional separators.
std::string ControlChartSheet::FormatShowing(std::string_view text) const {
  const size_t point = text.find(r_.decimal_separator);
  const std::string_view whole = text.substr(0, point);
  const bool grouped = !r_.grouping_separator.empty() && whole.find(r_.grouping_separator) != std::string_view::npos;
  size_t decimals = 0;
  if (point != std::string_view::npos) {
    for (size_t i = point + r_.decimal_separator.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      ++decimals;
    }
  }
  return DecimalsFormat(decimals, grouped);
}


// A shown limit that reads as a number is a number cell showing the digits
// of its text; anything else stays the text it is.
void ControlChartSheet::WriteShownLimit(int32_t row, int32_t column, const Value& cell, std::string_view text) {
  WriteCell(row, column, cell);
  if (cell.is_number()) app_->Cells(row, column).SetNumberFormat(FormatShowing(text));
}

// The from-date as a date cell when it reads as a date (shown as the sample
// dates are), else the text as given.
Value ControlChartSheet::FromDateCellValue() const {
  DateTime from;
  if (ParseDate(std::string_view(ctx_.request.from_date), r_, &from)) return Value(from);
  return Value(ctx_.request.from_date);
}

void ControlChartSheet::CompleteSheet(const core::ParameterRow& row, const core::CarryOver& carry) {
  const core::Statistics& stats = carry.stats;
  const core::ShownLimits& shown_limits = carry.shown;
  const ControlChartLayout& at = layout_;
  const Value& from_date = from_date_cell_;
  WriteCell(at.from_date_row, 41, from_date);
  if (from_date.is_datetime()) app_->Cells(at.from_date_row, 41).SetNumberFormat(kDateFormat);
  app_->Cells(at.upper_row, 32).SetValue(Value(stats.process_mean));
  app_->Cells(at.lower_row, 32).SetValue(Value(stats.range_mean));
  app_->Cells(at.sigma_row, 32).SetValue(Value(stats.standard_deviation));

  struct ShownLimit {
    int32_t row, column;
    const std::string* text;
    LimitLine line;
  };
  const ShownLimit shown[] = {
      {at.upper_row, 16, &shown_limits.ucl_xbar, kUclXBar},
      {at.lower_row, 16, &shown_limits.lcl_xbar, kLclXBar},
      {at.upper_row, 25, &shown_limits.ucl_r, kUclR},
      {at.lower_row, 25, &shown_limits.lcl_r, kLclR},
  };
  for (const ShownLimit& s : shown) {
    const Value cell = LimitCellValue(NumberOf(Value(*s.text), r_), *s.text);
    WriteShownLimit(s.row, s.column, cell, *s.text);
    WriteLimitRow(at.LimitRow(s.line), cell);
  }
  WriteLimitRow(at.LimitRow(kXDoubleBar), Value(stats.process_mean));
  WriteLimitRow(at.LimitRow(kRBar), Value(stats.range_mean));

  app_->Cells(at.upper_row, 42).SetValue(Value(stats.cp));
  app_->Cells(at.lower_row, 42).SetValue(Value(stats.cpk));
  // Every figure with the decimals of the working precision, as the limits
  // are shown, so that the sheet and the summary's texts agree.
  const int32_t p = PrecisionOf(carry.settings, r_);
  if (p >= 0) {
    const std::string format = PrecisionFormat(p);
    Block(*app_, at.upper_row, 32, at.sigma_row, 32).SetNumberFormat(format);
    Block(*app_, at.upper_row, 42, at.lower_row, 42).SetNumberFormat(format);
  }

  ScaleXBarChart(row.usl_value, row.lsl_value, carry);
  // The S chart scales the second chart once it draws the S rows.
  if (!s_chart_) ScaleRangeChart("R Bar", shown_limits.ucl_r, shown_limits.lcl_r, range_points_);
}

// The value goes into the first pair, which is then pasted across every
// sample pair of the sheet.
void ControlChartSheet::WriteLimitRow(int32_t row, const Value& v) {
  constexpr int32_t first = ControlChartLayout::kFirstSampleColumn;
  app_->Cells(row, first).Select();
  WriteCell(row, first, v);
  PasteOver(*app_, Block(*app_, row, first, row, first + 1), Block(*app_, row, first, row, layout_.last_column));
}

namespace {

// A value axis as the sheet sets it: a bound or unit left empty stays the
// template's.
struct AxisPlan {
  std::optional<double> minimum, maximum, unit;
};

// The X-bar chart runs from LSL to USL, with a tenth of that as its units,
// as long as every plotted point and shown limit lies inside; otherwise it
// widens to cover them, so that no point is drawn off the chart.
AxisPlan XBarAxis(std::optional<double> usl, std::optional<double> lsl, std::optional<double> ucl,
                  std::span<const double> plotted) {
  AxisPlan plan{lsl, usl, std::nullopt};
  const auto [low, high] = std::minmax_element(plotted.begin(), plotted.end());
  const bool above = usl && high != plotted.end() && *high > *usl;
  const bool below = lsl && low != plotted.end() && *low < *lsl;
  if (!above && !below) {
    if (ucl && *ucl > 0 && usl && lsl) plan.unit = (*usl - *lsl) / 10;
    return plan;
  }
  if (above) plan.maximum = *high;
  if (below) plan.minimum = *low;
  if (plan.minimum && plan.maximum) plan.unit = (*plan.maximum - *plan.minimum) / 10;
  return plan;
}

// The range chart's floor: its LCL, or just below 0 when the LCL is 0 or
// absent (a line on the axis itself would vanish), lowered to the smallest
// plotted range so that none is cut.
double RangeAxisMinimum(std::optional<double> lcl, std::span<const double> ranges) {
  double floor = lcl && *lcl != 0 ? *lcl : -0.001;
  const auto lowest = std::min_element(ranges.begin(), ranges.end());
  if (lowest != ranges.end() && *lowest < floor) floor = *lowest > 0 ? *lowest : -0.001;
  return floor;
}

// The S chart's floor lies a twentieth of its span below its LCL and its
// lowest point, so that neither is drawn on the axis itself.
double ClearFloor(std::optional<double> ucl, std::optional<double> lcl, std::span<const double> values) {
  double low = lcl ? *lcl : 0;
  double high = ucl ? *ucl : low;
  for (double v : values) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  return low - (high > low ? (high - low) / 20 : 0.001);
}

}  // namespace

void ControlChartSheet::ScaleXBarChart(const Value& usl_field, const Value& lsl_field,
                                       const core::CarryOver& carry) {
  spreadsheet::Worksheet& sheet = app_->ActiveSheet();
  sheet.ChartObjects("Chart 1").Activate();
  app_->ActiveChart().ChartAreaSelect();
  sheet.ChartObjects("Chart 1").Select();
  app_->ActiveChart().Axes(spreadsheet::kValueAxis).Select();
  spreadsheet::Axis axis = app_->ActiveChart().Axes(spreadsheet::kValueAxis);

  // An empty or non-numeric bound leaves the template's scale on that side.
  const std::optional<double> usl = NumberOf(Value(TrimmedText(usl_field, r_)), r_);
  const std::optional<double> lsl = NumberOf(Value(TrimmedText(lsl_field, r_)), r_);
  const std::optional<double> ucl = NumberOf(Value(carry.shown.ucl_xbar), r_);
  std::vector<double> plotted = ValuesOf(xbar_points_);
  for (const std::string* limit : {&carry.shown.ucl_xbar, &carry.shown.lcl_xbar}) {
    if (const std::optional<double> v = NumberOf(Value(*limit), r_)) plotted.push_back(*v);
  }
  const AxisPlan plan = XBarAxis(usl, lsl, ucl, plotted);
  if (plan.maximum) axis.SetMaximumScale(Value(*plan.maximum));
  if (plan.minimum) axis.SetMinimumScale(Value(*plan.minimum));
  if (plan.unit) {
    axis.SetMajorUnit(Value(*plan.unit));
    axis.SetMinorUnit(Value(*plan.unit));
  }
}

void ControlChartSheet::ScaleRangeChart(std::string_view centre, const std::string& ucl_text,
                                        const std::string& lcl_text, std::span<const PlottedPoint> points,
                                        bool clear_of_axis) {
  spreadsheet::Worksheet& sheet = app_->ActiveSheet();
  sheet.ChartObjects("Chart 2").Select();
  app_->ActiveChart().SeriesCollection(1).SetName(centre);
  app_->ActiveChart().Axes(spreadsheet::kValueAxis).Select();
  spreadsheet::Axis axis = app_->ActiveChart().Axes(spreadsheet::kValueAxis);

  const std::optional<double> ucl = NumberOf(Value(ucl_text), r_);
  const std::optional<double> lcl = NumberOf(Value(lcl_text), r_);
  if (ucl) axis.SetMaximumScale(Value(*ucl));
  const std::vector<double> values = ValuesOf(points);
  axis.SetMinimumScale(Value(clear_of_axis ? ClearFloor(ucl, lcl, values) : RangeAxisMinimum(lcl, values)));
  // The maximum follows the data, so neither a range nor the UCL is cut.
  axis.SetMaximumScaleIsAuto(true);
  axis.SetMajorUnitIsAuto(true);
  axis.SetDisplayUnit(0);
  axis.SetMinorUnitIsAuto(true);
}

}  // namespace brenlow::exports

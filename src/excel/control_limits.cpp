/*
 * Fills in the statistics, limit rows and chart scales of a control chart sheet. RunStatistics
 * leaves its results in the working state ws_, and CompleteSheet carries them to the active sheet
 * and scales both charts. The shown limits travel as text: ShowInitialLimits takes them from the
 * parameter row, RunStatistics may overwrite them and so has to run later, and NumberOf reads them
 * back with the regional settings that wrote them.
 */
#include <cmath>
#include <span>

#include "excel/control_chart.h"
#include "platform/value/convert.h"
#include "stats/value_forms.h"

namespace brenlow::excel {

void ControlChartExport::ShowInitialLimits(const db::Recordset& rows, const ControlChartFields& f) {
  ws_.s_lclUCLInitXbar = ToText(f.ucl_init_xbar.Of(rows), r_);
  ws_.s_lclLCLInitXbar = ToText(f.lcl_init_xbar.Of(rows), r_);
  ws_.s_lclUCLRInitValue = ToText(f.ucl_init_r.Of(rows), r_);
  ws_.s_lclLCLRInitValue = ToText(f.lcl_init_r.Of(rows), r_);
}

void ControlChartExport::ZeroStatistics() {
  ws_.d_lclCp = 0;
  ws_.d_lclCpk = 0;
  ws_.d_lclProcessMean = 0;
  ws_.d_lclRangeMean = 0;
  ws_.d_lclStandardDeviation = 0;
}

// Returns false when the sample count difference is zero or negative. No control limits have been
// loaded, recomputed or rounded then, though the standard deviation has already been replaced.
bool ControlChartExport::RunStatistics(int32_t n) {
  const std::span<const double> values =
      n > 0 ? std::span<const double>(readings_) : std::span<const double>();
  ws_.d_lclStandardDeviation = host_.StandardDeviation(values, n);
  host_.CountSamples();
  if (ws_.SampleCountDifference() <= 0) return false;
  host_.LoadControlLimits();
  if (ws_.s_lclCentPercentInspInd == "Y" && n > 0) host_.ComputeMovingRange(values, n);
  // Comes before RoundToWorkingPrecision, so the limits are worked out from means that it has not
  // rounded yet.
  if (ws_.s_lclCentPercentInspInd == "N" && ws_.SampleCountDifference() != 0) RecomputeShownLimits();
  host_.ComputeCapability();
  RoundToWorkingPrecision();
  if (ws_.s_lclRepetativeReCalc == "Y") {
    // An integer remainder by zero is undefined in C++, so a zero interval is raised as an error
    // first.
    if (ws_.i_lclRecalcLimitAfterSamples == 0) throw Error::DivisionByZero();
    // The shown limits are replaced only at whole multiples of the interval: with 5, a difference
    // of 20 replaces them and 22 does not. The copies are taken after rounding and win over what
    // RecomputeShownLimits wrote.
    if (ws_.SampleCountDifference() % ws_.i_lclRecalcLimitAfterSamples == 0) {
      ws_.s_lclUCLInitXbar = ws_.s_lclUCLXBar;
      ws_.s_lclLCLInitXbar = ws_.s_lclLCLXBar;
      ws_.s_lclUCLRInitValue = ws_.s_lclUCLr;
      ws_.s_lclLCLRInitValue = ws_.s_lclLCLr;
    }
  }
  return true;
}

// The X-bar limits lie A2 times the mean range on either side of the process mean: with A2 0.5,
// mean range 2 and process mean 10 they are 11 and 9. The range limits are D4 and D3 times the
// mean range.
void ControlChartExport::RecomputeShownLimits() {
  const int p = stats::WorkingPrecision(ws_.s_lclPrecisionInd, r_);
  auto grouped = [&](double v) { return stats::GroupedPrecisionText(OrdinaryText(v, r_), p, r_); };
  const double a2r = ws_.d_lclA2 * ws_.d_lclRangeMean;
  ws_.s_lclUCLInitXbar = grouped(a2r + ws_.d_lclProcessMean);
  ws_.s_lclLCLInitXbar = grouped(ws_.d_lclProcessMean - a2r);
  ws_.s_lclUCLRInitValue = grouped(static_cast<double>(ws_.f_lclD4) * ws_.d_lclRangeMean);
  ws_.s_lclLCLRInitValue = grouped(static_cast<double>(ws_.f_lclD3) * ws_.d_lclRangeMean);
}

void ControlChartExport::RoundToWorkingPrecision() {
  auto p = [&] { return stats::WorkingPrecision(ws_.s_lclPrecisionInd, r_); };
  ws_.d_lclStandardDeviation = stats::PrecisionRound(ws_.d_lclStandardDeviation, p(), r_);
  for (std::string* limit : {&ws_.s_lclLCLXBar, &ws_.s_lclUCLXBar, &ws_.s_lclLCLr, &ws_.s_lclUCLr,
                             &ws_.s_lclLCLs, &ws_.s_lclUCLs}) {
    *limit = stats::PrecisionText(std::string_view(*limit), p(), r_);
  }
  ws_.d_lclRangeMean = stats::PrecisionRound(ws_.d_lclRangeMean, p(), r_);
  ws_.d_lclProcessMean = stats::PrecisionRound(ws_.d_lclProcessMean, p(), r_);
  ws_.d_lclCp = stats::PrecisionRound(ws_.d_lclCp, p(), r_);
  ws_.d_lclCpk = stats::PrecisionRound(ws_.d_lclCpk, p(), r_);
}

// A null, a value that is neither number nor text, and a text that fails to parse all come back as
// nullopt, so callers can fall back instead of ending the export.
std::optional<double> ControlChartExport::NumberOf(const Value& v) const {
  if (v.is_null()) return std::nullopt;
  if (v.is_number()) return v.number();
  if (!v.is_text()) return std::nullopt;
  try {
    return ParseNumber(v.text(), r_);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// A limit value as a cell gets it: a number when its text reads as one,
// otherwise the text itself, never a formula.
static Value LimitCellValue(const std::optional<double>& number, const std::string& text) {
  return number ? Value(*number) : Value(text);
}

void ControlChartExport::CompleteSheet(const db::Recordset& rows, const ControlChartFields& f) {
  app_->Cells(53, 41).SetValue(Value(ws_.s_lclFromDate));
  app_->Cells(50, 32).SetValue(Value(ws_.d_lclProcessMean));
  app_->Cells(51, 32).SetValue(Value(ws_.d_lclRangeMean));
  app_->Cells(52, 32).SetValue(Value(ws_.d_lclStandardDeviation));

  // The value goes into first, pair is the two cells copied, and span is the row they fill: B to
  // AO is 40 columns, so the pair repeats 20 times. The text pointer refers to ws_, not to a copy.
  struct ShownLimit {
    int32_t row, column;
    const std::string* text;
    std::string_view first, pair, span;
  };
  const ShownLimit shown[] = {
      {50, 16, &ws_.s_lclUCLInitXbar, "B58", "B58:C58", "B58:AO58"},
      {51, 16, &ws_.s_lclLCLInitXbar, "B59", "B59:C59", "B59:AO59"},
      {50, 25, &ws_.s_lclUCLRInitValue, "B60", "B60:C60", "B60:AO60"},
      {51, 25, &ws_.s_lclLCLRInitValue, "B61", "B61:C61", "B61:AO61"},
  };
  for (const ShownLimit& s : shown) {
    app_->Cells(s.row, s.column).SetValue(Value(*s.text));
    WriteLimitRow(s.first, s.pair, s.span, LimitCellValue(NumberOf(Value(*s.text)), *s.text));
  }
  WriteLimitRow("B62", "B62:C62", "B62:AO62", Value(ws_.d_lclProcessMean));
  WriteLimitRow("B63", "B63:C63", "B63:AO63", Value(ws_.d_lclRangeMean));

  app_->Cells(50, 42).SetValue(Value(ws_.d_lclCp));
  app_->Cells(51, 42).SetValue(Value(ws_.d_lclCpk));

  ScaleXBarChart(f.usl.Of(rows), f.lsl.Of(rows));
  ScaleRangeChart();
}

// Works through the selection and the active cell, so the target sheet must be active and the
// steps must keep their order.
void ControlChartExport::WriteLimitRow(std::string_view first, std::string_view pair, std::string_view span,
                                       const Value& v) {
  app_->GetRange(first).Select();
  app_->ActiveCell().SetValue(v);
  app_->GetRange(pair).Select();
  app_->Selection().Copy();
  app_->GetRange(span).Select();
  app_->ActiveSheet().Paste();
}

void ControlChartExport::ScaleXBarChart(const Value& usl_field, const Value& lsl_field) {
  spreadsheet::Worksheet& sheet = app_->ActiveSheet();
  sheet.ChartObjects("Chart 1").Activate();
  app_->ActiveChart().ChartAreaSelect();
  sheet.ChartObjects("Chart 1").Select();
  app_->ActiveChart().Axes(spreadsheet::kValueAxis).Select();
  spreadsheet::Axis axis = app_->ActiveChart().Axes(spreadsheet::kValueAxis);

  // An empty or non-numeric bound leaves the template's scale on that side.
  const std::optional<double> usl = NumberOf(Value(TrimmedText(usl_field, r_)));
  const std::optional<double> lsl = NumberOf(Value(TrimmedText(lsl_field, r_)));
  if (usl) axis.SetMaximumScale(Value(*usl));
  if (lsl) axis.SetMinimumScale(Value(*lsl));
  const std::optional<double> ucl = NumberOf(Value(ws_.s_lclUCLInitXbar));
  // Ten steps run from LSL to USL: bounds 5 and 10 give a unit of 0.5. Unless both bounds are
  // numbers and the UCL is above zero, the units stay as they were.
  if (ucl && *ucl > 0 && usl && lsl) {
    const double unit = (*usl - *lsl) / 10;
    axis.SetMajorUnit(Value(unit));
    axis.SetMinorUnit(Value(unit));
  }
}

void ControlChartExport::ScaleRangeChart() {
  spreadsheet::Worksheet& sheet = app_->ActiveSheet();
  // Makes Chart 2 the active chart; without this the series name and axis changes would land on
  // Chart 1, which ScaleXBarChart leaves active.
  sheet.ChartObjects("Chart 2").Select();
  app_->ActiveChart().SeriesCollection(1).SetName("R Bar");
  app_->ActiveChart().Axes(spreadsheet::kValueAxis).Select();
  spreadsheet::Axis axis = app_->ActiveChart().Axes(spreadsheet::kValueAxis);

  if (const std::optional<double> ucl = NumberOf(Value(ws_.s_lclUCLRInitValue))) {
    axis.SetMaximumScale(Value(*ucl));
  }
  // An LCL of 0 (or none) would put the range line on the axis itself.
  const std::optional<double> lcl = NumberOf(Value(ws_.s_lclLCLRInitValue));
  axis.SetMinimumScale(Value(lcl && *lcl != 0 ? *lcl : -0.001));
  axis.SetMaximumScaleIsAuto(true);
  axis.SetMajorUnitIsAuto(true);
  axis.SetDisplayUnit(0);
  axis.SetMinorUnitIsAuto(true);
}

}  // namespace brenlow::excel

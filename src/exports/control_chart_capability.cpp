#include <optional>

#include "control_chart.h"

namespace brenlow::exports {

// A side the parameter has: its limit as a number, read as the chart's scale
// reads it. A one-sided parameter draws only its own side; the indicator is
// the row's only when the row ran its statistics (it is loaded with them),
// so any other row draws each limit it has.
void ControlChartSheet::WriteSpecificationLines(const core::ParameterRow& row, const core::CarryOver& carry,
                                                bool has_statistics, ExportedRow& done) {
  const std::string& one_sided = carry.settings.one_sided;
  const bool lower_side = !has_statistics || one_sided != "U";
  const bool upper_side = !has_statistics || one_sided != "L";
  auto line_value = [&](const Value& field, bool side) {
    const std::optional<double> limit = NumberOf(Value(TrimmedText(field, r_)), r_);
    return side ? limit : std::nullopt;
  };
  done.lsl = line_value(row.lsl_value, lower_side);
  done.usl = line_value(row.usl_value, upper_side);
  WriteLimitRow(layout_.LimitRow(kLsl), done.lsl ? Value(*done.lsl) : Value());
  WriteLimitRow(layout_.LimitRow(kUsl), done.usl ? Value(*done.usl) : Value());
}

// Each figure, or "-" where there is nothing to compute, at the working
// precision (a precision that reads as no number keeps the template's).
void ControlChartSheet::WriteCapabilityKinds(const CapabilityFigures& figures, int32_t precision) {
  const std::optional<double> rows[2][3] = {{figures.sigma_within, figures.cp, figures.cpk},
                                            {figures.sigma_overall, figures.pp, figures.ppk}};
  constexpr int32_t kColumns[3] = {6, 10, 14};  // F, J, N
  for (int32_t kind = 0; kind < 2; ++kind) {
    for (int32_t i = 0; i < 3; ++i) {
      const std::optional<double>& v = rows[kind][i];
      spreadsheet::Range cell = app_->Cells(layout_.capability_row + kind, kColumns[i]);
      cell.SetValue(v ? Value(*v) : Value("-"));
      if (precision >= 0) cell.SetNumberFormat(PrecisionFormat(precision));
    }
  }
}

}  // namespace brenlow::exports

// The control chart sheet, split by responsibility: control_chart.cpp writes
// the header and the readings grid and runs the row's statistics;
// control_chart_layout.cpp grows the sheet for samples larger or more than
// the template has room for; control_chart_limits.cpp writes the statistics
// cells and limit rows and scales the charts; control_chart_capability.cpp
// adds the specification lines and capability of both kinds, in rows and
// cells of their own, beside the template's own cells.
#ifndef BRENLOW_EXPORTS_CONTROL_CHART_H_
#define BRENLOW_EXPORTS_CONTROL_CHART_H_

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brenlow/db.h"
#include "brenlow/regional.h"
#include "brenlow/spreadsheet.h"
#include "control_chart_layout.h"
#include "frame.h"
#include "statistics.h"
#include "stats/signals.h"

namespace brenlow::exports {

// How the sheet shows a date: the sample dates and the from-date.
inline constexpr std::string_view kDateFormat = "dd-mmm-yyyy";

// Columns of the reading list, resolved from the first list of the export:
// the query text is fixed, so every later list has the same layout.
struct ReadingFields {
  explicit ReadingFields(const db::Recordset& rs);
  FieldIndex reading, sample_no, xbar, range, date, shift, op, remarks, std_dev;
};

// A sample's point on a chart: the left column of its pair, its number and
// the value the chart plots.
struct PlottedPoint {
  int32_t column;
  int32_t sample;
  double value;
};

std::vector<double> ValuesOf(std::span<const PlottedPoint> points);

// The S chart of a row as the sheet shows it: s bar at the working precision
// and the s limits as texts, made from the exact s bar; none without
// statistics.
struct SChartFigures {
  std::optional<double> s_bar;
  std::string ucl, lcl;
};

// Whether the row's control limits are made from its samples and factors
// (sampling inspection with factors for the sample size), so that the exact
// figures give the lines the sheet draws.
bool LimitsFromFactors(const core::CarryOver& carry);

// The number format that shows a figure at the working precision `p`.
std::string PrecisionFormat(int32_t p);

// A limit value as a cell gets it: a number when its text reads as one,
// otherwise the text itself, never a formula; the empty text leaves the
// cell empty.
Value LimitCellValue(const std::optional<double>& number, const std::string& text);

class ControlChartSheet final : public SheetWriter {
 public:
  explicit ControlChartSheet(const ExportContext& ctx);

  std::optional<std::string> SheetName(const core::ParameterRow& row) const override;
  void CheckTemplate(spreadsheet::Worksheet& template_sheet) override;
  void WriteHeader(spreadsheet::Application& app, const core::ParameterRow& row, core::CarryOver& carry) override;
  void WriteBody(spreadsheet::Application& app, const core::ParameterRow& row, core::CarryOver& carry,
                 ExportedRow& done) override;

 private:
  // control_chart.cpp
  // Raises for more samples than the sheet has columns.
  void WriteReadingsGrid(db::Recordset& list);
  void StartSample(const db::Recordset& list, int32_t column, int32_t sample);
  void NumberFreePairs(int32_t last_sample_column, int32_t last_sample);
  void FormatGridNumbers(const core::ParameterSettings& settings);
  void WriteMergedPair(int32_t row, int32_t column, std::string_view format, const Value& v);
  void WriteCentred(int32_t row, int32_t column, const Value& v);
  // A value from the database or the request, cut to what a cell holds.
  void WriteCell(int32_t row, int32_t column, const Value& v);

  // control_chart_layout.cpp
  void GrowSheet(int32_t last_reading_row, int32_t last_column);
  void InsertReadingRows(int32_t count);
  void AddSamplePairs(int32_t last_column);
  void ExtendChartsAndPrintArea();
  void LayOutPages();

  // control_chart_limits.cpp
  void ShowInitialLimits(const core::ParameterRow& row, core::ShownLimits& shown) const;
  void CompleteSheet(const core::ParameterRow& row, const core::CarryOver& carry);
  void WriteLimitRow(int32_t row, const Value& v);
  void ScaleXBarChart(const Value& usl, const Value& lsl, const core::CarryOver& carry);
  // The second chart: its centre line named `centre`, its axis fitted to
  // its limits (texts) and points; `clear_of_axis` keeps the LCL off the
  // axis (the S chart's, whose LCL is above 0 from samples of six on).
  void ScaleRangeChart(std::string_view centre, const std::string& ucl, const std::string& lcl,
                       std::span<const PlottedPoint> points, bool clear_of_axis = false);
  Value FromDateCellValue() const;

  // control_chart_capability.cpp
  // The lines drawn are also told in `done`.
  void WriteSpecificationLines(const core::ParameterRow& row, const core::CarryOver& carry, bool has_statistics,
                               ExportedRow& done);
  void WriteCapabilityKinds(const CapabilityFigures& figures, int32_t precision);
  std::string FormatShowing(std::string_view text) const;
  void WriteShownLimit(int32_t row, int32_t column, const Value& cell, std::string_view text);

  // control_chart_signals.cpp
  // Under the request's rules: the signalling points red and bold in their
  // cells and red on their charts, the Signals block under the chart lines,
  // and the signals in `done`.
  void MarkSignals(const core::CarryOver& carry, ExportedRow& done);
  // The lines each chart's points are tested against; nullopt where the
  // sheet shows no limits for it.
  std::optional<stats::ChartLimits> XBarLines(const core::CarryOver& carry) const;
  std::optional<stats::ChartLimits> RangeLines(const core::CarryOver& carry) const;
  std::optional<stats::ChartLimits> SLines(const core::CarryOver& carry) const;
  std::optional<stats::ChartLimits> ShownLines(double centre, const std::string& upper,
                                               const std::string& lower) const;
  void MarkPoint(int32_t row, std::string_view chart, int32_t series, int32_t column);
  // Returns the block's last row.
  int32_t WriteSignalsBlock(const std::vector<ExportedSignal>& signals, const std::vector<std::string>& untested);
  void DrawSignalMarkers(int32_t row, std::string_view name, std::string_view chart,
                         const std::vector<PlottedPoint>& marked);
  void ExtendPrintAreaTo(int32_t last_row);

  // control_chart_s_chart.cpp
  // The S chart in place of the range chart: the sample standard
  // deviations, s bar and its limits in rows of their own under the chart
  // lines, drawn by the second chart.
  void ShowSChart();
  SChartFigures SChartOf(const core::CarryOver& carry, bool has_statistics) const;
  // Under sampling inspection the X-bar limits of an X-bar and S chart:
  // X double bar +- A3 s bar.
  void ShowXBarSLimits(core::CarryOver& carry) const;
  // The statistics block and title of an S sheet: s bar and the s limits in
  // the cells of R bar and the range limits.
  void RelabelForSChart(bool has_statistics);
  void WriteSRow(ControlChartLayout::SLine line, std::string_view label);

  const ExportContext& ctx_;
  const RegionalSettings r_;
  queries::JobReads reads_;  // the job's readings, sample counts, sums and limits, read once
  const StatisticsContext statistics_;
  const Value from_date_cell_;  // the request's from-date, read once per export
  const stats::RuleSet rules_;
  const bool s_chart_;  // the second chart is the S chart
  spreadsheet::Application* app_ = nullptr;  // the application of the row being written
  ControlChartLayout layout_;                // of the sheet being written
  std::string code_;                         // of the row being written: its notices name it
  std::optional<ReadingFields> reading_fields_;
  std::vector<double> readings_;  // the row's readings that are numbers, in list order
  // The X-bars and ranges of the row's samples that the charts plot.
  std::vector<PlottedPoint> xbar_points_, range_points_;
  std::vector<PlottedPoint> s_points_;  // read only for the S chart
  SChartFigures s_figures_;              // of the row being written
  std::vector<ExportedSample> samples_;  // of the row being written, for the observer
};

}  // namespace brenlow::exports

#endif  // BRENLOW_EXPORTS_CONTROL_CHART_H_

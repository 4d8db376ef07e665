// The control chart sheet, split by responsibility: control_chart.cpp writes
// the header and the readings grid and runs the row's statistics;
// control_chart_layout.cpp grows the sheet for samples larger or more than
// the template has room for; control_chart_limits.cpp writes the statistics
// cells and limit rows and scales the charts.
#ifndef BRENLOW_EXPORTS_CONTROL_CHART_H_
#define BRENLOW_EXPORTS_CONTROL_CHART_H_

#include <optional>
#include <string>
#include <vector>

#include "brenlow/db.h"
#include "brenlow/regional.h"
#include "brenlow/spreadsheet.h"
#include "control_chart_layout.h"
#include "frame.h"
#include "statistics.h"

namespace brenlow::exports {

// How the sheet shows a date: the sample dates and the from-date.
inline constexpr std::string_view kDateFormat = "dd-mmm-yyyy";

// Columns of the reading list, resolved from the first list of the export:
// the query text is fixed, so every later list has the same layout.
struct ReadingFields {
  explicit ReadingFields(const db::Recordset& rs);
  FieldIndex reading, sample_no, xbar, range, date, shift, op, remarks;
};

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
  void WriteMergedPair(int32_t row, int32_t column, std::string_view format, const Value& v);
  void WriteCentred(int32_t row, int32_t column, const Value& v);
  // A value from the database or the request, cut to what a cell holds.
  void WriteCell(int32_t row, int32_t column, const Value& v);

  // control_chart_layout.cpp
  void GrowSheet(int32_t last_reading_row, int32_t last_column);
  void InsertReadingRows(int32_t count);
  void AddSamplePairs(int32_t last_column);
  void ExtendChartsAndPrintArea();

  // control_chart_limits.cpp
  void ShowInitialLimits(const core::ParameterRow& row, core::ShownLimits& shown) const;
  void CompleteSheet(const core::ParameterRow& row, const core::CarryOver& carry);
  void WriteLimitRow(int32_t row, const Value& v);
  void ScaleXBarChart(const Value& usl, const Value& lsl, const core::CarryOver& carry);
  void ScaleRangeChart(const core::ShownLimits& shown);
  Value FromDateCellValue() const;
  std::string FormatShowing(std::string_view text) const;
  void WriteShownLimit(int32_t row, int32_t column, const Value& cell, std::string_view text);

  const ExportContext& ctx_;
  const RegionalSettings r_;
  queries::JobReads reads_;  // the job's readings, sample counts, sums and limits, read once
  const StatisticsContext statistics_;
  const Value from_date_cell_;  // the request's from-date, read once per export
  spreadsheet::Application* app_ = nullptr;  // the application of the row being written
  ControlChartLayout layout_;                // of the sheet being written
  std::string code_;                         // of the row being written: its notices name it
  std::optional<ReadingFields> reading_fields_;
  std::vector<double> readings_;  // the row's readings that are numbers, in list order
  // The X-bars and ranges of the row's samples, as the charts plot them.
  std::vector<double> plotted_xbars_, plotted_ranges_;
};

}  // namespace brenlow::exports

#endif  // BRENLOW_EXPORTS_CONTROL_CHART_H_

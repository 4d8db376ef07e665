// The control chart export, split by responsibility: control_chart.cpp walks
// the rows and writes the header and readings grid; control_limits.cpp runs
// the statistics, writes the statistics cells and limit rows and scales the
// charts.
#ifndef BRENLOW_EXCEL_CONTROL_CHART_H_
#define BRENLOW_EXCEL_CONTROL_CHART_H_

#include <optional>
#include <vector>

#include "brenlow/db.h"
#include "brenlow/regional.h"
#include "brenlow/spreadsheet.h"
#include "component/export_host.h"
#include "excel/frame.h"

namespace brenlow::excel {

struct ControlChartFields {
  explicit ControlChartFields(const db::Recordset& rs);
  FieldIndex code, description, part_no, part_name, customer, process, machine, lsl, usl,
      frequency, unit, type, precision, ucl_init_xbar, lcl_init_xbar, ucl_init_r, lcl_init_r;
};

// Columns of the reading list, resolved from the first list of the export:
// the query text is fixed, so every later list has the same layout.
struct ReadingFields {
  explicit ReadingFields(const db::Recordset& rs);
  FieldIndex reading, sample_no, xbar, range, date, shift, op, remarks;
};

class ControlChartExport {
 public:
  explicit ControlChartExport(component::ExportHost& host);
  void Run();

 private:
  // control_chart.cpp
  void ExportRow(const db::Recordset& rows, const ControlChartFields& f, component::ExportedRow& done);
  void WriteHeader(const db::Recordset& rows, const ControlChartFields& f);
  void WriteReadingsGrid(db::Recordset& list);
  void StartSample(const db::Recordset& list, int32_t column);
  void WriteMergedPair(int32_t row, int32_t column, std::string_view format, const Value& v);
  void WriteCentred(int32_t row, int32_t column, const Value& v);

  // control_limits.cpp
  void ShowInitialLimits(const db::Recordset& rows, const ControlChartFields& f);
  void ZeroStatistics();
  // False when the row has to be completed as one without readings.
  bool RunStatistics(int32_t n);
  void RecomputeShownLimits();
  void RoundToWorkingPrecision();
  void CompleteSheet(const db::Recordset& rows, const ControlChartFields& f);
  void WriteLimitRow(std::string_view first, std::string_view pair, std::string_view span, const Value& v);
  void ScaleXBarChart(const Value& usl, const Value& lsl);
  void ScaleRangeChart();
  std::optional<double> NumberOf(const Value& v) const;

  component::ExportHost& host_;
  component::WorkingState& ws_;
  const RegionalSettings r_;
  spreadsheet::Application* app_ = nullptr;
  spreadsheet::Worksheet* template_ = nullptr;
  std::optional<ReadingFields> reading_fields_;
  std::vector<double> readings_;
};

}  // namespace brenlow::excel

#endif  // BRENLOW_EXCEL_CONTROL_CHART_H_

// The workbook frame both exports share: start the spreadsheet application on
// a template, copy and name one sheet per parameter row, hide the template
// sheet at the end.
#ifndef BRENLOW_EXCEL_FRAME_H_
#define BRENLOW_EXCEL_FRAME_H_

#include <memory>
#include <string>
#include <string_view>

#include "brenlow/db.h"
#include "brenlow/regional.h"
#include "brenlow/spreadsheet.h"
#include "component/export_host.h"

namespace brenlow::excel {

struct TemplateWorkbook {
  std::string_view file;   // appended to the template folder as it stands
  std::string_view sheet;  // the sheet every parameter sheet is copied from
};

constexpr TemplateWorkbook kHistogramTemplate{"\\HISTOGRAM CHART.xlt", "PCS"};
constexpr TemplateWorkbook kControlChartTemplate{"\\Process Control Chart.xlt", "Template"};

// Creates the application into objExcelApp, opens the template, shows it.
spreadsheet::Application& StartWorkbook(component::ExportHost& host, const TemplateWorkbook& t);

// The template sheet, looked up once per export: its name never changes, and
// a lookup by name per row would cost a scan of every sheet made so far.
spreadsheet::Worksheet& TemplateSheet(spreadsheet::Application& app, const TemplateWorkbook& t);

// Copies the template sheet in front of every sheet; the copy is returned
// and is the active sheet.
std::shared_ptr<spreadsheet::Worksheet> CopyTemplateSheet(spreadsheet::Application& app,
                                                          spreadsheet::Worksheet& template_sheet);

// Renames `copy` to a valid, unique form of `wanted`; an unusable name keeps
// the copy's own. Returns the name the sheet ends with.
std::string RenameSheet(spreadsheet::Application& app, spreadsheet::Worksheet& copy,
                        std::string_view wanted);

// Hides the template sheet, releases the application, closes rsParameter.
void FinishWorkbook(component::WorkingState& ws, spreadsheet::Worksheet& template_sheet);

// An empty parameter query ends the export without a workbook.
void ReleaseParameterRows(component::WorkingState& ws);

// Field positions of a result looked up once per export; a name the result
// lacks stays -1 and is raised by name when read.
class FieldIndex {
 public:
  FieldIndex(const db::Recordset& rs, std::string_view name) : name_(name), index_(rs.FindField(name)) {}
  const Value& Of(const db::Recordset& rs) const {
    return index_ >= 0 ? rs.Fields(index_).GetValue() : rs.Fields(name_).GetValue();
  }

 private:
  std::string_view name_;
  int32_t index_;
};

// Text form of a field with the blanks at both ends removed.
std::string TrimmedText(const Value& v, const RegionalSettings& r);

// Takes the row's parameter type and working precision (stored precision
// plus one) into the working state; a null field keeps the earlier value.
void TakeOverTypeAndPrecision(component::WorkingState& ws, const Value& type, const Value& precision,
                              const RegionalSettings& r);

// The observer's start and row hooks, when a host has an observer.
void ReportStart(component::ExportHost& host, int32_t rows);
void ReportRowStart(component::ExportHost& host, int32_t index, const Value& part_para_code,
                    const RegionalSettings& r);
void ReportRowDone(component::ExportHost& host, const component::ExportedRow& row);

}  // namespace brenlow::excel

#endif  // BRENLOW_EXCEL_FRAME_H_

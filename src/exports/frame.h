// The frame both exports share: the parameter query, the template workbook,
// and the one row loop that copies and names a sheet per parameter row and
// hands the row to the kind's sheet writer; at the end the template sheet is
// hidden and the application released.
#ifndef BRENLOW_EXPORTS_FRAME_H_
#define BRENLOW_EXPORTS_FRAME_H_

#include <optional>
#include <string>
#include <string_view>

#include "brenlow/db.h"
#include "brenlow/export_observer.h"
#include "brenlow/spreadsheet.h"
#include "core/carry_over.h"
#include "core/parameter_row.h"
#include "exports/exports.h"

namespace brenlow::exports {

struct TemplateWorkbook {
  std::string_view file;   // appended to the template folder as it stands
  std::string_view sheet;  // the sheet every parameter sheet is copied from
};

constexpr TemplateWorkbook kHistogramTemplate{"\\HISTOGRAM CHART.xlt", "PCS"};
constexpr TemplateWorkbook kControlChartTemplate{"\\Process Control Chart.xlt", "Template"};

// One kind's sheet. For each row the frame copies the template sheet (the
// copy is the active sheet), names it, calls WriteHeader, makes the copy the
// component's sheet, takes over the row's type and precision, and calls
// WriteBody.
class SheetWriter {
 public:
  virtual ~SheetWriter() = default;
  // The name the row's sheet should get; nullopt keeps the copy's own.
  virtual std::optional<std::string> SheetName(const core::ParameterRow& row) const = 0;
  // Raises when the template sheet lacks what every row needs: a broken
  // template then ends the export once, before the first row, instead of
  // failing each row alike.
  virtual void CheckTemplate(spreadsheet::Worksheet& template_sheet) { (void)template_sheet; }
  virtual void WriteHeader(spreadsheet::Application& app, const core::ParameterRow& row,
                           core::CarryOver& carry) = 0;
  virtual void WriteBody(spreadsheet::Application& app, const core::ParameterRow& row, core::CarryOver& carry,
                         ExportedRow& done) = 0;
};

// Runs the whole export of one kind. A job without parameter rows ends it
// before the spreadsheet application is made. A row whose writing fails on
// its own data is trapped as "ExportRow" and the loop goes on; a failure
// that would fail every row alike raises and ends the export.
void RunExport(const ExportContext& ctx, ExportKind kind, const TemplateWorkbook& t, SheetWriter& writer,
               core::CarryOver& carry);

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

// A value as a number: a number as it is, a text that reads as one under the
// regional settings; nullopt for anything else.
std::optional<double> NumberOf(const Value& v, const RegionalSettings& r);

// Tells the observer (when there is one) a notice about the parameter `code`.
void Notify(ExportObserver* observer, const std::string& code, const std::string& text);

// A reading that is null or no number is missing data: its cell shows it as
// it is, every statistic leaves it out, and a notice names the parameter
// `code` and the sample.
void NotifyMissingReading(ExportObserver* observer, const std::string& code, const Value& sample_no,
                          const Value& reading, const RegionalSettings& r);

// `v` as a cell can hold it: a text longer than a cell holds is cut (with a
// notice for the parameter `code`), anything else stays as it is.
Value FitToCell(const ExportContext& ctx, const std::string& code, const Value& v);

// The working precision of a row's figures, for what shows them after the
// statistics: -1 when it reads as no number, which the statistics have
// trapped already where they used it.
int32_t PrecisionOf(const core::ParameterSettings& settings, const RegionalSettings& r);

// Text form of a value with the spaces at both ends removed.
std::string TrimmedText(const Value& v, const RegionalSettings& r);

// The number format of `decimals` decimals ("0", "0.000"), with digit
// grouping ("#,##0.000") when `grouped`. Format codes are written with "."
// and "," whatever the regional separators.
std::string DecimalsFormat(size_t decimals, bool grouped);

// The block of the active sheet from (row1, col1) to (row2, col2).
spreadsheet::Range Block(spreadsheet::Application& app, int32_t row1, int32_t col1, int32_t row2, int32_t col2);
// Pastes `from` over `to` (values, formats and merges), repeated across `to`
// when it is a multiple of `from`; `to` is left selected.
void PasteOver(spreadsheet::Application& app, spreadsheet::Range from, spreadsheet::Range to);

}  // namespace brenlow::exports

#endif  // BRENLOW_EXPORTS_FRAME_H_

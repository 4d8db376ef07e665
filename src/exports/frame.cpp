#include "frame.h"

#include <memory>

#include "brenlow/xlsx.h"
#include "queries/queries.h"
#include "sheet_name.h"
#include "stats/value_forms.h"
#include "value/convert.h"

namespace brenlow::exports {
namespace {

std::string TemplatePath(const ExportContext& ctx, const TemplateWorkbook& t) {
  return ctx.request.template_folder + std::string(t.file);
}

spreadsheet::Application& StartWorkbook(const ExportContext& ctx, const TemplateWorkbook& t) {
  ctx.application = spreadsheet::CreateApplication(ctx.factory, "Excel.Application");
  spreadsheet::Application& app = *ctx.application;
  app.SetRegional(ctx.regional);
  app.GetWorkbooks().Open(TemplatePath(ctx, t));
  app.SetVisible(true);
  return app;
}

// The sheet every row copies. Its faults are the template file's, and the
// error says so: the spreadsheet's own would name neither the sheet nor the
// file (a hidden one only shows when the workbook cannot be saved).
spreadsheet::Worksheet& TemplateSheet(const ExportContext& ctx, spreadsheet::Application& app,
                                      const TemplateWorkbook& t) {
  const std::string sheet = "\"" + std::string(t.sheet) + "\"";
  spreadsheet::Worksheet* found = app.ActiveWorkbook()->FindSheet(t.sheet);
  if (!found) {
    throw Error(errc::kSubscriptOutOfRange,
                TemplatePath(ctx, t) + " has no sheet " + sheet + ": " + Error::SubscriptOutOfRange().description());
  }
  if (!found->Visible()) {
    throw Error(errc::kSpreadsheetRefused, "the template sheet " + sheet + " of " + TemplatePath(ctx, t) +
                                               " is hidden: show it in the template, every parameter's sheet "
                                               "is a copy of it");
  }
  return *found;
}

// Every row adds a sheet: a job the workbook cannot hold is refused before
// its first row, not once the sheets that fit have been written. `room` is
// what the template leaves, or before it is opened the most any template
// can leave (it keeps a sheet of its own), so that a job past every
// template's room is refused before a workbook is made at all.
void CheckRoomForRows(const ExportContext& ctx, int32_t rows, int32_t room) {
  if (rows <= room) return;
  throw Error(errc::kSpreadsheetRefused,
              "job " + ctx.request.job_serial_no + " has " + std::to_string(rows) +
                  " parameters to export, a sheet each, but a workbook holds at most " +
                  std::to_string(xlsx::kMaxSheets) + " sheets and the template leaves room for at most " +
                  std::to_string(room) + " of them: export the job in parts of at most that many parameters");
}

// Held by handle: later renames must reach this copy, whatever other sheets
// happen to be called.
std::shared_ptr<spreadsheet::Worksheet> CopyTemplateSheet(spreadsheet::Application& app,
                                                          spreadsheet::Worksheet& template_sheet) {
  template_sheet.Select();
  template_sheet.Copy(app.Sheets(1));
  return app.ActiveWorkbook()->Handle(app.ActiveSheet());
}

// Renames `copy` to a valid, unique form of `wanted`; an unusable name keeps
// the copy's own. Returns the name the sheet ends with.
std::string RenameSheet(spreadsheet::Application& app, spreadsheet::Worksheet& copy, std::string_view wanted) {
  spreadsheet::Workbook& book = *app.ActiveWorkbook();
  auto taken = [&](std::string_view name) { return book.NameTakenByOther(name, copy); };
  const std::string name = ValidSheetName(wanted, taken);
  if (!name.empty() && name != copy.Name()) copy.SetName(name);
  return copy.Name();
}

// A null field keeps the earlier row's value.
void TakeOverTypeAndPrecision(const core::ParameterRow& row, const RegionalSettings& r,
                              core::ParameterSettings& settings) {
  if (!row.part_para_type.is_null()) settings.part_para_type = ToText(row.part_para_type, r);
  if (!row.precision_ind.is_null()) {
    settings.precision_ind = OrdinaryText(ToDouble(row.precision_ind, r) + 1, r);
  }
}

// A hidden sheet with a print area still prints where the workbook is
// rendered (LibreOffice): without it the template adds no blank page. The
// copies took their own print setup when they were made.
void FinishWorkbook(const ExportContext& ctx, spreadsheet::Worksheet& template_sheet) {
  template_sheet.SetPrintArea("");
  template_sheet.Select();
  ctx.application->ActiveWindow().GetSelectedSheets().SetVisible(false);
  ctx.application.reset();
}

// A failure of the connection or of a query (a missing column fails every
// row alike), of the template or of the spreadsheet application would fail
// every row after it too: it ends the export. Anything else is the row's own
// data, and ends that row only.
bool EndsTheExport(const Error& e) {
  switch (e.number()) {
    case db::errc::kCannotOpen:
    case db::errc::kBadConnectionString:
    case db::errc::kUnknownDriver:
    case db::errc::kLoginRefused:
    case db::errc::kQueryRejected:
    case db::errc::kTimeout:
    case db::errc::kConnectionLost:
    case db::errc::kFieldNotFound:
    case db::errc::kNoCurrentRecord:
    case db::errc::kObjectClosed:
    case errc::kSubscriptOutOfRange:  // a sheet or chart the template lacks
    case errc::kObjectNotSet:
    case errc::kCannotCreateObject:
      return true;
    default:
      return false;
  }
}

// `sheet` is the row's copy once it is made.
void WriteRow(const ExportContext& ctx, spreadsheet::Application& app, spreadsheet::Worksheet& template_sheet,
              SheetWriter& writer, const core::ParameterRow& row, core::CarryOver& carry, ExportedRow& done,
              std::shared_ptr<spreadsheet::Worksheet>& sheet) {
  sheet = CopyTemplateSheet(app, template_sheet);
  const std::optional<std::string> name = writer.SheetName(row);
  done.sheet_name = name ? RenameSheet(app, *sheet, *name) : sheet->Name();
  done.part_para_code = ToText(row.part_para_code, ctx.regional);
  writer.WriteHeader(app, row, carry);
  ctx.sheet = sheet;
  TakeOverTypeAndPrecision(row, ctx.regional, carry.settings);
  writer.WriteBody(app, row, carry, done);
  done.precision = PrecisionOf(carry.settings, ctx.regional);
}

bool IsChosen(const core::ParameterRow& row, const core::ExportRequest& request, const RegionalSettings& r) {
  if (request.parameter_codes.empty()) return true;
  const std::string code(TrimBlanks(ToText(row.part_para_code, r)));
  for (const std::string& chosen : request.parameter_codes) {
    if (TrimBlanks(chosen) == code) return true;
  }
  return false;
}

// The rows the export writes; the recordset is left on its first row.
int32_t ChosenRowCount(db::Recordset& rows, const queries::ParameterRowReader& reader,
                       const core::ExportRequest& request, const RegionalSettings& r) {
  if (request.parameter_codes.empty()) return rows.RecordCount();
  int32_t count = 0;
  for (; !rows.EOF(); rows.MoveNext()) count += IsChosen(reader.Read(rows), request, r) ? 1 : 0;
  rows.MoveFirst();
  return count;
}

// What the engine could not compute as it wrote the row's sheet out, told
// once per export: readers that do not recalculate show those cells empty.
void NotifyNotComputed(const ExportContext& ctx, spreadsheet::Application& app, const std::string& code) {
  for (const std::string& reason : app.ActiveWorkbook()->Engine().TakeNotComputed()) {
    Notify(ctx.observer, code,
           "the sheet's formulas hold " + reason +
               ", which Brenlow does not compute: those cells are saved without a value and show one once a "
               "spreadsheet program recalculates the workbook");
  }
}

}  // namespace

int32_t PrecisionOf(const core::ParameterSettings& settings, const RegionalSettings& r) {
  try {
    return stats::WorkingPrecision(settings.precision_ind, r);
  } catch (const Error&) {
    return -1;
  }
}

void RunExport(const ExportContext& ctx, ExportKind kind, const TemplateWorkbook& t, SheetWriter& writer,
               core::CarryOver& carry) {
  const RegionalSettings& r = ctx.regional;
  db::Recordset rows = queries::RunJobParameterQuery(ctx.db, ctx.request, kind, r);
  if (rows.RecordCount() <= 0) return;
  rows.MoveFirst();
  const queries::ParameterRowReader reader(rows);
  const int32_t row_count = ChosenRowCount(rows, reader, ctx.request, r);
  if (row_count == 0) return;
  CheckRoomForRows(ctx, row_count, xlsx::kMaxSheets - 1);
  spreadsheet::Application& app = StartWorkbook(ctx, t);
  // Looked up once: its name never changes, and a lookup by name per row
  // would cost a scan of every sheet made so far.
  spreadsheet::Worksheet& template_sheet = TemplateSheet(ctx, app, t);
  try {
    writer.CheckTemplate(template_sheet);
  } catch (const Error& e) {
    // What the writer misses in the sheet is the template file's fault.
    throw Error(e.number(), TemplatePath(ctx, t) + ": " + e.description());
  }
  CheckRoomForRows(ctx, row_count, app.ActiveWorkbook()->Engine().SheetRoom());
  if (ctx.observer) ctx.observer->OnStart(row_count);

  for (int32_t index = -1; !rows.EOF(); rows.MoveNext()) {
    const core::ParameterRow row = reader.Read(rows);
    if (!IsChosen(row, ctx.request, r)) continue;
    ++index;
    const std::string code = ToText(row.part_para_code, r);
    if (ctx.observer) ctx.observer->OnRowStart(index, code);
    ExportedRow done;
    std::shared_ptr<spreadsheet::Worksheet> sheet;
    // A failure that ends the export leaves the subject with the row: it
    // fails every row alike.
    const core::ErrorTrap::Subject subject(ctx.trap, "Parameter " + code);
    try {
      WriteRow(ctx, app, template_sheet, writer, row, carry, done, sheet);
    } catch (const Error& e) {
      if (EndsTheExport(e)) throw;
      // The row's sheet stays as far as it was written; the next row goes on.
      ctx.trap.Run("ExportRow", core::TrapKind::kPlain, [&] { throw e; });
      if (sheet) sheet->Finish();
      NotifyNotComputed(ctx, app, code);
      continue;
    }
    // Nothing writes to a row's sheet after its row: written out now, a
    // job of thousands of parameters is never held whole.
    sheet->Finish();
    NotifyNotComputed(ctx, app, code);
    if (ctx.observer) ctx.observer->OnRowDone(done);
  }
  FinishWorkbook(ctx, template_sheet);
  rows.Close();
}

std::optional<double> NumberOf(const Value& v, const RegionalSettings& r) {
  if (v.is_null()) return std::nullopt;
  if (v.is_number()) return v.number();
  if (!v.is_text()) return std::nullopt;
  try {
    return ParseNumber(v.text(), r);
  } catch (const Error&) {
    return std::nullopt;
  }
}

void Notify(ExportObserver* observer, const std::string& code, const std::string& text) {
  if (observer) observer->OnNotice(code, text);
}

void NotifyMissingReading(ExportObserver* observer, const std::string& code, const Value& sample_no,
                          const Value& reading, const RegionalSettings& r) {
  const std::string what = reading.is_null() ? "a reading is missing" : "the reading \"" + ToText(reading, r) + "\" is no number";
  Notify(observer, code, "sample " + ToText(sample_no, r) + ": " + what + "; it is left out of the statistics");
}

Value FitToCell(const ExportContext& ctx, const std::string& code, const Value& v) {
  if (!v.is_text() || v.text().size() <= static_cast<size_t>(xlsx::kMaxCellTextLength)) return v;
  const int32_t length = xlsx::Utf16Length(v.text());
  if (length <= xlsx::kMaxCellTextLength) return v;
  Notify(ctx.observer, code,
         "a text of " + std::to_string(length) + " characters is cut to the " +
             std::to_string(xlsx::kMaxCellTextLength) + " a cell holds");
  return Value(std::string(xlsx::Utf16Prefix(v.text(), xlsx::kMaxCellTextLength)));
}

std::string TrimmedText(const Value& v, const RegionalSettings& r) {
  std::string text = ToText(v, r);
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string DecimalsFormat(size_t decimals, bool grouped) {
  std::string format = grouped ? "#,##0" : "0";
  if (decimals > 0) format += "." + std::string(decimals, '0');
  return format;
}

spreadsheet::Range Block(spreadsheet::Application& app, int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
  return app.GetRange(app.Cells(row1, col1).Address(), app.Cells(row2, col2).Address());
}

void PasteOver(spreadsheet::Application& app, spreadsheet::Range from, spreadsheet::Range to) {
  from.Copy();
  to.Select();
  app.ActiveSheet().Paste();
}

}  // namespace brenlow::exports

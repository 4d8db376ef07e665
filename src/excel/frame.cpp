/*
 * Carries the spreadsheet application from creation to release and offers the row helpers used in
 * between. The working state holds the application in objExcelApp, and the other functions work on
 * references to it, which must not be used once FinishWorkbook has reset it.
 */
#include "excel/frame.h"

#include "excel/sheet_name.h"
#include "platform/value/convert.h"

namespace brenlow::excel {

spreadsheet::Application& StartWorkbook(component::ExportHost& host, const TemplateWorkbook& t) {
  component::WorkingState& ws = host.State();
  ws.objExcelApp = spreadsheet::CreateApplication(host.SpreadsheetFactory(), "Excel.Application");
  spreadsheet::Application& app = *ws.objExcelApp;
  app.SetRegional(host.Regional());
  // The file name brings its own leading backslash, so the folder path needs none at its end. The
  // application is already in the working state here, where it stays if opening fails.
  app.GetWorkbooks().Open(ws.s_lclApplicationPath + std::string(t.file));
  app.SetVisible(true);
  return app;
}

spreadsheet::Worksheet& TemplateSheet(spreadsheet::Application& app, const TemplateWorkbook& t) {
  return app.Sheets(t.sheet);
}

std::shared_ptr<spreadsheet::Worksheet> CopyTemplateSheet(spreadsheet::Application& app,
                                                          spreadsheet::Worksheet& template_sheet) {
  template_sheet.Select();
  // Each copy goes in front, so the sheets end up in reverse row order.
  template_sheet.Copy(app.Sheets(1));
  // Held by handle: later renames must reach this copy, whatever other
  // sheets happen to be called.
  return app.ActiveWorkbook()->Handle(app.ActiveSheet());
}

std::string RenameSheet(spreadsheet::Application& app, spreadsheet::Worksheet& copy,
                        std::string_view wanted) {
  spreadsheet::Workbook& book = *app.ActiveWorkbook();
  auto taken = [&](std::string_view name) { return book.NameTakenByOther(name, copy); };
  const std::string name = ValidSheetName(wanted, taken);
  // Setting is skipped for an empty name, which means none was usable, and for the name the copy
  // already has.
  if (!name.empty() && name != copy.Name()) copy.SetName(name);
  return copy.Name();
}

void FinishWorkbook(component::WorkingState& ws, spreadsheet::Worksheet& template_sheet) {
  spreadsheet::Application& app = *ws.objExcelApp;
  // The next line hides whatever is selected, so the template must be selected first or a
  // parameter sheet would vanish.
  template_sheet.Select();
  app.ActiveWindow().GetSelectedSheets().SetVisible(false);
  ws.objExcelApp.reset();
  ReleaseParameterRows(ws);
}

void ReleaseParameterRows(component::WorkingState& ws) {
  if (ws.rsParameter) ws.rsParameter->Close();
  ws.rsParameter.reset();
}

// Strips spaces only; tabs stay. A text of nothing but spaces comes back empty.
std::string TrimmedText(const Value& v, const RegionalSettings& r) {
  std::string text = ToText(v, r);
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

void TakeOverTypeAndPrecision(component::WorkingState& ws, const Value& type, const Value& precision,
                              const RegionalSettings& r) {
  if (!type.is_null()) ws.s_lclPartParaType = ToText(type, r);
  // A stored precision of 2 becomes the text "3".
  if (!precision.is_null()) ws.s_lclPrecisionInd = OrdinaryText(ToDouble(precision, r) + 1, r);
}

void ReportStart(component::ExportHost& host, int32_t rows) {
  if (component::ExportObserver* o = host.Observer()) o->OnStart(rows);
}

void ReportRowStart(component::ExportHost& host, int32_t index, const Value& part_para_code,
                    const RegionalSettings& r) {
  if (component::ExportObserver* o = host.Observer()) o->OnRowStart(index, ToText(part_para_code, r));
}

void ReportRowDone(component::ExportHost& host, const component::ExportedRow& row) {
  if (component::ExportObserver* o = host.Observer()) o->OnRowDone(row);
}

}  // namespace brenlow::excel

/*
 * Resolves sheets, ranges and charts against one shared State, which owns the open workbooks and
 * points at the active book and chart. Opening a workbook makes it active, and the sheet and range
 * lookups throw ObjectNotSet until then. Range and Chart results are small handles that carry
 * pointers to the application and the sheet. A factory chosen by program identifier creates the
 * application itself.
 */
#include <algorithm>
#include <string>

#include "brenlow/spreadsheet.h"
#include "state.h"

namespace brenlow::spreadsheet {

Application::Application() : state_(std::make_unique<State>()) {
  // Takes a copy of the locale settings once; later changes to the environment have no effect
  // here, only SetRegional does.
  state_->regional = LocaleRegional()->Current();
}

// Defined where State is a complete type, which unique_ptr needs in order to delete it.
Application::~Application() = default;

void Application::SetRegional(const RegionalSettings& settings) { state_->regional = settings; }
const RegionalSettings& Application::Regional() const { return state_->regional; }

Workbook* Application::ActiveWorkbook() { return state_->active_book; }

Worksheet& Application::RequireActiveSheet() {
  if (state_->active_book == nullptr) throw Error::ObjectNotSet();
  return state_->active_book->ActiveSheet();
}

Worksheet& Application::Sheets(std::string_view name) {
  if (state_->active_book == nullptr) throw Error::ObjectNotSet();
  return state_->active_book->Sheets(name);
}

Worksheet& Application::Sheets(int32_t index) {
  if (state_->active_book == nullptr) throw Error::ObjectNotSet();
  return state_->active_book->Sheets(index);
}

Worksheet& Application::ActiveSheet() { return RequireActiveSheet(); }

Range Application::Cells(int32_t row, int32_t column) {
  Worksheet& sheet = RequireActiveSheet();
  // The sheet is looked up first, so a missing workbook is reported ahead of bad coordinates.
  if (!InSheet(row, column)) Refuse(kObjectError);
  return Range(this, &sheet, row, column, row, column);
}

namespace {

xlsx::CellRange ParseAddress(std::string_view address) {
  while (!address.empty() && address.front() == ' ') address.remove_prefix(1);
  while (!address.empty() && address.back() == ' ') address.remove_suffix(1);
  xlsx::CellRange r;
  // Spaces around the address are dropped first, so " B2 " parses like "B2"; other whitespace
  // reaches the parser.
  if (!xlsx::ParseRange(address, &r)) Refuse("Method 'Range' of object '_Global' failed");
  // "C5:B2" names the same block as "B2:C5".
  if (r.row1 > r.row2) std::swap(r.row1, r.row2);
  // Rows and columns are ordered separately, because "C2:B5" has only its columns reversed.
  if (r.col1 > r.col2) std::swap(r.col1, r.col2);
  return r;
}

}  // namespace

Range Application::GetRange(std::string_view address) {
  Worksheet& sheet = RequireActiveSheet();
  const xlsx::CellRange r = ParseAddress(address);
  return Range(this, &sheet, r.row1, r.col1, r.row2, r.col2);
}

Range Application::GetRange(std::string_view first, std::string_view last) {
  Worksheet& sheet = RequireActiveSheet();
  const xlsx::CellRange a = ParseAddress(first);
  const xlsx::CellRange b = ParseAddress(last);
  // The result is the smallest block covering both addresses: "B2:C3" with "E1" gives rows 1 to 3
  // and columns 2 to 5, that is B1:E3.
  return Range(this, &sheet, std::min(a.row1, b.row1), std::min(a.col1, b.col1),
               std::max(a.row2, b.row2), std::max(a.col2, b.col2));
}

Range Application::Selection() {
  // The selection is kept on the sheet, so the result follows whichever sheet is active at the
  // call.
  Worksheet& s = RequireActiveSheet();
  return Range(this, &s, s.sel_row1_, s.sel_col1_, s.sel_row2_, s.sel_col2_);
}

Range Application::ActiveCell() {
  Worksheet& s = RequireActiveSheet();
  return Range(this, &s, s.active_row_, s.active_col_, s.active_row_, s.active_col_);
}

Chart Application::ActiveChart() {
  Worksheet& sheet = RequireActiveSheet();
  // The chart counts as active only while its own sheet is the active one, so a remembered chart
  // on another sheet gives the same error as none.
  if (state_->active_chart == nullptr || state_->chart_sheet != &sheet) throw Error::ObjectNotSet();
  return Chart(this, &sheet, state_->active_chart);
}

// ---- Workbooks -------------------------------------------------------------

Workbook& Workbooks::Open(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  // The book is opened before any state changes, so an exception here leaves the previous book and
  // chart active.
  auto book = std::make_unique<Workbook>(app_, xlsx::Workbook::Open(p));
  Application::State& st = *app_->state_;
  st.books.push_back(std::move(book));
  // The list owns the book through unique_ptr, so this raw pointer stays valid when the list
  // grows.
  st.active_book = st.books.back().get();
  // The active chart belonged to the book that was active before.
  st.ClearActiveChart();
  return *st.active_book;
}

int32_t Workbooks::Count() const { return static_cast<int32_t>(app_->state_->books.size()); }

// ---- Selected sheets -------------------------------------------------------

void SelectedSheets::SetVisible(bool visible) {
  // The selected sheets are the active sheet: Select never groups sheets.
  app_->RequireActiveSheet().SetVisible(visible);
}

// ---- Factory ---------------------------------------------------------------

namespace {

// Adding 32 turns 'A' (65) into 'a' (97); bytes outside A to Z pass unchanged.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool SameProgId(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

class BuiltInFactory final : public ApplicationFactory {
 public:
  // An unknown identifier gives null here, which CreateApplication turns into an exception.
  std::shared_ptr<Application> Create(std::string_view prog_id) override {
    // Program identifiers compare without regard to case, as the registry does.
    if (!SameProgId(prog_id, "Excel.Application")) return nullptr;
    return std::make_shared<Application>();
  }
};

}  // namespace

std::shared_ptr<ApplicationFactory> DefaultApplicationFactory() {
  // Built on first use and shared by later callers; each Create call still makes a separate
  // application.
  static const std::shared_ptr<ApplicationFactory> factory = std::make_shared<BuiltInFactory>();
  return factory;
}

std::shared_ptr<Application> CreateApplication(ApplicationFactory& factory, std::string_view prog_id) {
  std::shared_ptr<Application> app = factory.Create(prog_id);
  if (!app) throw Error::CannotCreateObject();
  return app;
}

}  // namespace brenlow::spreadsheet

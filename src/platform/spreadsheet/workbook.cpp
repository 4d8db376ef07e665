/*
 * Wraps an engine workbook and its sheets in objects that answer as the spreadsheet does, with its
 * refusals and its active sheet. The workbook keeps its worksheet objects in the same order as the
 * engine's sheets, and a worksheet finds its position by searching that list, because engine calls
 * take the position. A separate index from folded names to sheets serves lookups and has to follow
 * each rename and copy. Activation goes through one method, which also updates the application's
 * state. The page setup setters hand their values to the engine and turn its errors into refusals.
 */
#include <algorithm>
#include <iterator>
#include <string>

#include "brenlow/spreadsheet.h"
#include "spreadsheet/sheet_names.h"
#include "state.h"

namespace brenlow::spreadsheet {
namespace {

constexpr const char* kInvalidName =
    "You typed an invalid name for a sheet or chart. Make sure that: the name that you type does "
    "not exceed 31 characters; the name does not contain any of the following characters: : \\ / "
    "? * [ or ]; the name does not begin or end with an apostrophe; you did not leave the name "
    "blank; the name is not \"History\".";
constexpr const char* kNameTaken = "That name is already taken. Try a different one.";

}  // namespace

// ---- Workbook --------------------------------------------------------------

Workbook::Workbook(Application* app, std::unique_ptr<xlsx::Workbook> book)
    : app_(app), book_(std::move(book)) {
  const int32_t n = book_->SheetCount();
  sheets_.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    // The worksheet keeps a plain pointer to the engine's sheet, so that sheet must stay at its
    // address for as long as the worksheet is used.
    sheets_.push_back(std::make_shared<Worksheet>(app_, this, &book_->sheet(i)));
    IndexName(*sheets_.back());
  }
  // The first visible sheet starts out active: with the first hidden and the next two visible,
  // that is the second.
  for (const auto& s : sheets_) {
    if (s->Visible()) {
      active_ = s.get();
      break;
    }
  }
  // A workbook whose sheets are all hidden is corrupt; the spreadsheet shows
  // the first one all the same.
  if (active_ == nullptr) {
    if (sheets_.empty()) Refuse("The workbook has no sheets.");
    active_ = sheets_.front().get();
  }
}

Workbook::~Workbook() = default;

int32_t Workbook::SheetCount() const { return static_cast<int32_t>(sheets_.size()); }

// Positions count from 1 here, while Worksheet::Index counts from 0: Sheets(1) is sheets_[0].
// Zero, negative and too large positions raise the subscript error.
Worksheet& Workbook::Sheets(int32_t index) {
  if (index < 1 || index > SheetCount()) throw Error::SubscriptOutOfRange();
  return *sheets_[static_cast<size_t>(index - 1)];
}

// The key is the folded name, so spellings that fold alike find the same sheet. Null means no
// match, which Copy uses to test whether a name is free.
Worksheet* Workbook::FindSheet(std::string_view name) {
  auto [first, last] = by_name_.equal_range(xlsx::FoldName(name));
  if (first == last) return nullptr;
  // Names equal but for case come only from a file; the first in workbook
  // order wins.
  Worksheet* found = first->second;
  // Entries under one key need not stand in workbook order, since a renamed sheet is entered anew,
  // so their positions are compared.
  for (auto it = std::next(first); it != last; ++it) {
    if (it->second->Index() < found->Index()) found = it->second;
  }
  return found;
}

// True as soon as one entry under the folded name belongs to a different sheet; the sheet's own
// entry does not count.
bool Workbook::NameTakenByOther(std::string_view name, const Worksheet& sheet) const {
  auto [first, last] = by_name_.equal_range(xlsx::FoldName(name));
  return std::any_of(first, last, [&](const auto& entry) { return entry.second != &sheet; });
}

// The key is made from the name the sheet has at this moment, so a rename must reach the engine
// before this call.
void Workbook::IndexName(Worksheet& sheet) { by_name_.emplace(xlsx::FoldName(sheet.Name()), &sheet); }

// Takes the old name as an argument because the sheet may already carry the new one. Only this
// sheet's entry goes; another sheet under the same key stays findable.
void Workbook::UnindexName(const std::string& name, const Worksheet& sheet) {
  auto [first, last] = by_name_.equal_range(xlsx::FoldName(name));
  for (auto it = first; it != last; ++it) {
    if (it->second == &sheet) {
      by_name_.erase(it);
      return;
    }
  }
}

Worksheet& Workbook::Sheets(std::string_view name) {
  Worksheet* s = FindSheet(name);
  if (s == nullptr) throw Error::SubscriptOutOfRange();
  return *s;
}

void Workbook::SaveAs(const std::string& path) { SaveAs(path, xlsx::SaveOptions{}); }

xlsx::SaveOutcome Workbook::SaveAs(const std::string& path, const xlsx::SaveOptions& options) {
  std::string p(path);
  // Both kinds of slash are accepted: out\may\a.xlsx is saved as out/may/a.xlsx.
  std::replace(p.begin(), p.end(), '\\', '/');
  // Saving works under the settings the application has now, which may differ from those at an
  // earlier Finish.
  book_->SetRegional(app_->Regional());
  return book_->Save(p, options);
}

// The pointer handed out shares ownership of the application, not of the worksheet alone, so a
// caller holding a sheet keeps everything behind it alive. When no shared_ptr owns the application
// there is nothing to share, and the workbook's own pointer is returned. A sheet of another
// workbook raises the subscript error.
std::shared_ptr<Worksheet> Workbook::Handle(Worksheet& sheet) {
  for (const auto& s : sheets_) {
    if (s.get() != &sheet) continue;
    if (std::shared_ptr<Application> owner = app_->weak_from_this().lock()) {
      return std::shared_ptr<Worksheet>(owner, s.get());
    }
    return s;
  }
  throw Error::SubscriptOutOfRange();
}

// Sets the active sheet and the active workbook together, and drops the active chart, which
// belonged to whatever was active before.
void Workbook::Activate(Worksheet& sheet) {
  active_ = &sheet;
  Application::State& st = *app_->state_;
  st.active_book = this;
  st.ClearActiveChart();
}

// ---- Worksheet -------------------------------------------------------------

Worksheet::Worksheet(Application* app, Workbook* book, xlsx::Sheet* sheet)
    : app_(app), book_(book), sheet_(sheet) {}

const std::string& Worksheet::Name() const { return sheet_->name(); }

// Zero-based position, found by a linear search on each call. Nothing is cached, so an insertion
// by Copy cannot leave a stale number behind.
int32_t Worksheet::Index() const {
  const auto& v = book_->sheets_;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i].get() == this) return static_cast<int32_t>(i);
  }
  throw Error::SubscriptOutOfRange();
}

void Worksheet::SetName(std::string_view name) {
  if (!IsValidSheetName(name)) Refuse(kInvalidName);
  Worksheet* other = book_->FindSheet(name);
  // Finding the sheet itself is no conflict, so a change of case alone, such as data to Data, goes
  // through.
  if (other != nullptr && other != this) Refuse(kNameTaken);
  if (name == Name()) return;
  // Name() returns a reference into the engine's sheet, so the old name is copied before the
  // rename; UnindexName needs it to find the old key.
  const std::string old_name = Name();
  book_->book_->RenameSheet(Index(), name);
  book_->UnindexName(old_name, *this);
  book_->IndexName(*this);
}

void Worksheet::Select() {
  if (!Visible()) Refuse("Select method of Worksheet class failed");
  book_->Activate(*this);
}

void Worksheet::Copy(Worksheet& before) {
  if (before.book_ != book_) Refuse("Copy method of Worksheet class failed");
  const std::string name =
      CopyName(Name(), [this](std::string_view n) { return book_->FindSheet(n) != nullptr; });
  // The copy takes the position of `before`, which moves one to the right: copying C before A in
  // A, B, C uses position 0 and gives copy, A, B, C.
  const int32_t at = before.Index();
  xlsx::Sheet& engine_copy = book_->book_->CopySheet(Index(), at, name);
  auto copy = std::make_shared<Worksheet>(app_, book_, &engine_copy);
  // The copy opens where the source was looking.
  copy->sel_row1_ = sel_row1_;
  copy->sel_col1_ = sel_col1_;
  copy->sel_row2_ = sel_row2_;
  copy->sel_col2_ = sel_col2_;
  copy->active_row_ = active_row_;
  copy->active_col_ = active_col_;
  // The reference is taken before the move below empties `copy`; the worksheet itself stays at the
  // same address.
  Worksheet& made = *copy;
  // Inserted at the position the engine used, because Index() is passed to the engine and both
  // lists must agree.
  book_->sheets_.insert(book_->sheets_.begin() + at, std::move(copy));
  book_->IndexName(made);
  // The copy is about to become active, so it is shown even if it came out hidden.
  if (engine_copy.hidden()) book_->book_->SetHidden(at, false);
  book_->Activate(made);
}

// The formulas of the sheet are computed as it is written out: under the
// application's settings, as the spreadsheet writes numbers into texts.
void Worksheet::Finish() {
  book_->book_->SetRegional(app_->Regional());
  book_->book_->FinishSheet(Index());
  Clipboard& clip = app_->state_->clip;
  // Tells the clipboard that its source sheet can no longer be read; the cells it has already
  // copied stay in place.
  if (clip.sheet == this) clip.sheet_finished = true;
}

bool Worksheet::Visible() const { return !sheet_->hidden(); }

void Worksheet::SetVisible(bool visible) {
  if (visible == Visible()) return;
  if (visible) {
    book_->book_->SetHidden(Index(), false);
    return;
  }
  auto& v = book_->sheets_;
  // Counted before hiding, so a count of 2 or more guarantees that another visible sheet remains
  // to take over.
  const auto visible_count = std::count_if(v.begin(), v.end(), [](const auto& s) { return s->Visible(); });
  if (visible_count <= 1) Refuse("A workbook must contain at least one visible worksheet.");
  const int32_t at = Index();
  book_->book_->SetHidden(at, true);
  if (book_->active_ != this) return;
  // The spreadsheet moves on to the next visible sheet, else the one before.
  Worksheet* next = nullptr;
  for (size_t i = static_cast<size_t>(at) + 1; i < v.size() && next == nullptr; ++i) {
    if (v[i]->Visible()) next = v[i].get();
  }
  // The decrement in the condition makes this start just left of the hidden sheet: from position 2
  // of five, the order tried is 3, 4, 1, 0.
  for (size_t i = static_cast<size_t>(at); i-- > 0 && next == nullptr;) {
    if (v[i]->Visible()) next = v[i].get();
  }
  // `next` cannot be null here, as the count above left at least one other visible sheet.
  book_->Activate(*next);
}

// ---- Page setup ------------------------------------------------------------

void Worksheet::SetPrintArea(std::string_view a1) {
  // The engine decides what is acceptable; its error is replaced by the message the spreadsheet
  // gives. The setters below follow the same pattern.
  try {
    book_->book_->SetPrintArea(Index(), a1);
  } catch (const Error&) {
    Refuse("Unable to set the PrintArea property of the PageSetup class");
  }
}

std::string Worksheet::PrintArea() const { return xlsx::WithoutSheetNames(book_->book_->PrintArea(Index())); }

void Worksheet::FitToPages(int32_t wide, int32_t tall) {
  try {
    book_->book_->SetFitToPage(Index(), wide, tall);
  } catch (const Error&) {
    // One message serves both arguments, whichever of them the engine rejected.
    Refuse("Unable to set the FitToPagesWide property of the PageSetup class");
  }
}

void Worksheet::SetZoom(int32_t percent) {
  try {
    book_->book_->SetPrintScale(Index(), percent);
  } catch (const Error&) {
    Refuse("Unable to set the Zoom property of the PageSetup class");
  }
}

void Worksheet::SetColumnPageBreaks(const std::vector<int32_t>& before_columns) {
  try {
    book_->book_->SetColumnBreaks(Index(), before_columns);
  } catch (const Error&) {
    Refuse("Unable to add a page break: the column is not on the sheet");
  }
}

void Worksheet::SetPrintTitles(const xlsx::PrintTitles& titles) {
  try {
    book_->book_->SetPrintTitles(Index(), titles);
  } catch (const Error&) {
    Refuse("Unable to set the PrintTitleRows property of the PageSetup class");
  }
}

xlsx::PageArea Worksheet::PrintablePage() const { return book_->book_->PrintablePage(Index()); }

}  // namespace brenlow::spreadsheet

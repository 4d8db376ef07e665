#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "brenlow/spreadsheet.h"
#include "state.h"

namespace brenlow::spreadsheet {
namespace {

// Above this many cells a copy is refused rather than held in memory.
constexpr int64_t kMaxClipboardCells = 1 << 20;

// Derives each distinct base style once per call: a block of cells mostly
// shares one or two styles.
class StyleDeriver {
 public:
  // Both references are kept, not copied, so the workbook and the change must outlive the deriver.
  StyleDeriver(xlsx::Workbook& book, const xlsx::StyleChange& change) : book_(book), change_(change) {}

  // A hit returns the remembered style; a miss derives it and stores the pair. A base that has
  // been pushed out of the memo is derived again when it next turns up.
  uint32_t For(uint32_t base) {
    for (size_t i = 0; i < used_; ++i) {
      if (memo_[i].first == base) return memo_[i].second;
    }
    const uint32_t derived = book_.DeriveStyle(base, change_);
    // The eight slots are filled in turn: the ninth distinct base overwrites the first one stored.
    // used_ stops at 8 and keeps the search away from slots not yet filled.
    memo_[next_] = {base, derived};
    next_ = (next_ + 1) % memo_.size();
    if (used_ < memo_.size()) ++used_;
    return derived;
  }

 private:
  xlsx::Workbook& book_;
  const xlsx::StyleChange& change_;
  std::array<std::pair<uint32_t, uint32_t>, 8> memo_{};
  size_t used_ = 0, next_ = 0;
};

// A number format that shows dates or times: d, m, y, h or s outside quoted
// texts, escapes and [colour] or [condition] sections.
bool IsDateFormat(std::string_view code) {
  bool quoted = false;
  int bracket = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (quoted) {
      quoted = c != '"';
      continue;
    }
    // The character after a backslash, an underscore or an asterisk is a literal, a width or a
    // fill character, so it is skipped with it: the d in "0\d" makes no date.
    if (c == '"') quoted = true;
    else if (c == '\\' || c == '_' || c == '*') ++i;
    else if (c == '[') ++bracket;
    else if (c == ']' && bracket > 0) --bracket;
    else if (bracket == 0) {
      // Setting bit 0x20 turns an ASCII capital into its small letter, so "M/D/YYYY" is recognised
      // as "m/d/yyyy" is.
      switch (c | 0x20) {
        case 'd': case 'm': case 'y': case 'h': case 's': return true;
        default: break;
      }
    }
  }
  return false;
}

// Quotes closed and parentheses balanced: the spreadsheet refuses the rest
// as a formula with an error.
bool FormulaIsWellFormed(std::string_view f) {
  int depth = 0;
  char quote = 0;
  for (const char c : f) {
    if (quote != 0) {
      // A doubled quote inside a text closes it and opens it again at once, so the state after the
      // pair is right without a special case.
      if (c == quote) quote = 0;
      continue;
    }
    // Going below zero fails at once, since a count at the end alone would accept ")(".
    if (c == '"' || c == '\'') quote = c;
    else if (c == '(') ++depth;
    else if (c == ')' && --depth < 0) return false;
  }
  return quote == 0 && depth == 0;
}

xlsx::HorizontalAlignment HorizontalFrom(int32_t a) {
  switch (a) {
    case kGeneral: return xlsx::HorizontalAlignment::kGeneral;
    case kLeft: return xlsx::HorizontalAlignment::kLeft;
    case kCenter: return xlsx::HorizontalAlignment::kCenter;
    case kRight: return xlsx::HorizontalAlignment::kRight;
    case 5: return xlsx::HorizontalAlignment::kFill;
    case -4130: return xlsx::HorizontalAlignment::kJustify;
    case 7: return xlsx::HorizontalAlignment::kCenterContinuous;
    case -4117: return xlsx::HorizontalAlignment::kDistributed;
    default: break;
  }
  // Refuse never returns, so no value is needed after it.
  Refuse("Unable to set the HorizontalAlignment property of the Range class");
}

xlsx::VerticalAlignment VerticalFrom(int32_t a) {
  switch (a) {
    case kTop: return xlsx::VerticalAlignment::kTop;
    case kCenter: return xlsx::VerticalAlignment::kCenter;
    case kBottom: return xlsx::VerticalAlignment::kBottom;
    case -4130: return xlsx::VerticalAlignment::kJustify;
    case -4117: return xlsx::VerticalAlignment::kDistributed;
    default: break;
  }
  Refuse("Unable to set the VerticalAlignment property of the Range class");
}

}  // namespace

// The corners are inclusive and must come in order, row1 <= row2 and col1 <= col2, because the
// loops over the block only count upward.
Range::Range(Application* app, Worksheet* sheet, int32_t row1, int32_t col1, int32_t row2, int32_t col2)
    : app_(app), sheet_(sheet), row1_(row1), col1_(col1), row2_(row2), col2_(col2) {}

// Reads the first cell only, whatever the size of the block: a range over A1:C3 gives the value of
// A1.
Value Range::GetValue() const {
  xlsx::Sheet& s = sheet_->Engine();
  const xlsx::CellValue c = s.GetCell(row1_, col1_);
  switch (c.type) {
    case xlsx::CellType::kEmpty: return Value();
    case xlsx::CellType::kNumber: {
      const std::string& code =
          sheet_->Parent().Engine().GetStyleInfo(s.GetStyle(row1_, col1_)).number_format;
      // The cell holds a plain number either way; its format decides. 45000 under "m/d/yyyy" comes
      // back as a date, under "0.00" as 45000.
      if (IsDateFormat(code)) return Value(DateTime::FromSerial(c.number));
      return Value(c.number);
    }
    // True reads as -1, the number Visual Basic gives it.
    case xlsx::CellType::kBoolean: return Value(c.boolean ? -1 : 0);
    // The engine's formula text has no equals sign, as SetFormulaR1C1 strips it before storing.
    // The caller gets the formula, not its result.
    case xlsx::CellType::kFormula: return Value("=" + c.text);
    case xlsx::CellType::kText:
    case xlsx::CellType::kError: return Value(c.text);
  }
  return Value();
}

namespace {

// A date cell shows through its format; a General cell gets a date format,
// with the time when the date has one.
void WriteDate(Worksheet& sheet, int32_t row, int32_t col, const DateTime& d) {
  xlsx::Sheet& s = sheet.Engine();
  s.SetNumber(row, col, d.ToSerial());
  xlsx::Workbook& book = sheet.Parent().Engine();
  const uint32_t style = s.GetStyle(row, col);
  // Id 0 is the General format. Any other format stays, even one that shows no dates: a "0.00"
  // cell then shows the serial number, and GetValue returns it as a number.
  if (book.GetStyleInfo(style).number_format_id != 0) return;
  xlsx::StyleChange change;
  const bool has_time = d.hour != 0 || d.minute != 0 || d.second != 0 || d.microsecond != 0;
  change.number_format = has_time ? "m/d/yyyy h:mm" : "m/d/yyyy";
  s.SetStyle(row, col, book.DeriveStyle(style, change));
}

// Text is stored as it is, without looking for numbers or an equals sign in it; SetFormulaR1C1
// does that before it calls SetValue.
void WriteValue(Worksheet& sheet, int32_t row, int32_t col, const Value& v) {
  xlsx::Sheet& s = sheet.Engine();
  switch (v.type()) {
    case Value::Type::kNull: s.ClearCell(row, col); return;
    case Value::Type::kInteger:
    case Value::Type::kDouble: s.SetNumber(row, col, v.number()); return;
    case Value::Type::kText:
      // An empty text leaves the cell empty, as the spreadsheet stores it.
      if (v.text().empty()) {
        s.ClearCell(row, col);
      } else {
        s.SetText(row, col, v.text());
      }
      return;
    case Value::Type::kDateTime: WriteDate(sheet, row, col, v.datetime()); return;
  }
}

}  // namespace

void Range::SetValue(const Value& v) {
  for (int32_t r = row1_; r <= row2_; ++r) {
    for (int32_t c = col1_; c <= col2_; ++c) WriteValue(*sheet_, r, c, v);
  }
}

// Takes a value as if typed into each cell: a text starting with "=" becomes a formula, a numeric
// text a number, and the rest goes to SetValue unchanged.
void Range::SetFormulaR1C1(const Value& v) {
  if (!v.is_text()) {
    SetValue(v);
    return;
  }
  const std::string& text = v.text();
  Application::State& st = *app_->state_;
  if (!text.empty() && text.front() == '=') {
    const std::string_view body = std::string_view(text).substr(1);
    // Checked before the loop, so a malformed formula is refused with no cell changed. A lone "="
    // is refused too.
    if (body.empty() || !FormulaIsWellFormed(body)) Refuse(kObjectError);
    for (int32_t r = row1_; r <= row2_; ++r) {
      for (int32_t c = col1_; c <= col2_; ++c) {
        // The conversion is repeated for each cell because relative references depend on where
        // they stand: R[-1]C is B4 in cell B5 but C4 in cell C5.
        if (!xlsx::R1C1ToA1(body, r, c, st.scratch)) Refuse(kObjectError);
        sheet_->Engine().SetFormula(r, c, st.scratch);
      }
    }
    return;
  }
  double number = 0;
  // The text is read under the regional settings: with a decimal comma, "1,5" is stored as the
  // number 1.5.
  if (ReadNumericText(text, st.regional, number)) {
    SetValue(Value(number));
  } else {
    SetValue(v);
  }
}

void Range::Select() {
  Application::State& st = *app_->state_;
  // Both must hold: the workbook is the application's active one, and the sheet is the active one
  // in that workbook.
  if (st.active_book != &sheet_->Parent() || &sheet_->Parent().ActiveSheet() != sheet_) {
    Refuse("Select method of Range class failed");
  }
  sheet_->sel_row1_ = row1_;
  sheet_->sel_col1_ = col1_;
  sheet_->sel_row2_ = row2_;
  sheet_->sel_col2_ = col2_;
  sheet_->active_row_ = row1_;
  sheet_->active_col_ = col1_;
  st.ClearActiveChart();
}

std::string Range::Address() const { return AbsoluteAddress(Area{row1_, col1_, row2_, col2_}); }

double Range::Width() const {
  double width = 0;
  for (int32_t c = col1_; c <= col2_; ++c) width += sheet_->Engine().ColumnWidth(c);
  return width;
}

void Range::SetColumnWidthsFrom(const Range& source) {
  if (source.sheet_ != sheet_) Refuse("PasteSpecial method of Range class failed");
  sheet_->Engine().CopyColumnWidths(source.col1_, source.col2_, col1_, col2_);
}

double Range::Height() const {
  double height = 0;
  for (int32_t r = row1_; r <= row2_; ++r) height += sheet_->Engine().RowHeight(r);
  return height;
}

namespace {

void ApplyStyle(Worksheet& sheet, int32_t row1, int32_t col1, int32_t row2, int32_t col2,
                const xlsx::StyleChange& change) {
  xlsx::Sheet& s = sheet.Engine();
  StyleDeriver derive(sheet.Parent().Engine(), change);
  for (int32_t r = row1; r <= row2; ++r) {
    // Each cell's own style is the base, so cells that differed before keep their other
    // attributes: a bold cell given a colour stays bold.
    for (int32_t c = col1; c <= col2; ++c) s.SetStyle(r, c, derive.For(s.GetStyle(r, c)));
  }
}

}  // namespace

void Range::SetHorizontalAlignment(int32_t alignment) {
  xlsx::StyleChange change;
  // An unknown value throws here, before ApplyStyle has touched a cell.
  change.horizontal = HorizontalFrom(alignment);
  ApplyStyle(*sheet_, row1_, col1_, row2_, col2_, change);
}

void Range::SetVerticalAlignment(int32_t alignment) {
  xlsx::StyleChange change;
  change.vertical = VerticalFrom(alignment);
  ApplyStyle(*sheet_, row1_, col1_, row2_, col2_, change);
}

void Range::SetNumberFormat(std::string_view format) {
  if (format.empty()) Refuse("Unable to set the NumberFormat property of the Range class");
  xlsx::StyleChange change;
  change.number_format = std::string(format);
  ApplyStyle(*sheet_, row1_, col1_, row2_, col2_, change);
}

void Range::SetFontColor(int32_t color) {
  xlsx::StyleChange change;
  // The top byte is the alpha, set to opaque. Colour 255, red in the 0x00BBGGRR order, becomes
  // 0xFFFF0000.
  change.font_rgb = 0xFF000000u | RgbOfColor(color);
  ApplyStyle(*sheet_, row1_, col1_, row2_, col2_, change);
}

void Range::SetFontBold(bool bold) {
  xlsx::StyleChange change;
  change.font_bold = bold;
  ApplyStyle(*sheet_, row1_, col1_, row2_, col2_, change);
}

void Range::SetFontTintAndShade(double tint) {
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // too.
  if (!(tint >= -1 && tint <= 1)) Refuse("Unable to set the TintAndShade property of the Font class");
  xlsx::StyleChange change;
  change.font_tint = tint;
  ApplyStyle(*sheet_, row1_, col1_, row2_, col2_, change);
}

void Range::SetMergeCells(bool merge) {
  const xlsx::CellRange block{row1_, col1_, row2_, col2_};
  if (!merge) {
    sheet_->Engine().RemoveMerges(block);
    return;
  }
  // A merge needs at least two cells, so asking for one on a single cell does nothing.
  if (row1_ == row2_ && col1_ == col2_) return;
  sheet_->Engine().AddMerge(block);
}

void Range::Copy() {
  const int64_t cells = static_cast<int64_t>(row2_ - row1_ + 1) * (col2_ - col1_ + 1);
  if (cells > kMaxClipboardCells) Refuse("The copy area is too large to copy.");
  Clipboard& clip = app_->state_->clip;
  clip.full = false;
  clip.cells.clear();
  clip.merges.clear();
  clip.book = &sheet_->Parent();
  clip.sheet = sheet_;
  clip.sheet_finished = false;
  clip.area = Area{row1_, col1_, row2_, col2_};
  clip.cells.reserve(static_cast<size_t>(cells));
  xlsx::Sheet& s = sheet_->Engine();
  for (int32_t r = row1_; r <= row2_; ++r) {
    for (int32_t c = col1_; c <= col2_; ++c) clip.cells.push_back(ClipCell{s.GetCell(r, c), s.GetStyle(r, c)});
  }
  for (const xlsx::CellRange& m : s.Merges()) {
    if (m.row1 >= row1_ && m.row2 <= row2_ && m.col1 >= col1_ && m.col2 <= col2_) clip.merges.push_back(m);
  }
  clip.full = true;
}

namespace {

bool IsRows(const xlsx::Insertion& ins) { return ins.axis == xlsx::Insertion::Axis::kRows; }

// A block of the sheet moved by the insertion; pushed off the sheet, it
// stands at the sheet's edge.
void Follow(const xlsx::Insertion& ins, int32_t& row1, int32_t& col1, int32_t& row2, int32_t& col2) {
  xlsx::CellRange r{row1, col1, row2, col2};
  if (!xlsx::MoveRange(ins, &r)) {
    // Only the axis of the insertion is set to the edge; the position on the other axis does not
    // change.
    if (IsRows(ins)) {
      r.row1 = r.row2 = kMaxRows;
    } else {
      r.col1 = r.col2 = kMaxColumns;
    }
  }
  row1 = r.row1;
  col1 = r.col1;
  row2 = r.row2;
  col2 = r.col2;
}

// Whether the insertion falls inside the block, parting its cells.
bool Splits(const xlsx::Insertion& ins, const Area& a) {
  const int32_t first = IsRows(ins) ? a.row1 : a.col1, last = IsRows(ins) ? a.row2 : a.col2;
  // Inserting before the first row moves the block whole, so it is no split. For rows 3 to 5,
  // inserting before 4 or 5 parts them; before 3 or 6 does not.
  return first < ins.before && ins.before <= last;
}

}  // namespace

// Inserts as many rows as the range has, above its first one: a range over rows 5 to 7 puts three
// new rows before row 5.
void Range::InsertRows() { Insert({xlsx::Insertion::Axis::kRows, row1_, row2_ - row1_ + 1}); }

void Range::InsertColumns() { Insert({xlsx::Insertion::Axis::kColumns, col1_, col2_ - col1_ + 1}); }

void Range::Insert(const xlsx::Insertion& ins) {
  xlsx::Workbook& book = sheet_->Parent().Engine();
  if (IsRows(ins)) {
    book.InsertRows(sheet_->Index(), ins.before, ins.count);
  } else {
    book.InsertColumns(sheet_->Index(), ins.before, ins.count);
  }
  Worksheet& s = *sheet_;
  Follow(ins, s.sel_row1_, s.sel_col1_, s.sel_row2_, s.sel_col2_);
  Follow(ins, s.active_row_, s.active_col_, s.active_row_, s.active_col_);

  Clipboard& clip = app_->state_->clip;
  if (!clip.full || clip.book != &s.Parent()) return;
  Area a = clip.area;
  if (clip.sheet == &s) {
    xlsx::CellRange r{a.row1, a.col1, a.row2, a.col2};
    const bool moved_whole = !Splits(ins, a) && xlsx::MoveRange(ins, &r) &&
                             r.row2 - r.row1 == a.row2 - a.row1 && r.col2 - r.col1 == a.col2 - a.col1;
    if (!moved_whole) {
      clip.full = false;
      return;
    }
    a = Area{r.row1, r.col1, r.row2, r.col2};
  } else if (clip.sheet_finished) {
    // The engine refuses rows or columns in a sheet that a finished sheet
    // may refer to, so the block of one refers to none of the cells moved.
    return;
  }
  // Formulas of the block, here or on another sheet, may refer to the cells
  // that moved.
  Range(app_, clip.sheet, a.row1, a.col1, a.row2, a.col2).Copy();
}

namespace {

void PasteBlock(xlsx::Sheet& s, const Clipboard& clip, int32_t top, int32_t left) {
  const Area& a = clip.area;
  // The distance from the copied block to this place. From B2 to D5 it is 3 rows and 2 columns, so
  // a relative A1 in a formula becomes C4.
  const int32_t drow = top - a.row1, dcol = left - a.col1;
  const int32_t cols = a.Columns();
  size_t k = 0;
  for (int32_t i = 0; i < a.Rows(); ++i) {
    for (int32_t j = 0; j < cols; ++j, ++k) {
      const ClipCell& cell = clip.cells[k];
      const int32_t r = top + i, c = left + j;
      if (cell.value.type == xlsx::CellType::kFormula) {
        s.SetFormula(r, c, xlsx::ShiftFormula(cell.value.text, drow, dcol));
      } else {
        s.SetCell(r, c, cell.value);
      }
      // The index can be used directly because Paste accepts only blocks from the same workbook.
      s.SetStyle(r, c, cell.style);
    }
  }
  // Taken by value, so shifting a merge leaves the clipboard's own positions intact for the next
  // repetition or paste.
  for (xlsx::CellRange m : clip.merges) {
    m.row1 += drow;
    m.row2 += drow;
    m.col1 += dcol;
    m.col2 += dcol;
    s.AddMerge(m);
  }
}

}  // namespace

void Worksheet::Paste() {
  Application::State& st = *app_->state_;
  if (st.active_book != book_ || book_->active_ != this || !st.clip.full) {
    Refuse("Paste method of Worksheet class failed");
  }
  const Clipboard& clip = st.clip;
  if (clip.book != book_) {
    Refuse("Paste method of Worksheet class failed: the cells were copied from another workbook, whose cell "
           "styles this workbook does not have");
  }
  const int32_t rows = clip.area.Rows(), cols = clip.area.Columns();
  Area target{sel_row1_, sel_col1_, sel_row2_, sel_col2_};
  // A selection that is a multiple of the copied block takes it repeated;
  // any other takes it once at its first cell.
  if (target.Rows() % rows != 0 || target.Columns() % cols != 0) {
    // Copying B58:C58 onto B58:AO58 fills 40 columns with 20 repetitions; onto a selection of 3
    // columns it is pasted once, over the first two.
    target.row2 = target.row1 + rows - 1;
    target.col2 = target.col1 + cols - 1;
    // The enlarged target may run past the last row or column, which is refused before any cell is
    // written.
    if (!InSheet(target.row2, target.col2)) Refuse("Paste method of Worksheet class failed");
  }
  for (int32_t top = target.row1; top <= target.row2; top += rows) {
    for (int32_t left = target.col1; left <= target.col2; left += cols) PasteBlock(*sheet_, clip, top, left);
  }
  // The selection becomes the pasted area: a single selected cell that received a 2 by 2 block
  // ends as a 2 by 2 selection.
  sel_row1_ = target.row1;
  sel_col1_ = target.col1;
  sel_row2_ = target.row2;
  sel_col2_ = target.col2;
  active_row_ = target.row1;
  active_col_ = target.col1;
  st.ClearActiveChart();
}

}  // namespace brenlow::spreadsheet

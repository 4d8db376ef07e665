// References inside formulas that move with the cells: relative parts of an
// A1 formula shifted (shared formulas, pasted cells), references moved by
// inserted rows and columns, and R1C1 formulas turned into A1 ones relative
// to the cell they are written to.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brenlow/xlsx.h"
#include "cell_refs.h"
#include "formula_lexer.h"
#include "insertion.h"
#include "shared_shift.h"

namespace brenlow::xlsx {
namespace {

// A mover says which references it moves and moves their parts:
//   bool Applies(std::string_view sheet_token)  // "" when unqualified
//   bool Move(A1Part& part, bool column, bool range_end)  // false: off the sheet
// `range_end` marks the second end of a range ("B9" of "A1:B9", "7" of "5:7").

template <typename Mover>
bool MoveCellParts(std::string_view cell, Mover& mover, bool range_end, A1Part& col, A1Part& row) {
  size_t i = 0;
  ReadA1Column(cell, i, col);
  ReadA1Row(cell, i, row);
  return mover.Move(col, true, range_end) && mover.Move(row, false, range_end);
}

void AppendCell(std::string& out, const A1Part& col, const A1Part& row) {
  AppendA1Part(out, col, true);
  AppendA1Part(out, row, false);
}

// A kCell token moved; "#REF!" when it leaves the sheet.
template <typename Mover>
void AppendMovedCell(std::string& out, std::string_view cell, Mover& mover) {
  A1Part col, row;
  if (!MoveCellParts(cell, mover, false, col, row)) {
    out.append("#REF!");
    return;
  }
  AppendCell(out, col, row);
}

// Two kCell tokens joined by ":" moved as one range: it is "#REF!" as a
// whole when either end leaves the sheet.
template <typename Mover>
void AppendMovedRange(std::string& out, std::string_view first, std::string_view last, Mover& mover) {
  A1Part col1, row1, col2, row2;
  if (!MoveCellParts(first, mover, false, col1, row1) || !MoveCellParts(last, mover, true, col2, row2)) {
    out.append("#REF!");
    return;
  }
  AppendCell(out, col1, row1);
  out.push_back(':');
  AppendCell(out, col2, row2);
}

// A kRows ("5:7") or kColumns ("A:C") token moved.
template <typename Mover>
void AppendMovedSpan(std::string& out, std::string_view span, Mover& mover, bool column) {
  auto read = column ? ReadA1Column : ReadA1Row;
  A1Part first, last;
  size_t i = 0;
  read(span, i, first);
  read(span, ++i, last);  // past the ":"
  if (!mover.Move(first, column, false) || !mover.Move(last, column, true)) {
    out.append("#REF!");
    return;
  }
  AppendA1Part(out, first, column);
  out.push_back(':');
  AppendA1Part(out, last, column);
}

// Whether the cell just read begins a range: ":" and a cell come next. The
// lexer is a copy, so nothing is consumed.
bool RangeFollows(FormulaLexer lexer, Token* last) {
  Token colon;
  return lexer.Next(&colon) && colon.kind == TokenKind::kOther && colon.text == ":" && lexer.Next(last) &&
         last->kind == TokenKind::kCell;
}

// The A1 formula with the references `mover` applies to moved; the rest of
// the text is kept as it is.
template <typename Mover>
std::string MoveReferences(std::string_view s, Mover& mover) {
  std::string out;
  out.reserve(s.size() + 8);
  FormulaLexer lexer(s, RefStyle::kA1);
  std::string_view sheet;  // the kSheet token in front of the current token
  for (Token t; lexer.Next(&t);) {
    const std::string_view qualifier = sheet;
    sheet = t.kind == TokenKind::kSheet ? t.text : std::string_view();
    const bool reference =
        t.kind == TokenKind::kCell || t.kind == TokenKind::kRows || t.kind == TokenKind::kColumns;
    if (!reference) {
      out.append(t.text);
      continue;
    }
    // The last cell of "Notes!A1:B2" is Notes' too.
    const bool applies = mover.Applies(qualifier);
    Token last;
    if (t.kind == TokenKind::kCell && RangeFollows(lexer, &last)) {
      if (applies) {
        AppendMovedRange(out, t.text, last.text, mover);
      } else {
        out.append(t.text).append(":").append(last.text);
      }
      lexer.Next(&last);  // past the ":" and the range's last cell
      lexer.Next(&last);
    } else if (!applies) {
      out.append(t.text);
    } else if (t.kind == TokenKind::kCell) {
      AppendMovedCell(out, t.text, mover);
    } else {
      AppendMovedSpan(out, t.text, mover, t.kind == TokenKind::kColumns);
    }
  }
  return out;
}

// Relative parts shifted by (drow, dcol), absolute ones kept.
struct RelativeShift {
  int32_t drow, dcol;
  bool Applies(std::string_view) const { return true; }
  bool Move(A1Part& p, bool column, bool) const {
    if (p.absolute) return true;
    const int64_t v = static_cast<int64_t>(p.value) + (column ? dcol : drow);
    if (v < 1 || v > (column ? kMaxColumns : kMaxRows)) return false;
    p.value = static_cast<int32_t>(v);
    return true;
  }
};

// References to one sheet moved by an insertion, absolute or relative.
struct InsertionShift {
  const Insertion& ins;
  std::string_view sheet_folded;
  bool on_sheet;
  bool Applies(std::string_view sheet) const {
    if (sheet.empty()) return on_sheet;
    const SheetNames names = SheetNamesOf(sheet);
    return !names.external && !names.three_d && FoldName(names.first) == sheet_folded;
  }
  bool Move(A1Part& p, bool column, bool range_end) const {
    if (column != (ins.axis == Insertion::Axis::kColumns)) return true;
    const int64_t v = MovedIndex(ins, p.value);
    if (v > LastIndex(ins) && !range_end) return false;
    p.value = static_cast<int32_t>(std::min<int64_t>(v, LastIndex(ins)));
    return true;
  }
};

// Records the relative parts that ShiftFormula would move, moving none.
struct ShiftedParts {
  std::vector<int32_t> rows, cols;
  bool Applies(std::string_view) const { return true; }
  bool Move(const A1Part& p, bool column, bool) {
    if (!p.absolute) (column ? cols : rows).push_back(p.value);
    return true;
  }
};

// Records the relative parts on the insertion's axis of the references it
// would move, moving none. Absolute parts move alike in a member and its
// group, so they never part the two.
struct InsertedParts {
  const InsertionShift& shift;
  std::vector<int32_t> parts;
  bool Applies(std::string_view sheet) const { return shift.Applies(sheet); }
  bool Move(const A1Part& p, bool column, bool) {
    if (!p.absolute && column == (shift.ins.axis == Insertion::Axis::kColumns)) parts.push_back(p.value);
    return true;
  }
};

// The characters of a row number, and of a column's letters.
constexpr int32_t kPowersOfTen[] = {10, 100, 1000, 10000, 100000, 1000000};
constexpr int32_t kLetterSteps[] = {27, 703};  // AA, AAA

// The sum over `sorted` of the characters of v + d: one each, and one more
// for every step each reaches.
template <size_t N>
size_t ShiftedCharacters(const std::vector<int32_t>& sorted, int32_t d, const int32_t (&steps)[N]) {
  size_t n = sorted.size();
  for (int32_t step : steps) {
    n += static_cast<size_t>(sorted.end() - std::lower_bound(sorted.begin(), sorted.end(), int64_t{step} - d));
  }
  return n;
}

bool AppendResolved(std::string& out, const R1C1Part& p, int32_t base, bool column) {
  A1Part a;
  if (!ResolveR1C1Part(p, base, column ? kMaxColumns : kMaxRows, a)) return false;
  AppendA1Part(out, a, column);
  return true;
}

// A kR1C1 token in A1 form for the cell (row, col); false off the sheet.
bool AppendR1C1AsA1(std::string& out, std::string_view ref, int32_t row, int32_t col) {
  R1C1Ref first;
  size_t i = 0;
  ReadR1C1Ref(ref, i, first);
  if (!first.RowOnly() && !first.ColumnOnly()) {
    return AppendResolved(out, first.col, col, true) && AppendResolved(out, first.row, row, false);
  }
  // A whole row or column: "R2" alone is "$2:$2", "R2:R[1]" one span.
  R1C1Ref last = first;
  if (i < ref.size()) ReadR1C1Ref(ref, ++i, last);  // past the ":"
  const bool column = first.ColumnOnly();
  const int32_t base = column ? col : row;
  if (!AppendResolved(out, column ? first.col : first.row, base, column)) return false;
  out.push_back(':');
  return AppendResolved(out, column ? last.col : last.row, base, column);
}

}  // namespace

bool R1C1ToA1(std::string_view s, int32_t row, int32_t col, std::string& out) {
  out.clear();
  out.reserve(s.size() + 8);
  FormulaLexer lexer(s, RefStyle::kR1C1);
  for (Token t; lexer.Next(&t);) {
    if (t.kind != TokenKind::kR1C1) {
      out.append(t.text);
    } else if (!AppendR1C1AsA1(out, t.text, row, col)) {
      return false;
    }
  }
  return true;
}

ShiftProfile::ShiftProfile(std::string_view formula) {
  ShiftedParts parts;
  size_ = MoveReferences(formula, parts).size();
  rows_ = std::move(parts.rows);
  cols_ = std::move(parts.cols);
  std::sort(rows_.begin(), rows_.end());
  std::sort(cols_.begin(), cols_.end());
  row_digits_ = ShiftedCharacters(rows_, 0, kPowersOfTen);
  col_letters_ = ShiftedCharacters(cols_, 0, kLetterSteps);
}

bool ShiftProfile::LeavesSheet(int32_t drow, int32_t dcol) const {
  auto leaves = [](const std::vector<int32_t>& v, int64_t d, int32_t last) {
    return !v.empty() && (v.front() + d < 1 || v.back() + d > last);
  };
  return leaves(rows_, drow, kMaxRows) || leaves(cols_, dcol, kMaxColumns);
}

size_t ShiftProfile::ShiftedSize(int32_t drow, int32_t dcol) const {
  return size_ - row_digits_ - col_letters_ + ShiftedCharacters(rows_, drow, kPowersOfTen) +
         ShiftedCharacters(cols_, dcol, kLetterSteps);
}

std::vector<int32_t> RelativePartsMoved(std::string_view formula, const Insertion& ins, std::string_view sheet_folded,
                                        bool on_sheet) {
  InsertionShift shift{ins, sheet_folded, on_sheet};
  InsertedParts parts{shift, {}};
  MoveReferences(formula, parts);
  std::sort(parts.parts.begin(), parts.parts.end());
  return std::move(parts.parts);
}

// A relative part v of the group is v + d in a member d further along the
// axis. The insertion adds its count to every part and place at or past its
// point, so the member keeps the group's formula when, for every v,
//   [v >= b] + [member >= b] - [master >= b] == [v + d >= b]
// (the places move only on the insertion's own sheet).
bool StaysInGroup(const std::vector<int32_t>& parts, const Insertion& ins, bool on_sheet, int32_t master,
                  int32_t member) {
  if (parts.empty()) return true;
  const int64_t d = int64_t{member} - master, b = ins.before;
  // At the sheet's edge a part stops there or becomes #REF!: the texts tell.
  if (parts.front() + std::min<int64_t>(d, 0) < 1 ||
      parts.back() + std::max<int64_t>(d, 0) + ins.count > LastIndex(ins)) {
    return false;
  }
  const int moved = on_sheet ? int{member >= b} - int{master >= b} : 0;
  if (moved == 1) return parts.front() >= b - d && parts.back() < b;   // every v before b, every v + d past it
  if (moved == -1) return parts.front() >= b && parts.back() < b - d;  // every v past b, every v + d before it
  // No v may lie between b and b - d: it would move in one of the two alone.
  const int64_t lo = std::min(b, b - d), hi = std::max(b, b - d);
  auto it = std::lower_bound(parts.begin(), parts.end(), lo);
  return it == parts.end() || *it >= hi;
}

std::string ShiftFormula(std::string_view s, int32_t drow, int32_t dcol) {
  RelativeShift shift{drow, dcol};
  return MoveReferences(s, shift);
}

int32_t LastIndex(const Insertion& ins) { return ins.axis == Insertion::Axis::kRows ? kMaxRows : kMaxColumns; }

int64_t MovedIndex(const Insertion& ins, int32_t v) { return v >= ins.before ? int64_t{v} + ins.count : v; }

bool MoveRange(const Insertion& ins, CellRange* range) {
  const bool rows = ins.axis == Insertion::Axis::kRows;
  const int64_t first = MovedIndex(ins, rows ? range->row1 : range->col1);
  const int64_t last = MovedIndex(ins, rows ? range->row2 : range->col2);
  if (first > LastIndex(ins)) return false;
  const int32_t end = static_cast<int32_t>(std::min<int64_t>(last, LastIndex(ins)));
  if (rows) {
    range->row1 = static_cast<int32_t>(first);
    range->row2 = end;
  } else {
    range->col1 = static_cast<int32_t>(first);
    range->col2 = end;
  }
  return true;
}

bool MoveFormulaRefs(std::string_view formula, const Insertion& ins, std::string_view sheet_folded, bool on_sheet,
                     std::string* out) {
  if (!on_sheet && formula.find('!') == std::string_view::npos) return false;
  InsertionShift shift{ins, sheet_folded, on_sheet};
  std::string moved = MoveReferences(formula, shift);
  if (moved == formula) return false;
  *out = std::move(moved);
  return true;
}

}  // namespace brenlow::xlsx

// References inside formulas that move with the cell: relative parts of an
// A1 formula shifted (shared formulas, pasted cells) and R1C1 formulas turned
// into A1 ones relative to the cell they are written to.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brenlow/xlsx.h"
#include "cell_refs.h"
#include "formula_lexer.h"

namespace brenlow::xlsx {
namespace {

bool Shift(A1Part& p, int32_t delta, int32_t last) {
  if (p.absolute) return true;
  const int64_t v = static_cast<int64_t>(p.value) + delta;
  if (v < 1 || v > last) return false;
  p.value = static_cast<int32_t>(v);
  return true;
}

// A kCell token moved by (drow, dcol).
void AppendShiftedCell(std::string& out, std::string_view cell, int32_t drow, int32_t dcol) {
  A1Part col, row;
  size_t i = 0;
  ReadA1Column(cell, i, col);
  ReadA1Row(cell, i, row);
  if (!Shift(col, dcol, kMaxColumns) || !Shift(row, drow, kMaxRows)) {
    out.append("#REF!");
    return;
  }
  AppendA1Part(out, col, true);
  AppendA1Part(out, row, false);
}

// A kRows ("5:7") or kColumns ("A:C") token moved by `delta`.
void AppendShiftedSpan(std::string& out, std::string_view span, int32_t delta, bool column) {
  const int32_t limit = column ? kMaxColumns : kMaxRows;
  auto read = column ? ReadA1Column : ReadA1Row;
  A1Part first, last;
  size_t i = 0;
  read(span, i, first);
  read(span, ++i, last);  // past the ":"
  if (!Shift(first, delta, limit) || !Shift(last, delta, limit)) {
    out.append("#REF!");
    return;
  }
  AppendA1Part(out, first, column);
  out.push_back(':');
  AppendA1Part(out, last, column);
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

std::string ShiftFormula(std::string_view s, int32_t drow, int32_t dcol) {
  std::string out;
  out.reserve(s.size() + 8);
  FormulaLexer lexer(s, RefStyle::kA1);
  for (Token t; lexer.Next(&t);) {
    switch (t.kind) {
      case TokenKind::kCell: AppendShiftedCell(out, t.text, drow, dcol); break;
      case TokenKind::kRows: AppendShiftedSpan(out, t.text, drow, false); break;
      case TokenKind::kColumns: AppendShiftedSpan(out, t.text, dcol, true); break;
      default: out.append(t.text); break;
    }
  }
  return out;
}

}  // namespace brenlow::xlsx

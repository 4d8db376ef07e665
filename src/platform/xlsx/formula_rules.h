// The spreadsheet's rules for values inside the evaluator (formula_eval.h):
// how numbers compare, add and turn into text, how cells and texts compare,
// and the functions the evaluator knows. Shared by the sheet evaluator
// (formula_eval.cpp) and the functions (formula_functions.cpp).
#ifndef BRENLOW_PLATFORM_XLSX_FORMULA_RULES_H_
#define BRENLOW_PLATFORM_XLSX_FORMULA_RULES_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brenlow/regional.h"
#include "brenlow/xlsx.h"
#include "formula_eval.h"
#include "formula_tree.h"
#include "internal.h"

namespace brenlow::xlsx {

// Raised inside an evaluation that must not give a result: `reason` in
// words, or empty when the cause was a cell read that has none (already
// told where it arose).
struct NotComputed {
  std::string reason;
};

// Equal within the spreadsheet's 15 significant digits (about 2^-48
// relative); distinct whole numbers never are.
bool ApproxEqual(double a, double b);
// a + b and a - b, made 0 when the operands cancel within that precision.
double ApproxAdd(double a, double b);
double ApproxSub(double a, double b);

// The cells a function reads: any cell's value, and the cells of a block
// that hold something, row by row. Values of formula cells are their
// results; a cell without one raises NotComputed.
class CellSource {
 public:
  CellSource(const SheetData& s, const SheetFormulas& f, const SheetResults& results)
      : s_(s), f_(f), results_(results) {}

  FormulaValue At(int32_t row, int32_t col) const;

  // visit(row, col, value) for each cell of `range` that holds something.
  template <typename Visit>
  void ForEachFilled(const CellRange& range, Visit&& visit) const {
    auto row = std::lower_bound(s_.rows.begin(), s_.rows.end(), range.row1,
                                [](const Row& a, int32_t v) { return a.r < v; });
    for (; row != s_.rows.end() && row->r <= range.row2; ++row) {
      auto cell = std::lower_bound(row->cells.begin(), row->cells.end(), range.col1,
                                   [](const Cell& a, int32_t v) { return a.col < v; });
      for (; cell != row->cells.end() && cell->col <= range.col2; ++cell) {
        if (cell->type == CellType::kEmpty) continue;
        if (cell->type == CellType::kNumber) {
          visit(row->r, cell->col, FormulaValue::Number(cell->number));
        } else {
          visit(row->r, cell->col, Shown(row->r, *cell));
        }
      }
    }
  }

  const RegionalSettings& Regional() const { return f_.regional; }

 private:
  FormulaValue Shown(int32_t row, const Cell& c) const;  // raises NotComputed for none
  const SheetData& s_;
  const SheetFormulas& f_;
  const SheetResults& results_;
};

// A function's argument: a reference, as the aggregates read it, or a value.
struct Argument {
  bool is_range = false;
  CellRange range;
  FormulaValue value;
};

// The text of a number in a formula ("a"&1.5): 15 significant digits under
// the regional settings. NotComputed where the programs write it apart
// (an exponent form).
std::string NumberAsText(double v, const RegionalSettings& r);
// The number an operand of arithmetic stands for: an empty cell 0, a
// boolean 0 or 1, a text that is no number #VALUE! (returned in `error`).
bool OperandNumber(const FormulaValue& v, const RegionalSettings& r, double* out, FormulaValue* error);
// a <op> b for the comparison operators: a boolean or an error.
FormulaValue CompareValues(const FormulaValue& a, const FormulaValue& b, BinaryOp op);
// Two texts equal without regard to case; NotComputed where the case rules
// of the programs may differ (letters beyond those the engine folds).
bool TextsEqual(std::string_view a, std::string_view b);

// Every function but IF, whose arguments are evaluated only as taken.
FormulaValue CallFunction(Function f, const std::vector<Argument>& args, const CellSource& cells);

}  // namespace brenlow::xlsx

#endif  // BRENLOW_PLATFORM_XLSX_FORMULA_RULES_H_

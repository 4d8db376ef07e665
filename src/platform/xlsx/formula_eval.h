// The results of a sheet's formulas, computed when the sheet is written, so
// that a reader that does not recalculate (a mail preview, a protected
// view, a script reading the cached values) shows the figures. A pure
// function of the sheet's cells and the regional settings (which only
// decide how a number is written into a text).
//
// The results follow the spreadsheet's rules: empty cells count as 0 or ""
// as the operation needs, texts and empty cells in ranges are skipped by
// the aggregates, sums are made with error compensation, a sum or
// difference within 15 significant digits of 0 is 0, numbers compare equal
// within 15 significant digits, a number becomes a text with 15
// significant digits. Where the spreadsheet programs disagree (a boolean in
// a range, a text read as a number, a text compared by order with another,
// the root of a negative number), where a formula holds what the reader
// does not take, or a function the evaluator does not know, the cell is
// left without a result, and so is every cell that reads it: a cached value
// is never a guess. Each reason is given once per sheet, in words.
#ifndef BRENLOW_PLATFORM_XLSX_FORMULA_EVAL_H_
#define BRENLOW_PLATFORM_XLSX_FORMULA_EVAL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "brenlow/regional.h"

namespace brenlow::xlsx {

struct SheetData;

struct FormulaValue {
  enum class Kind : uint8_t { kNone, kEmpty, kNumber, kText, kBoolean, kError };
  Kind kind = Kind::kNone;  // kNone: not computed
  double number = 0;        // kNumber; kBoolean 0 or 1
  std::string text;         // kText; kError: "#DIV/0!"

  static FormulaValue Number(double v) { return {Kind::kNumber, v, {}}; }
  static FormulaValue Text(std::string v) { return {Kind::kText, 0, std::move(v)}; }
  static FormulaValue Boolean(bool v) { return {Kind::kBoolean, v ? 1.0 : 0.0, {}}; }
  static FormulaValue Error(std::string v) { return {Kind::kError, 0, std::move(v)}; }
};

struct FormulaTree;
class FormulaTreeCache;

// What a sheet's formulas are computed from besides its rows, taken on the
// thread that changes the workbook: the formulas read into trees, the
// texts of its text cells (the workbook's shared strings grow meanwhile)
// and the regional settings.
struct SheetFormulas {
  std::vector<std::shared_ptr<const FormulaTree>> trees;  // the formula cells, rows then columns
  std::unordered_map<uint32_t, std::string> texts;         // shared string -> its text
  RegionalSettings regional;
  // Why cells have no result, as far as the trees alone tell.
  std::vector<std::string> not_computed;
};

// `trees`, when given, keeps the formulas read for the next sheets.
SheetFormulas ReadSheetFormulas(const SheetData& s, const RegionalSettings& r, FormulaTreeCache* trees = nullptr);

struct SheetResults {
  // One per formula cell, in row then column order; never kEmpty (a
  // formula showing an empty cell shows 0).
  std::vector<FormulaValue> cells;
  // Why cells were left without a result, each once, in the order met.
  std::vector<std::string> not_computed;
  // The value a cell shows: its own, or its formula's result (kNone when
  // not computed); kEmpty for an empty cell.
  FormulaValue At(const SheetData& s, const SheetFormulas& f, int32_t row, int32_t col) const;
  std::unordered_map<uint64_t, uint32_t> index;  // row << 16 | col -> position in `cells`
};

// On any thread, as long as the sheet's rows do not change meanwhile.
SheetResults ComputeFormulas(const SheetData& s, const SheetFormulas& formulas);

// A number as a cached value keeps it: rounded to 15 significant digits,
// as the spreadsheet shows and stores its results.
double CachedNumber(double v);

}  // namespace brenlow::xlsx

#endif  // BRENLOW_PLATFORM_XLSX_FORMULA_EVAL_H_

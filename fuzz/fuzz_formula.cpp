// Any text as a formula, shifted as shared formulas and pasted cells move,
// read as a range that row and column insertions move, and computed as a
// sheet's formulas are when the sheet is written: the text, split at line
// breaks, fills the formula cells C1..C4 of a small sheet (numbers, a
// text, a boolean and an error in A1:B3), so they may read each other.
#include <cstdint>
#include <string>
#include <string_view>

#include "brenlow/xlsx.h"
#include "formula_eval.h"
#include "internal.h"

namespace {

namespace xlsx = brenlow::xlsx;

xlsx::Cell At(int16_t col, xlsx::CellType type, double number = 0) {
  xlsx::Cell c;
  c.col = col;
  c.type = type;
  c.number = number;
  return c;
}

void ComputeAsASheet(std::string_view text) {
  xlsx::WorkbookData book;
  xlsx::SheetData s;
  s.book = &book;
  s.name = "Sheet";
  s.folded = xlsx::FoldName(s.name);
  for (int32_t r = 1; r <= 4; ++r) s.RowFor(r);
  s.CellFor(1, 1) = At(1, xlsx::CellType::kNumber, 1);
  s.CellFor(2, 1) = At(1, xlsx::CellType::kNumber, 2.5);
  xlsx::Cell& label = s.CellFor(3, 1) = At(1, xlsx::CellType::kText);
  label.index = book.sst.Intern("abc");
  s.CellFor(1, 2) = At(2, xlsx::CellType::kBoolean, 1);
  xlsx::Cell& error = s.CellFor(2, 2) = At(2, xlsx::CellType::kError);
  s.StoreString(error, "#N/A");
  int32_t row = 1;
  for (size_t start = 0; start <= text.size() && row <= 4; ++row) {
    const size_t end = std::min(text.find('\n', start), text.size());
    xlsx::Cell& f = s.CellFor(row, 3) = At(3, xlsx::CellType::kFormula);
    s.StoreString(f, text.substr(start, end - start));
    start = end + 1;
  }
  const xlsx::SheetFormulas formulas = xlsx::ReadSheetFormulas(s, brenlow::RegionalSettings::English());
  xlsx::ComputeFormulas(s, formulas);
  xlsx::ComputeFormulas(s, xlsx::ReadSheetFormulas(s, brenlow::RegionalSettings::DecimalComma()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Small moves both ways, and moves that push every reference off the sheet.
  static constexpr int32_t kShifts[][2] = {{0, 0}, {1, 0}, {0, 1}, {-1, -1}, {5, -3}, {1048576, 16384}};
  for (const auto& shift : kShifts) xlsx::ShiftFormula(text, shift[0], shift[1]);

  xlsx::CellRange range;
  if (xlsx::ParseRange(text, &range)) {
    for (auto axis : {xlsx::Insertion::Axis::kRows, xlsx::Insertion::Axis::kColumns}) {
      xlsx::CellRange moved = range;
      xlsx::MoveRange({axis, 2, 3}, &moved);
      xlsx::RangeRef(moved);
    }
  }
  if (size <= xlsx::kMaxFormulaLength * 4) ComputeAsASheet(text);
  return 0;
}

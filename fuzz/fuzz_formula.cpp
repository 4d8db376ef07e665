// Any text as a formula, shifted as shared formulas and pasted cells move,
// and read as a range that row and column insertions move.
#include <cstdint>
#include <string_view>

#include "brenlow/xlsx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace xlsx = brenlow::xlsx;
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
  return 0;
}

// xlsx_read_back FILE...: opens each workbook with the engine, reads every
// cell of every sheet and saves it again in memory, as a reader of an
// exported file would go through it. For scripts that check what an export
// wrote (tests/faults): prints "FILE: N sheets, M cells" or the reason the
// engine refuses the file; exits 1 when any file was refused.
#include <cstdint>
#include <cstdio>
#include <exception>

#include "brenlow/error.h"
#include "brenlow/xlsx.h"

namespace {

// One cell at the sheet's far corner makes the used area billions of cells;
// the walk stops after this many.
constexpr int64_t kCellBudget = int64_t{1} << 23;

int64_t ReadCells(const brenlow::xlsx::Sheet& sheet) {
  int64_t cells = 0, read = 0;
  for (int32_t row = 1; row <= sheet.MaxRow() && read < kCellBudget; ++row) {
    for (int32_t col = 1; col <= sheet.MaxColumn() && read < kCellBudget; ++col, ++read) {
      cells += sheet.GetCell(row, col).type != brenlow::xlsx::CellType::kEmpty;
    }
  }
  return cells;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    try {
      auto book = brenlow::xlsx::Workbook::Open(argv[i]);
      int64_t cells = 0;
      for (int32_t s = 0; s < book->SheetCount(); ++s) cells += ReadCells(book->sheet(s));
      book->SaveToBytes();
      std::printf("%s: %d sheets, %lld cells\n", argv[i], book->SheetCount(), static_cast<long long>(cells));
    } catch (const brenlow::Error& e) {
      std::printf("%s: refused: %s\n", argv[i], e.description().c_str());
      status = 1;
    }
  }
  return status;
}

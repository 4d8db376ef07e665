// Any bytes as a workbook package. A package the engine opens must survive
// reading every cell, copying a sheet and a save, and the saved bytes must
// open again: a workbook the engine cannot read back is its own fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "brenlow/error.h"
#include "brenlow/xlsx.h"

namespace {

// One cell at the sheet's far corner makes the used area billions of cells;
// past this many the walk stops, so such a package costs no more than others.
constexpr int64_t kCellBudget = 1 << 20;

void ReadEveryCell(const brenlow::xlsx::Sheet& sheet) {
  int64_t read = 0;
  for (int32_t row = 1; row <= sheet.MaxRow() && read < kCellBudget; ++row) {
    for (int32_t col = 1; col <= sheet.MaxColumn() && read < kCellBudget; ++col, ++read) {
      sheet.GetCell(row, col);
    }
  }
  if (sheet.MaxRow() > 0) sheet.GetCell(sheet.MaxRow(), sheet.MaxColumn());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using brenlow::xlsx::Workbook;
  std::unique_ptr<Workbook> book;
  try {
    book = Workbook::OpenBytes(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
  } catch (const brenlow::Error&) {
    return 0;  // refused with a reason: what a corrupt package should get
  }
  std::string saved;
  try {
    for (int32_t i = 0; i < book->SheetCount(); ++i) ReadEveryCell(book->sheet(i));
    if (book->SheetCount() > 0) book->CopySheet(0, book->SheetCount(), "Fuzz copy");
    saved = book->SaveToBytes();
  } catch (const brenlow::Error&) {
    return 0;
  }
  try {
    Workbook::OpenBytes(std::move(saved), "fuzz output");
  } catch (const brenlow::Error& e) {
    std::fprintf(stderr, "the engine cannot open its own output: %s\n", e.what());
    std::abort();
  }
  return 0;
}

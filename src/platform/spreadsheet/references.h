// Cell references as the spreadsheet writes them: absolute addresses
// ("$B$6:$C$6"), R1C1 formulas turned into A1 formulas relative to a cell, and
// relative references of an A1 formula shifted when a formula is pasted.
#ifndef BRENLOW_PLATFORM_SPREADSHEET_REFERENCES_H_
#define BRENLOW_PLATFORM_SPREADSHEET_REFERENCES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace brenlow::spreadsheet {

struct Area {
  int32_t row1 = 1, col1 = 1, row2 = 1, col2 = 1;
  int32_t Rows() const { return row2 - row1 + 1; }
  int32_t Columns() const { return col2 - col1 + 1; }
};

inline bool InSheet(int32_t row, int32_t col) {
  return row >= 1 && row <= 1048576 && col >= 1 && col <= 16384;
}

// Appends the column letters of `col` (1 -> "A", 27 -> "AA").
void AppendColumnLetters(std::string& out, int32_t col);
// "$B$6" for one cell, "$B$6:$C$6" for a block.
std::string AbsoluteAddress(const Area& a);

// The A1 form of an R1C1 formula (the text after "=" included) written to
// the cell (row, col): R1C1, R[1]C[-1], RC, R2C, C[1], whole rows R2 and
// R[1]:R[3], whole columns C2. Texts in quotes and quoted sheet names are
// kept. False when a reference leaves the sheet.
bool R1C1ToA1(std::string_view formula, int32_t row, int32_t col, std::string& out);

// The A1 formula `formula` moved by (drow, dcol): relative rows and columns
// shift, absolute ones stay; a reference shifted off the sheet becomes #REF!.
std::string ShiftA1Formula(std::string_view formula, int32_t drow, int32_t dcol);

}  // namespace brenlow::spreadsheet

#endif  // BRENLOW_PLATFORM_SPREADSHEET_REFERENCES_H_

// Cell references as the spreadsheet writes them: absolute addresses
// ("$B$6:$C$6"). Formula references (R1C1 forms, shifting) are the engine's
// (brenlow/xlsx.h).
#ifndef BRENLOW_PLATFORM_SPREADSHEET_REFERENCES_H_
#define BRENLOW_PLATFORM_SPREADSHEET_REFERENCES_H_

#include <cstdint>
#include <string>

#include "brenlow/xlsx.h"

namespace brenlow::spreadsheet {

struct Area {
  int32_t row1 = 1, col1 = 1, row2 = 1, col2 = 1;
  int32_t Rows() const { return row2 - row1 + 1; }
  int32_t Columns() const { return col2 - col1 + 1; }
};

inline bool InSheet(int32_t row, int32_t col) {
  return row >= 1 && row <= xlsx::kMaxRows && col >= 1 && col <= xlsx::kMaxColumns;
}

// "$B$6" for one cell, "$B$6:$C$6" for a block.
std::string AbsoluteAddress(const Area& a);

}  // namespace brenlow::spreadsheet

#endif  // BRENLOW_PLATFORM_SPREADSHEET_REFERENCES_H_

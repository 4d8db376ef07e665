// Rows and columns inserted into a sheet: where a row or column number goes,
// and what that does to the references of a formula. Workbook::InsertRows
// and InsertColumns apply it to everything a workbook holds (MoveRange of
// brenlow/xlsx.h to its ranges); the formula walker is the one that shifts
// shared formulas and pastes.
#ifndef BRENLOW_PLATFORM_XLSX_INSERTION_H_
#define BRENLOW_PLATFORM_XLSX_INSERTION_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "brenlow/xlsx.h"

namespace brenlow::xlsx {

// The last row (column) of the insertion's axis.
int32_t LastIndex(const Insertion& ins);
// Where row (column) `v` of the axis goes; above LastIndex when it leaves
// the sheet.
int64_t MovedIndex(const Insertion& ins, int32_t v);

// `formula` with its references to the sheet whose folded name is
// `sheet_folded` moved as the insertion moves that sheet's cells; an
// unqualified reference counts as one to that sheet when `on_sheet` (the
// formula is on it). External and 3-D references stay. False, and `out`
// untouched, when nothing moved.
bool MoveFormulaRefs(std::string_view formula, const Insertion& ins, std::string_view sheet_folded, bool on_sheet,
                     std::string* out);

}  // namespace brenlow::xlsx

#endif  // BRENLOW_PLATFORM_XLSX_INSERTION_H_

// What shifting a shared formula does, read once from its text: a group of
// a hundred thousand members must not have its text lexed for each of them
// to learn whether a member's formula leaves the sheet, how long it is, or
// whether an insertion keeps it the group's. Each answer here costs a few
// comparisons per member, whatever the length of the text.
#ifndef BRENLOW_PLATFORM_XLSX_SHARED_SHIFT_H_
#define BRENLOW_PLATFORM_XLSX_SHARED_SHIFT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "brenlow/xlsx.h"

namespace brenlow::xlsx {

// The relative rows and columns of an A1 formula's references, both ends of
// a range and whole rows and columns included, as ShiftFormula moves them.
class ShiftProfile {
 public:
  explicit ShiftProfile(std::string_view formula);
  // Whether ShiftFormula(formula, drow, dcol) moves a reference off the
  // sheet (and so writes #REF! for it).
  bool LeavesSheet(int32_t drow, int32_t dcol) const;
  // The size of ShiftFormula(formula, drow, dcol) when it leaves nothing off
  // the sheet.
  size_t ShiftedSize(int32_t drow, int32_t dcol) const;

 private:
  size_t size_ = 0;  // the text as ShiftFormula writes it unshifted
  std::vector<int32_t> rows_, cols_;  // sorted
  size_t row_digits_ = 0, col_letters_ = 0;  // what they take in the text
};

// The relative parts on the insertion's axis of the references that
// MoveFormulaRefs(formula, ins, sheet_folded, on_sheet, ...) would move,
// sorted.
std::vector<int32_t> RelativePartsMoved(std::string_view formula, const Insertion& ins, std::string_view sheet_folded,
                                        bool on_sheet);

// Whether a member of a shared group keeps the group's formula, shifted,
// once the insertion has moved the group's text, its master and the member:
// `parts` are RelativePartsMoved of the group's text, `master` and `member`
// the places on the insertion's axis of the two cells before it. False also
// where only the texts can tell (references that the insertion takes to the
// sheet's edge).
bool StaysInGroup(const std::vector<int32_t>& parts, const Insertion& ins, bool on_sheet, int32_t master,
                  int32_t member);

}  // namespace brenlow::xlsx

#endif  // BRENLOW_PLATFORM_XLSX_SHARED_SHIFT_H_

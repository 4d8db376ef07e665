// Cell references as formulas spell them, read a piece at a time: A1 columns
// and rows with their "$", R1C1 rows and columns with their offsets. The
// whole-reference functions (ParseCellRef, CellRef, ColumnName, ...) are part
// of brenlow/xlsx.h; the formula lexer finds references with these readers
// and the formula walkers read a reference's parts with them.
//
// Every reader starts at s[i] and, when it reads one, moves i past it;
// otherwise it returns false and leaves i where it was.
#ifndef BRENLOW_PLATFORM_XLSX_CELL_REFS_H_
#define BRENLOW_PLATFORM_XLSX_CELL_REFS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brenlow::xlsx {

// References are spelt in ASCII.
inline bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ---- A1 --------------------------------------------------------------------

// A row or column of an A1 reference; absolute with its "$".
struct A1Part {
  int32_t value = 0;
  bool absolute = false;
};

// "$AB" or "AB": at most three letters, within the sheet.
bool ReadA1Column(std::string_view s, size_t& i, A1Part& p);
// "$58" or "58": within the sheet.
bool ReadA1Row(std::string_view s, size_t& i, A1Part& p);
void AppendA1Part(std::string& out, const A1Part& p, bool column);
// "B58", as CellRef makes it.
void AppendCellRef(std::string& out, int32_t row, int32_t col);

// Whether the spreadsheet could read `name` as a cell (A1 letters and digits,
// or R1C1 "R", "C", "R1C1", ...), so that a sheet of that name needs quotes.
// Wider than the readers: "ABC0" and "XFE1" count.
bool LooksLikeCellRef(std::string_view name);

// ---- R1C1 ------------------------------------------------------------------

// "R", "R2" (absolute) or "R[-1]" (an offset); likewise with "C".
struct R1C1Part {
  bool present = false;
  bool absolute = false;
  int64_t value = 0;  // the number, or the offset in brackets
};

struct R1C1Ref {
  R1C1Part row, col;
  bool RowOnly() const { return row.present && !col.present; }
  bool ColumnOnly() const { return col.present && !row.present; }
};

// A row part, a column part, or both ("RC[-1]", "R2", "C[1]"), in either case.
bool ReadR1C1Ref(std::string_view s, size_t& i, R1C1Ref& ref);
// The A1 part that `p` stands for in a cell whose row (or column) is `base`;
// false when it falls outside 1..last.
bool ResolveR1C1Part(const R1C1Part& p, int32_t base, int32_t last, A1Part& out);

}  // namespace brenlow::xlsx

#endif  // BRENLOW_PLATFORM_XLSX_CELL_REFS_H_

// Cell references: A1 columns and rows read and written, whole A1 references
// parsed and formatted, R1C1 parts read and resolved against a cell.
#include "cell_refs.h"

#include <charconv>
#include <utility>

#include "brenlow/xlsx.h"

namespace brenlow::xlsx {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Reads up to `max_digits` digits as a number; false when there is none or
// more digits follow.
bool ReadUnsigned(std::string_view s, size_t& i, int64_t& v, int max_digits) {
  const size_t start = i;
  v = 0;
  while (i < s.size() && IsDigit(s[i]) && static_cast<int>(i - start) < max_digits) {
    v = v * 10 + (s[i] - '0');
    ++i;
  }
  // The index has moved even on failure, so callers pass a scratch copy and commit it only on
  // success.
  return i > start && (i >= s.size() || !IsDigit(s[i]));
}

// A missing letter counts as success with p.present left false, which lets ReadR1C1Ref accept a
// row or a column alone. False means the letter was there but its number or brackets were
// malformed, as in "R[]" or "R[-1".
bool ReadR1C1Part(std::string_view s, size_t& i, char letter, R1C1Part& p) {
  if (i >= s.size() || Upper(s[i]) != letter) return true;
  size_t j = i + 1;
  p.present = true;
  if (j < s.size() && s[j] == '[') {
    ++j;
    bool negative = false;
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) negative = s[j++] == '-';
    int64_t v = 0;
    if (!ReadUnsigned(s, j, v, 8) || j >= s.size() || s[j] != ']') return false;
    p.value = negative ? -v : v;
    ++j;
  } else if (j < s.size() && IsDigit(s[j])) {
    if (!ReadUnsigned(s, j, p.value, 8)) return false;
    p.absolute = true;
  }
  // A bare letter arrives here with value 0 and not absolute, which is an offset of zero: the
  // cell's own row or column.
  i = j;
  return true;
}

}  // namespace

// ---- A1 --------------------------------------------------------------------

bool ReadA1Column(std::string_view s, size_t& i, A1Part& p) {
  size_t j = i;
  // This is written even when the read then fails, so p is meaningful only after a true result.
  p.absolute = j < s.size() && s[j] == '$';
  if (p.absolute) ++j;
  int32_t col = 0;
  int letters = 0;
  // A fourth letter is read so that "ABCD" is refused instead of being taken as "ABC"; stopping
  // there also keeps col small.
  while (j < s.size() && IsAsciiLetter(s[j]) && letters < 4) {
    // Letters are digits 1 to 26 with no zero: "AB" is 1 * 26 + 2 = 28.
    col = col * 26 + (Upper(s[j]) - 'A' + 1);
    ++j;
    ++letters;
  }
  if (letters == 0 || letters > 3 || col > kMaxColumns) return false;
  p.value = col;
  i = j;
  return true;
}

bool ReadA1Row(std::string_view s, size_t& i, A1Part& p) {
  size_t j = i;
  p.absolute = j < s.size() && s[j] == '$';
  if (p.absolute) ++j;
  int64_t row = 0;
  if (!ReadUnsigned(s, j, row, 8) || row < 1 || row > kMaxRows) return false;
  p.value = static_cast<int32_t>(row);
  i = j;
  return true;
}

void AppendA1Part(std::string& out, const A1Part& p, bool column) {
  if (p.absolute) out.push_back('$');
  if (column) {
    AppendColumnName(out, p.value);
  } else {
    out.append(std::to_string(p.value));
  }
}

void AppendColumnName(std::string& out, int32_t col) {
  char buf[4];
  int n = 0;
  // Taking 1 off before dividing makes up for the missing zero digit: 52 gives Z, then 51 / 26 = 1
  // gives A, and the reversed buffer reads "AZ". Zero or a negative column appends nothing.
  while (col > 0 && n < 4) {
    const int32_t rem = (col - 1) % 26;
    buf[n++] = static_cast<char>('A' + rem);
    col = (col - 1) / 26;
  }
  while (n > 0) out.push_back(buf[--n]);
}

void AppendCellRef(std::string& out, int32_t row, int32_t col) {
  AppendColumnName(out, col);
  // Room for a sign and ten digits, the longest int32_t, so to_chars cannot run out of space.
  char buf[12];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, row).ptr);
}

std::string ColumnName(int32_t col) {
  std::string s;
  AppendColumnName(s, col);
  return s;
}

std::string CellRef(int32_t row, int32_t col) {
  std::string s;
  AppendCellRef(s, row, col);
  return s;
}

std::string RangeRef(const CellRange& r) {
  std::string s = CellRef(r.row1, r.col1);
  if (r.row1 == r.row2 && r.col1 == r.col2) return s;
  s.push_back(':');
  AppendCellRef(s, r.row2, r.col2);
  return s;
}

bool ParseCellRef(std::string_view s, int32_t* row, int32_t* col) {
  size_t i = 0;
  A1Part c, r;
  // The whole text must be used up, so "B5x" fails. "$B$5" passes, but its dollar signs are not
  // reported.
  if (!ReadA1Column(s, i, c) || !ReadA1Row(s, i, r) || i != s.size()) return false;
  *row = r.value;
  *col = c.value;
  return true;
}

bool ParseRange(std::string_view s, CellRange* out) {
  CellRange r;
  auto colon = s.find(':');
  if (colon == std::string_view::npos) {
    if (!ParseCellRef(s, &r.row1, &r.col1)) return false;
    r.row2 = r.row1;
    r.col2 = r.col1;
  } else {
    if (!ParseCellRef(s.substr(0, colon), &r.row1, &r.col1)) return false;
    // A second colon lands in this half and makes it fail.
    if (!ParseCellRef(s.substr(colon + 1), &r.row2, &r.col2)) return false;
    // Rows and columns are ordered separately, so any two opposite corners give the same range:
    // "C1:A3" becomes A1:C3.
    if (r.row2 < r.row1) std::swap(r.row1, r.row2);
    if (r.col2 < r.col1) std::swap(r.col1, r.col2);
  }
  *out = r;
  return true;
}

bool LooksLikeCellRef(std::string_view s) {
  // A1 style: letters then digits.
  size_t i = 0;
  while (i < s.size() && IsAsciiLetter(s[i])) ++i;
  // At least one character must follow the letters, so a plain word such as "ABC" is not taken for
  // a cell here.
  if (i > 0 && i <= 3 && i < s.size()) {
    size_t j = i;
    while (j < s.size() && IsDigit(s[j])) ++j;
    if (j == s.size()) return true;
  }
  // R1C1 style: R, C, R1, C1, RC, R1C1, ...
  i = 0;
  if (i < s.size() && (s[i] == 'R' || s[i] == 'r')) {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  if (i < s.size() && (s[i] == 'C' || s[i] == 'c')) {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  // An empty name matches neither part and leaves i at 0, hence the first test.
  return i > 0 && i == s.size();
}

// ---- R1C1 ------------------------------------------------------------------

bool ReadR1C1Ref(std::string_view s, size_t& i, R1C1Ref& ref) {
  size_t j = i;
  ref = R1C1Ref{};
  // The row has to come first: in "C1R1" only "C1" is read and i stops at the R, so what follows
  // is left to the caller.
  if (!ReadR1C1Part(s, j, 'R', ref.row) || !ReadR1C1Part(s, j, 'C', ref.col)) return false;
  if (!ref.row.present && !ref.col.present) return false;
  i = j;
  return true;
}

bool ResolveR1C1Part(const R1C1Part& p, int32_t base, int32_t last, A1Part& out) {
  // The sum is made in 64 bits, so a large offset cannot wrap round into the valid range. With
  // base 5, "R[-1]" gives 4; with base 1 it gives 0 and is refused, leaving out unchanged.
  const int64_t v = p.absolute ? p.value : base + p.value;
  if (v < 1 || v > last) return false;
  out.value = static_cast<int32_t>(v);
  out.absolute = p.absolute;
  return true;
}

}  // namespace brenlow::xlsx

// References inside formulas that move with the cell: relative parts of an
// A1 formula shifted (shared formulas, pasted cells) and R1C1 formulas turned
// into A1 ones relative to the cell they are written to.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brenlow/xlsx.h"

namespace brenlow::xlsx {
namespace {


bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// Characters that continue a name: a reference must not be followed by one
// ("LOG10(" is a function, "Rates" a name).
bool ContinuesName(char c) {
  return IsLetter(c) || IsDigit(c) || c == '_' || c == '.' || c == '(' || c == '!' || c == '\\' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool EndsReference(std::string_view s, size_t i) { return i >= s.size() || !ContinuesName(s[i]); }

// Copies a quoted run (string literal or quoted sheet name) starting at s[i],
// doubled quotes included; returns the index after it.
size_t CopyQuoted(std::string_view s, size_t i, std::string& out) {
  const char q = s[i];
  out.push_back(q);
  ++i;
  while (i < s.size()) {
    out.push_back(s[i]);
    if (s[i] == q) {
      if (i + 1 < s.size() && s[i + 1] == q) {
        out.push_back(q);
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return i;
}

// Copies a bracketed run ("[1]" of an external book, "Table1[[#Data],[A1]]"
// of a table) with its nested brackets; returns the index after it.
size_t CopyBracketed(std::string_view s, size_t i, std::string& out) {
  const size_t start = i;
  int depth = 0;
  while (i < s.size()) {
    if (s[i] == '[') ++depth;
    if (s[i] == ']' && --depth == 0) {
      ++i;
      break;
    }
    ++i;
  }
  out.append(s.substr(start, i - start));
  return i;
}

// Copies a number literal (digits, point, exponent) so that "1E5" is never
// read as a cell.
size_t CopyNumber(std::string_view s, size_t i, std::string& out) {
  const size_t start = i;
  while (i < s.size() && (IsDigit(s[i]) || s[i] == '.')) ++i;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && IsDigit(s[j])) {
      while (j < s.size() && IsDigit(s[j])) ++j;
      i = j;
    }
  }
  out.append(s.substr(start, i - start));
  return i;
}

size_t CopyWord(std::string_view s, size_t i, std::string& out) {
  const size_t start = i;
  while (i < s.size() && (IsLetter(s[i]) || IsDigit(s[i]) || s[i] == '_' || s[i] == '.' ||
                          s[i] == '\\' || static_cast<unsigned char>(s[i]) >= 0x80)) {
    ++i;
  }
  if (i == start) ++i;
  out.append(s.substr(start, i - start));
  return i;
}

// Reads up to `max_digits` digits as a number; false when there is none.
bool ReadUnsigned(std::string_view s, size_t& i, int64_t& v, int max_digits) {
  const size_t start = i;
  v = 0;
  while (i < s.size() && IsDigit(s[i]) && static_cast<int>(i - start) < max_digits) {
    v = v * 10 + (s[i] - '0');
    ++i;
  }
  return i > start && (i >= s.size() || !IsDigit(s[i]));
}

// ---- A1 --------------------------------------------------------------------

struct A1Part {
  int32_t value = 0;
  bool absolute = false;
};

// "$AB" or "AB": a column of at most three letters.
bool ReadColumn(std::string_view s, size_t& i, A1Part& p) {
  size_t j = i;
  p.absolute = j < s.size() && s[j] == '$';
  if (p.absolute) ++j;
  int32_t col = 0;
  int letters = 0;
  while (j < s.size() && IsLetter(s[j]) && letters < 4) {
    col = col * 26 + (Upper(s[j]) - 'A' + 1);
    ++j;
    ++letters;
  }
  if (letters == 0 || letters > 3 || col > kMaxColumns) return false;
  p.value = col;
  i = j;
  return true;
}

bool ReadRow(std::string_view s, size_t& i, A1Part& p) {
  size_t j = i;
  p.absolute = j < s.size() && s[j] == '$';
  if (p.absolute) ++j;
  int64_t row = 0;
  if (!ReadUnsigned(s, j, row, 8) || row < 1 || row > kMaxRows) return false;
  p.value = static_cast<int32_t>(row);
  i = j;
  return true;
}

void AppendPart(std::string& out, const A1Part& p, bool column) {
  if (p.absolute) out.push_back('$');
  if (column) {
    AppendColumnName(out, p.value);
  } else {
    out.append(std::to_string(p.value));
  }
}

bool Shift(A1Part& p, int32_t delta, int32_t last) {
  if (p.absolute) return true;
  const int64_t v = static_cast<int64_t>(p.value) + delta;
  if (v < 1 || v > last) return false;
  p.value = static_cast<int32_t>(v);
  return true;
}

// A whole-row ("5:7") or whole-column ("A:C") span moved by `delta`.
void AppendShiftedSpan(std::string& out, A1Part first, A1Part last, int32_t delta, int32_t limit, bool column) {
  if (!Shift(first, delta, limit) || !Shift(last, delta, limit)) {
    out.append("#REF!");
    return;
  }
  AppendPart(out, first, column);
  out.push_back(':');
  AppendPart(out, last, column);
}

// ---- R1C1 ------------------------------------------------------------------

struct R1C1Part {
  bool present = false;
  bool absolute = false;
  int64_t value = 0;  // the number, or the offset in brackets
};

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
  i = j;
  return true;
}

struct R1C1Ref {
  R1C1Part row, col;
  bool RowOnly() const { return row.present && !col.present; }
  bool ColumnOnly() const { return col.present && !row.present; }
};

// A reference at s[i]; false (and i unchanged) when the word is something else.
bool ReadR1C1Ref(std::string_view s, size_t& i, R1C1Ref& ref) {
  size_t j = i;
  ref = R1C1Ref{};
  if (!ReadR1C1Part(s, j, 'R', ref.row) || !ReadR1C1Part(s, j, 'C', ref.col)) return false;
  if (!ref.row.present && !ref.col.present) return false;
  if (!EndsReference(s, j)) return false;
  i = j;
  return true;
}

bool ResolvePart(const R1C1Part& p, int32_t base, int32_t last, A1Part& out) {
  const int64_t v = p.absolute ? p.value : base + p.value;
  if (v < 1 || v > last) return false;
  out.value = static_cast<int32_t>(v);
  out.absolute = p.absolute;
  return true;
}

bool AppendR1C1Row(std::string& out, const R1C1Part& p, int32_t row) {
  A1Part a;
  if (!ResolvePart(p, row, kMaxRows, a)) return false;
  AppendPart(out, a, false);
  return true;
}

bool AppendR1C1Column(std::string& out, const R1C1Part& p, int32_t col) {
  A1Part a;
  if (!ResolvePart(p, col, kMaxColumns, a)) return false;
  AppendPart(out, a, true);
  return true;
}

}  // namespace

void AppendColumnName(std::string& out, int32_t col) {
  char buf[4];
  int n = 0;
  while (col > 0 && n < 4) {
    const int32_t rem = (col - 1) % 26;
    buf[n++] = static_cast<char>('A' + rem);
    col = (col - 1) / 26;
  }
  while (n > 0) out.push_back(buf[--n]);
}

bool R1C1ToA1(std::string_view s, int32_t row, int32_t col, std::string& out) {
  out.clear();
  out.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) {
    const char ch = s[i];
    if (ch == '"' || ch == '\'') {
      i = CopyQuoted(s, i, out);
      continue;
    }
    if (IsDigit(ch)) {
      i = CopyNumber(s, i, out);
      continue;
    }
    if (!IsLetter(ch) && ch != '_' && ch != '\\' && static_cast<unsigned char>(ch) < 0x80) {
      out.push_back(ch);
      ++i;
      continue;
    }
    R1C1Ref ref;
    if (!ReadR1C1Ref(s, i, ref)) {
      i = CopyWord(s, i, out);
      continue;
    }
    if (ref.RowOnly() || ref.ColumnOnly()) {
      // A whole row or column: "R2" alone is "$2:$2", "R2:R[1]" one span.
      R1C1Ref last = ref;
      size_t j = i;
      R1C1Ref next;
      if (j < s.size() && s[j] == ':') {
        ++j;
        if (ReadR1C1Ref(s, j, next) && next.RowOnly() == ref.RowOnly() &&
            next.ColumnOnly() == ref.ColumnOnly()) {
          last = next;
          i = j;
        }
      }
      const bool ok = ref.RowOnly()
                          ? AppendR1C1Row(out, ref.row, row) && (out.push_back(':'), true) &&
                                AppendR1C1Row(out, last.row, row)
                          : AppendR1C1Column(out, ref.col, col) && (out.push_back(':'), true) &&
                                AppendR1C1Column(out, last.col, col);
      if (!ok) return false;
      continue;
    }
    if (!AppendR1C1Column(out, ref.col, col) || !AppendR1C1Row(out, ref.row, row)) return false;
  }
  return true;
}

std::string ShiftFormula(std::string_view s, int32_t drow, int32_t dcol) {
  std::string out;
  out.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) {
    const char ch = s[i];
    if (ch == '"' || ch == '\'') {
      i = CopyQuoted(s, i, out);
      continue;
    }
    if (ch == '[') {
      i = CopyBracketed(s, i, out);
      continue;
    }
    const bool dollar = ch == '$';
    const char lead = dollar && i + 1 < s.size() ? s[i + 1] : ch;
    if (IsDigit(lead)) {
      // A row span "5:7" or "$5:$7"; any other digits are a number.
      size_t j = i;
      A1Part r1, r2;
      if (ReadRow(s, j, r1) && j < s.size() && s[j] == ':') {
        size_t k = j + 1;
        if (ReadRow(s, k, r2) && EndsReference(s, k)) {
          AppendShiftedSpan(out, r1, r2, drow, kMaxRows, false);
          i = k;
          continue;
        }
      }
      if (dollar) {
        out.push_back('$');
        ++i;
        continue;
      }
      i = CopyNumber(s, i, out);
      continue;
    }
    if (!IsLetter(lead)) {
      out.push_back(ch);
      ++i;
      continue;
    }
    size_t j = i;
    A1Part c, r;
    if (ReadColumn(s, j, c)) {
      size_t k = j;
      if (ReadRow(s, k, r) && EndsReference(s, k)) {
        if (Shift(c, dcol, kMaxColumns) && Shift(r, drow, kMaxRows)) {
          AppendPart(out, c, true);
          AppendPart(out, r, false);
        } else {
          out.append("#REF!");
        }
        i = k;
        continue;
      }
      A1Part c2;
      k = j + 1;
      if (j < s.size() && s[j] == ':' && ReadColumn(s, k, c2) && EndsReference(s, k)) {
        AppendShiftedSpan(out, c, c2, dcol, kMaxColumns, true);
        i = k;
        continue;
      }
    }
    if (dollar) {
      out.push_back('$');
      ++i;
      continue;
    }
    i = CopyWord(s, i, out);
  }
  return out;
}

}  // namespace brenlow::xlsx

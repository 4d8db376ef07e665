// References inside formulas that move with the cell: relative parts of an
// A1 formula shifted (shared formulas, pasted cells) and R1C1 formulas turned
// into A1 ones relative to the cell they are written to.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brenlow/xlsx.h"
#include "cell_refs.h"

namespace brenlow::xlsx {
namespace {

// Characters that continue a name: a reference must not be followed by one
// ("LOG10(" is a function, "Rates" a name).
bool ContinuesName(char c) {
  return IsAsciiLetter(c) || IsDigit(c) || c == '_' || c == '.' || c == '(' || c == '!' || c == '\\' ||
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
  while (i < s.size() && (IsAsciiLetter(s[i]) || IsDigit(s[i]) || s[i] == '_' || s[i] == '.' ||
                          s[i] == '\\' || static_cast<unsigned char>(s[i]) >= 0x80)) {
    ++i;
  }
  if (i == start) ++i;
  out.append(s.substr(start, i - start));
  return i;
}

// ---- A1 --------------------------------------------------------------------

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
  AppendA1Part(out, first, column);
  out.push_back(':');
  AppendA1Part(out, last, column);
}

// ---- R1C1 ------------------------------------------------------------------

// A reference at s[i]; false (and i unchanged) when the word is something else.
bool ReadR1C1Word(std::string_view s, size_t& i, R1C1Ref& ref) {
  size_t j = i;
  if (!ReadR1C1Ref(s, j, ref) || !EndsReference(s, j)) return false;
  i = j;
  return true;
}

bool AppendR1C1Row(std::string& out, const R1C1Part& p, int32_t row) {
  A1Part a;
  if (!ResolveR1C1Part(p, row, kMaxRows, a)) return false;
  AppendA1Part(out, a, false);
  return true;
}

bool AppendR1C1Column(std::string& out, const R1C1Part& p, int32_t col) {
  A1Part a;
  if (!ResolveR1C1Part(p, col, kMaxColumns, a)) return false;
  AppendA1Part(out, a, true);
  return true;
}

}  // namespace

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
    if (!IsAsciiLetter(ch) && ch != '_' && ch != '\\' && static_cast<unsigned char>(ch) < 0x80) {
      out.push_back(ch);
      ++i;
      continue;
    }
    R1C1Ref ref;
    if (!ReadR1C1Word(s, i, ref)) {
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
        if (ReadR1C1Word(s, j, next) && next.RowOnly() == ref.RowOnly() &&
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
      if (ReadA1Row(s, j, r1) && j < s.size() && s[j] == ':') {
        size_t k = j + 1;
        if (ReadA1Row(s, k, r2) && EndsReference(s, k)) {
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
    if (!IsAsciiLetter(lead)) {
      out.push_back(ch);
      ++i;
      continue;
    }
    size_t j = i;
    A1Part c, r;
    if (ReadA1Column(s, j, c)) {
      size_t k = j;
      if (ReadA1Row(s, k, r) && EndsReference(s, k)) {
        if (Shift(c, dcol, kMaxColumns) && Shift(r, drow, kMaxRows)) {
          AppendA1Part(out, c, true);
          AppendA1Part(out, r, false);
        } else {
          out.append("#REF!");
        }
        i = k;
        continue;
      }
      A1Part c2;
      k = j + 1;
      if (j < s.size() && s[j] == ':' && ReadA1Column(s, k, c2) && EndsReference(s, k)) {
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

#include "refs.h"

#include <algorithm>
#include <cstdint>

#include "brenlow/xlsx.h"
#include "cell_refs.h"

namespace brenlow::xlsx {
namespace {

bool IsIdentStart(char c) {
  return IsAsciiLetter(c) || c == '_' || c == '\\' || static_cast<unsigned char>(c) >= 0x80;
}
bool IsIdent(char c) { return IsIdentStart(c) || IsDigit(c) || c == '.'; }
bool IsRefChar(char c) { return IsAsciiLetter(c) || IsDigit(c) || c == '$' || c == '_' || c == '.'; }

// One sheet reference found in a formula: the text [begin, end) before the
// "!" and the sheet name(s) it holds (two for a 3-D reference).
struct SheetRef {
  size_t begin, end;
  std::string first, last;
  bool three_d;
};

void SplitThreeD(const std::string& s, SheetRef* r) {
  auto colon = s.find(':');
  r->three_d = colon != std::string::npos;
  r->first = r->three_d ? s.substr(0, colon) : s;
  r->last = r->three_d ? s.substr(colon + 1) : std::string();
}

// Skips the cell or range part after "Sheet!" so that "A1:Sheet2!B2" is not
// read as a 3-D reference.
size_t SkipReferenceBody(std::string_view f, size_t i) {
  while (i < f.size() && IsRefChar(f[i])) ++i;
  return i;
}

template <typename Fn>
void ScanSheetRefs(std::string_view f, Fn&& fn) {
  const size_t n = f.size();
  size_t i = 0;
  while (i < n) {
    char c = f[i];
    if (c == '"') {
      ++i;
      while (i < n) {
        if (f[i] == '"') {
          if (i + 1 < n && f[i + 1] == '"') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      continue;
    }
    if (c == '\'') {
      size_t begin = i++;
      std::string s;
      bool closed = false;
      while (i < n) {
        if (f[i] == '\'') {
          if (i + 1 < n && f[i + 1] == '\'') {
            s.push_back('\'');
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        s.push_back(f[i++]);
      }
      if (closed && i < n && f[i] == '!') {
        if (s.empty() || s[0] != '[') {  // "[1]Sheet" is another workbook
          SheetRef r{begin, i, {}, {}, false};
          SplitThreeD(s, &r);
          fn(r);
        }
        i = SkipReferenceBody(f, i + 1);
      }
      continue;
    }
    if (c == '[') {
      int depth = 0;
      while (i < n) {
        if (f[i] == '[') ++depth;
        if (f[i] == ']' && --depth == 0) {
          ++i;
          break;
        }
        ++i;
      }
      // An external workbook's sheet name follows its index; leave it alone.
      while (i < n && (IsIdent(f[i]) || f[i] == ':')) ++i;
      if (i < n && f[i] == '!') i = SkipReferenceBody(f, i + 1);
      continue;
    }
    if (IsIdentStart(c) && (i == 0 || !IsIdent(f[i - 1]))) {
      size_t begin = i;
      while (i < n && IsIdent(f[i])) ++i;
      if (i < n && f[i] == '!') {
        SheetRef r{begin, i, std::string(f.substr(begin, i - begin)), {}, false};
        fn(r);
        i = SkipReferenceBody(f, i + 1);
        continue;
      }
      if (i + 1 < n && f[i] == ':' && IsIdentStart(f[i + 1])) {
        size_t j = i + 1;
        while (j < n && IsIdent(f[j])) ++j;
        if (j < n && f[j] == '!') {
          SheetRef r{begin, j, std::string(f.substr(begin, i - begin)), std::string(f.substr(i + 1, j - i - 1)),
                     true};
          fn(r);
          i = SkipReferenceBody(f, j + 1);
        }
      }
      continue;
    }
    ++i;
  }
}

bool NeedsQuotes(std::string_view name) {
  if (name.empty()) return true;
  if (!(IsAsciiLetter(name[0]) || name[0] == '_')) return true;
  for (char c : name) {
    if (!(IsAsciiLetter(c) || IsDigit(c) || c == '_' || c == '.')) return true;
  }
  std::string folded = FoldName(name);
  if (folded == "true" || folded == "false") return true;
  return LooksLikeCellRef(name);
}

std::string EscapeQuotes(std::string_view name) {
  std::string out;
  for (char c : name) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

}  // namespace

std::string QuoteSheetName(std::string_view name) {
  if (!NeedsQuotes(name)) return std::string(name);
  return "'" + EscapeQuotes(name) + "'";
}

void CollectSheetRefs(std::string_view formula, std::vector<std::string>* names) {
  if (formula.find('!') == std::string_view::npos) return;
  auto add = [names](const std::string& n) {
    std::string f = FoldName(n);
    if (std::find(names->begin(), names->end(), f) == names->end()) names->push_back(std::move(f));
  };
  ScanSheetRefs(formula, [&](const SheetRef& r) {
    add(r.first);
    if (r.three_d) add(r.last);
  });
}

bool RewriteSheetRefs(std::string_view formula, std::string_view old_folded, std::string_view new_name,
                      std::string* out) {
  if (formula.find('!') == std::string_view::npos) return false;
  std::string result;
  size_t copied = 0;
  bool changed = false;
  ScanSheetRefs(formula, [&](const SheetRef& r) {
    // Folding never shortens a name, so a longer one settles it cheaply.
    auto is_old = [&](const std::string& n) { return n.size() <= old_folded.size() && FoldName(n) == old_folded; };
    bool first = is_old(r.first);
    bool last = r.three_d && is_old(r.last);
    if (!first && !last) return;
    result.append(formula.substr(copied, r.begin - copied));
    if (r.three_d) {
      std::string a = first ? std::string(new_name) : r.first;
      std::string b = last ? std::string(new_name) : r.last;
      if (NeedsQuotes(a) || NeedsQuotes(b)) {
        result += "'" + EscapeQuotes(a) + ":" + EscapeQuotes(b) + "'";
      } else {
        result += a + ":" + b;
      }
    } else {
      result += QuoteSheetName(new_name);
    }
    copied = r.end;
    changed = true;
  });
  if (!changed) return false;
  result.append(formula.substr(copied));
  *out = std::move(result);
  return true;
}

}  // namespace brenlow::xlsx

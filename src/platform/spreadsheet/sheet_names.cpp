#include "platform/spreadsheet/sheet_names.h"

#include <cstddef>

namespace brenlow::spreadsheet {
namespace {

// Decodes one UTF-8 character at s[i]; a malformed byte stands for itself so
// that comparison stays total.
char32_t Decode(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t extra = 0;
  char32_t cp = b;
  if (b >= 0xC0 && b < 0xE0) {
    extra = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b < 0xF0) {
    extra = 2;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b < 0xF8) {
    extra = 3;
    cp = b & 0x07;
  }
  if (extra == 0 || i + extra >= s.size()) {
    ++i;
    return b;
  }
  for (size_t k = 1; k <= extra; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return b;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += extra + 1;
  return cp;
}

char32_t Fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x100 && c <= 0x137) return c | 1;
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// UTF-8 extended to 21 bits: a malformed byte folds to a code point of its
// own, and every folded code point must keep a distinct encoding.
void AppendCodePoint(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool StripCopySuffix(std::string_view& name) {
  // "Template (12)" -> "Template"
  if (name.size() < 4 || name.back() != ')') return false;
  size_t i = name.size() - 1;
  size_t digits = 0;
  while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') {
    --i;
    ++digits;
  }
  if (digits == 0 || i < 2 || name[i - 1] != '(' || name[i - 2] != ' ') return false;
  name = name.substr(0, i - 2);
  return !name.empty();
}

// The longest prefix of `s` that is at most `units` UTF-16 code units long.
std::string_view PrefixOfLength(std::string_view s, int32_t units) {
  size_t i = 0;
  int32_t n = 0;
  while (i < s.size()) {
    size_t j = i;
    const char32_t c = Decode(s, j);
    const int32_t w = c > 0xFFFF ? 2 : 1;
    if (n + w > units) break;
    n += w;
    i = j;
  }
  return s.substr(0, i);
}

}  // namespace

bool SameSheetName(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80) {
      if (Fold(ca) != Fold(cb)) return false;
      ++i;
      ++j;
      continue;
    }
    if (Fold(Decode(a, i)) != Fold(Decode(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

std::string FoldSheetName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  size_t i = 0;
  while (i < name.size()) AppendCodePoint(out, Fold(Decode(name, i)));
  return out;
}

int32_t SheetNameLength(std::string_view name) {
  int32_t n = 0;
  size_t i = 0;
  while (i < name.size()) n += Decode(name, i) > 0xFFFF ? 2 : 1;
  return n;
}

bool IsValidSheetName(std::string_view name) {
  if (name.empty() || SheetNameLength(name) > kMaxSheetNameLength) return false;
  if (name.front() == '\'' || name.back() == '\'') return false;
  if (name.find_first_of(":\\/?*[]") != std::string_view::npos) return false;
  return !SameSheetName(name, "History");
}

std::string CopyName(std::string_view name, const std::function<bool(std::string_view)>& taken) {
  std::string_view base = name;
  StripCopySuffix(base);
  std::string candidate;
  for (int32_t k = 2;; ++k) {
    const std::string suffix = " (" + std::to_string(k) + ")";
    const int32_t room = kMaxSheetNameLength - static_cast<int32_t>(suffix.size());
    candidate.assign(PrefixOfLength(base, room));
    candidate.append(suffix);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace brenlow::spreadsheet

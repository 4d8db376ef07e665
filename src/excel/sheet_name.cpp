#include "excel/sheet_name.h"

#include <algorithm>
#include <cctype>

namespace brenlow::excel {
namespace {

bool IsRefused(char c) {
  switch (c) {
    case ':': case '\\': case '/': case '?': case '*': case '[': case ']':
      return true;
    default:
      return false;
  }
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Cuts a UTF-8 text to at most `limit` characters, never inside a character.
std::string CutToChars(std::string text, size_t limit) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsContinuationByte(text[i])) continue;
    if (chars == limit) {
      text.resize(i);
      break;
    }
    ++chars;
  }
  return text;
}

std::string TrimApostrophes(const std::string& text) {
  size_t first = text.find_first_not_of('\'');
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of('\'');
  return text.substr(first, last - first + 1);
}

// Case folding for the duplicate test: ASCII letters only, as byte-wise UTF-8
// comparison leaves other characters exact.
std::string Fold(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool IsTaken(const std::string& name, const std::vector<std::string>& taken) {
  const std::string folded = Fold(name);
  return std::any_of(taken.begin(), taken.end(),
                     [&](const std::string& t) { return Fold(t) == folded; });
}

size_t CharCount(const std::string& text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuationByte(c); }));
}

// A cut can expose an apostrophe at the end again, so cleaning repeats until
// the text is stable.
std::string CleanBase(std::string text, size_t limit) {
  for (;;) {
    std::string next = TrimApostrophes(CutToChars(text, limit));
    if (next == text) return next;
    text = std::move(next);
  }
}

}  // namespace

std::string ValidSheetName(std::string_view wanted, const std::vector<std::string>& taken) {
  std::string name(wanted);
  std::replace_if(name.begin(), name.end(), IsRefused, '_');
  name = CleanBase(std::move(name), kMaxSheetNameChars);
  if (name.empty() || !IsTaken(name, taken)) return name;

  for (int n = 2;; ++n) {
    const std::string suffix = " (" + std::to_string(n) + ")";
    std::string base = CleanBase(name, kMaxSheetNameChars - CharCount(suffix));
    std::string candidate = base + suffix;
    if (!IsTaken(candidate, taken)) return candidate;
  }
}

}  // namespace brenlow::excel

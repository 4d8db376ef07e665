#include "sheet_name.h"

#include <algorithm>

#include "brenlow/xlsx.h"
#include "spreadsheet/sheet_names.h"

namespace brenlow::exports {
namespace {

bool IsRefused(char c) { return spreadsheet::kRefusedSheetNameChars.find(c) != std::string_view::npos; }

std::string TrimApostrophes(const std::string& text) {
  const size_t first = text.find_first_not_of('\'');
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of('\'');
  return text.substr(first, last - first + 1);
}

// DecodeUtf8 reads leniently: a stray byte stands for itself and an overlong
// form for its value, so a character is well-formed only when it encodes
// back to the bytes it was read from.
bool IsWellFormed(std::string_view bytes, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF || c > 0x10FFFF) return false;
  std::string encoded;
  xlsx::AppendUtf8(encoded, c);
  return encoded == bytes;
}

// Control characters go (no name can hold them) and bytes that start no
// well-formed character become U+FFFD, as a cell shows them.
std::string RepairedText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t c = xlsx::DecodeUtf8(text, i);
    if (!IsWellFormed(text.substr(start, i - start), c)) {
      xlsx::AppendUtf8(out, 0xFFFD);
    } else if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

// A cut can expose an apostrophe at the end again, so cleaning repeats until
// the text is stable.
std::string CleanBase(std::string text, int32_t limit) {
  for (;;) {
    std::string next = TrimApostrophes(std::string(spreadsheet::SheetNamePrefix(text, limit)));
    if (next == text) return next;
    text = std::move(next);
  }
}

}  // namespace

std::string ValidSheetName(std::string_view wanted, const NameTaken& taken) {
  std::string name = RepairedText(wanted);
  std::replace_if(name.begin(), name.end(), IsRefused, '_');
  name = CleanBase(std::move(name), spreadsheet::kMaxSheetNameLength);
  if (name.empty()) return name;

  auto is_taken = [&](std::string_view candidate) {
    return spreadsheet::SameSheetName(candidate, spreadsheet::kReservedSheetName) || taken(candidate);
  };
  if (!is_taken(name)) return name;
  for (int n = 2;; ++n) {
    const std::string suffix = " (" + std::to_string(n) + ")";
    const std::string base =
        CleanBase(name, spreadsheet::kMaxSheetNameLength - spreadsheet::SheetNameLength(suffix));
    std::string candidate = base + suffix;
    if (!is_taken(candidate)) return candidate;
  }
}

}  // namespace brenlow::exports

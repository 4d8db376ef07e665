#include "excel/sheet_name.h"

#include <algorithm>

#include "platform/spreadsheet/sheet_names.h"

namespace brenlow::excel {
namespace {

// The one name the spreadsheet keeps for itself.
constexpr std::string_view kReservedName = "History";

bool IsRefused(char c) {
  switch (c) {
    case ':': case '\\': case '/': case '?': case '*': case '[': case ']':
      return true;
    default:
      return false;
  }
}

// Bytes of the UTF-8 character that starts with `lead`.
size_t CharBytes(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Cuts a UTF-8 text to at most `limit` UTF-16 code units (the spreadsheet's
// measure of a name), never inside a character.
std::string CutToLength(std::string text, int32_t limit) {
  int32_t units = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t bytes = CharBytes(static_cast<unsigned char>(text[i]));
    const int32_t width = bytes == 4 ? 2 : 1;
    if (units + width > limit) {
      text.resize(i);
      break;
    }
    units += width;
    i += bytes;
  }
  return text;
}

std::string TrimApostrophes(const std::string& text) {
  const size_t first = text.find_first_not_of('\'');
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of('\'');
  return text.substr(first, last - first + 1);
}

// A cut can expose an apostrophe at the end again, so cleaning repeats until
// the text is stable.
std::string CleanBase(std::string text, int32_t limit) {
  for (;;) {
    std::string next = TrimApostrophes(CutToLength(text, limit));
    if (next == text) return next;
    text = std::move(next);
  }
}

}  // namespace

std::string ValidSheetName(std::string_view wanted, const NameTaken& taken) {
  std::string name(wanted);
  std::replace_if(name.begin(), name.end(), IsRefused, '_');
  name = CleanBase(std::move(name), spreadsheet::kMaxSheetNameLength);
  if (name.empty()) return name;

  auto is_taken = [&](std::string_view candidate) {
    return spreadsheet::SameSheetName(candidate, kReservedName) || taken(candidate);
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

}  // namespace brenlow::excel

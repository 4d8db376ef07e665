#include "sheet_name.h"

#include <algorithm>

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
  std::string name(wanted);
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

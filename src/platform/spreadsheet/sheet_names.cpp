/*
 * Checks, compares and numbers sheet names, leaving case folding and UTF-16 counting to the xlsx
 * engine. CopyName strips an old copy suffix and tries numbered candidates, cut by
 * SheetNamePrefix, until the caller's test reports one free.
 */
#include "spreadsheet/sheet_names.h"

#include <cstddef>

#include "brenlow/xlsx.h"

namespace brenlow::spreadsheet {
namespace {

bool StripCopySuffix(std::string_view& name) {
  // "Template (12)" -> "Template"
  if (name.size() < 4 || name.back() != ')') return false;
  size_t i = name.size() - 1;
  size_t digits = 0;
  while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') {
    --i;
    ++digits;
  }
  // The test for i < 2 must come first, as the reads after it reach back to i - 2.
  if (digits == 0 || i < 2 || name[i - 1] != '(' || name[i - 2] != ' ') return false;
  name = name.substr(0, i - 2);
  return !name.empty();
}

}  // namespace

std::string_view SheetNamePrefix(std::string_view s, int32_t units) { return xlsx::Utf16Prefix(s, units); }

bool SameSheetName(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80) {
      if (xlsx::FoldCodePoint(ca) != xlsx::FoldCodePoint(cb)) return false;
      ++i;
      ++j;
      continue;
    }
    // Each decode moves its own index past the character, so i and j may part when two equal
    // letters take different numbers of bytes.
    if (xlsx::FoldCodePoint(xlsx::DecodeUtf8(a, i)) != xlsx::FoldCodePoint(xlsx::DecodeUtf8(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

int32_t SheetNameLength(std::string_view name) { return xlsx::Utf16Length(name); }

bool IsValidSheetName(std::string_view name) {
  if (name.empty() || SheetNameLength(name) > kMaxSheetNameLength) return false;
  if (name.front() == '\'' || name.back() == '\'') return false;
  if (name.find_first_of(kRefusedSheetNameChars) != std::string_view::npos) return false;
  return !SameSheetName(name, kReservedSheetName);
}

std::string CopyName(std::string_view name, const std::function<bool(std::string_view)>& taken) {
  std::string_view base = name;
  StripCopySuffix(base);
  std::string candidate;
  for (int32_t k = 2;; ++k) {
    const std::string suffix = " (" + std::to_string(k) + ")";
    // The suffix is ASCII, so its bytes equal its UTF-16 units: " (2)" leaves 27 for the base, "
    // (10)" leaves 26.
    const int32_t room = kMaxSheetNameLength - static_cast<int32_t>(suffix.size());
    candidate.assign(SheetNamePrefix(base, room));
    candidate.append(suffix);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace brenlow::spreadsheet

// Sheet names as the spreadsheet allows and compares them.
#ifndef BRENLOW_PLATFORM_SPREADSHEET_SHEET_NAMES_H_
#define BRENLOW_PLATFORM_SPREADSHEET_SHEET_NAMES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "brenlow/xlsx.h"

namespace brenlow::spreadsheet {

constexpr int32_t kMaxSheetNameLength = 31;
// Characters no sheet name may hold.
constexpr std::string_view kRefusedSheetNameChars = ":\\/?*[]";
// The one name the spreadsheet keeps for itself.
constexpr std::string_view kReservedSheetName = "History";

// Equal without regard to case (ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic letters fold; other characters compare as they are).
bool SameSheetName(std::string_view a, std::string_view b);

// xlsx::FoldName is the key for looking names up: two names have the same
// key exactly when SameSheetName finds them equal.

// Length as the spreadsheet counts it: UTF-16 code units.
int32_t SheetNameLength(std::string_view name);
// The longest prefix of `name` at most `units` UTF-16 code units long; a
// character is never split.
std::string_view SheetNamePrefix(std::string_view name, int32_t units);

// True when `name` may name a sheet: 1 to 31 characters, none of
// : \ / ? * [ ], no apostrophe at either end, not "History".
bool IsValidSheetName(std::string_view name);

// The name the spreadsheet gives a copy of the sheet `name`: the name without
// a trailing " (n)", then " (k)" with the smallest k >= 2 that `taken` does
// not report, the base shortened so that the whole stays within 31.
std::string CopyName(std::string_view name, const std::function<bool(std::string_view)>& taken);

}  // namespace brenlow::spreadsheet

#endif  // BRENLOW_PLATFORM_SPREADSHEET_SHEET_NAMES_H_

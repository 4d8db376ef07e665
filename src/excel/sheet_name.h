// Sheet names the spreadsheet accepts, made from parameter texts.
#ifndef BRENLOW_EXCEL_SHEET_NAME_H_
#define BRENLOW_EXCEL_SHEET_NAME_H_

#include <string>
#include <string_view>
#include <vector>

namespace brenlow::excel {

// `wanted` made acceptable: the characters : \ / ? * [ ] become "_", leading
// and trailing apostrophes go, the text is cut to 31 characters (as the
// spreadsheet counts them), and a name in `taken` or the reserved "History"
// (compared as the spreadsheet compares names) gets " (2)", " (3)" ... with
// the base cut so the whole stays within 31. An empty result means "keep the
// name the sheet has".
std::string ValidSheetName(std::string_view wanted, const std::vector<std::string>& taken);

}  // namespace brenlow::excel

#endif  // BRENLOW_EXCEL_SHEET_NAME_H_

// Sheet names the spreadsheet accepts, made from parameter texts.
#ifndef BRENLOW_EXPORTS_SHEET_NAME_H_
#define BRENLOW_EXPORTS_SHEET_NAME_H_

#include <functional>
#include <string>
#include <string_view>

namespace brenlow::exports {

// `wanted` made acceptable: control characters are dropped, bytes that are
// no UTF-8 become U+FFFD, the characters : \ / ? * [ ] become "_", leading
// and trailing apostrophes go, the text is cut to 31 characters (as the
// spreadsheet counts them), and a name that `taken` reports (it compares as
// the spreadsheet compares names) or the reserved "History" gets " (2)", " (3)" ... with
// the base cut so the whole stays within 31. An empty result means "keep the
// name the sheet has".
using NameTaken = std::function<bool(std::string_view)>;
std::string ValidSheetName(std::string_view wanted, const NameTaken& taken);

}  // namespace brenlow::exports

#endif  // BRENLOW_EXPORTS_SHEET_NAME_H_

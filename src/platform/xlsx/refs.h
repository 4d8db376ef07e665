// Sheet names inside formulas: finding and rewriting the references of a
// formula (cell formulas, defined names, chart series) to one sheet.
#ifndef BRENLOW_PLATFORM_XLSX_REFS_H_
#define BRENLOW_PLATFORM_XLSX_REFS_H_

#include <string>
#include <string_view>
#include <vector>

#include "brenlow/xlsx.h"

namespace brenlow::xlsx {

// Adds the folded names of the sheets `formula` refers to (both ends of a
// 3-D reference) to `names`, once each. External references are left out.
void CollectSheetRefs(std::string_view formula, std::vector<std::string>* names);

// Replaces every reference to the sheet whose folded name is `old_folded` by
// one to `new_name` (quoted as needed). False, and `out` untouched, when the
// formula has no such reference.
bool RewriteSheetRefs(std::string_view formula, std::string_view old_folded, std::string_view new_name,
                      std::string* out);

}  // namespace brenlow::xlsx

#endif  // BRENLOW_PLATFORM_XLSX_REFS_H_

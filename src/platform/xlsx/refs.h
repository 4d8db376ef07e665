// Sheet names inside formulas: finding and rewriting the references of a
// formula (cell formulas, defined names, chart series, formulas kept in XML)
// to one sheet.
#ifndef BRENLOW_PLATFORM_XLSX_REFS_H_
#define BRENLOW_PLATFORM_XLSX_REFS_H_

#include <pugixml.hpp>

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

// Formulas kept in the XML below `root`, one per element: a worksheet's in
// conditional formats and validations, a chart's in its series.
enum class FormulaElements { kWorksheet, kChart };
std::vector<pugi::xml_node> XmlFormulas(pugi::xml_node root, FormulaElements which);
void CollectXmlFormulaRefs(pugi::xml_node root, FormulaElements which, std::vector<std::string>* names);
void RewriteXmlFormulaRefs(pugi::xml_node root, FormulaElements which, std::string_view old_folded,
                           std::string_view new_name);

}  // namespace brenlow::xlsx

#endif  // BRENLOW_PLATFORM_XLSX_REFS_H_

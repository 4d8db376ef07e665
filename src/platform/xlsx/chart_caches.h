// A chart's cached points: every number and text reference of its series
// (c:numRef, c:strRef) that plots cells of the sheet the chart is on gets a
// cache (c:numCache, c:strCache) of what those cells show, formula results
// included, so that a reader that does not recalculate draws the chart. A
// reference to another sheet keeps what it held; one that reads a formula
// cell without a result loses its cache, so that no reader draws stale
// points.
#ifndef BRENLOW_PLATFORM_XLSX_CHART_CACHES_H_
#define BRENLOW_PLATFORM_XLSX_CHART_CACHES_H_

#include <string>

#include "formula_eval.h"
#include "internal.h"

namespace brenlow::xlsx {

// The chart part's text with its caches filled from `sheet`'s cells and
// `results` (ComputeFormulas of it); `text` as it is when no reference plots
// that sheet's cells. The caches are spliced into the text, which keeps the
// rest byte for byte; a part whose text does not match its parse (another
// encoding) is written anew. On any thread, as ComputeFormulas. A number
// cache names the format "General": the cells' styles are the workbook's,
// which the caller goes on changing.
std::string ChartTextWithCaches(const std::string& text, const SheetData& sheet, const SheetFormulas& formulas,
                                const SheetResults& results);

}  // namespace brenlow::xlsx

#endif  // BRENLOW_PLATFORM_XLSX_CHART_CACHES_H_

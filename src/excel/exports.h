// The two exports: the workbook frame and the sheet writers.
#ifndef BRENLOW_EXCEL_EXPORTS_H_
#define BRENLOW_EXCEL_EXPORTS_H_

#include "component/export_host.h"

namespace brenlow::excel {

// The histogram export, run inside ExportToExcel's trap on the connection
// ExportToExcel opened. Raises brenlow::Error; the caller traps.
void ExportHistogram(component::ExportHost& host);

// The body of ExportControlChart (the caller wraps it in its export trap);
// opens its own connection first.
void ExportControlChart(component::ExportHost& host);

}  // namespace brenlow::excel

#endif  // BRENLOW_EXCEL_EXPORTS_H_

// The two exports. Each reads the job's parameter rows on the connection it
// is given, copies one sheet of its template workbook per row and fills it.
// The spreadsheet objects go into the component's members as they are made,
// so that after a failure the component keeps the application and the
// sheets written so far; the normal end releases the application.
//
// Both raise brenlow::Error for a failure that ends the export (the
// connection, a rejected query, the template, the spreadsheet application);
// the caller traps it. A failure in one row's data ends that row only,
// trapped through ctx.trap as "ExportRow"; failures of the statistics steps
// are trapped inside under the steps' own names. Notices go to the observer.
#ifndef BRENLOW_EXPORTS_EXPORTS_H_
#define BRENLOW_EXPORTS_EXPORTS_H_

#include <memory>

#include "brenlow/db.h"
#include "brenlow/export_observer.h"
#include "brenlow/regional.h"
#include "brenlow/spreadsheet.h"
#include "brenlow/spreadsheet_factory.h"
#include "core/carry_over.h"
#include "core/request.h"
#include "core/trap.h"

namespace brenlow::exports {

// What an export runs on; the references belong to the component.
struct ExportContext {
  const core::ExportRequest& request;
  db::Connection& db;
  core::ErrorTrap& trap;
  RegionalSettings regional;
  spreadsheet::ApplicationFactory& factory;
  ExportObserver* observer;  // may be null
  // The component's members: the running application, and the sheet of the
  // row being written.
  std::shared_ptr<spreadsheet::Application>& application;
  std::shared_ptr<spreadsheet::Worksheet>& sheet;
};

// `carry` holds what earlier rows (and exports) left; each row hands it on.
void ExportHistogram(const ExportContext& ctx, core::CarryOver& carry);
void ExportControlChart(const ExportContext& ctx, core::CarryOver& carry);

}  // namespace brenlow::exports

#endif  // BRENLOW_EXPORTS_EXPORTS_H_

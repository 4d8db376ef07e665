/*
 * Carries out the operations behind ClsMain and deals with their failures. Trapped operations run
 * inside Run, and a caught error comes to Handle, which records it and then shows it.
 * ExportToExcel copies the members into a request, settles which connection to use, and passes
 * both to the histogram or control chart export. The carry-over belongs to the instance, so
 * successive exports share it.
 */
#include "instance.h"

#include <utility>

#include "exports/exports.h"
#include "mod_zendra.h"
#include "stats/stats.h"

namespace brenlow::component {

namespace {

constexpr int32_t kClientSideCursor = 3;
constexpr int32_t kOptionsUnspecified = -1;
constexpr int32_t kNoSpreadsheetMessage = 478;

// Errors with these numbers get no box, but Handle still records them, with shown left false.
bool IsSuppressed(int32_t number) { return number == errc::kObjectNotSet || number == 0; }

}  // namespace

// Any nonzero flag counts as true, so 1 works as well as -1. The parameter codes are not among the
// members; ExportToExcel adds them afterwards.
core::ExportRequest Members::Request() const {
  core::ExportRequest r;
  r.connection_string = s_lclConnectinoString;
  r.company_name = s_lclCompanyName;
  r.job_serial_no = s_lclJobSerialNo;
  r.from_date = s_lclFromDate;
  r.to_date = s_lclToDate;
  r.from_sample_no = d_lclFromSampleNo;
  r.to_sample_no = d_lclToSampleNo;
  r.template_folder = s_lclApplicationPath;
  r.history = b_lclHistory != kFalse;
  r.customer = b_lclOstrel != kFalse;
  r.export_to = s_lclExportTo;
  r.rules = s_lclRules;
  r.chart_kind = s_lclChartKind;
  return r;
}

// Number 13 with "Type mismatch" and an empty method gives "13  Type mismatch " between two line
// breaks; the space before the method stays.
std::string ErrorBoxText(int32_t number, std::string_view description, std::string_view method) {
  std::string text = "\r\n";
  text += std::to_string(number);
  text += "  ";
  text += description;
  text += ' ';
  text += method;
  text += "\r\n";
  return text;
}

// Goes through the setters so that null arguments get their defaults in one place; later code uses
// box_, regional_ and factory_ without a null check.
Instance::Instance(std::shared_ptr<MessageBox> box, std::shared_ptr<RegionalSource> regional,
                   std::shared_ptr<spreadsheet::ApplicationFactory> factory) {
  SetMessageBox(std::move(box));
  SetRegionalSource(std::move(regional));
  SetSpreadsheetFactory(std::move(factory));
}

void Instance::SetMessageBox(std::shared_ptr<MessageBox> box) {
  box_ = box ? std::move(box) : ConsoleMessageBox();
}

void Instance::SetRegionalSource(std::shared_ptr<RegionalSource> source) {
  regional_ = source ? std::move(source) : LocaleRegional();
}

void Instance::SetSpreadsheetFactory(std::shared_ptr<spreadsheet::ApplicationFactory> factory) {
  factory_ = factory ? std::move(factory) : spreadsheet::DefaultApplicationFactory();
}

void Instance::Handle(std::string_view operation, core::TrapKind kind, const Error& error) {
  // Recorded before anything is shown, so a presenter that fails cannot
  // lose the error; and the trap must never fail itself.
  errors_.push_back(TrappedError{error.number(), error.description(), std::string(operation), false,
                                 kind == core::TrapKind::kExport});
  try {
    // Only an export trap replaces the error box with this message; the same error number in a
    // plain trap gets the ordinary box.
    if (kind == core::TrapKind::kExport && error.number() == errc::kCannotCreateObject) {
      std::string form_name, proc_name;
      ShowMessage(*box_, kNoSpreadsheetMessage, "", "", 0, 0, form_name, proc_name);
      // Set after the message returns, so a box that throws leaves shown false.
      errors_.back().shown = true;
    } else {
      DisplayError(error.number(), error.description(), "");
      errors_.back().shown = !IsSuppressed(error.number());
    }
  } catch (...) {
  }
}

void Instance::DisplayError(int32_t number, std::string_view description, std::string_view method) {
  if (IsSuppressed(number)) return;
  box_->Show(ErrorBoxText(number, description, method), "Error", mbstyle::kOkOnly);
}

void Instance::ConnectionSetting() {
  // Storing first releases the earlier connection without closing it.
  members_.db = std::make_shared<db::Connection>();
  db::Connection& connection = *members_.db;
  // The settings go in before Open, so they already hold for the attempt to connect. If Open
  // throws, members_.db keeps the new, unopened connection.
  connection.CursorLocation = kClientSideCursor;
  connection.ConnectionTimeout = connection_timeout_;
  connection.CommandTimeout = command_timeout_;
  connection.Open(members_.s_lclConnectinoString, "", "", kOptionsUnspecified);
}

// One connection per export, opened here unless the host handed one over,
// or the failure it met opening it; the control chart export runs in a trap
// of its own, under its own name.
void Instance::ExportToExcel() {
  // Both handed values are taken before the trap starts, so an export that fails early still uses
  // them up.
  std::shared_ptr<db::Connection> handed = std::move(handed_connection_);
  handed_connection_.reset();
  std::optional<Error> failure = std::move(handed_failure_);
  // Needed because a moved-from optional still holds a value; without the reset the old failure
  // would come back in the next export.
  handed_failure_.reset();
  Run("ExportToExcel", core::TrapKind::kExport, [&] {
    core::ExportRequest request = members_.Request();
    request.parameter_codes = parameter_codes_;
    const ExportKind kind = core::KindOf(request.export_to);
    if (observer_) observer_->OnExportKind(kind);
    // An open handed connection wins over a handed failure. One that is closed, with no failure
    // given, is passed over and ConnectionSetting opens a new one.
    if (handed && handed->IsOpen()) {
      members_.db = std::move(handed);
    } else if (failure) {
      // As ConnectionSetting leaves it: a connection that did not open.
      members_.db = std::make_shared<db::Connection>();
      // Thrown inside the trap, so it is recorded under ExportToExcel just as a failed
      // ConnectionSetting would be.
      throw *failure;
    } else {
      ConnectionSetting();
    }
    // The branches that get this far have set members_.db, so it can be dereferenced.
    const exports::ExportContext ctx{request,       *members_.db,          *this,
                                     regional_->Current(), *factory_,      observer_,
                                     members_.objExcelApp, members_.objExcelSheet};
    if (kind == ExportKind::kHistogram) {
      exports::ExportHistogram(ctx, carry_);
    } else {
      Run("ExportControlChart", core::TrapKind::kExport, [&] { exports::ExportControlChart(ctx, carry_); });
    }
  });
}

double Instance::StandardDeviation(std::span<const double> values, int32_t count) {
  // Stays 0 when the calculation fails, so a caller must look at the error record to tell a
  // failure from a true zero.
  double result = 0;
  Run("StandardDeviation", core::TrapKind::kPlain, [&] { result = stats::StandardDeviation(values, count); });
  return result;
}

}  // namespace brenlow::component

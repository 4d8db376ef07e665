#include "component/instance.h"

#include <utility>

#include "component/mod_zendra.h"
#include "excel/exports.h"
#include "queries/queries.h"
#include "stats/stats.h"

namespace brenlow::component {

namespace {

constexpr int32_t kClientSideCursor = 3;
constexpr int32_t kConnectionTimeoutSeconds = 6000;
constexpr int32_t kNoCommandTimeout = 0;
constexpr int32_t kOptionsUnspecified = -1;
constexpr int32_t kNoSpreadsheetMessage = 478;

bool IsSuppressed(int32_t number) { return number == errc::kObjectNotSet || number == 0; }

// Upper case of the ASCII letters only: other bytes of a UTF-8 text stay as
// they are, so no multi-byte character can turn into "HISTOGRAM".
std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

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

bool SelectsHistogram(std::string_view export_to) { return UpperAscii(export_to) == "HISTOGRAM"; }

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

void Instance::Handle(std::string_view operation, TrapKind kind, const Error& error) {
  // Recorded before anything is shown, so a presenter that fails cannot
  // lose the error; and the trap must never fail itself.
  errors_.push_back(TrappedError{error.number(), error.description(), std::string(operation), false});
  try {
    if (kind == TrapKind::kExport && error.number() == errc::kCannotCreateObject) {
      std::string form_name, proc_name;
      ShowMessage(*box_, kNoSpreadsheetMessage, "", "", 0, 0, form_name, proc_name);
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

template <class T>
void Instance::Store(std::string_view property, T WorkingState::*member, T value) {
  Run(property, TrapKind::kPlain, [&] { ws_.*member = std::move(value); });
}

void Instance::ConnectionString(const std::string& value) {
  Store("ConnectionString", &WorkingState::s_lclConnectinoString, value);
}
void Instance::CompanyName(const std::string& value) {
  Store("CompanyName", &WorkingState::s_lclCompanyName, value);
}
void Instance::JobSerialNo(const std::string& value) {
  Store("JobSerialNo", &WorkingState::s_lclJobSerialNo, value);
}
void Instance::FromDate(const std::string& value) {
  Store("FromDate", &WorkingState::s_lclFromDate, value);
}
void Instance::ToDate(const std::string& value) {
  Store("ToDate", &WorkingState::s_lclToDate, value);
}
void Instance::FromSampleNo(const double& value) {
  Store("FromSampleNo", &WorkingState::d_lclFromSampleNo, value);
}
void Instance::ToSampleNo(const double& value) {
  Store("ToSampleNo", &WorkingState::d_lclToSampleNo, value);
}
void Instance::Applicationpath(const std::string& value) {
  Store("Applicationpath", &WorkingState::s_lclApplicationPath, value);
}
void Instance::History(Flag value) { Store("History", &WorkingState::b_lclHistory, value); }
void Instance::Ostrel(Flag value) { Store("Ostrel", &WorkingState::b_lclOstrel, value); }
void Instance::ExportTo(std::string value) {
  Store("ExportTo", &WorkingState::s_lclExportTo, std::move(value));
}

void Instance::ConnectionSetting() {
  // Storing first releases the earlier connection without closing it.
  ws_.db = std::make_shared<db::Connection>();
  db::Connection& connection = *ws_.db;
  connection.CursorLocation = kClientSideCursor;
  connection.ConnectionTimeout = kConnectionTimeoutSeconds;
  connection.CommandTimeout = kNoCommandTimeout;
  connection.Open(ws_.s_lclConnectinoString, "", "", kOptionsUnspecified);
}

void Instance::ExportToExcel() {
  Run("ExportToExcel", TrapKind::kExport, [&] {
    ConnectionSetting();
    if (SelectsHistogram(ws_.s_lclExportTo)) {
      excel::ExportHistogram(*this);
    } else {
      ExportControlChart();
    }
  });
}

void Instance::ExportControlChart() {
  Run("ExportControlChart", TrapKind::kExport, [&] { excel::ExportControlChart(*this); });
}

double Instance::StandardDeviation(std::span<const double> values, int32_t count) {
  double result = 0;
  Run("StandardDeviation", TrapKind::kPlain,
      [&] { result = stats::StandardDeviation(values, count); });
  return result;
}

void Instance::CountSamples() {
  Run("CountSamples", TrapKind::kPlain, [&] { queries::CountSamples(ws_, Regional()); });
}

void Instance::LoadControlLimits() {
  Run("LoadControlLimits", TrapKind::kPlain, [&] {
    RegionalSettings regional = Regional();
    queries::ControlParameterLoad load = queries::LoadControlParameters(ws_, regional);
    if (load.ended_early) return;
    stats::ComputeControlLimits(ws_, load, regional, [&] { ComputeXBarLimits(); });
  });
}

void Instance::ComputeXBarLimits() {
  Run("ComputeXBarLimits", TrapKind::kPlain,
      [&] { stats::ComputeXBarLimits(ws_, Regional()); });
}

void Instance::ComputeMovingRange(std::span<const double> values, int32_t count) {
  Run("ComputeMovingRange", TrapKind::kPlain,
      [&] { stats::ComputeMovingRange(ws_, values, count, Regional()); });
}

void Instance::ComputeCapability() {
  Run("ComputeCapability", TrapKind::kPlain, [&] { stats::ComputeCapability(ws_, Regional()); });
}

}  // namespace brenlow::component

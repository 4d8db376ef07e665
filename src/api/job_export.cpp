// Export runs of the public API: ClsMain as every host drives it, the
// figures taken from its observer and the workbook kept for the caller.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brenlow/error.h"
#include "brenlow/jobs.h"
#include "brenlow/message_box.h"
#include "brenlow/spreadsheet_factory.h"
#include "queries/queries.h"
#include "value/convert.h"

namespace brenlow {

namespace {

// Keeps the application it made: the component lets go of it at the end of
// the export, and the caller still needs its workbook.
class KeepingFactory final : public spreadsheet::ApplicationFactory {
 public:
  std::shared_ptr<spreadsheet::Application> Create(std::string_view prog_id) override {
    last_ = inner_->Create(prog_id);
    return last_;
  }
  std::shared_ptr<spreadsheet::Application> last() const { return last_; }

 private:
  std::shared_ptr<spreadsheet::ApplicationFactory> inner_ = spreadsheet::DefaultApplicationFactory();
  std::shared_ptr<spreadsheet::Application> last_;
};

// Keeps what the result holds and tells the host's own observer all.
class Collector final : public ExportObserver {
 public:
  Collector(JobExportResult& result, ExportObserver* host) : result_(result), host_(host) {}
  void OnExportKind(ExportKind kind) override {
    result_.kind = kind;
    if (host_) host_->OnExportKind(kind);
  }
  void OnStart(int32_t row_count) override {
    if (host_) host_->OnStart(row_count);
  }
  void OnRowStart(int32_t index, const std::string& code) override {
    if (host_) host_->OnRowStart(index, code);
  }
  void OnRowDone(const ExportedRow& row) override {
    result_.rows.push_back(row);
    if (host_) host_->OnRowDone(row);
  }
  void OnNotice(const std::string& code, const std::string& text) override {
    result_.notices.emplace_back(code, text);
    if (host_) host_->OnNotice(code, text);
  }

 private:
  JobExportResult& result_;
  ExportObserver* host_;
};

// The connection of the export: the host's, else one opened here when the
// first sample date is to be read on it; nullptr when none is needed or it
// cannot be opened, and the component then opens its own and meets and
// records any failure itself.
std::shared_ptr<db::Connection> OpenConnection(const JobExportRequest& request) {
  if (request.connection) return request.connection;
  if (!request.from_date.empty() || request.connection_failure) return nullptr;
  try {
    auto db = std::make_shared<db::Connection>();
    db->ConnectionTimeout = request.connect_timeout;
    db->CommandTimeout = request.query_timeout;
    db->Open(request.connection_string);
    return db;
  } catch (const Error&) {
    return nullptr;
  }
}

// The from-date the sheet shows when none is asked for: the job's first
// sample date, as the command-line export defaults it.
std::string DefaultFromDate(db::Connection* db, const JobExportRequest& request) {
  if (db == nullptr) return std::string();
  core::ExportRequest core_request;
  core_request.job_serial_no = request.job;
  core_request.from_sample_no = request.from_sample;
  core_request.to_sample_no = request.to_sample;
  core_request.history = request.history;
  try {
    const std::optional<DateTime> first = queries::FirstSampleDate(*db, core_request, LocaleRegional()->Current());
    return first ? first->IsoDay() : std::string();
  } catch (const Error&) {
    return std::string();  // the export reads the job again and reports what fails
  }
}

}  // namespace

bool JobExportResult::stopped() const {
  return std::any_of(errors.begin(), errors.end(), [](const TrappedError& e) { return e.stopped_export; });
}

spreadsheet::Workbook* JobExportResult::workbook() const {
  return application ? application->ActiveWorkbook() : nullptr;
}

JobExportResult RunJobExport(const JobExportRequest& request) {
  JobExportResult result;
  std::shared_ptr<db::Connection> connection = OpenConnection(request);
  const std::string from_date =
      request.from_date.empty() ? DefaultFromDate(connection.get(), request) : request.from_date;
  auto factory = std::make_shared<KeepingFactory>();
  Collector collector(result, request.observer);
  ClsMain main;
  // Without a box of the host's the boxes are recorded, and LastErrors
  // tells the caller what they said.
  main.SetMessageBox(request.message_box ? request.message_box : std::make_shared<RecordingMessageBox>());
  main.SetRegionalSource(LocaleRegional());
  main.SetSpreadsheetFactory(factory);
  main.SetObserver(&collector);
  main.SetConnectionTimeouts(request.connect_timeout, request.query_timeout);
  main.SetParameterCodes(request.parameters);
  if (request.connection_failure) {
    main.SetConnectionFailure(*request.connection_failure);
  } else {
    main.SetConnection(std::move(connection));
  }
  main.ConnectionString(request.connection_string);
  main.CompanyName(request.company);
  main.JobSerialNo(request.job);
  main.FromDate(from_date);
  main.ToDate(request.to_date);
  main.FromSampleNo(request.from_sample);
  main.ToSampleNo(request.to_sample);
  main.Applicationpath(request.templates);
  main.History(request.history ? -1 : 0);
  main.Ostrel(request.customer ? -1 : 0);
  main.ExportTo(request.kind);
  main.Rules(request.rules);
  main.ChartKind(request.chart);
  main.ExportToExcel();
  main.SetObserver(nullptr);
  result.errors = main.LastErrors();
  result.application = factory->last();
  return result;
}

ParameterAnalysis AnalyseParameter(JobExportRequest request, const std::string& code) {
  request.kind = "ControlChart";
  request.parameters = {code};
  JobExportResult run = RunJobExport(request);
  ParameterAnalysis analysis;
  const std::string_view wanted = TrimBlanks(code);
  for (ExportedRow& row : run.rows) {
    if (TrimBlanks(row.part_para_code) == wanted) analysis.row = std::move(row);
  }
  analysis.errors = std::move(run.errors);
  for (auto& [row_code, text] : run.notices) analysis.notices.push_back(std::move(text));
  return analysis;
}

}  // namespace brenlow

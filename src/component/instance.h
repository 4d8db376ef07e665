// The body of one ClsMain instance: the members the interface names, the
// carry-over of the exports, the trap handler, and the operations of the
// class. ClsMain forwards to it; the exports themselves are typed code in
// exports/, run here on a request copied from the members.
#ifndef BRENLOW_COMPONENT_INSTANCE_H_
#define BRENLOW_COMPONENT_INSTANCE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brenlow/cls_main.h"
#include "brenlow/db.h"
#include "brenlow/message_box.h"
#include "brenlow/regional.h"
#include "brenlow/spreadsheet_factory.h"
#include "core/carry_over.h"
#include "core/request.h"
#include "core/trap.h"

namespace brenlow::component {

using Flag = int16_t;  // true -1, false 0
constexpr Flag kTrue = -1;
constexpr Flag kFalse = 0;

// The members the interface names, in declaration order: the first nine are
// also public variables; the others hold what the properties set.
struct Members {
  std::shared_ptr<db::Connection> db;
  std::shared_ptr<spreadsheet::Application> objExcelApp;
  std::shared_ptr<spreadsheet::Worksheet> objExcelSheet;
  std::string s_lclConnectinoString;
  std::string s_lclJobSerialNo;
  std::string s_lclFromDate;
  std::string s_lclToDate;
  Flag b_lclHistory = kFalse;
  Flag b_lclOstrel = kFalse;
  std::string s_lclApplicationPath;
  std::string s_lclCompanyName;
  std::string s_lclExportTo;
  std::string s_lclRules;
  std::string s_lclChartKind;
  double d_lclFromSampleNo = 0;
  double d_lclToSampleNo = 0;

  // The request an export runs on: a copy, so that the export sees one
  // request from its start to its end.
  core::ExportRequest Request() const;
};

class Instance final : private core::ErrorTrap {
 public:
  // Null arguments take the defaults: console boxes, the user's locale, the
  // built-in spreadsheet.
  Instance(std::shared_ptr<MessageBox> box = nullptr, std::shared_ptr<RegionalSource> regional = nullptr,
           std::shared_ptr<spreadsheet::ApplicationFactory> factory = nullptr);

  void SetMessageBox(std::shared_ptr<MessageBox> box);
  void SetRegionalSource(std::shared_ptr<RegionalSource> source);
  void SetSpreadsheetFactory(std::shared_ptr<spreadsheet::ApplicationFactory> factory);
  void SetObserver(ExportObserver* observer) { observer_ = observer; }
  void SetConnectionTimeouts(int32_t connection_timeout, int32_t command_timeout) {
    connection_timeout_ = connection_timeout;
    command_timeout_ = command_timeout;
  }

  void SetParameterCodes(std::vector<std::string> codes) { parameter_codes_ = std::move(codes); }
  void SetConnection(std::shared_ptr<db::Connection> connection) { handed_connection_ = std::move(connection); }
  void SetConnectionFailure(const Error& failure) { handed_failure_ = failure; }

  Members& members() { return members_; }
  core::ErrorTrap& Trap() { return *this; }
  const core::CarryOver& carry() const { return carry_; }

  // A write-only property: stores its argument inside a trap named after the
  // property, like every trapped operation.
  template <class T>
  void SetProperty(std::string_view property, T Members::*member, const T& value) {
    Run(property, core::TrapKind::kPlain, [&] { members_.*member = value; });
  }

  // The operations of the class.
  void ExportToExcel();
  // Untrapped: a failure passes to the caller.
  void ConnectionSetting();
  double StandardDeviation(std::span<const double> values, int32_t count);
  // DisplayError with the full 32-bit number the traps carry.
  void DisplayError(int32_t number, std::string_view description, std::string_view method);

  // The record of what the traps caught since BeginPublicCall.
  void BeginPublicCall() { errors_.clear(); }
  const std::vector<TrappedError>& Errors() const { return errors_; }

 private:
  void Handle(std::string_view operation, core::TrapKind kind, const Error& error) override;

  Members members_;
  core::CarryOver carry_;
  std::shared_ptr<MessageBox> box_;
  std::shared_ptr<RegionalSource> regional_;
  std::shared_ptr<spreadsheet::ApplicationFactory> factory_;
  ExportObserver* observer_ = nullptr;
  // The component's own limits unless the host sets others: seconds.
  int32_t connection_timeout_ = 6000;
  int32_t command_timeout_ = 0;  // no limit
  std::vector<std::string> parameter_codes_;  // empty: every row
  std::shared_ptr<db::Connection> handed_connection_;  // the host's, for the next export only
  std::optional<Error> handed_failure_;  // what the host met opening it, for the next export only
  std::vector<TrappedError> errors_;
};

// The text of DisplayError's box.
std::string ErrorBoxText(int32_t number, std::string_view description, std::string_view method);

}  // namespace brenlow::component

#endif  // BRENLOW_COMPONENT_INSTANCE_H_

// The body of one ClsMain instance: its working state, its trap handler and
// every operation of the class, public and private. ClsMain forwards to it.
#ifndef BRENLOW_COMPONENT_INSTANCE_H_
#define BRENLOW_COMPONENT_INSTANCE_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brenlow/cls_main.h"
#include "brenlow/message_box.h"
#include "brenlow/regional.h"
#include "brenlow/spreadsheet_factory.h"
#include "component/export_host.h"
#include "component/trap.h"
#include "component/working_state.h"

namespace brenlow::component {

class Instance final : public ExportHost, public ErrorTrap {
 public:
  // Null arguments take the defaults: console boxes, the user's locale, the
  // built-in spreadsheet.
  Instance(std::shared_ptr<MessageBox> box = nullptr,
           std::shared_ptr<RegionalSource> regional = nullptr,
           std::shared_ptr<spreadsheet::ApplicationFactory> factory = nullptr);

  void SetMessageBox(std::shared_ptr<MessageBox> box);
  void SetRegionalSource(std::shared_ptr<RegionalSource> source);
  void SetSpreadsheetFactory(std::shared_ptr<spreadsheet::ApplicationFactory> factory);
  void SetObserver(ExportObserver* observer) { observer_ = observer; }

  // ExportHost.
  WorkingState& State() override { return ws_; }
  ErrorTrap& Trap() override { return *this; }
  RegionalSettings Regional() const override { return regional_->Current(); }
  spreadsheet::ApplicationFactory& SpreadsheetFactory() override { return *factory_; }
  ExportObserver* Observer() override { return observer_; }
  void ConnectionSetting() override;
  double StandardDeviation(std::span<const double> values, int32_t count) override;
  void CountSamples() override;
  void LoadControlLimits() override;
  void ComputeMovingRange(std::span<const double> values, int32_t count) override;
  void ComputeCapability() override;

  // The rest of the class.
  void ExportToExcel();
  void ExportControlChart();
  void ComputeXBarLimits();
  // The write-only properties; each stores its argument inside a trap, like
  // every trapped operation.
  void ConnectionString(const std::string& value);
  void CompanyName(const std::string& value);
  void JobSerialNo(const std::string& value);
  void FromDate(const std::string& value);
  void ToDate(const std::string& value);
  void FromSampleNo(const double& value);
  void ToSampleNo(const double& value);
  void Applicationpath(const std::string& value);
  void History(Flag value);
  void Ostrel(Flag value);
  void ExportTo(std::string value);
  // DisplayError with the full 32-bit number the traps carry.
  void DisplayError(int32_t number, std::string_view description, std::string_view method);

  // The record of what the traps caught since BeginPublicCall.
  void BeginPublicCall() { errors_.clear(); }
  const std::vector<TrappedError>& Errors() const { return errors_; }

  MessageBox& Box() { return *box_; }

 protected:
  void Handle(std::string_view operation, TrapKind kind, const Error& error) override;

 private:
  template <class T>
  void Store(std::string_view property, T WorkingState::*member, T value);

  WorkingState ws_;
  std::shared_ptr<MessageBox> box_;
  std::shared_ptr<RegionalSource> regional_;
  std::shared_ptr<spreadsheet::ApplicationFactory> factory_;
  ExportObserver* observer_ = nullptr;
  std::vector<TrappedError> errors_;
};

// The text of DisplayError's box.
std::string ErrorBoxText(int32_t number, std::string_view description, std::string_view method);

// Whether an export kind selects the histogram: upper-case comparison, no trim.
bool SelectsHistogram(std::string_view export_to);

}  // namespace brenlow::component

#endif  // BRENLOW_COMPONENT_INSTANCE_H_

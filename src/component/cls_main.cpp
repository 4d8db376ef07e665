#include "brenlow/cls_main.h"

#include <utility>

#include "component/instance.h"
#include "component/mod_zendra.h"

namespace brenlow {

ClsMain::ClsMain() : impl_(std::make_unique<component::Instance>()) {}
ClsMain::~ClsMain() = default;

void ClsMain::SetMessageBox(std::shared_ptr<MessageBox> box) { impl_->SetMessageBox(std::move(box)); }
void ClsMain::SetRegionalSource(std::shared_ptr<RegionalSource> source) {
  impl_->SetRegionalSource(std::move(source));
}
void ClsMain::SetSpreadsheetFactory(std::shared_ptr<spreadsheet::ApplicationFactory> factory) {
  impl_->SetSpreadsheetFactory(std::move(factory));
}
void ClsMain::SetObserver(ExportObserver* observer) { impl_->SetObserver(observer); }

std::shared_ptr<db::Connection>& ClsMain::db() { return impl_->State().db; }
std::shared_ptr<spreadsheet::Application>& ClsMain::objExcelApp() { return impl_->State().objExcelApp; }
std::shared_ptr<spreadsheet::Worksheet>& ClsMain::objExcelSheet() { return impl_->State().objExcelSheet; }
std::string& ClsMain::s_lclConnectinoString() { return impl_->State().s_lclConnectinoString; }
std::string& ClsMain::s_lclJobSerialNo() { return impl_->State().s_lclJobSerialNo; }
std::string& ClsMain::s_lclFromDate() { return impl_->State().s_lclFromDate; }
std::string& ClsMain::s_lclToDate() { return impl_->State().s_lclToDate; }
int16_t& ClsMain::b_lclHistory() { return impl_->State().b_lclHistory; }
int16_t& ClsMain::b_lclOstrel() { return impl_->State().b_lclOstrel; }

void ClsMain::ConnectionString(const std::string& value) {
  impl_->BeginPublicCall();
  impl_->ConnectionString(value);
}
void ClsMain::CompanyName(const std::string& value) {
  impl_->BeginPublicCall();
  impl_->CompanyName(value);
}
void ClsMain::JobSerialNo(const std::string& value) {
  impl_->BeginPublicCall();
  impl_->JobSerialNo(value);
}
void ClsMain::FromDate(const std::string& value) {
  impl_->BeginPublicCall();
  impl_->FromDate(value);
}
void ClsMain::ToDate(const std::string& value) {
  impl_->BeginPublicCall();
  impl_->ToDate(value);
}
void ClsMain::FromSampleNo(const double& value) {
  impl_->BeginPublicCall();
  impl_->FromSampleNo(value);
}
void ClsMain::ToSampleNo(const double& value) {
  impl_->BeginPublicCall();
  impl_->ToSampleNo(value);
}

void ClsMain::DisplayError(const int16_t& Errcode, const std::string& ErrDescr,
                           const std::string& Method) {
  impl_->BeginPublicCall();
  impl_->DisplayError(Errcode, ErrDescr, Method);
}

void ClsMain::ConnectionSetting() {
  impl_->BeginPublicCall();
  impl_->ConnectionSetting();
}

void ClsMain::ExportToExcel() {
  impl_->BeginPublicCall();
  impl_->ExportToExcel();
}

void ClsMain::Applicationpath(const std::string& value) {
  impl_->BeginPublicCall();
  impl_->Applicationpath(value);
}
void ClsMain::History(int16_t value) {
  impl_->BeginPublicCall();
  impl_->History(value);
}
void ClsMain::Ostrel(int16_t value) {
  impl_->BeginPublicCall();
  impl_->Ostrel(value);
}
void ClsMain::ExportTo(std::string value) {
  impl_->BeginPublicCall();
  impl_->ExportTo(std::move(value));
}

double ClsMain::StandardDeviation(std::span<const double> Values, const int32_t& Count) {
  impl_->BeginPublicCall();
  return impl_->StandardDeviation(Values, Count);
}

const std::vector<TrappedError>& ClsMain::LastErrors() const { return impl_->Errors(); }

void SetMessageProvider(std::shared_ptr<MessageProvider> provider) {
  component::objResource = std::move(provider);
}

}  // namespace brenlow

/*
 * Forwards the public interface to the component::Instance held in impl_, which keeps the state
 * and does the work. Property setters and operations first call BeginPublicCall, which empties the
 * error record, so LastErrors tells of the latest such call. The host's setup calls and the member
 * accessors leave that record alone.
 */
#include "brenlow/cls_main.h"

#include <utility>

#include "instance.h"
#include "mod_zendra.h"

namespace brenlow {

ClsMain::ClsMain() : impl_(std::make_unique<component::Instance>()) {}
// Defaulted here, where instance.h makes Instance a complete type, as deleting it through a
// unique_ptr requires.
ClsMain::~ClsMain() = default;

void ClsMain::SetMessageBox(std::shared_ptr<MessageBox> box) { impl_->SetMessageBox(std::move(box)); }
void ClsMain::SetRegionalSource(std::shared_ptr<RegionalSource> source) {
  impl_->SetRegionalSource(std::move(source));
}
void ClsMain::SetSpreadsheetFactory(std::shared_ptr<spreadsheet::ApplicationFactory> factory) {
  impl_->SetSpreadsheetFactory(std::move(factory));
}
// Kept as a plain pointer and not owned: the observer must outlive the exports that use it, or be
// replaced with null first.
void ClsMain::SetObserver(ExportObserver* observer) { impl_->SetObserver(observer); }
void ClsMain::SetConnectionTimeouts(int32_t connection_timeout, int32_t command_timeout) {
  impl_->SetConnectionTimeouts(connection_timeout, command_timeout);
}

void ClsMain::SetParameterCodes(std::vector<std::string> codes) { impl_->SetParameterCodes(std::move(codes)); }
void ClsMain::SetConnection(std::shared_ptr<db::Connection> connection) {
  impl_->SetConnection(std::move(connection));
}
// Counts only when no open connection was handed over; the next export then fails with this error
// instead of connecting.
void ClsMain::SetConnectionFailure(const Error& failure) { impl_->SetConnectionFailure(failure); }

// These accessors return references to the live members, so a write through them skips the trap
// and the error record that a property setter goes through.
std::shared_ptr<db::Connection>& ClsMain::db() { return impl_->members().db; }
std::shared_ptr<spreadsheet::Application>& ClsMain::objExcelApp() { return impl_->members().objExcelApp; }
std::shared_ptr<spreadsheet::Worksheet>& ClsMain::objExcelSheet() { return impl_->members().objExcelSheet; }
std::string& ClsMain::s_lclConnectinoString() { return impl_->members().s_lclConnectinoString; }
std::string& ClsMain::s_lclJobSerialNo() { return impl_->members().s_lclJobSerialNo; }
std::string& ClsMain::s_lclFromDate() { return impl_->members().s_lclFromDate; }
std::string& ClsMain::s_lclToDate() { return impl_->members().s_lclToDate; }
int16_t& ClsMain::b_lclHistory() { return impl_->members().b_lclHistory; }
int16_t& ClsMain::b_lclOstrel() { return impl_->members().b_lclOstrel; }

// Makes one setter for each entry of the property list. #name turns the property's name into the
// operation name under which its trap records a failure.
#define BRENLOW_DEFINE_PROPERTY(name, kind, member)                        \
  void ClsMain::name(BRENLOW_PROPERTY_ARG_##kind value) {                 \
    impl_->BeginPublicCall();                                             \
    impl_->SetProperty(#name, &component::Members::member, value);        \
  }
BRENLOW_CLSMAIN_PROPERTIES(BRENLOW_DEFINE_PROPERTY)
#undef BRENLOW_DEFINE_PROPERTY

void ClsMain::DisplayError(const int16_t& Errcode, const std::string& ErrDescr,
                           const std::string& Method) {
  impl_->BeginPublicCall();
  impl_->DisplayError(Errcode, ErrDescr, Method);
}

// Not trapped: a failure to open reaches the caller as an exception and is not added to
// LastErrors.
void ClsMain::ConnectionSetting() {
  impl_->BeginPublicCall();
  impl_->ConnectionSetting();
}

void ClsMain::ExportToExcel() {
  impl_->BeginPublicCall();
  impl_->ExportToExcel();
}

double ClsMain::StandardDeviation(std::span<const double> Values, const int32_t& Count) {
  impl_->BeginPublicCall();
  return impl_->StandardDeviation(Values, Count);
}

// The reference is to the live record, which the next property or operation clears; copy it to
// keep it.
const std::vector<TrappedError>& ClsMain::LastErrors() const { return impl_->Errors(); }

// Sets a provider that belongs to no single ClsMain object.
void SetMessageProvider(std::shared_ptr<MessageProvider> provider) {
  component::objResource = std::move(provider);
}

}  // namespace brenlow

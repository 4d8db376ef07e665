// ClsMain, the export component, for hosts that link the library: set the
// request through the write-only properties, then call ExportToExcel. The
// calls never fail towards the host (ConnectionSetting excepted); every
// failure is shown in a message box, and LastErrors() tells the host what the
// last call's traps caught.
#ifndef BRENLOW_CLS_MAIN_H_
#define BRENLOW_CLS_MAIN_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "brenlow/cls_main_properties.h"
#include "brenlow/db.h"
#include "brenlow/export.h"
#include "brenlow/export_observer.h"
#include "brenlow/message_box.h"
#include "brenlow/regional.h"
#include "brenlow/spreadsheet_factory.h"

namespace brenlow {

namespace component {
class Instance;
}  // namespace component

// One failure that a trap caught.
struct TrappedError {
  int32_t number = 0;
  std::string description;
  std::string operation;  // the trapped operation, e.g. "ExportToExcel"
  bool shown = false;     // false for 91 and 0, whose box is suppressed
  // The failure ended the export before its end (the traps of ExportToExcel
  // and ExportControlChart). A failure of a statistics step leaves it false:
  // the export goes on past it and still reaches its end.
  bool stopped_export = false;
};

class BRENLOW_API ClsMain {
 public:
  // Console message boxes, the user's locale and the built-in spreadsheet.
  ClsMain();
  ~ClsMain();
  ClsMain(const ClsMain&) = delete;
  ClsMain& operator=(const ClsMain&) = delete;

  // Host setup; not part of the automation interface.
  void SetMessageBox(std::shared_ptr<MessageBox> box);
  void SetRegionalSource(std::shared_ptr<RegionalSource> source);
  void SetSpreadsheetFactory(std::shared_ptr<spreadsheet::ApplicationFactory> factory);
  void SetObserver(ExportObserver* observer);  // may be null; not owned
  // The limits of every wait on the database, in seconds (0 = no limit):
  // logging in, and each statement (an SQLite file's lock waits included).
  // Without this call ConnectionSetting keeps the component's own: 6000 s
  // to log in and no limit on statements.
  void SetConnectionTimeouts(int32_t connection_timeout, int32_t command_timeout);
  // Exports only the parameter rows of these codes (compared without
  // surrounding blanks), in their usual order; the other rows are skipped
  // before any sheet is made. Empty, as without this call: every row.
  void SetParameterCodes(std::vector<std::string> codes);
  // An open connection for the next ExportToExcel to run on in place of
  // opening its own, as a host that has just read the job on it hands it
  // over: the export then costs one login, not two. That call takes it
  // (the host may keep its pointer, but must not use the connection while
  // the export runs) and uses it as it is, with the host's timeouts. Null,
  // as without this call: the export opens its own.
  void SetConnection(std::shared_ptr<db::Connection> connection);
  // In place of a connection, the failure a host met logging in, or a
  // connection failure (kConnectionLost, kTimeout) it met reading the job,
  // with the same connection string and timeouts: the next ExportToExcel
  // fails with it as if it had met it itself, and does not wait for the
  // same database a second time. Once, like SetConnection.
  void SetConnectionFailure(const Error& failure);

  // The public variables, read and written directly.
  std::shared_ptr<db::Connection>& db();
  std::shared_ptr<spreadsheet::Application>& objExcelApp();
  std::shared_ptr<spreadsheet::Worksheet>& objExcelSheet();
  std::string& s_lclConnectinoString();
  std::string& s_lclJobSerialNo();
  std::string& s_lclFromDate();
  std::string& s_lclToDate();
  int16_t& b_lclHistory();  // flag: true -1, false 0
  int16_t& b_lclOstrel();

  // Write-only properties: each stores its argument unchanged, as listed in
  // BRENLOW_CLSMAIN_PROPERTIES: ConnectionString, CompanyName, JobSerialNo,
  // FromDate, ToDate, FromSampleNo, ToSampleNo, Applicationpath, History,
  // Ostrel, ExportTo, Rules (the control chart's run rules: "none", the
  // default, "we" or "nelson"), ChartKind (its second chart: "R", the
  // default, or "S").
#define BRENLOW_DECLARE_PROPERTY(name, kind, member) void name(BRENLOW_PROPERTY_ARG_##kind value);
  BRENLOW_CLSMAIN_PROPERTIES(BRENLOW_DECLARE_PROPERTY)
#undef BRENLOW_DECLARE_PROPERTY

  // Shows "\r\n<Errcode>  <ErrDescr> <Method>\r\n" in a box titled "Error";
  // nothing for 91 and 0.
  void DisplayError(const int16_t& Errcode, const std::string& ErrDescr,
                    const std::string& Method = std::string());
  // Opens a fresh connection with s_lclConnectinoString into db(). The one
  // call without a trap: raises brenlow::Error on failure and shows nothing.
  void ConnectionSetting();
  // Opens the connection and runs the histogram export when ExportTo is
  // "Histogram" in any letter case, the control chart export otherwise.
  void ExportToExcel();

  // Sample standard deviation of the first Count values.
  double StandardDeviation(std::span<const double> Values, const int32_t& Count);

  // What the traps caught during the last public call, in order.
  const std::vector<TrappedError>& LastErrors() const;

 private:
  std::unique_ptr<component::Instance> impl_;
};

// Installs the module-wide message provider of the numbered message boxes
// (null removes it). Without one, those boxes show the failed lookup.
BRENLOW_API void SetMessageProvider(std::shared_ptr<MessageProvider> provider);

}  // namespace brenlow

#endif  // BRENLOW_CLS_MAIN_H_

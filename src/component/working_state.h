// The members shared by every operation of an export, in declaration order.
// They are never reset between parameter rows or exports except where an
// operation says so, so values carry over.
#ifndef BRENLOW_COMPONENT_WORKING_STATE_H_
#define BRENLOW_COMPONENT_WORKING_STATE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "brenlow/db.h"
#include "brenlow/spreadsheet_factory.h"

namespace brenlow::component {

using Flag = int16_t;  // true -1, false 0
constexpr Flag kTrue = -1;
constexpr Flag kFalse = 0;

struct WorkingState {
  // 1-9 are also public variables of the interface.
  std::shared_ptr<db::Connection> db;
  std::shared_ptr<spreadsheet::Application> objExcelApp;
  std::shared_ptr<spreadsheet::Worksheet> objExcelSheet;
  std::string s_lclConnectinoString;
  std::string s_lclJobSerialNo;
  std::string s_lclFromDate;
  std::string s_lclToDate;
  Flag b_lclHistory = kFalse;
  Flag b_lclOstrel = kFalse;

  std::shared_ptr<db::Recordset> rsParameter;
  std::shared_ptr<db::Recordset> rsControlParameter;
  std::string s_lclOneSidedInd;
  std::string s_lclRepetativeReCalc;
  std::string s_lclApplicationPath;
  std::string s_lclCompanyName;
  std::string s_lclCentPercentInspInd;
  std::string s_lclPartParaCode;
  std::string s_lclPartParaType;
  std::string s_lclPrecisionInd;
  std::string s_lclExportTo;
  // Current limits.
  std::string s_lclUCLXBar;
  std::string s_lclLCLXBar;
  std::string s_lclUCLr;
  std::string s_lclLCLr;
  std::string s_lclUSLValue;
  std::string s_lclLSLValue;
  std::string s_lclLCLs;
  std::string s_lclUCLs;
  int32_t l_lclReadingCount = 0;
  int32_t l_lclSampleCount = 0;
  double d_lclCp = 0;
  double d_lclCpk = 0;
  double d_lclFromSampleNo = 0;
  double d_lclToSampleNo = 0;
  double d_lclStandardDeviation = 0;
  double d_lclProcessMean = 0;
  // Factors: A2 in double precision, the others in single precision.
  double d_lclA2 = 0;
  double d_lclRangeMean = 0;
  float f_lclD2 = 0;
  float f_lclD4 = 0;
  float f_lclD3 = 0;
  float f_lclB3 = 0;
  float f_lclB4 = 0;
  float f_lclE2 = 0;
  double d_lclStdDevMean = 0;
  double d_lclSumRange = 0;
  double d_lclSumXBar = 0;
  // Shown limits.
  std::string s_lclUCLInitXbar;
  std::string s_lclLCLInitXbar;
  std::string s_lclUCLRInitValue;
  std::string s_lclLCLRInitValue;
  // Held in 32 bits: counts and periods above 32767 are valid data.
  int32_t i_lclHomogenizedCount = 0;
  int32_t i_lclRecalcLimitAfterSamples = 0;

  // Sample-count difference k.
  int32_t SampleCountDifference() const { return l_lclSampleCount - i_lclHomogenizedCount; }
};

}  // namespace brenlow::component

#endif  // BRENLOW_COMPONENT_WORKING_STATE_H_

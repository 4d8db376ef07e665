// What the export writers need of the ClsMain instance they run in: its
// working state, its trap, the settings in force, and its trapped operations.
#ifndef BRENLOW_COMPONENT_EXPORT_HOST_H_
#define BRENLOW_COMPONENT_EXPORT_HOST_H_

#include <cstdint>
#include <span>
#include <string>

#include "brenlow/regional.h"
#include "brenlow/spreadsheet_factory.h"
#include "component/trap.h"
#include "component/working_state.h"

namespace brenlow::component {

// Figures of one exported parameter row, reported as the export makes them.
struct ExportedRow {
  std::string sheet_name;
  std::string part_para_code;
  int32_t reading_count = 0;
  bool has_statistics = false;  // control chart rows that ran the statistics
  double process_mean = 0, range_mean = 0, standard_deviation = 0, cp = 0, cpk = 0;
  std::string ucl_xbar, lcl_xbar, ucl_r, lcl_r;  // the shown limits
};

class ExportObserver {
 public:
  virtual ~ExportObserver() = default;
  virtual void OnStart(int32_t row_count) { (void)row_count; }
  virtual void OnRowStart(int32_t index, const std::string& part_para_code) {
    (void)index;
    (void)part_para_code;
  }
  virtual void OnRowDone(const ExportedRow& row) { (void)row; }
};

class ExportHost {
 public:
  virtual ~ExportHost() = default;

  virtual WorkingState& State() = 0;
  virtual ErrorTrap& Trap() = 0;
  virtual RegionalSettings Regional() const = 0;
  virtual spreadsheet::ApplicationFactory& SpreadsheetFactory() = 0;
  virtual ExportObserver* Observer() = 0;  // may be null

  // Untrapped: failures pass to the caller's trap.
  virtual void ConnectionSetting() = 0;
  // Trapped operations: each shows and records its own failure and returns.
  virtual double StandardDeviation(std::span<const double> values, int32_t count) = 0;
  virtual void CountSamples() = 0;
  virtual void LoadControlLimits() = 0;
  virtual void ComputeMovingRange(std::span<const double> values, int32_t count) = 0;
  virtual void ComputeCapability() = 0;
};

}  // namespace brenlow::component

#endif  // BRENLOW_COMPONENT_EXPORT_HOST_H_

// What the export writers need of the ClsMain instance they run in: its
// working state, its trap, the settings in force, and its trapped operations.
#ifndef BRENLOW_COMPONENT_EXPORT_HOST_H_
#define BRENLOW_COMPONENT_EXPORT_HOST_H_

#include <cstdint>
#include <span>
#include <string>

#include "brenlow/export_observer.h"
#include "brenlow/regional.h"
#include "brenlow/spreadsheet_factory.h"
#include "component/trap.h"
#include "component/working_state.h"

namespace brenlow::component {

// The observer is public so that hosts can implement it; the writers use
// it under these names.
using brenlow::ExportedRow;
using brenlow::ExportObserver;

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

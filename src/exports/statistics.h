// The statistics of one variable control chart row: the sample counts, the
// control limit load, the moving range under 100 % inspection, capability
// and the rounding to the working precision, in the order the sheet needs
// them. The steps that the component has always trapped run in ctx.trap
// under their own names (a failure is shown and recorded, and the row goes
// on with what the step had done); a failure of any other step raises and
// ends the row.
#ifndef BRENLOW_EXPORTS_STATISTICS_H_
#define BRENLOW_EXPORTS_STATISTICS_H_

#include <cstdint>
#include <span>

#include "brenlow/db.h"
#include "brenlow/export_observer.h"
#include "brenlow/regional.h"
#include "core/carry_over.h"
#include "core/parameter_row.h"
#include "core/request.h"
#include "core/trap.h"
#include "queries/job_reads.h"
#include "queries/queries.h"

namespace brenlow::exports {

struct StatisticsContext {
  const core::ExportRequest& request;
  queries::JobReads& reads;  // every read of the steps
  core::ErrorTrap& trap;
  const RegionalSettings& regional;
  ExportObserver* observer = nullptr;  // told the notices; may be null
};

// The statistics of a row whose reading list held `count` readings, the
// first `count` of `readings`. False when the sample counts leave no sample
// to average (k <= 0): the row is then shown as one without readings.
bool RunStatistics(const StatisticsContext& ctx, const core::ParameterRow& row,
                   std::span<const double> readings, int32_t count, core::CarryOver& carry);

// The steps, each as its trap runs it.
// LoadControlLimits: the detail row, then ComputeControlLimits.
void LoadControlLimits(const StatisticsContext& ctx, const core::ParameterRow& row, core::CarryOver& carry);
// Sums, factors and averages; without factors for the sample size the
// limits computed from them are left empty, with a notice; under sampling inspection the range and s
// limits, and at a recalculation boundary the X-bar limits in their own trap.
void ComputeControlLimits(const StatisticsContext& ctx, const queries::ControlParameterLoad& load,
                          core::CarryOver& carry);
// Each limit is stored in its ordinary text form first and that text then
// brought to the working precision, so a failing precision leaves the
// ordinary text in place.
void ComputeXBarLimits(const RegionalSettings& r, core::CarryOver& carry);
// Averages of the individual readings; at a recalculation boundary the
// individuals limits go where the export looks for the current limits.
void ComputeMovingRange(std::span<const double> readings, int32_t count, const RegionalSettings& r,
                        core::CarryOver& carry);
// Cp uses the tolerance limits as stored; the one-sided indices use
// them at the working precision.
void ComputeCapability(const RegionalSettings& r, core::CarryOver& carry);
// Both kinds of capability from the row's exact figures, rounded to the
// working precision only as results: within subgroups from R bar and the
// d2 of the row's factors (under 100 % inspection the average moving range
// and the d2 of two) around X double bar, overall from the standard
// deviation and the mean of the readings.
void ComputeCapabilityKinds(const RegionalSettings& r, core::CarryOver& carry);

}  // namespace brenlow::exports

#endif  // BRENLOW_EXPORTS_STATISTICS_H_
